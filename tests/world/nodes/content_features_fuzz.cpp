// ContentFeatures::deSerialize on hostile bytes (one record of the node
// definition list); what was read must write again.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/nodes/nodedef.h"

VX_FUZZ_TARGET(content_features)
{
	return vxtest::fuzz_stream_versioned(data, size, [](std::istream &is, u16 proto) {
		ContentFeatures f;
		f.deSerialize(is, proto);
		std::ostringstream os;
		f.serialize(os, proto);
	});
}
