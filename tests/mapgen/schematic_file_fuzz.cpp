// Schematic::deserializeFromZms on hostile files; what was read must write
// again, and an unresolved schematic must give its Lua text or refuse it.
#include <sstream>

#include "base/system/exceptions.h"
#include "mapgen/schematic.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(schematic_file)
{
	Schematic s;
	std::istringstream is(std::string(reinterpret_cast<const char *>(data), size),
			std::ios::binary);
	try {
		if (!s.deserializeFromZms(&is))
			return 0;
	} catch (const SerializationError &) {
		return 0;
	}
	std::ostringstream os(std::ios::binary);
	s.serializeToZms(&os);
	std::ostringstream lua;
	s.serializeToLua(&lua, true, 0);
	return 0;
}
