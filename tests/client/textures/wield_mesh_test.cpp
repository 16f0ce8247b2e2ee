// The wield mesh scene node in a real scene manager over the null driver:
// which image or mesh an item shows, its scale, colours, filters and
// animation, the shared slab cache's life and shadow registration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/settings/settings.h"
#include "client/textures/wield_mesh.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"

using namespace vxtest;

namespace
{

std::string texture_name(const video::SMaterial &m, u32 layer = 0)
{
	const video::ITexture *t = m.getTexture(layer);
	return t ? t->getName().getPath().c_str() : "";
}

video::SColor first_vertex_colour(const scene::IMeshBuffer *buf)
{
	return static_cast<const video::S3DVertex *>(buf->getVertexBuffer()->getData())[0].Color;
}

class WieldScene : public ::testing::Test
{
protected:
	WieldScene()
	{
		if (!g_settings)
			own_settings.reset(Settings::createLayer(SL_GLOBAL));
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures.images = {{"sword.png", {16, 16}}, {"sword_wield.png", {32, 32}},
				{"sword_over.png", {16, 16}}, {"stone.png", {16, 16}}, {"grass.png", {16, 16}},
				{"water.png", {16, 16}}, {"big.png", {256, 256}}, {"mid.png", {128, 128}},
				{"strip.png", {16, 64}}, {"no_texture.png", {16, 16}},
				{"no_texture_airlike.png", {16, 16}}};
		ItemDefinition sword;
		sword.name = "t:sword";
		sword.type = ITEM_TOOL;
		sword.inventory_image.name = "sword.png";
		sword.wield_image.name = "sword_wield.png";
		sword.wield_overlay.name = "sword_over.png";
		sword.wield_scale = v3f(2, 3, 4);
		client.addItem(sword);

		ContentFeatures stone;
		stone.name = "t:stone";
		stone.visual_scale = 2.0f;
		for (TileDef &t : stone.tiledef)
			t.name = "stone.png";
		ItemDefinition stone_item;
		stone_item.wield_scale = v3f(1, 2, 3);
		client.addNode(std::move(stone), stone_item);
		for (auto [name, drawtype, tile] : {std::tuple{"t:grass", NDT_PLANTLIKE, "grass.png"},
						 std::tuple{"t:flowing", NDT_FLOWINGLIQUID, "water.png"}}) {
			ContentFeatures f;
			f.name = name;
			f.drawtype = drawtype;
			for (TileDef &t : f.tiledef)
				t.name = tile;
			for (TileDef &t : f.tiledef_special)
				t.name = tile;
			ItemDefinition item;
			item.wield_scale = v3f(2, 3, 4);
			client.addNode(std::move(f), item);
		}
		client.fillVisuals();
	}
	~WieldScene() override
	{
		smgr->drop();
		driver->drop();
		if (g_settings)
			for (const char *name : {"trilinear_filter", "bilinear_filter", "anisotropic_filter"})
				g_settings->remove(name);
	}

	// A node under the scene's root; the scene manager drops it.
	WieldMeshSceneNode *newNode()
	{
		auto *node = new WieldMeshSceneNode(smgr);
		node->drop();
		return node;
	}
	scene::IMesh *meshOf(WieldMeshSceneNode *node) { return node->getMeshSceneNode()->getMesh(); }

