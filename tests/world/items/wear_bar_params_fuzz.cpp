// WearBarParams::deserialize on hostile bytes.
#include "support/fuzz.h"
#include "support/fuzz_stream.h"
#include "tool.h"

VX_FUZZ_TARGET(wear_bar_params)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		WearBarParams::deserialize(is);
	});
}
