// The camera's hand with a real wield mesh node: what the camera asks of its
// wielded-item view reaches the node, and the node leaves the wield scene
// with the view.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings/settings.h"
#include "client/objects/wielded_item.h"
#include "client/textures/wield_mesh.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"

using namespace vxtest;

namespace
{

class WieldedItemTest : public ::testing::Test
{
protected:
	WieldedItemTest()
	{
		if (!g_settings)
			own_settings.reset(Settings::createLayer(SL_GLOBAL));
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		textures.images = {{"pick.png", {16, 16}}, {"stone.png", {16, 16}},
				{"no_texture.png", {16, 16}}, {"no_texture_airlike.png", {16, 16}}};
		ItemDefinition pick;
		pick.name = "t:pick";
		pick.type = ITEM_TOOL;
		pick.inventory_image.name = "pick.png";
		client.addItem(pick);
		ContentFeatures stone;
		stone.name = "t:stone";
		for (TileDef &t : stone.tiledef)
			t.name = "stone.png";
		client.addNode(std::move(stone));
		client.fillVisuals();
	}
	~WieldedItemTest() override
	{
		smgr->drop();
		driver->drop();
	}

	std::unique_ptr<Settings> own_settings;
	video::IVideoDriver *driver;
	scene::ISceneManager *smgr;
	TileTextureTable textures;
	NodeShaderTable shaders;
	ItemMeshTestClient client{&textures, &shaders};
};

TEST_F(WieldedItemTest, FactoryNeedsASceneAndTheSessionParts)
{
	EXPECT_EQ(makeWieldMeshFactory(nullptr)(smgr), nullptr);
	EXPECT_EQ(makeWieldMeshFactory(&client)(nullptr), nullptr);
	EXPECT_NE(makeWieldMeshFactory(&client)(smgr), nullptr);
}

TEST_F(WieldedItemTest, TheCameraDrivesTheNodeAndTheNodeLeavesWithTheView)
{
	const size_t children_before = smgr->getRootSceneNode()->getChildren().size();
	std::unique_ptr<WieldedItemView> view = makeWieldMeshFactory(&client)(smgr);
	auto *real = static_cast<WieldMeshItemView *>(view.get());
	WieldMeshSceneNode *node = real->node();
	ASSERT_EQ(smgr->getRootSceneNode()->getChildren().size(), children_before + 1);

	// The camera hands its own client, which the node does not use.
	view->setItem(ItemStack("t:pick", 1, 0, client.getItemDefManager()), nullptr, true);
	const video::ITexture *t = node->getMeshSceneNode()->getMaterial(0).getTexture(0);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(std::string(t->getName().getPath().c_str()), "pick.png");

	view->setItem(ItemStack("t:stone", 1, 0, client.getItemDefManager()), nullptr, true);
	EXPECT_EQ(node->getBufferInfo().size(), node->getMeshSceneNode()->getMesh()->getMeshBufferCount());

	view->setPosition(v3f(55, -35, 65));
	view->setRotation(v3f(-100, 120, -100));
	EXPECT_EQ(node->getPosition(), v3f(55, -35, 65));
	EXPECT_EQ(node->getRotation(), v3f(-100, 120, -100));
	view->setLightColorAndAnimation(video::SColor(255, 10, 20, 30), 1.5f);

	view.reset();
	EXPECT_EQ(smgr->getRootSceneNode()->getChildren().size(), children_before);
}

} // namespace
