#include "engine/video/opengl11_procedures.h"

#include <dlfcn.h>

namespace engine
{
namespace video
{

SOpenGL11Procedures &replaceableOpenGL11Procedures()
{
	static SOpenGL11Procedures procedures = [] {
		SOpenGL11Procedures found;
		// Kept open for the process: the pointers must stay valid.
		void *library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
		if (!library)
			return found;
		unsigned resolved = 0;
#define VX_GL11_RESOLVE(name) \
	found.name = reinterpret_cast<decltype(found.name)>(dlsym(library, #name)); \
	resolved += found.name != nullptr;
		VX_GL11_PROCEDURE_LIST(VX_GL11_RESOLVE)
#undef VX_GL11_RESOLVE
		found.Complete = resolved == SOpenGL11Procedures::k_procedure_count;
		return found;
	}();
	return procedures;
}

const SOpenGL11Procedures &openGL11Procedures()
{
	return replaceableOpenGL11Procedures();
}

} // namespace video
} // namespace engine
