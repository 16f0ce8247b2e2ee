// Hostile bytes through both entry points of the glTF document reader: the
// first byte picks the container reader or the JSON reader. Any input must
// end in a document or in one of the reader's errors; anything else (an
// allocation failure, a parser exception, a crash) escapes and fails.
#include <new>
#include <stdexcept>

#include "engine/scene/gltf_document.h"
#include "tests/support/fuzz.h"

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
	} catch (const OutOfRangeError &) {
	} catch (const BadOptionalAccessError &) {
	} catch (const std::runtime_error &) {
	}
	return 0;
}
