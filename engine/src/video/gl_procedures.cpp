#include "engine/video/gl_procedures.h"

#include <algorithm>
#include <cstring>

#include "engine/video/IContextManager.h"

namespace engine
{
namespace video
{

OpenGLProcedures GL;

namespace
{
// Reserving for a count the context claims must not let a wrong answer
// allocate gigabytes; real contexts report a few hundred names.
constexpr GLint k_extension_reserve_cap = 4096;

template <typename Slot>
void resolveGlSlot(IContextManager *manager, Slot &slot, const char *name, const char *other)
{
	if (slot)
		return;
	slot = reinterpret_cast<Slot>(manager->getProcAddress(name));
	if (!slot && other)
		slot = reinterpret_cast<Slot>(manager->getProcAddress(other));
}

void addExtensionsFromString(std::unordered_set<std::string> &set, const char *text)
{
	// Every piece between single spaces is a name, the empty piece between
	// two spaces too; a trailing space ends the last name without adding one.
	const char *cursor = text;
	while (*cursor) {
		const char *space = std::strchr(cursor, ' ');
		if (!space) {
			set.emplace(cursor);
			return;
		}
		set.emplace(cursor, static_cast<size_t>(space - cursor));
		cursor = space + 1;
	}
}
} // namespace

static_assert(0
#define VX_GL_SLOT(name, type) +1
#define VX_GL_SLOT_OR(name, type, other) +1
#include "engine/video/gl_procedure_list.h"
#undef VX_GL_SLOT
#undef VX_GL_SLOT_OR
		== OpenGLProcedures::k_slot_count, "entry-point table size");
static_assert(0
#define VX_GL_SLOT(name, type)
#define VX_GL_SLOT_OR(name, type, other) +1
#include "engine/video/gl_procedure_list.h"
#undef VX_GL_SLOT
#undef VX_GL_SLOT_OR
		== OpenGLProcedures::k_second_name_count, "second names");

void OpenGLProcedures::LoadAllProcedures(IContextManager *manager)
{
	if (!manager)
		return;
#define VX_GL_SLOT(name, type) resolveGlSlot(manager, name, #name, nullptr);
#define VX_GL_SLOT_OR(name, type, other) resolveGlSlot(manager, name, #name, #other);
#include "engine/video/gl_procedure_list.h"
#undef VX_GL_SLOT
#undef VX_GL_SLOT_OR

	// A context whose library answers nothing leaves the set alone rather
	// than calling through a null slot.
	GLint count = 0;
	if (glGetIntegerv)
		glGetIntegerv(GL_NUM_EXTENSIONS, &count);
	// Contexts before 3.0 raise an error for the count query; drain it and
	// any older one so the driver's own check starts clean.
	if (glGetError) {
		for (int guard = 0; guard < 64 && glGetError() != GL_NO_ERROR; ++guard) {
		}
	}
	if (count > 0 && glGetStringi) {
		extensions.reserve(extensions.size() + std::min(count, k_extension_reserve_cap));
		for (GLint index = 0; index < count; ++index) {
			const GLubyte *name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(index));
			// Past the real end every index fails: a count larger than
			// the list must not cost billions of calls.
			if (!name)
				break;
			extensions.emplace(reinterpret_cast<const char *>(name));
		}
		if (glGetError) {
			for (int guard = 0; guard < 64 && glGetError() != GL_NO_ERROR; ++guard) {
			}
		}
	}
	if (!extensions.empty() || !glGetString)
		return;
	const GLubyte *text = glGetString(GL_EXTENSIONS);
	if (text)
		addExtensionsFromString(extensions, reinterpret_cast<const char *>(text));
}

} // namespace video
} // namespace engine
