// The OpenGL 1.0 and 1.1 functions the fixed-function driver calls, taken
// from the system's OpenGL library itself (libGL.so.1, glvnd's dispatcher on
// Debian) rather than from the process-wide entry-point table, which holds
// the core profile's functions only: matrix stacks, the texture environment,
// the alpha test, fog and client arrays are not among them.
#pragma once

#include <GL/gl.h>

// Compatibility-profile names of OpenGL 1.4 and 2.0. Where the core
// profile's header came first, it has claimed those versions and the
// system header skips their blocks, these names among them.
#ifndef GL_FOG_COORDINATE_SOURCE
#define GL_FOG_COORDINATE_SOURCE 0x8450
#endif
#ifndef GL_FRAGMENT_DEPTH
#define GL_FRAGMENT_DEPTH 0x8452
#endif
#ifndef GL_POINT_SPRITE
#define GL_POINT_SPRITE 0x8861
#endif
#ifndef GL_COORD_REPLACE
#define GL_COORD_REPLACE 0x8862
#endif

namespace engine
{
namespace video
{

// One line per function; the slot's type is the one GL/gl.h declares.
#define VX_GL11_PROCEDURE_LIST(X) \
	X(glAlphaFunc) X(glClear) X(glClearColor) X(glClearDepth) X(glClearStencil) X(glColorMask) \
	X(glColorPointer) X(glCopyTexSubImage2D) X(glDepthMask) X(glDisable) X(glDisableClientState) \
	X(glDrawArrays) X(glDrawBuffer) X(glDrawElements) X(glEnable) X(glEnableClientState) X(glFlush) \
	X(glFogf) X(glFogfv) X(glFogi) X(glFrontFace) X(glGetError) X(glGetFloatv) X(glGetIntegerv) \
	X(glGetString) X(glHint) X(glLineWidth) X(glLoadIdentity) X(glLoadMatrixf) X(glMatrixMode) \
	X(glMultMatrixf) X(glNormalPointer) X(glPixelStorei) X(glPointSize) X(glPolygonMode) \
	X(glPolygonOffset) X(glReadBuffer) X(glReadPixels) X(glShadeModel) X(glTexCoordPointer) \
	X(glTexEnvf) X(glTexEnvi) X(glTexParameterf) X(glTexParameteri) X(glTranslatef) X(glVertexPointer)

struct SOpenGL11Procedures
{
#define VX_GL11_SLOT(name) decltype(&::name) name = nullptr;
	VX_GL11_PROCEDURE_LIST(VX_GL11_SLOT)
#undef VX_GL11_SLOT

	// Every slot resolved.
	bool Complete = false;
	static constexpr unsigned k_procedure_count = 46;
};

// Loaded on first use and kept for the process; Complete is false when the
// library or one of its functions is missing.
const SOpenGL11Procedures &openGL11Procedures();
// The same table, for a counting wrapper that a test or benchmark installs
// before it starts a driver (drivers read the slots at each call).
SOpenGL11Procedures &replaceableOpenGL11Procedures();

} // namespace video
} // namespace engine
