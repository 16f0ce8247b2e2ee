// Pointabilities::deSerialize on hostile bytes: forged u32 counts must end
// at the data, not in an allocation.
#include "support/fuzz.h"
#include "support/fuzz_stream.h"
#include "util/pointedthing.h"

VX_FUZZ_TARGET(pointabilities)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		Pointabilities p;
		p.deSerialize(is);
		p.matchNode("a", {{"a", 1}});
	});
}
