// Typed reads of random payloads: every read either returns a value or
// throws PacketError, and never reads past the payload.
#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(network_packet)
{
	if (size < 3)
		return 0;
	// The first byte picks the sequence of reads, the rest is the raw form.
	const u8 script = data[0];
	NetworkPacket pkt;
	pkt.putRawPacket(data + 1, (u32)(size - 1), 2);
	for (u32 step = 0; step < 64 && pkt.getRemainingBytes() > 0; ++step) {
		try {
			switch ((script + step * 7) % 12) {
			case 0: { u8 v; pkt >> v; break; }
			case 1: { u16 v; pkt >> v; break; }
			case 2: { u32 v; pkt >> v; break; }
			case 3: { u64 v; pkt >> v; break; }
			case 4: { float v; pkt >> v; break; }
			case 5: { v3f v; pkt >> v; break; }
			case 6: { v3s16 v; pkt >> v; break; }
			case 7: { std::string s; pkt >> s; break; }
			case 8: { std::wstring s; pkt >> s; break; }
			case 9: { std::string s = pkt.readLongString(); break; }
			case 10: { video::SColor c; pkt >> c; break; }
			case 11: { char b[5]; pkt.readRawString(b, 5); break; }
			}
		} catch (const PacketError &) {
			// Step over the byte that did not parse and go on.
			u8 skip;
			if (pkt.getRemainingBytes() > 0)
				pkt >> skip;
		}
	}
	return 0;
}