	std::unique_ptr<Settings> own_settings;
	video::IVideoDriver *driver;
	scene::ISceneManager *smgr;
	TileTextureTable textures;
	NodeShaderTable shaders;
	ItemMeshTestClient client{&textures, &shaders};
};

TEST_F(WieldScene, WieldImageOnlyWhenAskedFor)
{
	WieldMeshSceneNode *node = newNode();
	EXPECT_FALSE(node->getMeshSceneNode()->isVisible());
	const ItemStack sword("t:sword", 1, 0, client.getItemDefManager());

	node->setItem(sword, &client, true);
	ASSERT_EQ(meshOf(node)->getMeshBufferCount(), 2u);
	EXPECT_TRUE(node->getMeshSceneNode()->isVisible());
	EXPECT_EQ(texture_name(meshOf(node)->getMeshBuffer(0)->getMaterial()), "sword_wield.png");
	EXPECT_EQ(texture_name(meshOf(node)->getMeshBuffer(1)->getMaterial()), "sword_over.png");
	EXPECT_EQ(node->getMeshSceneNode()->getScale(), v3f(80, 120, 160));
	// The slab of a 32 x 32 image.
	EXPECT_EQ(meshOf(node)->getMeshBuffer(0)->getVertexCount(), 8u + 8u * 64u);
	// The object shader's material, alpha-tested at half.
	const video::SMaterial &m = node->getMeshSceneNode()->getMaterial(0);
	EXPECT_EQ(shaders.getShaderInfo((u32)m.MaterialType - 100).name, "object_shader");
	EXPECT_FLOAT_EQ(m.TypeParam, 0.5f);
	EXPECT_FALSE(m.UseMipMaps);

	node->setItem(sword, &client, false);
	EXPECT_EQ(texture_name(meshOf(node)->getMeshBuffer(0)->getMaterial()), "sword.png");
	ASSERT_EQ(node->getBufferInfo().size(), 2u);
	EXPECT_TRUE(node->getBufferInfo()[1].override_color_set);
}

TEST_F(WieldScene, ScaleByDrawType)
{
	struct Case
	{
		const char *item;
		const char *texture; // empty: a node mesh
		v3f scale;
	};
	const Case cases[] = {
			{"t:grass", "grass.png", v3f(2, 3, 4) * 40},
			{"t:flowing", "water.png", v3f(80, 120, 16)},
			// wield scale * 30 / (visual_scale * 10)
			{"t:stone", "", v3f(1.5f, 3.0f, 4.5f)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.item);
		WieldMeshSceneNode *node = newNode();
		node->setItem(ItemStack(c.item, 1, 0, client.getItemDefManager()), &client, true);
		const v3f scale = node->getMeshSceneNode()->getScale();
		EXPECT_NEAR(scale.X, c.scale.X, 1e-4f);
		EXPECT_NEAR(scale.Y, c.scale.Y, 1e-4f);
		EXPECT_NEAR(scale.Z, c.scale.Z, 1e-4f);
		const video::SMaterial &m = node->getMeshSceneNode()->getMaterial(0);
		if (*c.texture)
			EXPECT_EQ(texture_name(m), c.texture);
		else
			EXPECT_EQ(texture_name(m), "stone.png");
		// Node items take the object shader whichever way they show.
		EXPECT_EQ(shaders.getShaderInfo((u32)m.MaterialType - 100).name, "object_shader");
		node->remove();
	}
}

TEST_F(WieldScene, NodeMeshFiltersFollowTheSettings)
{
	g_settings->set("trilinear_filter", "true");
	g_settings->set("anisotropic_filter", "true");
	WieldMeshSceneNode *node = newNode();
	node->setItem(ItemStack("t:stone", 1, 0, client.getItemDefManager()), &client, true);
	ASSERT_GT(node->getMeshSceneNode()->getMaterialCount(), 0u);
	for (u32 i = 0; i < node->getMeshSceneNode()->getMaterialCount(); ++i) {
		for (const video::SMaterialLayer &layer : node->getMeshSceneNode()->getMaterial(i).Layers) {
			EXPECT_EQ(layer.MinFilter, video::ETMINF_LINEAR_MIPMAP_LINEAR);
			EXPECT_EQ(layer.MagFilter, video::ETMAGF_LINEAR);
			EXPECT_EQ(layer.Anisotropy, 255);
		}
	}
}

TEST_F(WieldScene, SmallImagesStayCrispEvenWithFiltersOn)
{
	g_settings->set("trilinear_filter", "true");
	struct Case
	{
		const char *texture;
		u8 min_filter, mag_filter;
	};
	const Case cases[] = {
			{"mid.png", video::ETMINF_NEAREST_MIPMAP_NEAREST, video::ETMAGF_NEAREST},
			{"big.png", video::ETMINF_LINEAR_MIPMAP_LINEAR, video::ETMAGF_LINEAR},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.texture);
		WieldMeshSceneNode *node = newNode();
		node->setExtruded(textures.getTexture(c.texture), nullptr, v3f(1, 1, 1));
		const video::SMaterial &m = node->getMeshSceneNode()->getMaterial(0);
		EXPECT_EQ(m.Layers[0].MinFilter, c.min_filter);
		EXPECT_EQ(m.Layers[0].MagFilter, c.mag_filter);
		EXPECT_EQ(m.Layers[0].Anisotropy, 0);
		EXPECT_EQ(m.Layers[0].WrapU, video::ETC_CLAMP_TO_EDGE);
		node->remove();
	}
}

