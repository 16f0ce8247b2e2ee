#include "net/protocol/enrich_exception.h"

#include <string>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"

void enrich_exception(BaseException &e, const NetworkPacket &pkt, const char *name,
		bool verbose)
{
	std::string &msg = e.message();
	// Texts quote what the peer sent; a null byte among it would end the
	// text wherever it is read as a C string (every log line), and the
	// position would never be seen.
	for (size_t at = msg.find('\0'); at != std::string::npos; at = msg.find('\0', at + 2))
		msg.replace(at, 1, "\\0");
	msg += " @";
	if (name) {
		msg += " name=";
		msg += name;
	}
	if (verbose) {
		msg += " cmd=" + std::to_string(pkt.getCommand());
		msg += " offset=" + std::to_string(pkt.getSize() - pkt.getRemainingBytes());
		msg += " size=" + std::to_string(pkt.getSize());
	}
}
