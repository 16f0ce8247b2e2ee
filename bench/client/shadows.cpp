// The dynamic shadow pass on the OpenGL 3 driver (llvmpipe; SDL's offscreen
// video when there is no X display): a 2048 x 2048 map over 190 casting
// cubes spread through the view, per update spread (shadow_update_frames 1,
// 4 and 16), with the light refitted whenever a map update completes.
// Counters: frames per refit, and the time of one plain scene draw of the
// same nodes beside it for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/mesh/mesh_utilities.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/render/shadow_renderer.h"
#include "engine/device/EngineDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"

namespace
{

constexpr int k_casters = 190;

struct ShadowBenchWindow
{
	std::string old_share;
	vxtest::GlobalSettings settings;
	std::unique_ptr<RenderingEngine> engine;
	std::unique_ptr<IWritableShaderSource> shaders;
	std::vector<scene::IMeshSceneNode *> nodes;
	scene::ICameraSceneNode *camera = nullptr;

	ShadowBenchWindow()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		old_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "640");
		g_settings->set("screen_h", "480");
		g_settings->set("vsync", "false");
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		g_settings->set("enable_dynamic_shadows", "true");
		g_settings->set("shadow_map_texture_size", "2048");
		engine = std::make_unique<RenderingEngine>(nullptr);
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		if (driver->getDriverType() != video::EDT_OPENGL3)
			return;
		shaders.reset(createShaderSource());
		ShadowRenderer::preInit(shaders.get());

		video::IImage *white = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
		white->fill(video::SColor(255, 255, 255, 255));
		video::ITexture *texture = driver->addTexture("shadow_bench_white", white);
		white->drop();
		const s32 material =
				shaders->getShaderInfo(shaders->getShader("object_shader", {}, video::EMT_SOLID)).material;

		scene::ISceneManager *smgr = RenderingEngine::get_raw_device()->getSceneManager();
		scene::SMesh *cube = createCubeMesh(v3f(10, 10, 10));
		for (int i = 0; i < k_casters; ++i) {
			// A spiral out to about 60 nodes in front of the camera.
			const f32 a = i * 0.7f, r = 20.0f + i * 3.0f;
			scene::IMeshSceneNode *node = smgr->addMeshSceneNode(cube, nullptr, -1,
					v3f(std::cos(a) * r, 10.0f + (i % 7) * 10.0f, std::sin(a) * r + 300.0f));
			for (u32 m = 0; m < node->getMaterialCount(); ++m) {
				node->getMaterial(m).MaterialType = (video::E_MATERIAL_TYPE)material;
				node->getMaterial(m).setTexture(0, texture);
			}
			nodes.push_back(node);
		}
		cube->drop();
		camera = smgr->addCameraSceneNode(nullptr, v3f(0, 40, -20), v3f(0, 20, 300));
		camera->setFarValue(3000.0f);
	}
};

ShadowBenchWindow &shadow_bench_window()
{
	static ShadowBenchWindow window;
	return window;
}

ShadowCameraView bench_view(scene::ICameraSceneNode *camera, f32 turn)
{
	ShadowCameraView view;
	view.position = camera->getAbsolutePosition();
	// Turning past the look threshold makes every refit a real one.
	view.direction = v3f(std::sin(turn), -0.1f, std::cos(turn));
	view.fov_y = camera->getFOV();
	view.fov_x = 2.0f * std::atan(std::tan(view.fov_y / 2.0f) * camera->getAspectRatio());
	view.near_value = camera->getNearValue();
	view.up = camera->getUpVector();
	return view;
}

void BM_ShadowPass(benchmark::State &state)
{
	ShadowBenchWindow &window = shadow_bench_window();
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	if (driver->getDriverType() != video::EDT_OPENGL3 || !ShadowRenderer::isSupported(driver)) {
		state.SkipWithError("no OpenGL 3 driver with float colour buffers");
		return;
	}
	g_settings->set("shadow_update_frames", std::to_string(state.range(0)));
	std::unique_ptr<ShadowRenderer> renderer =
			createShadowRenderer(RenderingEngine::get_raw_device(), nullptr, window.shaders.get());
	for (scene::IMeshSceneNode *node : window.nodes)
		renderer->addNodeToShadowList(node, ESM_BOTH);

	f32 turn = 0.0f;
	u64 frames = 0, refits = 0;
	auto frame = [&] {
		DirectionalLight &light = renderer->getDirectionalLight();
		if (!light.isFrustumPending()) {
			turn = turn > 0.0f ? -0.5f : 0.5f;
			renderer->updateLight(bench_view(window.camera, turn), v3f(0.3f, 1.0f, 0.2f), 0.8f,
					video::SColor(255, 0, 0, 0), 0.5f);
			++refits;
		}
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		renderer->update();
		driver->endScene();
		++frames;
	};
	frame();
	frames = refits = 0;
	for (auto _ : state)
		frame();

	// The same nodes drawn once into the screen, for scale.
	const auto t0 = std::chrono::steady_clock::now();
	driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0,
			video::SExposedVideoData());
	RenderingEngine::get_raw_device()->getSceneManager()->drawAll();
	driver->endScene();
	const std::chrono::duration<double, std::milli> scene_ms = std::chrono::steady_clock::now() - t0;

	for (scene::IMeshSceneNode *node : window.nodes)
		renderer->removeNodeFromShadowList(node);
	state.counters["frames_per_refit"] = refits ? static_cast<double>(frames) / refits : 0.0;
	state.counters["scene_draw_ms"] = scene_ms.count();
}
BENCHMARK(BM_ShadowPass)
		->ArgName("update_frames")
		->Arg(1)
		->Arg(4)
		->Arg(16)
		->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
