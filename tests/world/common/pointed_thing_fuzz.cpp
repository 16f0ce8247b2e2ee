// PointedThing::deSerialize on hostile bytes (the interact message).
#include "support/fuzz.h"
#include "support/fuzz_stream.h"
#include "util/pointedthing.h"

VX_FUZZ_TARGET(pointed_thing)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		PointedThing pt;
		pt.deSerialize(is);
		pt.dump();
	});
}
