// The map's light on screen, through the real program: a floor of one
// plain colour high above the terrain, seen from straight above at noon,
// at midnight, and at midnight beside a torch. Map vertices keep their
// light as day/night pair (so the time of day changes no vertex), and the
// node shader turns it into colour each frame: at noon a top face shows
// its texture at almost full brightness, at midnight the sunlit floor is
// dark and bluish, and a torch lights it again whatever the hour.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_game.h"
#include "world/block/mapblock.h"

namespace day_light_display_test
{
using namespace vxtest;

// The floor's colour, 200/160/120, written as a 16x16 PNG by the test.
constexpr const char *k_light_mod = R"(
core.register_node("dl_floor:plain", {
	description = "Plain floor",
	tiles = {"dl_floor_plain.png"},
	groups = {cracky = 3},
})
core.register_chatcommand("dl_time", {
	func = function(_, param)
		core.set_timeofday(tonumber(param))
		core.log("action", "DL time " .. param)
		return true, "time set"
	end,
})
core.register_chatcommand("dl_torch", {
	func = function()
		core.set_node({x = 1, y = 301, z = 0}, {name = "sf_base:torch", param2 = 1})
		core.log("action", "DL torch " .. core.get_node({x = 1, y = 301, z = 0}).name)
		return true, "torch set"
	end,
})
core.register_on_joinplayer(function(player)
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false,
		crosshair = false, wielditem = false})
	core.set_timeofday(0.5)
	core.emerge_area({x = -16, y = 290, z = -16}, {x = 16, y = 310, z = 16},
		function(_, _, remaining)
			if remaining > 0 then return end
			for x = -6, 6 do
				for z = -6, 6 do
					core.set_node({x = x, y = 300, z = z}, {name = "dl_floor:plain"})
				end
			end
			player:set_pos({x = 0, y = 301, z = 0})
			player:set_look_horizontal(0)
			player:set_look_vertical(1.55)
		end)
end)
)";

struct Rgb
{
	double r = -1, g = -1, b = -1;
};

// The mean colour of a part of a PNG, 0..255 per channel.
Rgb mean_colour(const std::string &png, const std::string &geometry)
{
	const ProcessResult out = run_process("/usr/bin/convert",
			{png, "-crop", geometry, "+repage", "-resize", "1x1!", "-format",
					"%[fx:255*r] %[fx:255*g] %[fx:255*b]", "info:"});
	Rgb c;
	if (std::sscanf(out.out.c_str(), "%lf %lf %lf", &c.r, &c.g, &c.b) != 3)
		ADD_FAILURE() << "cannot read " << png << ": " << out.err;
	return c;
}

