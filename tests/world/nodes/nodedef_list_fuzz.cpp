// NodeDefManager::deSerialize on hostile bytes (the node definition list a
// server sends); what was read must write again.
#include "nodedef.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(nodedef_list)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		auto ndef = createNodeDefManager();
		ndef->deSerialize(is, proto);
		std::ostringstream os;
		ndef->serialize(os, proto);
	});
}
