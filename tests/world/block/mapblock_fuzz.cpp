// MapBlock::deSerialize on hostile records of any version, in both forms,
// read by a server (which allocates unknown names) or, for the network form,
// by a client; what was read must write again in both forms.
//
// Input: version byte, a flags byte (bit 0 disk form, bit 1 client), the
// record.
#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/fuzz.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"

VX_FUZZ_TARGET(map_block)
{
	if (size < 2)
		return 0;
	const u8 version = data[0];
	const bool disk = data[1] & 1;
	// A client never reads the disk form.
	const bool client = !disk && (data[1] & 2);

	vxtest::TestGameDef gamedef(client ? vxtest::TestGameDef::CLIENT
			: vxtest::TestGameDef::SERVER);
	gamedef.node("test:stone");
	gamedef.node("test:dirt");

	MapBlock block(v3s16(1, 2, 3), &gamedef);
	std::istringstream is(std::string(reinterpret_cast<const char *>(data + 2), size - 2),
			std::ios::binary);
	try {
		block.deSerialize(is, version, disk);
	} catch (const SerializationError &) {
		return 0;
	} catch (const VersionMismatchException &) {
		return 0;
	}
	std::ostringstream os(std::ios::binary);
	block.serialize(os, 29, false, -1);
	if (!client)
		block.serialize(os, 29, true, -1);
	return 0;
}
