// The GL state cache in a draw's inner loop: a set that changes nothing
// (what most material switches are) against the GL call it saves, here a
// counting stand-in so that only the cache is timed; and the OpenGL 3
// driver's creation on a real llvmpipe context (SDL's offscreen EGL video,
// no display needed).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "engine/io/IFileSystem.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl_cache_handler.h"
#include "engine/video/sdl_manager.h"

namespace
{

using namespace engine;

unsigned long g_bench_gl_calls = 0;

void APIENTRY benchCountBlendFunc(GLenum, GLenum) { ++g_bench_gl_calls; }
void APIENTRY benchCountCapability(GLenum) { ++g_bench_gl_calls; }
void APIENTRY benchCountBlendEquation(GLenum) { ++g_bench_gl_calls; }
void APIENTRY benchCountColorMask(GLboolean, GLboolean, GLboolean, GLboolean) { ++g_bench_gl_calls; }
void APIENTRY benchCountDepthMask(GLboolean) { ++g_bench_gl_calls; }
void APIENTRY benchCountViewport(GLint, GLint, GLsizei, GLsizei) { ++g_bench_gl_calls; }
void APIENTRY benchCountUseProgram(GLuint) { ++g_bench_gl_calls; }

struct BenchCacheDriver
{
	video::COpenGLCoreFeature Feature;
	core::dimension2d<u32> Screen{1280, 720};
	const video::COpenGLCoreFeature &getFeature() const { return Feature; }
	const core::dimension2d<u32> &getScreenSize() const { return Screen; }
	video::E_DRIVER_TYPE getDriverType() const { return video::EDT_OPENGL3; }
};

class BenchCacheTexture : public video::ITexture
{
public:
	BenchCacheTexture() : ITexture("bench", video::ETT_2D) {}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override { return nullptr; }
	void unlock() override {}
	void regenerateMipMapLevels() override {}
	GLuint getOpenGLTextureName() const { return 1; }
	GLenum getOpenGLTextureType() const { return GL_TEXTURE_2D; }
};

void installCountingTable()
{
	video::GL.glBlendFunc = &benchCountBlendFunc;
	video::GL.glEnable = &benchCountCapability;
	video::GL.glDisable = &benchCountCapability;
	video::GL.glBlendEquation = &benchCountBlendEquation;
	video::GL.glColorMask = &benchCountColorMask;
	video::GL.glCullFace = &benchCountCapability;
	video::GL.glDepthFunc = &benchCountCapability;
	video::GL.glDepthMask = &benchCountDepthMask;
	video::GL.glActiveTexture = &benchCountCapability;
	video::GL.glViewport = &benchCountViewport;
	video::GL.glUseProgram = &benchCountUseProgram;
}

// The states a material switch sets, all already in place.
void BM_CacheRedundantMaterialStates(benchmark::State &state)
{
	installCountingTable();
	BenchCacheDriver driver;
	driver.Feature.RenderTargetCount = 8;
	video::COpenGLCoreCacheHandler<BenchCacheDriver, BenchCacheTexture> cache(&driver);
	g_bench_gl_calls = 0;
	for (auto _ : state) {
		cache.setBlendFunc(GL_ONE, GL_ZERO);
		cache.setBlend(false);
		cache.setColorMask(video::ECP_ALL);
		cache.setDepthMask(true);
		cache.setProgram(0);
		cache.setViewport(0, 0, 1280, 720);
		benchmark::ClobberMemory();
	}
	if (g_bench_gl_calls != 0)
		state.SkipWithError("a redundant set reached GL");
	state.SetItemsProcessed(state.iterations() * 6);
	video::GL = video::OpenGLProcedures();
}
BENCHMARK(BM_CacheRedundantMaterialStates);

// The same six states sent straight to the (counting) table each time: what
// the cache saves when GL calls are this cheap, a lower bound.
void BM_DirectMaterialStates(benchmark::State &state)
{
	installCountingTable();
	for (auto _ : state) {
		video::GL.glBlendFunc(GL_ONE, GL_ZERO);
		video::GL.glDisable(GL_BLEND);
		video::GL.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		video::GL.glDepthMask(GL_TRUE);
		video::GL.glUseProgram(0);
		video::GL.glViewport(0, 0, 1280, 720);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * 6);
	video::GL = video::OpenGLProcedures();
}
BENCHMARK(BM_DirectMaterialStates);

// A whole driver creation on llvmpipe: entry points, version, features.
void BM_OpenGL3DriverCreation(benchmark::State &state)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
		state.SkipWithError(SDL_GetError());
		return;
	}
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
	SDL_Window *window = SDL_CreateWindow("driver bench", 0, 0, 16, 16, SDL_WINDOW_OPENGL);
	SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
	if (!context) {
		state.SkipWithError(("no offscreen GL context: " + std::string(SDL_GetError())).c_str());
	} else {
		auto *manager = new video::CSDLManager(window);
		// Creation builds the seven built-in programs from the checkout's
		// shader files.
		io::IFileSystem *files = io::createFileSystem();
		SEngineCreationParameters params;
		params.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		for (auto _ : state) {
			// A fresh table each time, as the first driver of a process sees it.
			video::GL = video::OpenGLProcedures();
			video::IVideoDriver *driver = video::createOpenGL3Driver(params, files, manager);
			if (!driver) {
				state.SkipWithError("driver refused the context");
				break;
			}
			driver->drop();
		}
		files->drop();
		manager->drop();
		SDL_GL_DeleteContext(context);
	}
	if (window)
		SDL_DestroyWindow(window);
	SDL_Quit();
}
BENCHMARK(BM_OpenGL3DriverCreation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
