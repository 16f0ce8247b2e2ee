// The entry-point table's load from a real Mesa context (paid once per
// driver creation) and extension look-ups by name. SDL's offscreen video
// makes the context through EGL, so no display is needed.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "engine/video/gl_procedures.h"
#include "engine/video/sdl_manager.h"

namespace
{

using namespace engine;

// One offscreen window and context for the whole run; null when the
// platform offers none, and the benchmarks then skip.
struct OffscreenGlContext
{
	SDL_Window *window = nullptr;
	SDL_GLContext context = nullptr;
	video::CSDLManager *manager = nullptr;

	OffscreenGlContext()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
			return;
		window = SDL_CreateWindow("loader bench", 0, 0, 16, 16, SDL_WINDOW_OPENGL);
		if (window)
			context = SDL_GL_CreateContext(window);
		if (context)
			manager = new video::CSDLManager(window);
	}
	~OffscreenGlContext()
	{
		if (manager)
			manager->drop();
		if (context)
			SDL_GL_DeleteContext(context);
		if (window)
			SDL_DestroyWindow(window);
		SDL_Quit();
	}
};

OffscreenGlContext &benchGlContext()
{
	static OffscreenGlContext shared;
	return shared;
}

void BM_LoadAllProcedures(benchmark::State &state)
{
	auto &gl = benchGlContext();
	if (!gl.manager) {
		state.SkipWithError(("no offscreen GL context: " + std::string(SDL_GetError())).c_str());
		return;
	}
	for (auto _ : state) {
		// A fresh table each time, as the first driver of a process sees it.
		video::OpenGLProcedures table;
		table.LoadAllProcedures(gl.manager);
		benchmark::DoNotOptimize(table.extensions.size());
	}
}
BENCHMARK(BM_LoadAllProcedures)->Unit(benchmark::kMillisecond);

void BM_ExtensionLookup(benchmark::State &state)
{
	auto &gl = benchGlContext();
	if (!gl.manager) {
		state.SkipWithError("no offscreen GL context");
		return;
	}
	video::OpenGLProcedures table;
	table.LoadAllProcedures(gl.manager);
	// The names the OpenGL 3 driver asks for, present and absent.
	const char *names[] = {"GL_KHR_debug", "GL_ARB_texture_storage",
			"GL_ARB_texture_filter_anisotropic", "GL_EXT_texture_filter_anisotropic",
			"GL_NV_not_offered_here"};
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(table.hasExtension(names[i]));
		i = (i + 1) % 5;
	}
	state.counters["extensions"] = static_cast<double>(table.extensions.size());
}
BENCHMARK(BM_ExtensionLookup);

} // namespace

BENCHMARK_MAIN();
