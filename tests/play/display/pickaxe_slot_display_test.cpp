// The stone pickaxe reads in our game's inventory: the real program joins
// its dedicated server on our game, the player opens the inventory with I,
// and three screenshots show the first slot of the main list holding the
// pickaxe, then nothing, then a stick. The pixels the
// pickaxe changes against the empty slot must be several times those the
// stick changes: a head the colour of the slot leaves only its handle,
// which is no more than a stick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text/string.h"
#include "client/core/local_player.h"
#include "play/game.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace pickaxe_slot_display_test
{
using namespace vxtest;

constexpr const char *k_slot_mod = R"LUA(
core.register_chatcommand("slot", {
	func = function(name, param)
		core.get_player_by_name(name):get_inventory():set_stack("main", 1, param)
		return true
	end,
})
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
	-- Only the form's slot shows the item: the hotbar's slots are darker
	-- than the form's, and the hand holds it large.
	player:hud_set_flags({minimap = false, healthbar = false, breathbar = false, crosshair = false,
		hotbar = false, wielditem = false, chat = false})
	-- A sky of one colour: the day's sky fades in after the join.
	player:set_sky({type = "plain", base_color = "#4070A0", clouds = false})
	player:get_inventory():set_list("main", {"sf_base:pick_stone"})
end)
)LUA";

using Action = std::function<bool(Game &)>;

std::string first_slot(Game &game)
{
	const InventoryList *main = game.m_client->getEnv().getLocalPlayer()->inventory.getList("main");
	return main && main->getSize() > 0 ? main->getItem(0).name : "(no list)";
}

// Pixels apart (compare -metric AE -fuzz 3%), or -1 when compare fails.
long pixels_apart(const std::filesystem::path &a, const std::filesystem::path &b)
{
	const ProcessResult r = run_process("compare", {"-metric", "AE", "-fuzz", "3%", a.string(), b.string(), "null:"});
	char *end = nullptr;
	const long n = std::strtol(r.err.c_str(), &end, 10);
	return end == r.err.c_str() ? -1 : n;
}

TEST(PickaxeSlotDisplay, PickaxeHeadStandsOutOfTheSlot)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("slot_probe", k_slot_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ntime_speed = 0\n"));
	TempDir shot_folder;

	std::deque<Action> actions;
	const auto wait_frames = [&](int frames) {
		auto left = std::make_shared<int>(frames);
		actions.push_back([left](Game &) { return --*left <= 0; });
	};
	const auto holding = [&](const std::string &item) {
		actions.push_back([item](Game &game) { return first_slot(game) == item; });
	};
	const auto shoot = [&] {
		auto before = std::make_shared<size_t>(0);
		actions.push_back([&, before](Game &game) {
			*before = files_oldest_first(shot_folder.path()).size();
			game.m_client->makeScreenshot();
			return true;
		});
		actions.push_back([&, before](Game &) { return files_oldest_first(shot_folder.path()).size() > *before; });
	};
	const auto put = [&](const std::string &item) {
		actions.push_back([item](Game &game) {
			game.m_client->sendChatMessage(utf8_to_wide("/slot " + item));
			return true;
		});
		holding(item);
		wait_frames(30);
	};
	holding("sf_base:pick_stone");
	wait_frames(30);
	actions.push_back([](Game &) {
		push_sdl_key(SDLK_i, SDL_SCANCODE_I, true);
		return true;
	});
	actions.push_back([](Game &) {
		push_sdl_key(SDLK_i, SDL_SCANCODE_I, false);
		return true;
	});
	wait_frames(60);
	shoot();
	put("");
	shoot();
	put("sf_base:stick");
	shoot();
	actions.push_back([](Game &) {
		push_sdl_quit();
		return true;
	});

	WindowGameOptions options;
	options.width = 480;
	options.height = 360;
	options.limit_s = 90;
	options.settings = [&] {
		g_settings->set("enable_clouds", "false");
		g_settings->set("screenshot_path", shot_folder.path());
		g_settings->set("screenshot_format", "png");
	};
	const GameErrorData error = play_in_window(join_start(server.port, "miner"),
			[&](Game &game, ProgramFrameSteps &, f64) {
				if (!actions.empty() && actions.front()(game))
					actions.pop_front();
			},
			options);
	EXPECT_EQ(error.error_message, "");
	EXPECT_TRUE(actions.empty()) << actions.size() << " steps left\n" << server.logText();
	const std::vector<std::filesystem::path> shots = files_oldest_first(shot_folder.path());
	ASSERT_EQ(shots.size(), 3u);
	// Kept for a person to look at.
	std::string kept;
	for (size_t i = 0; i < shots.size(); i++) {
		const std::string to = ::testing::TempDir() + "/pickaxe_slot_" + "abc"[i] + ".png";
		std::filesystem::copy_file(shots[i], to, std::filesystem::copy_options::overwrite_existing);
		kept += " " + to;
	}

	const long pickaxe = pixels_apart(shots[0], shots[1]);
	const long stick = pixels_apart(shots[2], shots[1]);
	RecordProperty("pickaxe_pixels", std::to_string(pickaxe));
	RecordProperty("stick_pixels", std::to_string(stick));
	ASSERT_GT(stick, 0) << "the stick left no mark: was the inventory open?" << kept;
	EXPECT_GT(pickaxe, 3 * stick) << "the pickaxe changes " << pickaxe << " pixels of its slots, a stick "
				     << stick << ": the head does not show:" << kept;
}

} // namespace pickaxe_slot_display_test
