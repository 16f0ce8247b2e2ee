// core.camera on a real client's Lua state over a camera on the null
// driver, with the player's own object and objects attached to it; and the
// program's maker of the mods' view objects handing out the particle
// manager's spawner ids.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "client/objects/client_view_lua_objects.h"
#include "client/objects/generic_cao.h"
#include "client/objects/particle_manager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"

using namespace vxtest;

namespace
{

class CameraMods
{
public:
	CameraMods()
	{
		GenericCAO::registerObjectType();
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods + "/viewer");
		write_file(mods + "/viewer/mod.conf", "name = viewer\n");
		write_file(mods + "/viewer/init.lua", "\n");
		write_file(mods + "/mods.conf", "load_mod_viewer = true\n");

		ClientParts parts;
		parts.lua_objects = &objects;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30124), "localhost");
		client->setServerVersions(29, 46);
		particles = std::make_unique<ParticleManager>(&client->getEnv());
		client->loadMods();
		player = client->getEnv().getLocalPlayer();

		driver = new video::CNullDriver(nullptr, core::dimension2d<u32>(800, 600));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		CameraSetup setup;
		setup.scene = smgr;
		setup.env = &client->getEnv();
		setup.window_size = [] { return v2u32(800, 600); };
		camera = std::make_unique<Camera>(draw_control, setup);
		client->getScript()->on_camera_ready(&objects, camera.get());
	}
	~CameraMods()
	{
		camera.reset();
		particles.reset();
		client.reset();
		smgr->drop();
		driver->drop();
		porting::path_share = saved_share;
	}

	GenericCAO *addObject(u16 id, const std::string &name, bool is_player,
			const std::vector<std::string> &messages)
	{
		client->getEnv().addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				object_init_data(name, is_player, id, v3f(), v3f(), 20, messages));
		return static_cast<GenericCAO *>(client->getEnv().getActiveObject(id));
	}

	std::string eval(const std::string &expr) { return eval_code(*client->getScript(), "(" + expr + ")"); }
	void run(const std::string &code) { run_code(*client->getScript(), code); }
	std::string error(const std::string &code) { return error_of_code(*client->getScript(), code); }

	std::string saved_share;
	ClientFixture f;
	std::unique_ptr<ParticleManager> particles;
	ClientViewLuaObjects objects{[this] { return particles.get(); }};
	std::unique_ptr<Client> client;
	LocalPlayer *player = nullptr;
	video::CNullDriver *driver = nullptr;
	engine::scene::ISceneManager *smgr = nullptr;
	MapDrawControl draw_control;
	std::unique_ptr<Camera> camera;
};

} // namespace

TEST(ClientModCamera, ModeNumbersAsStoredAndToggled)
{
	CameraMods c;
	c.addObject(5, "singleplayer", true, {properties_message(ObjectProperties())});
	ASSERT_NE(c.player->getCAO(), nullptr);
	struct Row
	{
		const char *arg;
		int expected;
	} rows[] = {
		{"2", 2}, {"1.9", 1}, {"3", 3}, {"7", 7}, {"0 / 0", 7}, {"1e30", 7}, {"-1e30", 7},
		{"-1", 7}, {"'first'", 7}, {"nil", 7},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.arg);
		EXPECT_EQ(c.eval(std::string("select('#', core.camera:set_camera_mode(") + row.arg + "))"),
				"0");
		EXPECT_EQ(c.eval("core.camera:get_camera_mode()"), std::to_string(row.expected));
	}
	// The camera's own toggle turns a mode it does not know into first.
	c.camera->toggleCameraMode();
	EXPECT_EQ(c.eval("core.camera:get_camera_mode()"), "1");
}

