// The scene nodes of client objects over the null driver: the geometry of
// upright sprites, which texture string each material gets, sprite sheet
// frames and view-angle columns, the light colour from a real client map,
// and the culling of the local player's own body.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/mesh_sources.h"
#include "client/objects/generic_cao.h"
#include "client/textures/wield_mesh.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IBillboardSceneNode.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/items/inventory.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

namespace
{

class ObjectScene : public ::testing::Test
{
protected:
	ObjectScene() : game(vxtest::TestGameDef::CLIENT)
	{
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures = std::make_unique<vxtest::RecordingObjectTextures>(driver);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}
	~ObjectScene() override
	{
		objects.clear();
		env.reset();
		smgr->drop();
		driver->drop();
	}

	// An object with these properties, shown in the scene.
	GenericCAO *show(const ObjectProperties &prop, const std::string &name = "test:thing",
			bool is_player = false, v3f pos = v3f(0, 0, 0))
	{
		objects.push_back(std::make_unique<GenericCAO>(nullptr, env.get()));
		GenericCAO *obj = objects.back().get();
		obj->initialize(vxtest::object_init_data(name, is_player, 9, pos, v3f(), 10,
				{vxtest::properties_message(prop)}));
		obj->addToScene(textures.get(), smgr);
		return obj;
	}
	std::string textureOf(engine::scene::ISceneNode *node, u32 material)
	{
		return textures->nameOf(node->getMaterial(material).getTexture(0));
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<vxtest::RecordingObjectTextures> textures;
	std::unique_ptr<ClientEnvironment> env;
	std::vector<std::unique_ptr<GenericCAO>> objects;
};

} // namespace

TEST_F(ObjectScene, UprightSpriteStandsOnPlayersAndCentresOnEntities)
{
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_UPRIGHT_SPRITE;
	prop.visual_size = v3f(1, 2, 1);
	prop.textures = {"front.png", "back.png"};
	struct SpanCase
	{
		bool is_player;
		f32 bottom, top;
	};
	for (const SpanCase &c : {SpanCase{true, 0, 20}, SpanCase{false, -10, 10}}) {
		GenericCAO *obj = show(prop, "someone", c.is_player);
		auto *node = dynamic_cast<engine::scene::IMeshSceneNode *>(obj->getSceneNode());
		ASSERT_NE(node, nullptr);
		const aabb3f box = node->getMesh()->getBoundingBox();
		EXPECT_EQ(box.MinEdge, v3f(-5, c.bottom, 0)) << "player " << c.is_player;
		EXPECT_EQ(box.MaxEdge, v3f(5, c.top, 0));
		EXPECT_EQ(textureOf(node, 0), "front.png");
		EXPECT_EQ(textureOf(node, 1), "back.png");
	}
}

TEST_F(ObjectScene, CubeFacesWithoutTextureShowTheMissingTexture)
{
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_CUBE;
	prop.textures = {"a.png", "b.png", "c.png"};
	GenericCAO *obj = show(prop);
	engine::scene::ISceneNode *node = obj->getSceneNode();
	ASSERT_NE(node, nullptr);
	ASSERT_EQ(node->getMaterialCount(), 6u);
	const std::vector<std::string> want = {"a.png", "b.png", "c.png", "no_texture.png",
			"no_texture.png", "no_texture.png"};
	for (u32 i = 0; i < 6; i++)
		EXPECT_EQ(textureOf(node, i), want[i]) << "face " << i;
}

TEST_F(ObjectScene, TextureModReplacesTheOneBefore)
{
	ObjectProperties prop;
	prop.textures = {"s.png"};
	GenericCAO *obj = show(prop);
	obj->processMessage(vxtest::ObjectBytes().u8(2).str16("^[colorize:red").str());
	obj->processMessage(vxtest::ObjectBytes().u8(2).str16("^[colorize:blue").str());
	EXPECT_EQ(textureOf(obj->getSceneNode(), 0), "s.png^[colorize:blue");
}

TEST_F(ObjectScene, UnknownAndEmptySpritesShowTheirStandIns)
{
	ObjectProperties unknown;
	unknown.visual = OBJECTVISUAL_UNKNOWN;
	EXPECT_EQ(textureOf(show(unknown)->getSceneNode(), 0), "unknown_object.png");
	ObjectProperties empty;
	empty.textures.clear();
	EXPECT_EQ(textureOf(show(empty)->getSceneNode(), 0), "no_texture.png");

	ObjectProperties hidden;
	hidden.is_visible = false;
	EXPECT_EQ(show(hidden)->getSceneNode(), nullptr) << "invisible objects get no nodes";
}

TEST_F(ObjectScene, SpriteSheetFrameSetsTheTextureMatrix)
{
	smgr->addCameraSceneNode(nullptr, v3f(0, 0, -50), v3f(0, 0, 0));
	ObjectProperties prop;
	prop.spritediv = v2s16(4, 8);
	GenericCAO *obj = show(prop);
	obj->processMessage(vxtest::ObjectBytes().u8(3).s16(1).s16(2).u16(4).f32(0.2f).u8(0).str());
	obj->setSpriteFrame(3);
	obj->updateTextureAnim();
	const core::matrix4 &m = obj->getSceneNode()->getMaterial(0).getTextureMatrix(0);
	EXPECT_FLOAT_EQ(m[0], 0.25f);
	EXPECT_FLOAT_EQ(m[5], 0.125f);
	EXPECT_FLOAT_EQ(m[8], 0.25f);
	EXPECT_FLOAT_EQ(m[9], 0.625f);
}

TEST_F(ObjectScene, ViewAngleColumns)
{
	GenericCAO *obj = show(ObjectProperties());
	struct ColumnCase
	{
		v3f seen_along;
		s32 column;
	};
	for (const ColumnCase &c : {ColumnCase{{1, 0, 0}, 2}, ColumnCase{{0, 0, 1}, 3},
				 ColumnCase{{-1, 0, 0}, 0}, ColumnCase{{0, 0, -1}, 1},
				 ColumnCase{{0, 1, 0}, 5}, ColumnCase{{0, -1, 0}, 4}})
		EXPECT_EQ(obj->viewAngleColumnFor(c.seen_along), c.column)
				<< c.seen_along.X << "," << c.seen_along.Y << "," << c.seen_along.Z;
}

TEST_F(ObjectScene, ItemVisualsShowTheWieldItemOrTheFirstTexture)
{
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_ITEM;
	prop.wield_item = "test:stick 5";
	GenericCAO obj(nullptr, env.get());
	obj.processMessage(vxtest::properties_message(prop));
	EXPECT_EQ(obj.shownItem().name, "test:stick");
	EXPECT_EQ(obj.shownItem().count, 5);

	prop.wield_item = "";
	prop.textures = {"test:apple", "ignored"};
	obj.processMessage(vxtest::properties_message(prop));
	EXPECT_EQ(obj.shownItem().name, "test:apple");
	EXPECT_EQ(obj.shownItem().count, 1);

	prop.textures.clear();
	obj.processMessage(vxtest::properties_message(prop));
	EXPECT_TRUE(obj.shownItem().empty());
}

// Dropped items and wielded-item objects show the stack through a wield
// node: the inventory image for "item", the wield image for "wielditem",
// half the visual size, lit like every other object and gone with it.
TEST_F(ObjectScene, ItemVisualsShowTheStackThroughAWieldNode)
{
	ItemDefinition stick;
	stick.name = "test:stick";
	stick.inventory_image.name = "stick.png";
	stick.wield_image.name = "stick_in_hand.png";
	game.idef()->registerItem(stick);

	struct ItemCase
	{
		const char *what;
		ObjectVisual visual;
		std::vector<std::string> textures;
		std::string wield_item;
		std::string image;
	};
	const std::vector<ItemCase> cases = {
			{"item from the first texture", OBJECTVISUAL_ITEM, {"test:stick", "x.png"}, "",
					"stick.png"},
			{"wielditem from the first texture", OBJECTVISUAL_WIELDITEM, {"test:stick"}, "",
					"stick_in_hand.png"},
			{"item from wield_item", OBJECTVISUAL_ITEM, {"ignored"}, "test:stick 7",
					"stick.png"},
	};
	for (const ItemCase &c : cases) {
		SCOPED_TRACE(c.what);
		const size_t roots_before = smgr->getRootSceneNode()->getChildren().size();
		ObjectProperties prop;
		prop.visual = c.visual;
		prop.textures = c.textures;
		prop.wield_item = c.wield_item;
		prop.visual_size = v3f(2.0f, 4.0f, 6.0f);
		GenericCAO *obj = show(prop);
		auto *node = dynamic_cast<WieldMeshSceneNode *>(obj->getSceneNode());
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(node->getScale(), v3f(1.0f, 2.0f, 3.0f));
		engine::scene::IMeshSceneNode *mesh = node->getMeshSceneNode();
		ASSERT_NE(mesh, nullptr);
		ASSERT_NE(mesh->getMesh(), nullptr);
		ASSERT_GT(mesh->getMaterialCount(), 0u);
		EXPECT_EQ(textureOf(mesh, 0), c.image);

		// Unloaded surroundings give the dim night colour, on the item's own
		// materials.
		obj->updateLight(1000);
		EXPECT_EQ(mesh->getMaterial(0).ColorParam.color, obj->getLightColor());
		EXPECT_NE(obj->getLightColor(), 0xFFFFFFFFu);

		obj->removeFromScene(true);
		EXPECT_EQ(obj->getSceneNode(), nullptr);
		EXPECT_EQ(smgr->getRootSceneNode()->getChildren().size(), roots_before)
				<< "the wield node leaves with the object";
	}
}

TEST_F(ObjectScene, LightFromTheMap)
{
	for (u8 i = 0; i < 16; i++)
		light_LUT[i] = (u8)(i * 17);
	light_LUT[14] = 200;
	ContentFeatures lit;
	lit.name = "test:lit_air";
	lit.paramtype = CPT_LIGHT;
	const content_t lit_air = game.node(std::move(lit));
	MapBlock *block = env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);

