// TileDef::deSerialize on hostile bytes.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/nodes/nodedef.h"

VX_FUZZ_TARGET(tile_def)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		TileDef tile;
		tile.deSerialize(is, proto);
		std::ostringstream os;
		tile.serialize(os, proto);
	});
}
