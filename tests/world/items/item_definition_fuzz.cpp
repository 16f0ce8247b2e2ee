// ItemDefinition::deSerialize on hostile bytes; what was read must write
// again.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/items/itemdef.h"

VX_FUZZ_TARGET(item_definition)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		ItemDefinition def;
		def.deSerialize(is, proto);
		std::ostringstream os;
		def.serialize(os, proto);
	});
}
