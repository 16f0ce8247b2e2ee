// The shader source's hot paths: a cached getShader with 300 shaders in
// the cache (the node visuals pass asks thousands of times), beside one
// hash-map lookup of the same name; the uniform uploads a steady scene
// costs per draw through the cached settings (should be 0); and the frame
// limiter's spread of frame times at 60 frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/settings/settings.h"
#include "client/render/fps_control.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "tests/client/render/render_doubles.h"
#include "tests/support/global_settings.h"

namespace
{

constexpr int k_cached_shaders = 300;

std::string bench_shader_name(int i)
{
	return "bench_shader_" + std::to_string(i);
}

ShaderConstants bench_constants(int i)
{
	return {{"MATERIAL_TYPE", (s32)(i % 12)}, {"USE_ARRAY_TEXTURE", (s32)1}};
}

void BM_GetShaderCachedHit(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	g_settings->set("video_driver", "null");
	RenderingEngine engine(nullptr);
	ShaderSource src;
	for (int i = 0; i < k_cached_shaders; ++i)
		src.getShader(bench_shader_name(i), bench_constants(i), video::EMT_SOLID);
	// The position in the cache: first, middle, last.
	const int which = (int)state.range(0);
	const std::string name = bench_shader_name(which);
	const ShaderConstants constants = bench_constants(which);
	for (auto _ : state)
		benchmark::DoNotOptimize(src.getShader(name, constants, video::EMT_SOLID));
	state.counters["lookups/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetShaderCachedHit)->Arg(0)->Arg(k_cached_shaders / 2)->Arg(k_cached_shaders - 1);

// The peer: one hash-map lookup by name alone.
void BM_HashMapLookupOfAName(benchmark::State &state)
{
	std::unordered_map<std::string, u32> ids;
	for (int i = 0; i < k_cached_shaders; ++i)
		ids[bench_shader_name(i)] = i;
	const std::string name = bench_shader_name((int)state.range(0));
	for (auto _ : state)
		benchmark::DoNotOptimize(ids.find(name));
	state.counters["lookups/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HashMapLookupOfAName)->Arg(k_cached_shaders - 1);

void BM_SteadySceneUniformUploads(benchmark::State &state)
{
	auto *driver = new vxtest::RecordingDriver(video::EDT_OPENGL3);
	vxtest::RecordingServices services(driver);
	MainShaderUniformSetter main_setter;
	FogShaderUniformSetter fog_setter;
	main_setter.onSetUniforms(&services);
	fog_setter.onSetUniforms(&services);
	const int first_draw = services.total();
	for (auto _ : state) {
		main_setter.onSetUniforms(&services);
		fog_setter.onSetUniforms(&services);
	}
	state.counters["uploads_first_draw"] = first_draw;
	state.counters["uploads_per_steady_draw"] =
			(double)(services.total() - first_draw) / (double)state.iterations();
	driver->drop();
}
BENCHMARK(BM_SteadySceneUniformUploads);

void BM_FpsControlFrameTimeSpread(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	g_settings->set("fps_max", "60");
	FpsControl fps;
	std::vector<double> frames;
	for (auto _ : state) {
		fps.reset();
		frames.clear();
		for (int i = 0; i < 60; ++i) {
			float dtime;
			fps.limit(true, &dtime);
			frames.push_back(dtime * 1e6);
		}
	}
	double mean = 0;
	for (double f : frames)
		mean += f;
	mean /= frames.size();
	double var = 0;
	for (double f : frames)
		var += (f - mean) * (f - mean);
	state.counters["mean_frame_us"] = mean;
	state.counters["stddev_frame_us"] = std::sqrt(var / frames.size());
}
BENCHMARK(BM_FpsControlFrameTimeSpread)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
