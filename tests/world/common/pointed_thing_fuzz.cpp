// PointedThing::deSerialize on hostile bytes (the interact message).
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/common/pointedthing.h"

VX_FUZZ_TARGET(pointed_thing)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		PointedThing pt;
		pt.deSerialize(is);
		pt.dump();
	});
}
