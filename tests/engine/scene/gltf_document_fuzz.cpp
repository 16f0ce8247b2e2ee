// Hostile bytes through both entry points of the glTF document reader: the
// first byte picks the container reader or the JSON reader. Any input must
// end in a document or in one of the reader's errors; anything else (an
// allocation failure, a parser exception, a crash) escapes and fails.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "engine/scene/gltf_document.h"
#include "tests/support/fuzz.h"

namespace
{

// Every runtime error the reader raises carries one of these texts (the
// last two followed by the parser's message or the URI).
bool isGltfReaderErrorText(std::string_view text)
{
	for (const char *whole : {"too large", "premature EOF", "wrong magic number", "wrong version",
			"wrong length", "chunk length must be multiple of 4", "expected JSON chunk",
			"unexpected chunk", "invalid glTF"}) {
		if (text == whole)
			return true;
	}
	for (const char *prefix : {"invalid JSON: ", "unsupported URI: "}) {
		if (text.rfind(prefix, 0) == 0)
			return true;
	}
	return false;
}

} // namespace

VX_FUZZ_TARGET(gltf_document)
{
	using namespace engine::gltfdoc;
	if (size == 0)
		return 0;
	const bool container = data[0] & 1;
	// Resolved URIs come back as a few bytes, so inputs can reach the checks
	// behind external buffers too.
	const UriResolver resolver = [](const std::string &uri) {
		if (uri.size() % 3 == 0)
			throw std::runtime_error("unsupported URI: " + uri);
		return Bytes(uri.size() % 64, 'r');
	};
	try {
		const GlTF doc = container ? readGlb(data + 1, size - 1, resolver)
		                           : readGlTF(data + 1, size - 1, resolver);
		// Every buffer holds exactly what it claims.
		if (doc.buffers) {
			for (const Buffer &b : *doc.buffers) {
				if (b.data.size() != b.byteLength)
					__builtin_trap();
			}
		}
	} catch (const OutOfRangeError &e) {
		if (std::strcmp(e.what(), k_gltf_key_not_found) != 0 &&
				std::strcmp(e.what(), k_gltf_index_past_end) != 0)
			__builtin_trap();
	} catch (const BadOptionalAccessError &) {
	} catch (const std::runtime_error &e) {
		if (!isGltfReaderErrorText(e.what()))
			__builtin_trap();
	}
	return 0;
}
