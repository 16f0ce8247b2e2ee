// The camera against the real program, `voxara --server` on our game with
// a world mod that narrows the joining player's field of view and adds an
// entity with a name tag: the client's own handlers carry both, the
// camera's field of view follows the override and the tag reaches the
// camera's list through the client object and is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <thread>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/client/objects/recording_object_textures.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

const char k_tag_probe_mod[] = R"(
core.register_entity("tag_probe:guard", {
	initial_properties = {
		visual = "cube", textures = {"unknown_node.png"},
		nametag = "Guard", nametag_color = "#ffcc00", nametag_scale_z = true,
	},
})
core.register_on_joinplayer(function(player)
	-- This client takes no media, so no model: the body stays the
	-- engine's own sprite instead of our game's figure.
	player:set_properties({visual = "upright_sprite"})
	player:set_fov(50, false, 0)
	core.add_entity(vector.add(player:get_pos(), {x = 0, y = 1, z = 3}), "tag_probe:guard")
	core.log("action", "tag_probe ready")
end)
)";

class WideFont : public engine::gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &, video::SColor color,
			bool, bool, const core::rect<s32> *) override
	{
		drawn.push_back(text.c_str());
		colors.push_back(color);
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return core::dimension2d<u32>((u32)std::wcslen(text) * 8, 16);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}

	std::vector<std::wstring> drawn;
	std::vector<video::SColor> colors;
};

class OneFont : public NametagFonts
{
public:
	engine::gui::IGUIFont *getFont(u32) override { return &font; }
	u32 getDefaultFontSize() const override { return 16; }
	WideFont font;
};

} // namespace

TEST(CameraLive, ServerFieldOfViewAndNameTagReachTheCamera)
{
	LiveServer server;
	server.addWorldMod("tag_probe", k_tag_probe_mod);
	// Loaded after the game's player mod, so its sprite is the one kept.
	server.user.write(LiveServer::modFolder("tag_probe") + "/mod.conf",
			"name = tag_probe\noptional_depends = sf_player\n");
	// A fixed spawn: in a new world our game moves a player who joined
	// before its search for trees ended, away from what was put around them.
	ASSERT_TRUE(server.startWorld("static_spawnpoint = (0, 20, 0)\n"));

	GlobalSettings settings;
	TemporaryUserFolder client_user;
	TestGameDef game(TestGameDef::CLIENT);
	GenericCAO::registerObjectType();

	ReadyWithoutMediaCommands commands;
	ClientParts parts;
	parts.command_table = commands.table;
	auto client = std::make_unique<Client>("tagger", "tag-pw", game.idef(), game.ndef(),
			std::move(parts));

	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(800, 600));
	engine::scene::ISceneManager *smgr = engine::scene::createSceneManager(driver, nullptr);
	RecordingObjectTextures textures(driver);
	OneFont fonts;
	MapDrawControl draw_control;
	CameraSetup setup;
	setup.scene = smgr;
	setup.env = &client->getEnv();
	setup.client = client.get();
	setup.fov = &client->getCameraFov();
	setup.fonts = &fonts;
	setup.window_size = [] { return v2u32(800, 600); };
	auto camera = std::make_unique<Camera>(draw_control, setup);
	client->setCamera(camera.get());
	client->getEnv().getClientMap().setCamera(camera.get());
	client->connect(server.address(), "127.0.0.1");

	LocalPlayer *player = client->getEnv().getLocalPlayer();
	ASSERT_NE(player, nullptr);
	const auto frame = [&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		client->step(0.01f);
		camera->update(player, 0.01f, 1.0f);
		camera->step(0.01f);
	};
	const auto step_until = [&](const std::function<bool()> &done) {
		return wait_until([&] {
			frame();
			return done();
		}, k_patience, std::chrono::milliseconds(0));
	};

	EXPECT_TRUE(step_until([&] { return camera->getFovDegrees() == 50.0f; }))
			<< "field of view " << camera->getFovDegrees() << "\n" << server.logText();

	// The client makes no scene of its own here: the guard is shown in the
	// test's scene, which makes its name tag.
	GenericCAO *guard = nullptr;
	ASSERT_TRUE(step_until([&] {
		std::vector<DistanceSortedActiveObject> all;
		client->getEnv().getActiveObjects(v3f(0, 0, 0), 1e9f, all);
		for (const DistanceSortedActiveObject &d : all) {
			auto *obj = static_cast<GenericCAO *>(d.obj);
			if (obj->getName() == "tag_probe:guard")
				guard = obj;
		}
		return guard != nullptr;
	})) << server.logText();
	guard->addToScene(&textures, smgr);
	ASSERT_EQ(camera->getNametags().size(), 1u);
	EXPECT_EQ(camera->getNametags()[0]->text, "Guard");
	EXPECT_TRUE(camera->getNametags()[0]->scale_z);

	// The player looks toward the guard: the tag is drawn in its colour.
	player->setYaw(0);
	player->setPitch(0);
	guard->updateNodePos();
	// As the scene's animation pass does each frame.
	smgr->getRootSceneNode()->OnAnimate(0);
	frame();
	camera->drawNametags();
	ASSERT_EQ(fonts.font.drawn.size(), 1u) << "guard at "
			<< guard->getSceneNode()->getAbsolutePosition().Z << ", camera at "
			<< camera->getPosition().Z;
	EXPECT_EQ(fonts.font.drawn[0], L"Guard");
	EXPECT_EQ(fonts.font.colors[0], video::SColor(255, 255, 204, 0));

	guard->removeFromScene(false);
	EXPECT_TRUE(camera->getNametags().empty());

	// The player's own body is culled from inside in first person only,
	// following the camera's mode.
	// With the sprite the world mod gives it.
	ASSERT_TRUE(step_until([&] {
		auto *cao = static_cast<GenericCAO *>(player->getCAO());
		return cao && cao->getProperties().visual == OBJECTVISUAL_UPRIGHT_SPRITE;
	}));
	auto *own = static_cast<GenericCAO *>(player->getCAO());
	own->addToScene(&textures, smgr);
	ASSERT_NE(own->getSceneNode(), nullptr);
	ASSERT_GT(own->getSceneNode()->getMaterialCount(), 0u);
	const bool first_person_culling[] = {true, false, false, true};
	for (bool culled : first_person_culling) {
		own->updateMeshCulling();
		EXPECT_EQ(own->getSceneNode()->getMaterial(0).FrontfaceCulling, culled)
				<< "mode " << (int)camera->getCameraMode();
		camera->toggleCameraMode();
	}
	own->removeFromScene(false);

	if (::testing::Test::HasFailure())
		ADD_FAILURE() << "server log:\n" << server.logText();
	client->Stop();
	client.reset();
	camera.reset();
	smgr->drop();
	driver->drop();
}