TEST(ClientModCamera, AttachedObjectsFollowTheMode)
{
	CameraMods c;
	GenericCAO *own = c.addObject(5, "singleplayer", true, {properties_message(ObjectProperties())});
	GenericCAO *plain = c.addObject(6, "test:hat", false, {attachment_message(5, v3f(0, 0, 0), false)});
	GenericCAO *forced = c.addObject(7, "test:badge", false, {attachment_message(5, v3f(0, 0, 0), true)});
	ASSERT_NE(own, nullptr);
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(forced, nullptr);

	c.run("core.camera:set_camera_mode(2)");
	EXPECT_TRUE(plain->isVisible());
	EXPECT_TRUE(forced->isVisible());
	c.run("core.camera:set_camera_mode(1)");
	EXPECT_FALSE(plain->isVisible());
	EXPECT_TRUE(forced->isVisible());
}

TEST(ClientModCamera, ReadsInNodesAndRadians)
{
	CameraMods c;
	// Without a player object the mode is still stored; nothing else is
	// touched.
	c.run("core.camera:set_camera_mode(2)");
	EXPECT_EQ(c.eval("core.camera:get_camera_mode()"), "2");
	c.run("core.camera:set_camera_mode(1)");

	c.player->setEyeHeight(0.0f);
	c.player->setPosition(v3f(100, 50, -20));
	c.player->setYaw(0.0f);
	c.player->setPitch(0.0f);
	c.camera->update(c.player, 0.01f, 1.0f);

	c.run("p = core.camera:get_pos()");
	EXPECT_EQ(c.eval("p.x .. ',' .. p.y .. ',' .. p.z"), "10,5,-2");
	EXPECT_EQ(c.eval("math.abs(core.camera:get_look_horizontal() - 1.5708) < 1e-4"), "true");
	EXPECT_EQ(c.eval("core.camera:get_look_vertical() == 0"), "true");
	c.player->setPitch(45.0f);
	EXPECT_EQ(c.eval("math.abs(core.camera:get_look_vertical() + math.pi / 4) < 1e-6"), "true");
	c.player->setEyeHeight(1.5f);
	EXPECT_EQ(c.eval("core.camera:get_offset().y"), "1.5");
	c.run("fov = core.camera:get_fov()");
	EXPECT_EQ(c.eval("fov.max == math.max(fov.x, fov.y) and fov.x > 0 and fov.y > 0"), "true");
	EXPECT_EQ(c.eval("core.camera:get_aspect_ratio() > 0"), "true");
	EXPECT_EQ(c.eval("math.abs(core.camera:get_look_dir():length() - 1) < 1e-4"), "true");

	EXPECT_EQ(c.eval("tostring(core.camera):match('^Camera: 0x%x+$') ~= nil"), "true");
	// A later camera keeps the first userdata.
	c.run("first = core.camera");
	c.client->getScript()->on_camera_ready(&c.objects, c.camera.get());
	EXPECT_EQ(c.eval("rawequal(first, core.camera)"), "true");
	EXPECT_NE(c.error("core.camera.get_pos({})"), "");
}

TEST(ClientModCamera, SpawnerIdsComeFromTheParticleManager)
{
	CameraMods c;
	while (c.client->getClientEvent()) {
	}
	EXPECT_EQ(c.eval("string.format('%d', core.add_particlespawner({amount = 2, time = 0}))"),
			"4294967296");
	EXPECT_EQ(c.eval("string.format('%d', core.add_particlespawner({amount = 2, time = 0}))"),
			"4294967297");
	c.run("core.delete_particlespawner(4294967296.7)");
	while (auto e = c.client->getClientEvent())
		c.particles->handleParticleEvent(e.get(), c.player);
	EXPECT_EQ(c.particles->getSpawner(4294967296ull), nullptr);
	EXPECT_NE(c.particles->getSpawner(4294967297ull), nullptr);

	// Hostile numbers reach the manager, which drops or bounds them.
	c.run("core.add_particlespawner({amount = 5, time = 0 / 0, size = 0 / 0, exptime = 1 / 0})");
	c.run("core.add_particle({expirationtime = 0 / 0, size = -1 / 0})");
	while (auto e = c.client->getClientEvent())
		c.particles->handleParticleEvent(e.get(), c.player);
	c.particles->step(0.5f);
	c.particles->step(0.5f);

	c.particles.reset();
	EXPECT_NE(c.error("core.add_particlespawner({})").find("no particles before its first frame"), std::string::npos);
}
