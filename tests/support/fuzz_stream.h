// Helpers for harnesses of stream readers: the input becomes a binary
// stream, and the reader may return or throw SerializationError, nothing
// else. Harnesses of readers that take a protocol version spend the first
// input byte on choosing one, so every version branch gets exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/system/exceptions.h"

namespace vxtest
{

template <typename Read>
int fuzz_stream(const uint8_t *data, size_t size, Read read)
{
	std::istringstream is(std::string(reinterpret_cast<const char *>(data), size),
			std::ios::binary);
	try {
		read(is);
	} catch (const SerializationError &) {
	}
	return 0;
}

// Protocol versions 36 to 51 from the first byte; the rest is the stream.
template <typename Read>
int fuzz_stream_versioned(const uint8_t *data, size_t size, Read read)
{
	if (size == 0)
		return 0;
	const uint16_t protocol_version = 36 + data[0] % 16;
	return fuzz_stream(data + 1, size - 1,
			[&](std::istream &is) { read(is, protocol_version); });
}

} // namespace vxtest
