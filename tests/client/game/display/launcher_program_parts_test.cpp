// The launcher over the program's own parts in a real window: the menu and
// the game alternate with the real input handler, rendering engine, GUI
// environment and menu clouds in place; a game's error comes back to the
// next menu; a game's exit request ends the run; random input gives the
// random handler; everything the start made is gone after the stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/game/clientlauncher.h"
#include "client/game/input_handler.h"
#include "client/game/launch_checks.h"
#include "client/game/menu_manager.h"
#include "client/render/clouds.h"
#include "client/render/rendering_engine.h"
#include "client/sound/sound_singleton.h"
#include "content/gameparams.h"
#include "engine/device/EngineDevice.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"

namespace
{

struct ProgramPartsShareFolder
{
	ProgramPartsShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~ProgramPartsShareFolder() { porting::path_share = old; }
	std::string old;
};

class NoFonts : public FontEngineHandle
{
};

// Answers the launcher's menu from a list of choices; an empty list ends
// the run as the window's close would.
class ScriptedMenu : public MainMenuRunner
{
public:
	explicit ScriptedMenu(std::deque<std::function<void(MainMenuData &)>> &choices,
			std::vector<std::string> &shown_errors) :
		m_choices(choices), m_shown_errors(shown_errors)
	{}
	bool runMainMenu(MainMenuData &data) override
	{
		m_shown_errors.push_back(data.errordata->error_message);
		data.errordata->error_message.clear();
		if (m_choices.empty()) {
			porting::g_killed = 1;
			return false;
		}
		m_choices.front()(data);
		m_choices.pop_front();
		return true;
	}

private:
	std::deque<std::function<void(MainMenuData &)>> &m_choices;
	std::vector<std::string> &m_shown_errors;
};

// What a game saw of the launcher's parts.
struct GameView
{
	std::string name;
	bool input = false;
	bool random_input = false;
	bool rendering_engine = false;
	bool gui = false;
	bool clouds = false;
	bool sound = false;
};

class LauncherProgramParts : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_drivers{"ALSOFT_DRIVERS", "null"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", "320");
		g_settings->set("screen_h", "240");
		g_settings->set("name", "");
		g_settings->set("address", "");
		porting::g_killed = 0;
	}
	void TearDown() override { porting::g_killed = 0; }

	bool run(const Settings &cmd_args, std::function<void(GameErrorData &)> game)
	{
		ClientLauncher launcher(make_program_launcher_parts(
				[](engine::gui::IGUIEnvironment *, std::function<float()>) { return std::make_unique<NoFonts>(); },
				[&](InputHandler *input, RenderingEngine *rendering_engine, GameStartData &start,
						GameErrorData &error, ChatBackend &) {
					games.push_back({start.name, input != nullptr, input && input->isRandom(),
							rendering_engine != nullptr && rendering_engine == RenderingEngine::get_instance(),
							guienv != nullptr && guiroot != nullptr, g_menuclouds != nullptr,
							g_sound_manager_singleton != nullptr});
					game(error);
				},
				[&](RenderingEngine *, IMenuManager *menus, std::atomic<int> &kill) {
					EXPECT_EQ(menus, &g_menumgr);
					EXPECT_EQ(&kill, &porting::g_killed);
					return std::make_unique<ScriptedMenu>(choices, shown_errors);
				}));
		return launcher.run(GameParams(), cmd_args);
	}

	static void join_as(MainMenuData &data, const char *name)
	{
		data.start_mode = 2;
		data.address = "127.0.0.1";
		data.name = name;
	}

	ProgramPartsShareFolder share;
	vxtest::GlobalSettings settings;
	std::deque<std::function<void(MainMenuData &)>> choices;
	std::vector<std::string> shown_errors;
	std::vector<GameView> games;
};

TEST_F(LauncherProgramParts, MenuAndGameAlternateOverTheWindowUntilAGameAsksToExit)
{
	choices.push_back([](MainMenuData &d) { join_as(d, "ann"); });
	choices.push_back([](MainMenuData &d) { join_as(d, "bob"); });
	int game_count = 0;
	vxtest::LogCapture info(LL_INFO);
	const bool ok = run(Settings(), [&](GameErrorData &error) {
		if (++game_count == 1)
			error.error_message = "Connection timed out.";
		else
			g_gamecallback->exitToOS();
	});
	EXPECT_TRUE(ok);
	ASSERT_EQ(games.size(), 2u);
	for (const GameView &g : games) {
		SCOPED_TRACE(g.name);
		EXPECT_TRUE(g.input);
		EXPECT_FALSE(g.random_input);
		EXPECT_TRUE(g.rendering_engine);
		EXPECT_TRUE(g.gui);
		EXPECT_TRUE(g.clouds);
		EXPECT_TRUE(g.sound);
	}
	EXPECT_EQ(games[0].name, "ann");
	EXPECT_EQ(games[1].name, "bob");
	// The first game's error reached the second menu; the exit request ended
	// the run without a third.
	EXPECT_EQ(shown_errors, (std::vector<std::string>{"", "Connection timed out."}));
	EXPECT_EQ(porting::g_killed, 0);

	// Everything the start made is gone, in the stop order.
	EXPECT_FALSE(RenderingEngine::exists());
	EXPECT_EQ(g_gamecallback, nullptr);
	EXPECT_EQ(g_menuclouds, nullptr);
	EXPECT_EQ(g_menucloudsmgr, nullptr);
	EXPECT_EQ(guienv, nullptr);
	EXPECT_EQ(guiroot, nullptr);
	EXPECT_EQ(g_sound_manager_singleton, nullptr);
	std::vector<std::string> stops;
	for (const std::string &line : info.lines())
		if (line.rfind("ClientLauncher: stopped ", 0) == 0)
			stops.push_back(line.substr(24));
	EXPECT_EQ(stops, (std::vector<std::string>{"setting callbacks", "input", "menu clouds", "fonts",
			"game callback", "rendering engine", "event receiver", "sound"}));
}

TEST_F(LauncherProgramParts, RandomInputDrivesTheGame)
{
	Settings cmd;
	cmd.set("random-input", "true");
	choices.push_back([](MainMenuData &d) { join_as(d, "ann"); });
	EXPECT_TRUE(run(cmd, [](GameErrorData &) {}));
	ASSERT_EQ(games.size(), 1u);
	EXPECT_TRUE(games[0].random_input);
}

} // namespace
