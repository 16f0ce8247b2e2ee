#include "engine/video/opengl_buffer_object.h"

#include "engine/os/logger.h"
#include "engine/video/gl_procedures.h"

namespace engine
{
namespace video
{

void OGLBufferObject::upload(const void *data, size_t size, size_t offset, u32 usage, bool mustShrink)
{
	const auto bytes = [](size_t n) { return static_cast<GLsizeiptr>(n); };
	if (!Id) {
		if (offset != 0) {
			os::Printer::log("GL buffer upload past the start of an empty buffer refused", ELL_ERROR);
			return;
		}
		GL.glGenBuffers(1, &Id);
		if (!Id)
			return;
		GL.glBindBuffer(Target, Id);
		GL.glBufferData(Target, bytes(size), data, usage);
		Size = size;
		GL.glBindBuffer(Target, 0);
		return;
	}
	GL.glBindBuffer(Target, Id);
	const bool fits = offset <= Size && size <= Size - offset;
	if (fits && (size == Size || !mustShrink)) {
		GL.glBufferSubData(Target, static_cast<GLintptr>(offset), bytes(size), data);
	} else if (offset == 0) {
		GL.glBufferData(Target, bytes(size), data, usage);
		Size = size;
	} else {
		os::Printer::log("GL buffer upload past the end of its storage refused", ELL_ERROR);
	}
	GL.glBindBuffer(Target, 0);
}

void OGLBufferObject::destroy()
{
	if (Id)
		GL.glDeleteBuffers(1, &Id);
	Id = 0;
	Size = 0;
}

} // namespace video
} // namespace engine