TEST_F(WieldScene, StackColourSparesOverrideColours)
{
	WieldMeshSceneNode *node = newNode();
	ItemStack red("t:sword", 1, 0, client.getItemDefManager());
	red.metadata.setString("color", "#ff0000");
	node->setItem(red, &client, true);
	scene::IMesh *mesh = meshOf(node);
	EXPECT_EQ(first_vertex_colour(mesh->getMeshBuffer(0)), video::SColor(255, 255, 0, 0));
	EXPECT_EQ(first_vertex_colour(mesh->getMeshBuffer(1)), video::SColor(255, 255, 255, 255));

	// The same item again: a new mesh, coloured afresh.
	ItemStack blue = red;
	blue.metadata.setString("color", "#0000ff");
	node->setItem(blue, &client, true);
	ASSERT_NE(meshOf(node), nullptr);
	EXPECT_EQ(first_vertex_colour(meshOf(node)->getMeshBuffer(0)), video::SColor(255, 0, 0, 255));
	EXPECT_EQ(first_vertex_colour(meshOf(node)->getMeshBuffer(1)), video::SColor(255, 255, 255, 255));
}

TEST_F(WieldScene, AnimatedWieldImageTurnsWithTheClock)
{
	ItemDefinition torch;
	torch.name = "t:flare";
	torch.type = ITEM_CRAFT;
	torch.wield_image.name = "strip.png";
	torch.wield_image.animation.type = TAT_VERTICAL_FRAMES;
	torch.wield_image.animation.vertical_frames = {16, 16, 4.0f};
	client.addItem(torch);

	WieldMeshSceneNode *node = newNode();
	node->setItem(ItemStack("t:flare", 1, 0, client.getItemDefManager()), &client, true);
	ASSERT_FALSE(node->getBufferInfo().empty());
	const auto &animation = node->getBufferInfo()[0].animation_info;
	ASSERT_TRUE(animation);
	ASSERT_EQ(animation->frame_count, 4);
	const video::SColor light(255, 100, 150, 200);
	for (int frame : {0, 1, 2, 3, 0}) {
		const f32 t = frame * 1.0f + 0.5f + (frame == 0 ? 4.0f : 0.0f);
		node->setLightColorAndAnimation(light, t);
		const video::SMaterial &m = node->getMeshSceneNode()->getMaterial(0);
		EXPECT_EQ(m.getTexture(0), (*animation->frames)[frame].texture) << "t " << t;
		EXPECT_EQ(m.ColorParam, light);
	}

	// A node mesh without animated tiles only takes the light.
	WieldMeshSceneNode *stone = newNode();
	stone->setItem(ItemStack("t:stone", 1, 0, client.getItemDefManager()), &client, true);
	const video::ITexture *before = stone->getMeshSceneNode()->getMaterial(0).getTexture(0);
	stone->setLightColorAndAnimation(light, 2.5f);
	EXPECT_EQ(stone->getMeshSceneNode()->getMaterial(0).getTexture(0), before);
	for (u32 i = 0; i < stone->getMeshSceneNode()->getMaterialCount(); ++i)
		EXPECT_EQ(stone->getMeshSceneNode()->getMaterial(i).ColorParam, light);
}

