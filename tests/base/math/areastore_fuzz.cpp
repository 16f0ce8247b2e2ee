// Area-store data as mods load it from files: any input either loads or
// throws SerializationError having added nothing, and what loaded saves and
// loads back to the same areas.
#include <sstream>

#include "base/math/areastore.h"
#include "base/system/exceptions.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(areastore_deserialize)
{
	VectorAreaStore store;
	std::istringstream is(std::string(reinterpret_cast<const char *>(data), size),
		std::ios::binary);
	try {
		store.deserialize(is);
	} catch (const SerializationError &) {
		if (store.size() != 0)
			__builtin_trap();
		return 0;
	}

	std::ostringstream os(std::ios::binary);
	store.serialize(os);
	VectorAreaStore back;
	std::istringstream again(os.str(), std::ios::binary);
	back.deserialize(again);
	if (back.size() != store.size())
		__builtin_trap();
	std::ostringstream os2(std::ios::binary);
	back.serialize(os2);
	if (os2.str() != os.str())
		__builtin_trap();
	return 0;
}