TEST(DayLightDisplay, FloorFollowsTheTimeOfDayAndATorchLightsItAtNight)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("dl_floor", k_light_mod);
	const std::string texture = LiveServer::modFolder("dl_floor") + "/textures/dl_floor_plain.png";
	server.user.write(texture, "");
	ASSERT_EQ(run_process("/usr/bin/convert", {"-size", "16x16", "xc:rgb(200,160,120)",
					"PNG32:" + server.user.path() + "/" + texture})
					  .exit_status,
			0);
	ASSERT_TRUE(server.startWorld("time_speed = 0\n"));

	TempDir shots_dir;
	const std::string shots = shots_dir.path();
	// The shots in the order taken: noon, midnight, midnight with the torch.
	std::vector<std::string> taken;
	int phase = 0, quiet = 0, wait_frames = 0;
	std::string seen_beside;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &client = *game.m_client;
		LocalPlayer *player = client.getEnv().getLocalPlayer();
		ClientMap &map = client.getEnv().getClientMap();
		// The floor spans four blocks, around the player.
		const bool settled_mesh = [&] {
			for (s16 x = -1; x <= 0; x++)
				for (s16 z = -1; z <= 0; z++) {
					MapBlock *b = map.getBlockNoCreateNoEx(
							client.getMeshGrid().getMeshPos(v3s16(x, 18, z)));
					if (!b || !b->m_mesh)
						return false;
				}
			return client.getMeshUpdateManager().queuedTasks() == 0;
		}();
		quiet = settled_mesh ? quiet + 1 : 0;
		const auto shoot = [&] {
			client.makeScreenshot();
			wait_frames = 0;
			phase++;
		};
		// A shot was asked for: wait for its file, then go on.
		const auto collect = [&] {
			const std::vector<std::filesystem::path> files = files_oldest_first(shots);
			if (files.size() > taken.size()) {
				taken.push_back(files.back().string());
				return true;
			}
			return ++wait_frames > 300;
		};
		if (t > 100) {
			push_sdl_quit();
			return;
		}
		switch (phase) {
		case 0: // on the floor, meshed, at noon
			if (player && player->getPosition().Y > 2995.0f && player->getPosition().Y < 3030.0f &&
					quiet > 30 && client.dayNightRatio() == 1000)
				shoot();
			break;
		case 1:
			if (collect()) {
				client.sendChatMessage(L"/dl_time 0");
				phase++;
			}
			break;
		case 2:
			if (client.dayNightRatio() == 175 && ++wait_frames > 5)
				shoot();
			break;
		case 3:
			if (collect()) {
				client.sendChatMessage(L"/dl_torch");
				phase++;
				quiet = 0;
				wait_frames = 0;
			}
			break;
		case 4: {
			const MapNode n = map.getNode(v3s16(1, 301, 0));
			seen_beside = client.getNodeDefManager()->get(n).name;
			if (seen_beside == "sf_base:torch" && quiet > 30)
				shoot();
			// Asked again if the answer is slow to come (setting it twice
			// changes nothing).
			else if (seen_beside != "sf_base:torch" && ++wait_frames % 300 == 0)
				client.sendChatMessage(L"/dl_torch");
			break;
		}
		case 5:
			if (collect()) {
				phase++;
				push_sdl_quit();
			}
			break;
		}
	};
	WindowGameOptions options;
	options.settings = [&] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("viewing_range", "40");
		g_settings->set("screenshot_path", shots);
		g_settings->set("screenshot_format", "png");
	};
	const GameErrorData error = play_in_window(join_start(server.port, "watcher"), script, options);
	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(taken.size(), 3u) << "reached phase " << phase << ", the client's node beside the player: "
								<< seen_beside << "\n" << server.logText();

	// A corner of the window: floor only, away from the chat at the top,
	// the pointed node's outline in the middle and the torch at the right.
	const std::string corner = "60x40+20+180";
	const Rgb noon = mean_colour(taken[0], corner);
	const Rgb night = mean_colour(taken[1], corner);
	const Rgb torch = mean_colour(taken[2], corner);
	// Noon: full sunlight (half of 255 stored, doubled, times the sunlight
	// colour 0.96/0.96/1.058): 191/153/120.
	EXPECT_NEAR(noon.r, 191, 10) << taken[0];
	EXPECT_NEAR(noon.g, 153, 10) << taken[0];
	EXPECT_NEAR(noon.b, 120, 10) << taken[0];
	// Midnight: the sunlight colour at ratio 175 (0.135/0.135/0.25) and a
	// little extra blue: about 27/22/32.
	EXPECT_NEAR(night.r, 27, 8) << taken[1];
	EXPECT_NEAR(night.g, 22, 8) << taken[1];
	EXPECT_NEAR(night.b, 32, 8) << taken[1];
	EXPECT_GT(night.b / night.r, 1.0) << "the night is not bluish";
	// The torch's light is artificial: bright at midnight.
	EXPECT_GT(torch.r, 3 * night.r) << taken[2];
	EXPECT_GT(torch.r, 100) << taken[2];
	if (HasFailure())
		for (size_t i = 0; i < taken.size(); i++)
			std::filesystem::copy_file(taken[i],
					::testing::TempDir() + "/day_light_" + std::to_string(i) + ".png",
					std::filesystem::copy_options::overwrite_existing);
}

} // namespace day_light_display_test
