// NodeBox::deSerialize on hostile bytes.
#include "nodedef.h"
#include "support/fuzz.h"
#include "support/fuzz_stream.h"

VX_FUZZ_TARGET(node_box)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		NodeBox box;
		box.deSerialize(is);
		std::ostringstream os;
		box.serialize(os, 44);
	});
}