	struct LightCase
	{
		const char *what;
		u8 param1;
		v3f position;
		u32 argb;
	};
	const std::vector<LightCase> cases = {
			{"full daylight", 0x0F, v3f(0, 0, 0), 0xFF7F7F7F},
			{"torch-lit cave", 0xE0, v3f(0, 0, 0), 0x00646464},
			{"unloaded", 0x0F, v3f(1000, 1000, 1000), 0xFF070707},
	};
	for (const LightCase &c : cases) {
		SCOPED_TRACE(c.what);
		for (v3s16 p : {v3s16(0, 0, 0), v3s16(1, 1, 1)})
			block->setNode(p, MapNode(lit_air, c.param1, 0));
		ObjectProperties prop;
		prop.visual = OBJECTVISUAL_CUBE;
		GenericCAO *obj = show(prop, "test:thing", false, c.position);
		obj->updateLight(1000);
		EXPECT_EQ(obj->getLightColor(), c.argb);
		EXPECT_EQ(obj->getSceneNode()->getMaterial(0).ColorParam.color, c.argb)
				<< "the materials get the colour";
	}
}

TEST_F(ObjectScene, FirstPersonHidesTheOwnBody)
{
	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_CUBE;
	prop.backface_culling = false;
	GenericCAO *own = show(prop, "me", true);
	ASSERT_TRUE(own->isLocalPlayer());
	engine::scene::ISceneNode *node = own->getSceneNode();
	ASSERT_NE(node, nullptr);
	own->updateMeshCulling(CAMERA_MODE_FIRST);
	EXPECT_TRUE(node->getMaterial(0).FrontfaceCulling);
	EXPECT_TRUE(node->getMaterial(0).BackfaceCulling);
	own->updateMeshCulling(CAMERA_MODE_THIRD);
	EXPECT_FALSE(node->getMaterial(0).FrontfaceCulling);
	EXPECT_FALSE(node->getMaterial(0).BackfaceCulling);
}

