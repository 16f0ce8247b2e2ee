// The model preview with the program's model shader: a two-joint arm held
// straight at frame 0 and bent sideways at frame 20, skinned on the GPU, and
// on the processor when the model has more joints than the driver's slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_scene.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

// An upright bar of 2 x 10 x 2: the lower half on the first joint, the
// upper half on the second, which turns 90 degrees about Z from frame 0
// to frame 20; after them, extra_joints joints that move nothing.
scene::SkinnedMesh *skinnedArmMesh(u32 extra_joints)
{
	scene::SkinnedMeshBuilder builder;
	scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
	scene::SkinnedMesh::SJoint *lower = builder.addJoint(nullptr);
	scene::SkinnedMesh::SJoint *upper = builder.addJoint(lower);
	for (u32 i = 0; i < extra_joints; ++i)
		builder.addJoint(upper);
	core::Transform elbow;
	elbow.translation = core::vector3d<f32>(0, 5, 0);
	upper->localTransform = elbow;
	const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
	for (int ring = 0; ring <= 10; ++ring)
		for (const auto &c : corners) {
			const u32 v = static_cast<u32>(buf->VerticesStandard->Data.size());
			buf->VerticesStandard->Data.emplace_back(core::vector3d<f32>(c[0], (f32)ring, c[1]),
					core::vector3d<f32>(0, 0, -1), video::SColor(0xffffffff), core::vector2d<f32>(0, 0));
			builder.addWeight(ring <= 5 ? lower : upper, 0, v, 1.f);
		}
	for (u16 ring = 0; ring < 10; ++ring)
		for (u16 side = 0; side < 4; ++side) {
			const u16 a = ring * 4 + side, b = ring * 4 + (side + 1) % 4;
			buf->Indices->Data.insert(buf->Indices->Data.end(), {a, b, u16(a + 4), u16(a + 4), b, u16(b + 4)});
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

struct PreviewShareFolder
{
	PreviewShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~PreviewShareFolder() { porting::path_share = old; }
	std::string old;
};

// Pixels of the frame brighter than the background, in the given rows.
int litPixels(video::IImage *image, u32 x0, u32 x1, u32 y0, u32 y1)
{
	int lit = 0;
	for (u32 y = y0; y < y1; ++y)
		for (u32 x = x0; x < x1; ++x)
			lit += image->getPixel(x, y).getRed() > 60;
	return lit;
}

TEST(GUISceneSkinning, ArmBendsAtLaterFramesWithinAndPastTheJointSlots)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	PreviewShareFolder share;
	vxtest::GlobalSettings settings;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "160");
	g_settings->set("screen_h", "160");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	if (driver->getDriverType() != video::EDT_OPENGL3)
		GTEST_SKIP() << "the OpenGL 3 driver did not start";
	ASSERT_GT(driver->getMaxJointTransforms(), 0u);
	std::unique_ptr<IWritableShaderSource> shaders(createShaderSource());
	EngineDevice *device = RenderingEngine::get_raw_device();
	gui::IGUIEnvironment *env = device->getGUIEnvironment();

	video::IImage *white = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	white->fill(video::SColor(0xffffffff));
	video::ITexture *texture = driver->addTexture("preview_white", white);
	white->drop();

	// Within the driver's joint slots the arm is skinned on the GPU; with
	// more joints than it has, on the processor, as the scene manager
	// prepares every mesh it loads.
	for (u32 extra : {0u, driver->getMaxJointTransforms()}) {
		SCOPED_TRACE(std::to_string(extra) + " joints that move nothing");
		scene::SkinnedMesh *arm = skinnedArmMesh(extra);
		arm->prepareForAnimation(static_cast<u16>(driver->getMaxJointTransforms()));
		ASSERT_EQ(arm->needsHwSkinning(), extra == 0);
		auto *preview = new GUIScene(env, device->getSceneManager(), env->getRootGUIElement(), shaders.get(),
				core::rect<s32>(0, 0, 160, 160));
		ASSERT_GE(preview->getMaterialType(), 0);
		preview->setMesh(arm);
		preview->setTexture(0, texture);

		auto shoot = [&](f32 frame) {
			preview->setFrameLoop(frame, frame);
			driver->beginScene(video::ECBF_ALL, video::SColor(0xff000000), 1.0f, 0, video::SExposedVideoData());
			preview->draw();
			video::IImage *image = driver->createScreenShot();
			driver->endScene();
			return image;
		};
		video::IImage *straight = shoot(0);
		video::IImage *bent = shoot(20);
		ASSERT_NE(straight, nullptr);
		ASSERT_NE(bent, nullptr);
		// Straight, the arm is a column through the middle; bent, its upper
		// half leaves the top rows and lies across to one side.
		const int straight_top = litPixels(straight, 0, 160, 0, 40);
		const int bent_top = litPixels(bent, 0, 160, 0, 40);
		const int straight_sides = litPixels(straight, 0, 40, 0, 160) + litPixels(straight, 120, 160, 0, 160);
		const int bent_sides = litPixels(bent, 0, 40, 0, 160) + litPixels(bent, 120, 160, 0, 160);
		EXPECT_GT(straight_top, 0);
		EXPECT_LT(bent_top, straight_top);
		EXPECT_GT(bent_sides, straight_sides);
		straight->drop();
		bent->drop();
		preview->remove();
		preview->drop();
		arm->drop();
	}
}

} // namespace
