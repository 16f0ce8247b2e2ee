// Client-side Lua in the running game: a real window joins the program's
// dedicated server with a client mod of the user's and the built-in test
// mod of server-sent client mods. The client mod's delayed call fires once;
// a fall of 20 nodes onto the server's floor raises the falling-damage
// event on the game's bus, where the sound maker listens; the pause menu's
// settings page comes up translated from a German catalogue and its
// scripts open the touch layout editor; and the client mod's
// core.disconnect() ends the game the way "Exit to Menu" does, with no
// error. The load screen's bar went through the GUI scaling
// filter on the way in.
#include <gtest/gtest.h>

#include <SDL.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_scripting.h"
#include "client/core/pause_menu_scripting.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/game/game_sound.h"
#include "client/game/menu_manager.h"
#include "client/render/load_screen.h"
#include "client/render/rendering_engine.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/texture_source.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/touch/gui_touchscreen_layout.h"
#include "play/game.h"
#include "play/game_forms.h"
#include "play/game_steps.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace game_client_mods_display_test
{
using namespace vxtest;

// A stone floor at y = 300 with the player on it; "/fall_from <n>" puts
// the player n nodes above it.
constexpr const char *k_floor_mod = R"(
core.register_on_joinplayer(function(player)
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, wielditem = false})
	core.emerge_area({x = -16, y = 290, z = -16}, {x = 16, y = 330, z = 16},
		function(_, _, remaining)
			if remaining > 0 then return end
			for x = -3, 3 do
				for z = -3, 3 do
					core.set_node({x = x, y = 300, z = z}, {name = "sf_base:stone"})
				end
			end
			player:set_pos({x = 0, y = 300.5, z = 0})
			core.log("action", "FLOOR ready")
		end)
end)
core.register_chatcommand("fall_from", {func = function(name, param)
	core.get_player_by_name(name):set_pos({x = 0, y = 300.5 + tonumber(param), z = 0})
	return true, "up"
end})
)";

// The user's client mod: a delayed call from its first step, the damage it
// hears, and leaving the game once the test sets probe_leave.
constexpr const char *k_probe_mod = R"(
-- Game time is counted from the steps' own dtime, as the timer counts it:
-- a loaded machine stretches the wall time, never that.
local started, ran
local game_time, longest_step = 0, 0
core.register_globalstep(function(dtime)
	if started then
		game_time = game_time + dtime
		longest_step = math.max(longest_step, dtime)
		if ran then
			ran = false
			core.log("action", string.format("PROBE game time %.3f longest step %.3f",
				game_time, longest_step))
		end
		return
	end
	started = core.get_us_time()
	core.after(0.5, function()
		ran = true
		core.log("action", string.format("PROBE after %.3f", (core.get_us_time() - started) / 1e6))
	end)
end)
core.register_on_damage_taken(function(hp)
	core.log("action", "PROBE hurt " .. hp)
end)
core.register_globalstep(function()
	if probe_leave then
		probe_leave = false
		core.log("action", "PROBE leaves: " .. tostring(core.disconnect()))
	end
end)
)";

void count_event(ZmEvent *, void *data)
{
	++*static_cast<int *>(data);
}

std::string first_line_with(const std::vector<std::string> &lines, const std::string &part)
{
	for (const std::string &line : lines)
		if (line.find(part) != std::string::npos)
			return line;
	return "";
}

