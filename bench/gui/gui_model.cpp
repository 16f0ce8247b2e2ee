// The model preview on llvmpipe: a frame of a small main scene alone, and
// the same frame with a preview of a skinned two-joint arm (20 frames of
// animation) drawn over it; the difference is what the preview adds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_scene.h"
#include "tests/support/global_settings.h"

namespace
{

using namespace engine;

// An upright bar of 4 x 10 x 4 in ten rings, the lower half on the first
// joint and the upper half on the second, which bends 90 degrees over
// 20 frames.
scene::SkinnedMesh *benchArmMesh()
{
	scene::SkinnedMeshBuilder builder;
	scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
	scene::SkinnedMesh::SJoint *lower = builder.addJoint(nullptr);
	scene::SkinnedMesh::SJoint *upper = builder.addJoint(lower);
	core::Transform elbow;
	elbow.translation = core::vector3d<f32>(0, 5, 0);
	upper->localTransform = elbow;
	const f32 corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
	for (int ring = 0; ring <= 10; ++ring) {
		for (const auto &c : corners) {
			const u32 v = static_cast<u32>(buf->VerticesStandard->Data.size());
			buf->VerticesStandard->Data.emplace_back(core::vector3d<f32>(c[0], (f32)ring, c[1]),
					core::vector3d<f32>(c[0], 0, c[1]), video::SColor(0xffc08040), core::vector2d<f32>(0, 0));
			builder.addWeight(ring < 5 ? lower : upper, 0, v, 1.f);
		}
	}
	for (u16 ring = 0; ring < 10; ++ring)
		for (u16 side = 0; side < 4; ++side) {
			const u16 a = ring * 4 + side, b = ring * 4 + (side + 1) % 4;
			buf->Indices->Data.insert(buf->Indices->Data.end(),
					{a, b, u16(a + 4), u16(a + 4), b, u16(b + 4)});
		}
	scene::SkinnedMesh::Animation bend;
	bend.name = "bend";
	bend.lastFrame = 20;
	scene::SkinnedMesh::Animation::JointKeys keys;
	keys.joint = upper->index;
	keys.keys.rotation.pushBack(0, core::quaternion());
	keys.keys.rotation.pushBack(20, core::quaternion(0.f, 0.f, 0.7071068f, 0.7071068f));
	bend.keys.push_back(keys);
	builder.getMesh().Animations.push_back(bend);
	return std::move(builder).finalize();
}

struct LlvmpipePreview
{
	vxtest::GlobalSettings settings;
	EngineDevice *device = nullptr;
	scene::SkinnedMesh *arm = nullptr;
	GUIScene *preview = nullptr;

	LlvmpipePreview()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		p.WindowSize.set(640, 480);
		device = createDeviceEx(p);
		if (!device)
			return;
		scene::ISceneManager *smgr = device->getSceneManager();
		arm = benchArmMesh();
		// The main scene: a camera and ten arms.
		smgr->addCameraSceneNode(nullptr, core::vector3d<f32>(0, 5, -40), core::vector3d<f32>(0, 5, 0));
		for (int i = 0; i < 10; ++i)
			smgr->addAnimatedMeshSceneNode(arm, nullptr, -1, core::vector3d<f32>((f32)(i - 5) * 6, 0, 0));
		gui::IGUIEnvironment *env = device->getGUIEnvironment();
		preview = new GUIScene(env, smgr, env->getRootGUIElement(), nullptr, core::rect<s32>(400, 40, 600, 300));
		preview->setMesh(arm);
		preview->setFrameLoop(0, 20);
		preview->setAnimationSpeed(20);
		preview->enableContinuousRotation(true);
		frame(true);
		frame(false);
	}
	~LlvmpipePreview()
	{
		if (device) {
			preview->drop();
			device->getGUIEnvironment()->clear();
			arm->drop();
			device->drop();
		}
	}
	void frame(bool with_preview)
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0, video::SExposedVideoData());
		device->getSceneManager()->drawAll();
		if (with_preview)
			preview->draw();
		driver->endScene();
	}
};

// One window for every benchmark here: the settings layer exists once.
LlvmpipePreview &sharedPreview()
{
	static LlvmpipePreview shared;
	return shared;
}

// 0: the main scene alone; 1: with the preview.
void BM_MainSceneFrameLlvmpipe(benchmark::State &state)
{
	LlvmpipePreview &shared = sharedPreview();
	if (!shared.device) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	for (auto _ : state)
		shared.frame(state.range(0) == 1);
}
BENCHMARK(BM_MainSceneFrameLlvmpipe)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The preview's draw alone, on the same device.
void BM_PreviewDrawLlvmpipe(benchmark::State &state)
{
	LlvmpipePreview &shared = sharedPreview();
	if (!shared.device) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	video::IVideoDriver *driver = shared.device->getVideoDriver();
	driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0, video::SExposedVideoData());
	for (auto _ : state)
		shared.preview->draw();
	driver->endScene();
}
BENCHMARK(BM_PreviewDrawLlvmpipe)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
