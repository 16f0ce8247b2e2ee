// Object visuals as shadow casters: each joins the running shadow renderer
// when it is put in the scene, carries the final shadow map in texture
// layer 3 while it is there, and leaves before its node goes, so deleting
// many objects leaves no entry behind (AddressSanitizer would see one used).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/render/rendering_engine.h"
#include "client/render/shadow_caster_list.h"
#include "client/render/shadow_renderer.h"
#include "engine/scene/ISceneManager.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/client/render/pipeline_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

class FloatBufferDriver : public vxtest::PipelineRecordingDriver
{
public:
	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		return feature == video::EVDF_FLOAT_COLOR_BUFFERS ||
				PipelineRecordingDriver::queryFeature(feature);
	}
	// Binding a texture is all the renderer asks; no depth buffers behind it.
	bool setRenderTarget(video::ITexture *, u16, video::SColor, f32, u8) override { return true; }
	// The object textures nobody removes go with the driver.
	~FloatBufferDriver() override
	{
		for (video::ITexture *texture : live)
			texture->drop();
	}
};

class ObjectShadowCasters : public ::testing::Test
{
protected:
	ObjectShadowCasters() : game(vxtest::TestGameDef::CLIENT)
	{
		g_settings->set("enable_dynamic_shadows", "true");
		driver = new FloatBufferDriver();
		engine = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &params) {
					device = new vxtest::PipelineTestDevice(params, driver);
					return device;
				});
		smgr = device->getSceneManager();
		smgr->addCameraSceneNode();
		renderer = createShadowRenderer(device, nullptr, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}
	~ObjectShadowCasters() override
	{
		setShadowCasterList(nullptr);
		env.reset();
		renderer.reset();
	}

	std::unique_ptr<GenericCAO> show(ObjectVisual visual)
	{
		ObjectProperties prop;
		prop.visual = visual;
		prop.textures = {"a.png"};
		auto obj = std::make_unique<GenericCAO>(nullptr, env.get());
		obj->initialize(vxtest::object_init_data("test:thing", false, 9, v3f(), v3f(), 10,
				{vxtest::properties_message(prop)}));
		obj->addToScene(textures.get(), smgr);
		return obj;
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	FloatBufferDriver *driver = nullptr;
	vxtest::PipelineTestDevice *device = nullptr;
	std::unique_ptr<RenderingEngine> engine;
	scene::ISceneManager *smgr = nullptr;
	std::unique_ptr<ShadowRenderer> renderer;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<ClientEnvironment> env;
};

TEST_F(ObjectShadowCasters, VisualsJoinAndLeaveTheRenderer)
{
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(1.0f);
	renderer->update();
	ASSERT_NE(renderer->finalTexture(), nullptr);
	setShadowCasterList(renderer.get());

	std::vector<std::unique_ptr<GenericCAO>> objects;
	for (int i = 0; i < 100; ++i)
		objects.push_back(show(i % 2 ? OBJECTVISUAL_CUBE : OBJECTVISUAL_SPRITE));
	EXPECT_EQ(renderer->shadowNodeCount(), 100u);
	for (const auto &obj : objects) {
		scene::ISceneNode *node = obj->getSceneNode();
		ASSERT_NE(node, nullptr);
		for (u32 m = 0; m < node->getMaterialCount(); ++m)
			EXPECT_EQ(node->getMaterial(m).getTexture(3), renderer->finalTexture());
	}

	// Frames with the casters drawn, then every object deleted.
	renderer->update();
	objects.clear();
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
	renderer->update();
}

TEST_F(ObjectShadowCasters, WithoutARendererNothingRegisters)
{
	ASSERT_EQ(getShadowCasterList(), nullptr);
	auto obj = show(OBJECTVISUAL_CUBE);
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
	// A renderer that starts later does not reach back to the object, and
	// the object's removal does not reach the renderer.
	setShadowCasterList(renderer.get());
	obj.reset();
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
}

TEST_F(ObjectShadowCasters, RebuiltVisualReplacesItsEntry)
{
	setShadowCasterList(renderer.get());
	auto obj = show(OBJECTVISUAL_CUBE);
	ASSERT_EQ(renderer->shadowNodeCount(), 1u);
	obj->removeFromScene(false);
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
	obj->addToScene(textures.get(), smgr);
	EXPECT_EQ(renderer->shadowNodeCount(), 1u);
	obj.reset();
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
}

} // namespace
