// The game's global uniforms per shaded draw: onSetUniforms on a still
// scene (after the first frame it should send about nothing), with and
// without volumetric light (the sun and moon projection runs every call
// then), a frame whose camera moves once among many draws, and beside it
// the engine's own per-draw setter (matrices and texture units) over the
// same recording services.
#include <benchmark/benchmark.h>

#include "base/settings/settings.h"
#include "client/game/game_shader_setters.h"
#include "client/render/sky.h"
#include "engine/video/SMaterial.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"

namespace
{

// Draws with one shader in a frame of the benchmark's scene.
constexpr int k_draws_per_frame = 200;

struct BenchGame : GameUniformInputs
{
	u64 animationTimeMs() const override { return time_ms; }
	u32 animationTimeStepMs() const override { return 16; }
	u32 dayNightRatio() const override { return 750; }
	bool minimapYaw(f32 &yaw, bool &round) const override
	{
		yaw = 45.0f;
		round = true;
		return true;
	}
	v3s16 cameraOffset() const override { return v3s16(0, 0, 0); }
	v3f cameraPosition() const override { return position; }
	v3f cameraNodePosition() const override { return position; }
	core::matrix4 cameraViewProjection() const override { return view_projection; }
	Lighting playerLighting() const override { return Lighting(); }
	u32 crackAnimationLength() const override { return 5; }

	u64 time_ms = 1000;
	v3f position{10, 20, 30};
	core::matrix4 view_projection;
};

struct BenchScene
{
	explicit BenchScene(bool volumetric)
	{
		g_settings->set("enable_bloom", volumetric ? "true" : "false");
		g_settings->set("enable_volumetric_lighting", volumetric ? "true" : "false");
		sky = new Sky(0, nullptr, nullptr, nullptr);
		sky->update(0.4f, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f);
		factory = std::make_unique<GameGlobalShaderUniformSetterFactory>(game);
		factory->setSky(sky);
		setter.reset(factory->create("nodes_shader"));
		setter->onSetMaterial(video::SMaterial());
	}
	~BenchScene()
	{
		setter.reset();
		sky->drop();
	}

	vxtest::GlobalSettings settings;
	BenchGame game;
	Sky *sky;
	std::unique_ptr<GameGlobalShaderUniformSetterFactory> factory;
	std::unique_ptr<IShaderUniformSetter> setter;
};

void BM_GlobalUniformsStillScene(benchmark::State &state)
{
	BenchScene scene(state.range(0) != 0);
	vxtest::RecordingDriver *driver = new vxtest::RecordingDriver(video::EDT_OPENGL3);
	vxtest::RecordingServices services(driver);
	// The first frame sends everything once.
	scene.setter->onSetUniforms(&services);
	const int first_frame = services.total();
	for (auto _ : state)
		scene.setter->onSetUniforms(&services);
	state.counters["calls/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	state.counters["first frame sends"] = first_frame;
	state.counters["sends/frame after"] = (double)(services.total() - first_frame) * k_draws_per_frame /
			(double)std::max<benchmark::IterationCount>(state.iterations(), 1);
	driver->drop();
}
BENCHMARK(BM_GlobalUniformsStillScene)->ArgName("volumetric")->Arg(0)->Arg(1);

// A walking player: the camera and the clock move once a frame, the other
// draws of the frame find everything sent.
void BM_GlobalUniformsMovingCamera(benchmark::State &state)
{
	BenchScene scene(state.range(0) != 0);
	vxtest::RecordingDriver *driver = new vxtest::RecordingDriver(video::EDT_OPENGL3);
	vxtest::RecordingServices services(driver);
	scene.setter->onSetUniforms(&services);
	const int first_frame = services.total();
	s64 frames = 0;
	for (auto _ : state) {
		scene.game.position.X += 0.1f;
		scene.game.time_ms += 16;
		scene.game.view_projection[12] += 0.01f;
		for (int i = 0; i < k_draws_per_frame; ++i)
			scene.setter->onSetUniforms(&services);
		++frames;
	}
	state.counters["calls/s"] = benchmark::Counter(
			(double)state.iterations() * k_draws_per_frame, benchmark::Counter::kIsRate);
	state.counters["sends/frame"] = (double)(services.total() - first_frame) / (double)std::max<s64>(frames, 1);
	driver->drop();
}
BENCHMARK(BM_GlobalUniformsMovingCamera)->ArgName("volumetric")->Arg(0)->Arg(1);

// The peer: the engine's own setter every shader runs before ours.
void BM_EngineMainUniformsStillScene(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	vxtest::RecordingDriver *driver = new vxtest::RecordingDriver(video::EDT_OPENGL3);
	vxtest::RecordingServices services(driver);
	MainShaderUniformSetter setter;
	setter.onSetMaterial(video::SMaterial());
	setter.onSetUniforms(&services);
	for (auto _ : state)
		setter.onSetUniforms(&services);
	state.counters["calls/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
	driver->drop();
}
BENCHMARK(BM_EngineMainUniformsStillScene);

} // namespace

BENCHMARK_MAIN();
