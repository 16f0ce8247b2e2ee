// ToolCapabilities::deSerialize on hostile bytes: forged u32 counts must
// end at the data.
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/items/tool.h"

VX_FUZZ_TARGET(tool_capabilities)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		ToolCapabilities caps;
		caps.deSerialize(is);
	});
}
