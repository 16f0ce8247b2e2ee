// Pointabilities::deSerialize on hostile bytes: forged u32 counts must end
// at the data, not in an allocation.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/common/pointedthing.h"

VX_FUZZ_TARGET(pointabilities)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		Pointabilities p;
		p.deSerialize(is);
		p.matchNode("a", {{"a", 1}});
	});
}
