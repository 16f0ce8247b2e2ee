// A "mesh" object whose model the client received as media: its materials
// take the object's textures by texture slot, a model with more slots than
// textures warns once per thread and repeats the texture before, and a
// model nobody sent leaves the object without a visual node.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/mesh/minimap.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"

namespace
{

// Three faces, each in its own group: three buffers, slots 0 to 2.
const char k_three_slot_model[] =
		"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
		"g first\nf 1/1/1 2/2/1 3/3/1\n"
		"g second\nf 1/1/1 3/3/1 2/2/1\n"
		"g third\nf 2/2/1 1/1/1 3/3/1\n";

class MeshObjects : public ::testing::Test
{
protected:
	MeshObjects()
	{
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		ClientParts parts;
		parts.scene_manager = smgr;
		parts.textures = textures.get();
		client = f.makeClient(std::move(parts));
	}
	~MeshObjects() override
	{
		objects.clear();
		client.reset();
		smgr->drop();
		driver->drop();
	}
	GenericCAO *show(const ObjectProperties &prop)
	{
		objects.push_back(std::make_unique<GenericCAO>(client.get(), &client->getEnv()));
		GenericCAO *obj = objects.back().get();
		obj->initialize(vxtest::object_init_data("test:thing", false, 9, v3f(), v3f(), 10,
				{vxtest::properties_message(prop)}));
		obj->addToScene(textures.get(), smgr);
		return obj;
	}

	vxtest::ClientFixture f;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<Client> client;
	std::vector<std::unique_ptr<GenericCAO>> objects;
};

} // namespace

TEST_F(MeshObjects, MissingTexturesWarnOncePerThreadAndRepeatThePreviousOne)
{
	ASSERT_TRUE(client->loadMedia(k_three_slot_model, "three_slots.obj", false));
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_MESH;
	prop.mesh = "three_slots.obj";
	prop.textures = {"skin.png"};

	vxtest::LogCapture warnings(LL_WARNING);
	GenericCAO *obj = show(prop);
	engine::scene::ISceneNode *node = obj->getSceneNode();
	ASSERT_NE(node, nullptr);
	ASSERT_EQ(node, obj->getAnimatedMeshSceneNode());
	ASSERT_EQ(node->getMaterialCount(), 3u);
	for (u32 i = 0; i < 3; i++)
		EXPECT_EQ(textures->nameOf(node->getMaterial(i).getTexture(0)), "skin.png")
				<< "material " << i;
	const std::string warning = "GenericCAO::addToScene(): Model three_slots.obj is missing 2 "
			"more texture(s), this is deprecated.";
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{warning});

	show(prop);
	EXPECT_EQ(warnings.lines().size(), 1u) << "once per thread";
}

TEST_F(MeshObjects, TexturesFollowTheSlotsAndAnUnknownModelShowsNothing)
{
	ASSERT_TRUE(client->loadMedia(k_three_slot_model, "slots.obj", false));
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_MESH;
	prop.mesh = "slots.obj";
	prop.textures = {"a.png", "", "c.png"};
	GenericCAO *obj = show(prop);
	engine::scene::ISceneNode *node = obj->getSceneNode();
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(textures->nameOf(node->getMaterial(0).getTexture(0)), "a.png");
	EXPECT_EQ(textures->nameOf(node->getMaterial(1).getTexture(0)), "")
			<< "an empty texture name leaves the material";
	EXPECT_EQ(textures->nameOf(node->getMaterial(2).getTexture(0)), "c.png");

	vxtest::LogCapture errors(LL_ERROR);
	prop.mesh = "nobody_sent_this.obj";
	EXPECT_EQ(show(prop)->getSceneNode(), nullptr);
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"GenericCAO::addToScene(): Could not load mesh nobody_sent_this.obj"});
}

// The local player's punch, predicted from the wielded tool before the
// server answers.
TEST_F(MeshObjects, PredictedPunchHurtsAndFlashes)
{
	ItemDefinition sword;
	sword.name = "test:sword";
	sword.tool_capabilities = std::make_unique<ToolCapabilities>(1.0f, 1, ToolGCMap(),
			DamageGroup{{"fleshy", 5}});
	f.game.idef()->registerItem(sword);
	const ItemStack punch_item("test:sword", 1, 0, f.game.idef());

	struct PunchCase
	{
		u16 hp;
		u16 hp_after;
		size_t puffs;
	};
	for (const PunchCase &c : {PunchCase{3, 0, 1}, PunchCase{20, 15, 0}}) {
		SCOPED_TRACE(c.hp);
		ClientEnvironment &env = client->getEnv();
		env.step(2.0f); // no puff left from the case before
		GenericCAO obj(client.get(), &env);
		obj.initialize(vxtest::object_init_data("test:thing", false, 9, v3f(), v3f(), c.hp,
				{vxtest::ObjectBytes().u8(5).u16(1).str16("fleshy").s16(100).str()}));
		EXPECT_FALSE(obj.directReportPunch(v3f(1, 0, 0), &punch_item, nullptr, 10.0f))
				<< "the punch still goes to the server";
		EXPECT_EQ(obj.getHp(), c.hp_after);
		EXPECT_EQ(env.getSimpleObjectCount(), c.puffs);
		EXPECT_FLOAT_EQ(obj.getDamageOverlayTimer(), 0.3f) << "min(1, 5 x 0.05 + 0.05)";
		EXPECT_EQ(obj.getTextureMod(), "^[brighten");
	}
}

// Objects that ask to be on the minimap get a marker there while they are
// in the scene, and lose it when they stop asking or leave.
TEST(ObjectMinimapMarkers, FollowShowOnMinimap)
{
	vxtest::ClientFixture f;
	g_settings->set("enable_minimap", "true");
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	engine::scene::ISceneManager *smgr = engine::scene::createSceneManager(driver, nullptr);
	{
		ClientParts parts;
		parts.scene_manager = smgr;
		std::unique_ptr<Client> client = f.makeClient(std::move(parts));
		Minimap *minimap = client->getMinimap();
		ASSERT_NE(minimap, nullptr);

		ObjectProperties prop;
		prop.show_on_minimap = true;
		GenericCAO obj(client.get(), &client->getEnv());
		obj.initialize(vxtest::object_init_data("test:thing", false, 9, v3f(), v3f(), 10,
				{vxtest::properties_message(prop)}));
		EXPECT_EQ(minimap->markerCount(), 0u) << "no node to mark before the scene";
		obj.addToScene(nullptr, smgr);
		EXPECT_EQ(minimap->markerCount(), 1u);

		prop.show_on_minimap = false;
		obj.processMessage(vxtest::properties_message(prop));
		EXPECT_EQ(minimap->markerCount(), 0u);
		prop.show_on_minimap = true;
		obj.processMessage(vxtest::properties_message(prop));
		EXPECT_EQ(minimap->markerCount(), 1u);

		obj.removeFromScene(true);
		EXPECT_EQ(minimap->markerCount(), 0u);
	}
	smgr->drop();
	driver->drop();
}
