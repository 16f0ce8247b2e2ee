// NodeDefManager::deSerialize on hostile bytes (the node definition list a
// server sends); what was read must write again.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/nodes/nodedef.h"

VX_FUZZ_TARGET(nodedef_list)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		auto ndef = createNodeDefManager();
		ndef->deSerialize(is, proto);
		std::ostringstream os;
		ndef->serialize(os, proto);
	});
}
