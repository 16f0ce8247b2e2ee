// ItemDefinition::deSerialize on hostile bytes; what was read must write
// again.
#include "itemdef.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(item_definition)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		ItemDefinition def;
		def.deSerialize(is, proto);
		std::ostringstream os;
		def.serialize(os, proto);
	});
}
