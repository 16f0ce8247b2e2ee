// One GL buffer object of a fixed target, made on the first upload. Its
// storage is rewritten in place when the new data fits, so that buffers
// refilled every frame do not reallocate on the GPU.
#pragma once

#include <cstddef>

#include "engine/types.h"

namespace engine
{
namespace video
{

class OGLBufferObject
{
public:
	// GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER or GL_UNIFORM_BUFFER.
	explicit OGLBufferObject(u32 target) : Target(target) {}
	OGLBufferObject(const OGLBufferObject &) = delete;
	OGLBufferObject &operator=(const OGLBufferObject &) = delete;
	// The owner destroys it while its context is current; a buffer left
	// here belongs to a context that may be gone, so it is not touched.
	~OGLBufferObject() = default;

	// Writes size bytes of data at offset. The storage is kept when the
	// data fits and either matches its size or shrinking is not asked
	// for; otherwise it is replaced with exactly size bytes, which only an
	// upload at offset 0 may do (any other is refused with a log line, as
	// the bytes before it would be lost). Unbinds the target afterwards.
	void upload(const void *data, size_t size, size_t offset, u32 usage, bool mustShrink);
	void destroy();

	u32 Id = 0;
	size_t Size = 0;
	const u32 Target;
};

} // namespace video
} // namespace engine
