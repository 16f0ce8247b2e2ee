// WearBarParams::deserialize on hostile bytes.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/items/tool.h"

VX_FUZZ_TARGET(wear_bar_params)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		WearBarParams::deserialize(is);
	});
}
