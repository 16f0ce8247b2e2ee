// Decompression of hostile data by every method: it returns or throws
// SerializationError, and never writes more than the bound it was given.
#include <sstream>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(decompress)
{
	constexpr u64 bound = 1 << 20;
	const std::string input(reinterpret_cast<const char *>(data), size);
	for (u8 version : {10, 20, 29}) {
		std::istringstream is(input);
		std::ostringstream os;
		try {
			decompress(is, os, version, bound);
		} catch (const SerializationError &) {
		}
		if (os.str().size() > bound)
			__builtin_trap();
	}
	return 0;
}
