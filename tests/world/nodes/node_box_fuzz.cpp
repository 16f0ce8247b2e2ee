// NodeBox::deSerialize on hostile bytes.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/nodes/nodedef.h"

VX_FUZZ_TARGET(node_box)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		NodeBox box;
		box.deSerialize(is);
		std::ostringstream os;
		box.serialize(os, 44);
	});
}
