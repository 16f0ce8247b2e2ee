// OpenGL 3 textures and material renderers on llvmpipe (SDL's offscreen
// EGL video, no display needed): how fast images become mip-mapped
// textures, and what a frame of materials of the five built-in types costs
// in program switches, drawn in type order or interleaved.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/io/IFileSystem.h"
#include "engine/video/SMaterial.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/sdl_manager.h"

namespace
{

using namespace engine;

// One offscreen window, context and driver for the whole run.
struct BenchGlDriver
{
	SDL_Window *Window = nullptr;
	SDL_GLContext Context = nullptr;
	video::CSDLManager *Manager = nullptr;
	io::IFileSystem *Files = nullptr;
	video::COpenGL3DriverBase *Driver = nullptr;
	std::string Error;

	BenchGlDriver()
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
			Error = SDL_GetError();
			return;
		}
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
		Window = SDL_CreateWindow("texture bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
		Context = Window ? SDL_GL_CreateContext(Window) : nullptr;
		if (!Context) {
			Error = "no offscreen GL context: " + std::string(SDL_GetError());
			return;
		}
		Manager = new video::CSDLManager(Window);
		Files = io::createFileSystem();
		SEngineCreationParameters params;
		params.WindowSize.set(64, 64);
		params.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		Driver = dynamic_cast<video::COpenGL3DriverBase *>(video::createOpenGL3Driver(params, Files, Manager));
		if (!Driver)
			Error = "the OpenGL 3 driver refused the context";
	}
	~BenchGlDriver()
	{
		if (Driver)
			Driver->drop();
		if (Files)
			Files->drop();
		if (Manager)
			Manager->drop();
		if (Context)
			SDL_GL_DeleteContext(Context);
		if (Window)
			SDL_DestroyWindow(Window);
		SDL_Quit();
	}
};

BenchGlDriver &benchDriver()
{
	static BenchGlDriver driver;
	return driver;
}

void BM_TextureUploadWithMipMaps(benchmark::State &state)
{
	BenchGlDriver &gl = benchDriver();
	if (!gl.Driver) {
		state.SkipWithError(gl.Error.c_str());
		return;
	}
	const u32 side = static_cast<u32>(state.range(0));
	video::IImage *image = gl.Driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(side, side));
	image->fill(video::SColor(255, 90, 120, 150));
	gl.Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
	for (auto _ : state) {
		video::ITexture *texture = gl.Driver->addTexture("bench upload", image);
		gl.Driver->removeTexture(texture);
	}
	// Uploads are queued by GL: wait for the last before the clock stops.
	video::GL.glFinish();
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 4);
	image->drop();
}
BENCHMARK(BM_TextureUploadWithMipMaps)->Arg(16)->Arg(512);

// A frame of 500 materials over the five built-in types, applied as a 3D
// draw applies them: the renderer's set-up when the type changes, its
// constants before every draw.
void BM_BuiltInMaterialFrame(benchmark::State &state)
{
	BenchGlDriver &gl = benchDriver();
	if (!gl.Driver) {
		state.SkipWithError(gl.Error.c_str());
		return;
	}
	const bool interleaved = state.range(0) != 0;
	std::vector<video::SMaterial> frame(500);
	for (size_t i = 0; i < frame.size(); ++i)
		frame[i].MaterialType = interleaved ? static_cast<s32>(i % 5) : static_cast<s32>(i * 5 / frame.size());
	u64 switches = 0;
	for (auto _ : state) {
		const video::SMaterial *last = nullptr;
		for (const video::SMaterial &material : frame) {
			video::IMaterialRenderer *renderer = gl.Driver->getMaterialRenderer(static_cast<u32>(material.MaterialType));
			if (!last || last->MaterialType != material.MaterialType) {
				const GLuint before = gl.Driver->getCacheHandler()->getProgram();
				renderer->OnSetMaterial(material, last ? *last : material, !last, gl.Driver);
				switches += gl.Driver->getCacheHandler()->getProgram() != before;
			}
			renderer->OnRender(gl.Driver, video::EVT_STANDARD);
			last = &material;
		}
	}
	video::GL.glFinish();
	state.counters["program_switches_per_frame"] =
			benchmark::Counter(static_cast<double>(switches) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BuiltInMaterialFrame)->ArgName("interleaved")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
