// Every stream reader of serialised strings over hostile bytes: each must
// either return or throw SerializationError, never read past the input or
// allocate from a forged length.
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(serialize_readers)
{
	const std::string input(reinterpret_cast<const char *>(data), size);
	const auto readers = {
		+[](std::istream &is) { deSerializeString16(is); },
		+[](std::istream &is) { deSerializeString32(is); },
		+[](std::istream &is) { deserializeString16Array(is); },
		+[](std::istream &is) { deSerializeJsonString(is); },
		+[](std::istream &is) { deSerializeJsonStringIfNeeded(is); },
		+[](std::istream &is) { readV3F1000(is); readF32(is); readV3S16(is); },
	};
	for (auto read : readers) {
		std::istringstream is(input);
		try {
			// Bounded: a reader that stops on a space takes nothing more.
			for (int i = 0; i < 64 && is.good(); i++)
				read(is);
		} catch (const SerializationError &) {
		}
	}
	return 0;
}
