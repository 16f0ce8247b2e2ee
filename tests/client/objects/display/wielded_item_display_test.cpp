// The wielded item drawn by the camera in its own scene over the world,
// with the OpenGL 3 driver under Xvfb (Mesa's llvmpipe): a node cube in
// the player's hand, textured by the real texture source, in first person
// in front of a wall that stands nearer than the item. The depth clear
// puts the item over the wall; its place and turn are the camera's rest
// pose. The frame is compared with a committed reference.
#include <gtest/gtest.h>

#include <memory>

#include "base/system/porting.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/mesh/mesh_utilities.h"
#include "client/objects/camera.h"
#include "client/textures/texture_source.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

constexpr u32 k_wield_frame_width = 160;
constexpr u32 k_wield_frame_height = 120;

struct WieldShareFolder
{
	WieldShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~WieldShareFolder() { porting::path_share = old; }
	std::string old;
};

// A textured cube node in the wield scene, standing in for the item mesh
// node: the camera only places it.
scene::IMeshSceneNode *textured_cube(scene::ISceneManager *smgr, f32 size, video::ITexture *texture)
{
	scene::SMesh *mesh = createCubeMesh(v3f(size, size, size));
	for (u32 i = 0; i < mesh->getMeshBufferCount(); i++)
		mesh->getMeshBuffer(i)->getMaterial().setTexture(0, texture);
	scene::IMeshSceneNode *node = smgr->addMeshSceneNode(mesh, nullptr, -1);
	mesh->drop();
	return node;
}

class CubeInHand : public WieldedItemView
{
public:
	explicit CubeInHand(scene::IMeshSceneNode *node) : m_node(node) {}
	void setItem(const ItemStack &item, Client *, bool) override { m_node->setVisible(!item.empty()); }
	void setLightColorAndAnimation(video::SColor, f32) override {}
	void setPosition(v3f position) override { m_node->setPosition(position); }
	void setRotation(v3f rotation) override { m_node->setRotation(rotation); }

private:
	scene::IMeshSceneNode *m_node;
};

} // namespace

TEST(WieldedItemDisplay, NodeInHandOverTheWorldMatchesItsReference)
{
	vxtest::GlFrame frame(k_wield_frame_width, k_wield_frame_height);
	ASSERT_NE(frame.device, nullptr);
	if (!vxtest::GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	WieldShareFolder share;
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	scene::ISceneManager *smgr = frame.device->getSceneManager();
	{
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(frame.driver));
		video::ITexture *texture = tsrc->getTexture("unknown_node.png");
		ASSERT_NE(texture, nullptr);
		ClientEnvironment env(std::make_unique<ClientMap>(&game), &game, nullptr, nullptr);
		env.setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		LocalPlayer *player = env.getLocalPlayer();

		MapDrawControl draw_control;
		CameraFov fov(72.0f);
		CameraSetup setup;
		setup.scene = smgr;
		setup.env = &env;
		setup.fov = &fov;
		setup.window_size = [] { return v2u32(k_wield_frame_width, k_wield_frame_height); };
		setup.make_wielded_item = [texture](scene::ISceneManager *wield_scene) {
			return std::make_unique<CubeInHand>(textured_cube(wield_scene, 25.0f, texture));
		};
		Camera camera(draw_control, setup);
		camera.wield(ItemStack("test:node", 1, 0, nullptr), false);

		// A wall one node in front of the eyes, nearer than the item is
		// in its own scene.
		scene::IMeshSceneNode *wall = textured_cube(smgr, 10.0f, texture);
		wall->setScale(v3f(10.0f, 10.0f, 0.1f));
		wall->setPosition(v3f(0.0f, 16.25f, 10.0f));
		camera.update(player, 0.016f, 1.0f);

		frame.begin(video::SColor(255, 30, 40, 60));
		smgr->drawAll();
		camera.drawWieldedTool();
		ASSERT_NE(frame.shoot(), nullptr) << frame.log.joined();
		// The wall covers the whole view; the item's lower right corner
		// shows the texture, not the wall's cleared depth.
		EXPECT_EQ(frame.compareWithReference(
					  "tests/client/objects/display/references/wielded_node.png", "3%"),
				"");
	}
}