TEST_F(ObjectScene, RemovingFromTheSceneDropsEveryNode)
{
	GenericCAO *obj = show(ObjectProperties());
	const u32 before = (u32)smgr->getRootSceneNode()->getChildren().size();
	obj->addToScene(textures.get(), smgr);
	EXPECT_EQ(smgr->getRootSceneNode()->getChildren().size(), before)
			<< "a second addToScene changes nothing";
	obj->removeFromScene(true);
	EXPECT_EQ(obj->getSceneNode(), nullptr);
	EXPECT_EQ(smgr->getRootSceneNode()->getChildren().size(), before - 1);
}

TEST_F(ObjectScene, NodeVisualMeshesTheNodeAloneWithItsTileColours)
{
	ContentFeatures f;
	f.name = "test:painted";
	f.visuals = std::make_unique<NodeVisuals>();
	for (u32 i = 0; i < 6; i++) {
		TileLayer &layer = f.visuals->tiles[i].layers[0];
		layer.texture_id = 100 + i;
		layer.texture = textures->getTexture("face" + std::to_string(i) + ".png", nullptr);
	}
	// The top face is tinted and turns over two frames.
	TileLayer &top = f.visuals->tiles[0].layers[0];
	top.has_color = true;
	top.color = video::SColor(255, 200, 100, 50);
	top.material_flags |= MATERIAL_FLAG_ANIMATION;
	top.animation_frame_count = 2;
	top.animation_frame_length_ms = 500;
	top.frames = std::make_shared<std::vector<FrameSpec>>(2);
	const content_t painted = game.node(std::move(f));

	ObjectProperties prop;
	prop.visual = OBJECTVISUAL_NODE;
	prop.node = MapNode(painted);
	GenericCAO *obj = show(prop);
	auto *node = dynamic_cast<engine::scene::IMeshSceneNode *>(obj->getSceneNode());
	ASSERT_NE(node, nullptr);
	engine::scene::IMesh *mesh = node->getMesh();
	ASSERT_EQ(mesh->getMeshBufferCount(), 6u) << "one buffer per face texture";
	const aabb3f box = mesh->getBoundingBox();
	EXPECT_EQ(box.MinEdge, v3f(-5, -5, -5));
	EXPECT_EQ(box.MaxEdge, v3f(5, 5, 5));
	bool saw_tint = false;
	for (u32 b = 0; b < mesh->getMeshBufferCount(); b++) {
		engine::scene::IMeshBuffer *buf = mesh->getMeshBuffer(b);
		const auto *v = static_cast<const video::S3DVertex *>(buf->getVertexBuffer()->getData());
		const bool tinted = textures->nameOf(buf->getMaterial().getTexture(0)) == "face0.png";
		saw_tint |= tinted;
		const video::SColor want = tinted ? video::SColor(255, 200, 100, 50)
						  : video::SColor(255, 255, 255, 255);
		for (u32 i = 0; i < buf->getVertexBuffer()->getCount(); i++)
			EXPECT_EQ(v[i].Color, want) << "buffer " << b;
	}
	EXPECT_TRUE(saw_tint);
}
