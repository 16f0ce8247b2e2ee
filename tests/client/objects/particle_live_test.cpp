// Particle spawners from the real program, `voxara --server` on our game
// with a world mod: a timed spawner of amount 50 over 1 s reaches the
// particle manager through the client's handlers and event queue and makes
// exactly 50 emission attempts; an endless one is deleted by the mod and
// leaves the manager. The media announcement is taken as the end of the
// join by a stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/objects/particle_manager.h"
#include "engine/video/null_driver.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/client/objects/particle_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

const char k_particle_probe_mod[] = R"(
core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	local pos = vector.add(player:get_pos(), {x = 0, y = 1, z = 2})
	local timed = core.add_particlespawner({
		amount = 50, time = 1, pos = pos, exptime = 5, texture = "spark.png",
		playername = name,
	})
	local endless = core.add_particlespawner({
		amount = 2, time = 0, pos = pos, exptime = 1, texture = "spark.png",
		playername = name,
	})
	core.log("action", "particle_probe spawners " .. timed .. " " .. endless)
	core.after(3, function()
		core.delete_particlespawner(endless)
		core.log("action", "particle_probe deleted")
	end)
end)
)";

} // namespace

TEST(ParticleLive, ServerSpawnersAreEmittedAndDeleted)
{
	LiveServer server;
	server.addWorldMod("particle_probe", k_particle_probe_mod);
	// A fixed spawn: in a new world our game moves a player who joined
	// before its search for trees ended, away from what was put around them.
	ASSERT_TRUE(server.startWorld("static_spawnpoint = (0, 20, 0)\n"));

	GlobalSettings settings;
	TemporaryUserFolder client_user;
	TestGameDef game(TestGameDef::CLIENT);

	ReadyWithoutMediaCommands commands;
	// Textures for the particles: they live on after their spawner ends,
	// and so does the spawner.
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	ParticleTextures textures(driver);
	ClientParts parts;
	parts.command_table = commands.table;
	parts.textures = &textures;
	auto client = std::make_unique<Client>("prober", "probe-pw", game.idef(), game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");
	{
		LockedPcgRandom rng;
		rng.seed(7);
		ParticleManager manager(&client->getEnv(), &rng);
		ClientEventHandlers handlers;
		ParticleManager::setEventHandlers(handlers);
		// The game's frame: the client, its events, then the particles.
		const auto frame = [&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			client->step(0.01f);
			handlers.drain(*client, &manager);
			manager.step(0.01f);
		};

		u64 timed_id = 0, endless_id = 0;
		ASSERT_TRUE(wait_until([&] {
			frame();
			std::smatch m;
			const std::string log = server.logText();
			static const std::regex ids("particle_probe spawners ([0-9]+) ([0-9]+)");
			if (!std::regex_search(log, m, ids))
				return false;
			timed_id = std::stoull(m[1]);
			endless_id = std::stoull(m[2]);
			return manager.getSpawner(timed_id) != nullptr;
		}, k_patience, std::chrono::milliseconds(0))) << server.logText();

		// Within a simulated second and a half it has made all its
		// attempts.
		ParticleSpawner *timed = manager.getSpawner(timed_id);
		if (timed) {
			for (int i = 0; i < 150 && !timed->isFinished(); i++)
				frame();
			EXPECT_EQ(timed->attempts(), 50u);
		} else {
			ADD_FAILURE() << "the timed spawner " << timed_id << " never arrived";
		}

		EXPECT_TRUE(wait_until([&] {
			frame();
			return server.logHolds("particle_probe deleted") &&
					manager.getSpawner(endless_id) == nullptr;
		}, k_patience, std::chrono::milliseconds(0))) << "the delete event removes it";
	}

	if (::testing::Test::HasFailure())
		ADD_FAILURE() << "server log:\n" << server.logText();
	client->Stop();
	client.reset();
	driver->drop();
}
