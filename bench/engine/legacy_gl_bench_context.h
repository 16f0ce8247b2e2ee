// The fixed-function driver on one offscreen llvmpipe context for a whole
// benchmark program, with wrappers that count every call reaching the
// real entry points it uses.
#pragma once

#include <SDL.h>

#include <cstdlib>
#include <string>

// GL/gl.h (through the driver) before the core-profile header.
#include "engine/video/opengl_driver.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/sdl_manager.h"

namespace legacy_gl_bench
{

using namespace engine;

inline unsigned long g_legacy_bench_gl_calls = 0;

// Replaces one slot of a table with a wrapper that counts, then calls the
// real entry point.
template <auto Slot, typename Function>
struct LegacyCountedSlot;
template <auto Slot, typename Result, typename... Arguments>
struct LegacyCountedSlot<Slot, Result(GLAPIENTRY *)(Arguments...)>
{
	static inline Result(GLAPIENTRY *Original)(Arguments...) = nullptr;
	static Result GLAPIENTRY call(Arguments... arguments)
	{
		++g_legacy_bench_gl_calls;
		return Original(arguments...);
	}
	template <typename Table>
	static void install(Table &table)
	{
		if (Original || !(table.*Slot))
			return;
		Original = table.*Slot;
		table.*Slot = &call;
	}
};

inline void installLegacyCountingWrappers()
{
	video::SOpenGL11Procedures &gl11 = video::replaceableOpenGL11Procedures();
#define VX_BENCH_COUNT_GL11(name) \
	LegacyCountedSlot<&video::SOpenGL11Procedures::name, decltype(video::SOpenGL11Procedures::name)>::install(gl11);
	VX_GL11_PROCEDURE_LIST(VX_BENCH_COUNT_GL11)
#undef VX_BENCH_COUNT_GL11
#define VX_BENCH_COUNT_GL(name) \
	LegacyCountedSlot<&video::OpenGLProcedures::name, decltype(video::OpenGLProcedures::name)>::install(video::GL);
	VX_BENCH_COUNT_GL(glBlendFunc)
	VX_BENCH_COUNT_GL(glBlendFuncSeparate)
	VX_BENCH_COUNT_GL(glBlendEquation)
	VX_BENCH_COUNT_GL(glEnable)
	VX_BENCH_COUNT_GL(glDisable)
	VX_BENCH_COUNT_GL(glColorMask)
	VX_BENCH_COUNT_GL(glCullFace)
	VX_BENCH_COUNT_GL(glDepthFunc)
	VX_BENCH_COUNT_GL(glDepthMask)
	VX_BENCH_COUNT_GL(glActiveTexture)
	VX_BENCH_COUNT_GL(glBindTexture)
	VX_BENCH_COUNT_GL(glViewport)
	VX_BENCH_COUNT_GL(glTexParameteri)
	VX_BENCH_COUNT_GL(glTexSubImage2D)
	VX_BENCH_COUNT_GL(glUseProgram)
#undef VX_BENCH_COUNT_GL
}

// One offscreen window, context and legacy driver for the whole program.
class LegacyBenchContext
{
public:
	static LegacyBenchContext &get()
	{
		static LegacyBenchContext context;
		return context;
	}
	video::COpenGLDriver *Driver = nullptr;
	std::string Error;

private:
	LegacyBenchContext()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
			Error = SDL_GetError();
			return;
		}
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
		Window = SDL_CreateWindow("legacy bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
		Context = Window ? SDL_GL_CreateContext(Window) : nullptr;
		if (!Context) {
			Error = std::string("no offscreen GL context: ") + SDL_GetError();
			return;
		}
		installLegacyCountingWrappers();
		Manager = new video::CSDLManager(Window);
		SEngineCreationParameters params;
		params.WindowSize.set(64, 64);
		Driver = dynamic_cast<video::COpenGLDriver *>(video::createOpenGLDriver(params, nullptr, Manager));
		if (!Driver)
			Error = "the fixed-function driver refused the context";
	}
	// Kept for the process: the benchmark ends with it.
	SDL_Window *Window = nullptr;
	SDL_GLContext Context = nullptr;
	video::CSDLManager *Manager = nullptr;
};


} // namespace legacy_gl_bench