class RecordingShadows : public IShadowCasterList
{
public:
	void addNodeToShadowList(scene::ISceneNode *node, int mode) override
	{
		added.push_back(node);
		modes.push_back(mode);
	}
	void removeNodeFromShadowList(scene::ISceneNode *node) override { removed.push_back(node); }
	std::vector<scene::ISceneNode *> added, removed;
	std::vector<int> modes;
};

TEST_F(WieldScene, CacheLivesWithTheNodesAndShadowsFollowThem)
{
	// The fixture's item visuals cache holds the slabs for its item meshes;
	// every node takes one more reference and gives it back.
	ExtrusionMeshCache *cache = g_extrusion_mesh_cache;
	ASSERT_NE(cache, nullptr);
	ASSERT_EQ(cache->getReferenceCount(), 1);
	RecordingShadows shadows;
	setWieldShadowCasterList(&shadows);
	WieldMeshSceneNode *a = newNode();
	EXPECT_EQ(g_extrusion_mesh_cache, cache);
	EXPECT_EQ(cache->getReferenceCount(), 2);
	setWieldShadowCasterList(nullptr);
	WieldMeshSceneNode *b = newNode();
	EXPECT_EQ(g_extrusion_mesh_cache, cache);
	EXPECT_EQ(cache->getReferenceCount(), 3);
	ASSERT_EQ(shadows.added.size(), 1u);
	EXPECT_EQ(shadows.added[0], a->getMeshSceneNode());
	EXPECT_EQ(shadows.modes[0], 1);

	a->remove();
	EXPECT_EQ(g_extrusion_mesh_cache, cache);
	ASSERT_EQ(shadows.removed.size(), 1u);
	EXPECT_EQ(shadows.removed[0], shadows.added[0]);
	b->remove();
	EXPECT_EQ(g_extrusion_mesh_cache, cache);
	EXPECT_EQ(cache->getReferenceCount(), 1);
	EXPECT_EQ(shadows.removed.size(), 1u);
}

TEST(ExtrusionSlabs, GoneWithTheLastHolder)
{
	ASSERT_EQ(g_extrusion_mesh_cache, nullptr);
	{
		ItemVisualsManager visuals;
		ASSERT_NE(g_extrusion_mesh_cache, nullptr);
		ItemVisualsManager second;
		EXPECT_EQ(g_extrusion_mesh_cache->getReferenceCount(), 2);
	}
	EXPECT_EQ(g_extrusion_mesh_cache, nullptr);
}

// Numbers from the server: nothing to draw, but nothing that stops the
// client either.
TEST_F(WieldScene, HostileWieldScales)
{
	WieldMeshSceneNode *node = newNode();
	for (const char *scale : {"(nan,nan,nan)", "(1e30,1e30,1e30)", "(-1e30,0,inf)"}) {
		SCOPED_TRACE(scale);
		for (const char *item : {"t:sword", "t:stone", "t:grass"}) {
			ItemStack stack(item, 1, 0, client.getItemDefManager());
			stack.metadata.setString("wield_scale", scale);
			node->setItem(stack, &client, true);
			EXPECT_NE(meshOf(node), nullptr);
		}
	}
}

TEST_F(WieldScene, MissingTextureShowsTheCube)
{
	WieldMeshSceneNode *node = newNode();
	node->setExtruded(nullptr, nullptr, v3f(1, 1, 1));
	EXPECT_EQ(meshOf(node)->getMeshBufferCount(), 6u);
	EXPECT_TRUE(node->getMeshSceneNode()->isVisible());
}

} // namespace
