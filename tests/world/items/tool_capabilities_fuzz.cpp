// ToolCapabilities::deSerialize on hostile bytes: forged u32 counts must
// end at the data.
#include "support/fuzz.h"
#include "support/fuzz_stream.h"
#include "tool.h"

VX_FUZZ_TARGET(tool_capabilities)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		ToolCapabilities caps;
		caps.deSerialize(is);
	});
}
