// The sky's per-frame cost on the CPU side (vertex lists built and handed
// to a driver that draws nothing), its colour update, and the star mesh
// rebuild at the largest field.
#include <benchmark/benchmark.h>

#include "client/render/sky.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/null_driver.h"

namespace
{

struct SkyBenchScene
{
	video::CNullDriver driver{nullptr, core::dimension2d<u32>(64, 64)};
	scene::CSceneManager *smgr = new scene::CSceneManager(&driver, nullptr);
	Sky *sky;
	SkyBenchScene()
	{
		smgr->addCameraSceneNode();
		sky = new Sky(-1, smgr, nullptr, nullptr);
		sky->update(0.0f, 0.1f, 1.0f, true, SkyCameraMode::first, 0, 0);
	}
	~SkyBenchScene()
	{
		sky->drop();
		smgr->drop();
	}
};

void BM_SkyRenderGradient(benchmark::State &state)
{
	SkyBenchScene s;
	for (auto _ : state)
		s.sky->render();
}
BENCHMARK(BM_SkyRenderGradient)->Unit(benchmark::kMicrosecond);

void BM_SkyRenderSkybox(benchmark::State &state)
{
	SkyBenchScene s;
	s.sky->setVisible(false);
	for (int i = 0; i < 6; ++i)
		s.sky->addTextureToSkybox("face.png", i, nullptr);
	for (auto _ : state)
		s.sky->render();
}
BENCHMARK(BM_SkyRenderSkybox)->Unit(benchmark::kMicrosecond);

void BM_SkyUpdate(benchmark::State &state)
{
	SkyBenchScene s;
	f32 tod = 0.0f;
	for (auto _ : state) {
		tod = tod > 0.99f ? 0.0f : tod + 0.001f;
		s.sky->update(tod, 0.5f, 1.0f, true, SkyCameraMode::first, 30, 10);
	}
}
BENCHMARK(BM_SkyUpdate)->Unit(benchmark::kMicrosecond);

void BM_SkyStarRebuild16384(benchmark::State &state)
{
	SkyBenchScene s;
	u64 seed = 1;
	s.sky->setStarCount(Sky::k_max_stars);
	for (auto _ : state)
		s.sky->setStarSeed(++seed);
}
BENCHMARK(BM_SkyStarRebuild16384)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
