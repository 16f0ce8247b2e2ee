// A frame through the rendering core at 1920 x 1080 on the OpenGL 3 driver
// (llvmpipe; SDL's offscreen video when there is no X display), per effect
// set: the plain pipeline, post-processing with nothing on, FXAA, bloom,
// and everything. Counters: full-screen passes and render-target binds a
// frame, and heap allocations a frame in steady state (should be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/plain_pipeline.h"
#include "client/render/post_processing.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_setters.h"
#include "client/render/shader_source.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"

namespace
{
std::atomic<u64> g_pipeline_bench_allocations{0};
}

void *operator new(std::size_t size)
{
	g_pipeline_bench_allocations.fetch_add(1, std::memory_order_relaxed);
	if (void *p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
	std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

namespace
{

class PipelineBenchScene : public RenderFrameServices
{
public:
	explicit PipelineBenchScene(IWritableShaderSource *shaders) : m_shaders(shaders) {}
	IWritableShaderSource *shaderSource() override { return m_shaders; }
	scene::ISceneNode *cameraNode() override { return nullptr; }
	v3s16 cameraOffset() override { return v3s16(0, 0, 0); }
	void drawWieldedTool() override {}
	void drawNametags() override {}
	void drawBlockBounds() override
	{
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		const core::dimension2d<u32> size = driver->getCurrentRenderTargetSize();
		driver->draw2DRectangle(video::SColor(255, 220, 30, 30),
				core::rect<s32>(0, 0, size.Width / 2, size.Height));
		driver->draw2DRectangle(video::SColor(255, 30, 30, 220),
				core::rect<s32>(size.Width / 2, 0, size.Width, size.Height));
	}
	void drawSelectionMesh() override {}
	void resizeHotbar() override {}
	void drawCrosshair() override {}
	void drawLuaElements(v3s16, bool) override {}
	void renderMapPostFx() override {}
	void updateShadowMaps() override {}

private:
	IWritableShaderSource *m_shaders;
};

struct PipelineBenchWindow
{
	std::string old_share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	std::unique_ptr<IWritableShaderSource> shaders;
	std::unique_ptr<PipelineBenchScene> scene;

	PipelineBenchWindow()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		old_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "1920");
		g_settings->set("screen_h", "1080");
		g_settings->set("vsync", "false");
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		engine = std::make_unique<RenderingEngine>(nullptr);
		shaders.reset(createShaderSource());
		shaders->addShaderUniformSetterFactory(std::make_unique<MainShaderUniformSetterFactory>());
		scene = std::make_unique<PipelineBenchScene>(shaders.get());
	}
};

PipelineBenchWindow &pipeline_bench_window()
{
	static PipelineBenchWindow window;
	return window;
}

// Full-screen passes and targets the built pipeline binds, walked once.
void pipeline_bench_count(RenderPipeline *pipeline, u64 &passes, u64 &stages)
{
	for (RenderStep *step : pipeline->getSteps()) {
		if (dynamic_cast<PostProcessingStep *>(step))
			++passes;
		if (auto *inner = dynamic_cast<RenderPipeline *>(step))
			pipeline_bench_count(inner, passes, stages);
		++stages;
	}
}

void BM_RenderPipelineFrame(benchmark::State &state)
{
	PipelineBenchWindow &window = pipeline_bench_window();
	if (RenderingEngine::get_video_driver()->getDriverType() != video::EDT_OPENGL3) {
		state.SkipWithError("the OpenGL 3 driver did not start");
		return;
	}
	const int effects = state.range(0);
	g_settings->set("enable_post_processing", effects == 0 ? "false" : "true");
	g_settings->set("fxaa", effects == 2 || effects == 4 ? "true" : "false");
	g_settings->set("enable_bloom", effects >= 3 ? "true" : "false");
	g_settings->set("enable_auto_exposure", effects == 4 ? "true" : "false");
	g_settings->set("enable_volumetric_lighting", effects == 4 ? "true" : "false");
	g_settings->set("antialiasing", effects == 4 ? "fsaa" : "none");
	window.engine->initialize(nullptr, nullptr, window.scene.get());

	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	auto frame = [&] {
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		window.engine->draw_scene(video::SColor(255, 0, 0, 0), true, true, true);
		driver->endScene();
	};
	// Textures are made on the first frame; the steady state comes after.
	frame();
	frame();
	const u64 allocations_before = g_pipeline_bench_allocations.load();
	u64 frames = 0;
	for (auto _ : state) {
		frame();
		++frames;
	}
	const u64 allocations = g_pipeline_bench_allocations.load() - allocations_before;
	u64 passes = 0, steps = 0;
	pipeline_bench_count(window.engine->getRenderingCore()->getPipeline(), passes, steps);
	state.counters["passes"] = static_cast<double>(passes);
	state.counters["steps"] = static_cast<double>(steps);
	state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / frames : 0.0;
	window.engine->finalize();
}
BENCHMARK(BM_RenderPipelineFrame)
		->ArgName("effects")
		->Arg(0) // plain
		->Arg(1) // post-processing, nothing on
		->Arg(2) // FXAA
		->Arg(3) // bloom
		->Arg(4) // all
		->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