TEST(GameClientModsDisplay, DelayedCallFallSettingsPageAndLeaving)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("fall_floor", k_floor_mod);
	ASSERT_TRUE(server.startWorld("enable_damage = true\n"));

	// The pause menu's texts in German, from a catalogue msgfmt builds.
	TempDir locale;
	locale.write("voxara.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
				  "msgid \"Settings\"\nmsgstr \"Einstellungen\"\n\n"
				  "msgid \"Save\"\nmsgstr \"Speichern\"\n");
	std::filesystem::create_directories(locale.file("locale/de/LC_MESSAGES"));
	const ProcessResult made = run_process("/usr/bin/msgfmt",
			{"-o", locale.file("locale/de/LC_MESSAGES/voxara.mo"), locale.file("voxara.po")});
	ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	std::optional<ScopedEnv> language(std::in_place, "LANGUAGE");
	init_gettext(locale.file("locale").c_str(), "de", 0, nullptr);

	TempDir shots;
	LogCapture actions(LL_ACTION);
	LogCapture printed(LL_NONE);
	enum Phase { Landing, Falling, Settings, Shooting, Editor, Leaving };
	Phase phase = Landing;
	int fall_events = 0, other_damage_events = 0;
	bool sound_maker = false;
	// Whether the load screen's frame image had its scaled copy made.
	int bar_scaled = -1;
	std::string settings_form;
	bool editor_opened = false;
	std::string shot;
	f64 phase_start = 0;
	WindowScript script = [&](Game &game, ProgramFrameSteps &, f64 t) {
		Client &client = *game.m_client;
		LocalPlayer *player = client.getEnv().getLocalPlayer();
		switch (phase) {
		case Landing:
			// Standing on the floor, and the delayed call has had its turn.
			if (server.logHolds("FLOOR ready") && player->touching_ground &&
					std::abs(player->getPosition().Y - 300.5f * BS) < 0.2f * BS &&
					actions.contains("PROBE after")) {
				game.m_sound->events()->reg(GAME_EVENT_PLAYER_FALLING_DAMAGE, count_event, &fall_events);
				game.m_sound->events()->reg(GAME_EVENT_PLAYER_DAMAGE, count_event, &other_damage_events);
				sound_maker = game.m_sound->soundMaker() != nullptr;
				// Asking the filter for the frame image at the bar's size
				// makes no new texture when the load screen asked first.
				video::IVideoDriver *driver = RenderingEngine::get_video_driver();
				video::ITexture *frame = game.m_texture_src->getTexture("progress_bar_bg.png");
				if (frame) {
					const core::dimension2d<u32> size = frame->getOriginalSize();
					const LoadScreenBar bar = loadScreenBar(640, 480, size.Width, size.Height,
							RenderingEngine::getDisplayDensity(), 1.0f, loadScreenRange(0, nullptr, 0));
					const u32 textures = driver->getTextureCount();
					guiScalingResizeCached(driver, frame,
							core::rect<s32>(0, 0, size.Width, size.Height), bar.frame_dest);
					bar_scaled = driver->getTextureCount() == textures;
				}
				client.sendChatMessage(L"/fall_from 20");
				phase = Falling;
				phase_start = t;
			}
			break;
		case Falling:
			if (fall_events > 0 && player->touching_ground) {
				g_gamecallback->openSettings();
				phase = Settings;
			}
			break;
		case Settings:
			if (auto *menu = dynamic_cast<GUIFormSpecMenu *>(g_menumgr.topMenu())) {
				if (std::string(menu->getName()) == "__builtin:settings") {
					settings_form = menu->getFormSource()->getForm();
					client.makeScreenshot();
					phase = Shooting;
					phase_start = t;
				}
			}
			break;
		case Shooting: {
			const auto files = files_oldest_first(shots.path());
			if (!files.empty() || t - phase_start > 10) {
				if (!files.empty())
					shot = files.back().string();
				if (auto *menu = dynamic_cast<GUIModalMenu *>(g_menumgr.topMenu()))
					menu->quitMenu();
				// The pause menu's scripts ask for the touch layout editor.
				auto *forms = dynamic_cast<GameForms *>(game.m_game_formspec.get());
				if (forms && forms->pauseMenuScripting())
					run_code(*forms->pauseMenuScripting(), "core.show_touchscreen_layout()");
				phase = Editor;
				phase_start = t;
			}
			break;
		}
		case Editor:
			if (auto *editor = dynamic_cast<GUITouchscreenLayout *>(g_menumgr.topMenu())) {
				editor_opened = true;
				editor->quitMenu();
			}
			if (editor_opened || t - phase_start > 10) {
				run_code(*client.getScript(), "probe_leave = true");
				phase = Leaving;
			}
			break;
		case Leaving:
			// The game ends by itself on its next pass over the requests.
			break;
		}
	};
	WindowGameOptions options;
	options.width = 640;
	options.height = 480;
	options.limit_s = 90;
	options.settings = [&] {
		g_settings->set("enable_client_modding", "true");
		g_settings->set("enable_sscsm", "singleplayer");
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("gui_scaling_filter", "true");
		const std::string mods = porting::path_user + "/clientmods";
		std::filesystem::create_directories(mods + "/probe");
		std::ofstream(mods + "/probe/mod.conf") << "name = probe\n";
		std::ofstream(mods + "/probe/init.lua") << k_probe_mod;
		std::ofstream(mods + "/mods.conf") << "load_mod_probe = true\n";
	};
	const GameErrorData error = play_in_window(join_start(server.port, "faller"), script, options);

	language.reset();
	setlocale(LC_ALL, "C");

	// Left through the client mod's request: no error, before the limit.
	EXPECT_EQ(error.error_message, "");
	EXPECT_EQ(phase, Leaving) << "the game ended in phase " << phase;
	EXPECT_TRUE(actions.contains("PROBE leaves: true"));

	// The delayed call ran once, half a second of game time after it was
	// made: within a step of reaching it, so a timer running ten times
	// slow (5 s) fails by seconds however loaded the machine is; the wall
	// time is never earlier and only stretches.
	EXPECT_EQ(actions.count("PROBE after"), 1u);
	double after_s = -1;
	std::sscanf(first_line_with(actions.lines(), "PROBE after").c_str(), "%*[^0-9]%lf", &after_s);
	EXPECT_GE(after_s, 0.45);
	EXPECT_LT(after_s, 5.0);
	double game_s = -1, longest_step_s = -1;
	ASSERT_EQ(std::sscanf(first_line_with(actions.lines(), "PROBE game time").c_str(),
					  "%*[^0-9]%lf longest step %lf", &game_s, &longest_step_s),
			2)
			<< first_line_with(actions.lines(), "PROBE game time");
	// At most the step that reached it and the one that logged it.
	EXPECT_GE(game_s, 0.5 - 1e-3);
	EXPECT_LE(game_s, 0.5 + 2 * longest_step_s + 1e-3);

	// The fall: one falling-damage event beside the damage itself, which
	// the client mod heard too; the sound maker was there to play it.
	EXPECT_EQ(fall_events, 1);
	EXPECT_EQ(other_damage_events, 1);
	EXPECT_TRUE(sound_maker);
	EXPECT_TRUE(actions.contains("PROBE hurt ")) << server.logText();

	EXPECT_EQ(bar_scaled, 1) << "the load screen drew its bar unfiltered";

	// The settings page in German, and its picture.
	EXPECT_NE(settings_form.find("Einstellungen"), std::string::npos) << settings_form;
	EXPECT_NE(settings_form.find("Speichern"), std::string::npos) << settings_form;
	// The page's way to the touch layout editor reaches the game.
	EXPECT_TRUE(editor_opened);
	EXPECT_FALSE(shot.empty());
	if (!shot.empty())
		std::filesystem::copy_file(shot, ::testing::TempDir() + "/client_mods_settings_page.png",
				std::filesystem::copy_options::overwrite_existing);

	// The built-in test mod of server-sent client mods: its four lines.
	const std::vector<std::string> lines = printed.lines();
	std::string sscsm_lines;
	for (const std::string &line : lines)
		if (line.find("sscsm_test0") != std::string::npos)
			sscsm_lines += line + "\n";
	SCOPED_TRACE(sscsm_lines);
	EXPECT_NE(first_line_with(lines, "sscsm_test0: loading"), "");
	EXPECT_NE(first_line_with(lines, "sscsm_test0: steps "), "");
	EXPECT_NE(first_line_with(lines, ", node at (0,0,0) "), "");
	EXPECT_NE(first_line_with(lines, ", node at (1,0,0) "), "");
	int nodes = 0;
	std::sscanf(first_line_with(lines, " registered nodes").c_str(), "sscsm_test0: %d", &nodes);
	EXPECT_GT(nodes, 3);
	EXPECT_NE(first_line_with(lines, "sscsm_test0: air ").find("drawtype=airlike"), std::string::npos);
}

} // namespace game_client_mods_display_test
