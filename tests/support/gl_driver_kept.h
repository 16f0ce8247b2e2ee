#pragma once

// Mesa's software driver (the llvmpipe library that libGLX_mesa loads when
// SDL makes a GL context) allocates tables once per load and keeps them in
// its own globals. SDL_Quit closes the X display and with it unloads the
// driver, so those tables lose their last reference and LeakSanitizer
// reports them from a module it can no longer name: no suppression can
// match it. Loaded for good, the driver keeps its tables reachable and its
// frames nameable for the whole run.

#include "tests/support/sanitizer_build.h"

#if defined(VX_TEST_ASAN)
#include <dlfcn.h>

#include <climits>
#include <string>
#endif

namespace vxtest
{

// Call before the first GL context of the program is made; a no-op outside
// AddressSanitizer builds.
inline void keepGlDriverLoaded()
{
#if defined(VX_TEST_ASAN)
	dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
	void *glx = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
	if (!glx)
		return;
	// Mesa looks for its drivers in dri/ beside its own libraries; the
	// loader knows a file it has loaded already, whatever path names it.
	char origin[PATH_MAX] = {};
	if (dlinfo(glx, RTLD_DI_ORIGIN, origin) != 0)
		return;
	dlopen((std::string(origin) + "/dri/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE);
#endif
}

} // namespace vxtest
