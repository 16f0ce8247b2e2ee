// Object properties from hostile bytes, as a client reads them from the
// server: the reader returns or throws SerializationError, and whatever it
// read writes back to the same bytes.
#include <sstream>

#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "world/objects/object_properties.h"

VX_FUZZ_TARGET(object_properties)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		ObjectProperties p;
		p.deSerialize(is);
		p.validate();
		std::ostringstream first(std::ios::binary);
		p.serialize(first);

		ObjectProperties q;
		std::istringstream again(first.str(), std::ios::binary);
		q.deSerialize(again);
		std::ostringstream second(std::ios::binary);
		q.serialize(second);
		if (first.str() != second.str())
			__builtin_trap();
	});
}
