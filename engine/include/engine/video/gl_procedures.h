// The process-wide table of OpenGL entry points and the current context's
// extension names. A driver fills it right after making its context current;
// everything that draws calls the slots directly. Pointers resolved once stay
// valid for the process: GLX and EGL hand out context-independent addresses.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#ifdef GL_VERSION_1_1
#define VX_GL_BASE_TYPES_FROM_SYSTEM_HEADER
#endif
#include <GL/glcorearb.h>
#ifdef VX_GL_BASE_TYPES_FROM_SYSTEM_HEADER
#include "engine/video/gl_base_pointer_types.h"
#undef VX_GL_BASE_TYPES_FROM_SYSTEM_HEADER
#endif

namespace engine
{
namespace video
{

class IContextManager;

class OpenGLProcedures
{
public:
	// Exact, case-sensitive names as the context reports them.
	std::unordered_set<std::string> extensions;

#define VX_GL_SLOT(name, type) type name = nullptr;
#define VX_GL_SLOT_OR(name, type, other) type name = nullptr;
#include "engine/video/gl_procedure_list.h"
#undef VX_GL_SLOT
#undef VX_GL_SLOT_OR

	// Resolves every slot that is still null (the extension name only when
	// the core name is unknown), then adds the context's extension names,
	// by index when the context offers that and from the single string
	// otherwise. Needs the context current on this thread.
	void LoadAllProcedures(IContextManager *manager);

	bool hasExtension(std::string_view name) const
	{
		return extensions.find(std::string(name)) != extensions.end();
	}

	// How many slots the table holds, and how many of them name a second,
	// extension form.
	static constexpr unsigned k_slot_count = 719;
	static constexpr unsigned k_second_name_count = 28;
};

extern OpenGLProcedures GL;

} // namespace video
} // namespace engine
