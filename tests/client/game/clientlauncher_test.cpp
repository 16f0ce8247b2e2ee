// The launcher's frame over recording parts: the start order, start-up
// failures reported and returning false, menu and game alternating until
// the window closes, an exit is asked for or the process is told to stop,
// direct starts ending after one pass with an honest result, and the stop
// order.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "base/system/version.h"
#include "base/text/string.h"
#include "client/game/clientlauncher.h"
#include "client/game/launch_checks.h"
#include "client/game/menu_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace
{

using LauncherLog = std::vector<std::string>;

class RecordingLauncherParts : public LauncherParts, public MainMenuRunner
{
public:
	explicit RecordingLauncherParts(LauncherLog &log) : m_log(log) {}

	void startEngine() override { step("engine", fail_engine); }
	void startSound() override { m_log.push_back("sound"); }
	void startInput(bool random_input) override { m_log.push_back(random_input ? "random input" : "input"); }
	void startGui() override { m_log.push_back("gui"); }
	void configGuiEnv() override { m_log.push_back("skin"); }
	void startFontsAndClouds(u32 seed) override
	{
		cloud_seed = seed;
		step("fonts and clouds", fail_fonts);
	}
	bool deviceRuns() override { return device_runs; }
	std::string driverName() override { return "Recording"; }
	void setWindowCaption(const std::wstring &caption) override { last_caption = caption; }
	void resetGuiRoot() override { m_log.push_back("gui root"); }
	MainMenuRunner &mainMenu() override { return *this; }
	bool runMainMenu(MainMenuData &data) override
	{
		m_log.push_back("menu");
		// The menu shows the message once, as the real one does.
		menu_errors.push_back(data.errordata->error_message);
		data.errordata->error_message.clear();
		if (menus.empty()) {
			device_runs = false;
			return false;
		}
		menus.front()(data);
		menus.pop_front();
		return true;
	}
	void runGame(GameStartData &start, GameErrorData &error, ChatBackend &) override
	{
		m_log.push_back("game " + start.name);
		if (game)
			game(error);
	}
	void clearScene() override { m_log.push_back("clear scene"); }
	void showErrorMessageBox(const std::string &text) override { m_log.push_back("message box: " + text); }
	void stopBeforeGameCallback() override
	{
		m_log.push_back(g_gamecallback ? "stop parts, callback alive" : "stop parts");
	}
	void stopAfterGameCallback() override
	{
		m_log.push_back(g_gamecallback ? "stop rest, callback alive" : "stop rest");
	}

	bool fail_engine = false;
	bool fail_fonts = false;
	bool device_runs = true;
	u32 cloud_seed = 0;
	std::wstring last_caption;
	std::deque<std::function<void(MainMenuData &)>> menus;
	std::function<void(GameErrorData &)> game;
	std::vector<std::string> menu_errors;

private:
	void step(const char *what, bool fail)
	{
		m_log.push_back(what);
		if (fail)
			throw BaseException(std::string("no ") + what + " here");
	}
	LauncherLog &m_log;
};

void join_as(MainMenuData &data, const char *name)
{
	data.start_mode = 2;
	data.address = "127.0.0.1";
	data.name = name;
}

class ClientLauncherTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = m_user.path();
		m_settings = Settings::createLayer(SL_GLOBAL);
		m_settings->set("name", "");
		m_settings->set("address", "");
		porting::g_killed = 0;
	}
	void TearDown() override
	{
		porting::g_killed = 0;
		delete m_settings;
		porting::path_user = m_old_user;
	}

	// Runs a launcher to its end and destroys it; the log holds both.
	bool run(const Settings &cmd, const std::function<void(RecordingLauncherParts &)> &prepare)
	{
		auto owned = std::make_unique<RecordingLauncherParts>(m_log);
		parts = owned.get();
		prepare(*parts);
		bool result;
		{
			ClientLauncher launcher(std::move(owned));
			result = launcher.run(GameParams(), cmd);
			m_menu_errors = parts->menu_errors;
			m_caption = parts->last_caption;
			m_log.push_back("run returned");
		}
		parts = nullptr;
		return result;
	}

	vxtest::TempDir m_user;
	std::string m_old_user;
	Settings *m_settings = nullptr;
	LauncherLog m_log;
	std::vector<std::string> m_menu_errors;
	std::wstring m_caption;
	RecordingLauncherParts *parts = nullptr;
};

const LauncherLog k_launcher_stop = {
	"run returned", "stop parts, callback alive", "stop rest"};

LauncherLog with_stop(LauncherLog log)
{
	log.insert(log.end(), k_launcher_stop.begin(), k_launcher_stop.end());
	return log;
}

TEST_F(ClientLauncherTest, MenuAndGameAlternateUntilTheWindowCloses)
{
	bool result = run(Settings(), [](RecordingLauncherParts &p) {
		p.menus.push_back([](MainMenuData &d) { join_as(d, "ann"); });
		p.menus.push_back([](MainMenuData &d) { join_as(d, "bob"); });
		p.game = [](GameErrorData &error) { error.error_message = "Connection timed out."; };
	});
	EXPECT_TRUE(result);
	EXPECT_EQ(m_log, with_stop({"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "menu",
			"game ann", "clear scene", "gui root", "menu", "game bob", "clear scene", "gui root", "menu"}));
	EXPECT_EQ(m_settings->get("name"), "bob");
	EXPECT_EQ(m_menu_errors, (std::vector<std::string>{"", "Connection timed out.", "Connection timed out."}));
	EXPECT_EQ(m_caption, utf8_to_wide(std::string("Ostravelund ") + g_version_hash + " [Main Menu] [Recording]"));
}

TEST_F(ClientLauncherTest, GameErrorsReachTheNextMenuAndExceptionsBecomeMessages)
{
	vxtest::LogCapture errors(LL_ERROR);
	run(Settings(), [&](RecordingLauncherParts &p) {
		p.menus.push_back([](MainMenuData &d) { join_as(d, "ann"); });
		p.menus.push_back([](MainMenuData &d) { join_as(d, "two words"); });
		p.menus.push_back([](MainMenuData &d) { join_as(d, "ann"); });
		int games = 0;
		p.game = [games](GameErrorData &error) mutable {
			if (games++ == 0)
				error.error_message = "Kicked.";
			else
				throw std::runtime_error("lost");
		};
	});
	// The first menu sees nothing; then the game's error; then the failed
	// launch's; then the exception of the second game.
	EXPECT_EQ(m_menu_errors, (std::vector<std::string>{"", "Kicked.", "Player name is invalid.",
			"Some exception: \"lost\""}));
	EXPECT_EQ(m_log, with_stop({"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "menu",
			"game ann", "clear scene", "gui root", "menu", "gui root", "menu", "game ann", "clear scene",
			"gui root", "menu"}));
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Player name is invalid.", "Some exception: \"lost\""}));
}

TEST_F(ClientLauncherTest, ExitRequestAndKillFlagEndTheLoop)
{
	for (bool by_exit : {true, false}) {
		SCOPED_TRACE(by_exit);
		m_log.clear();
		bool result = run(Settings(), [by_exit](RecordingLauncherParts &p) {
			p.menus.push_back([](MainMenuData &d) { join_as(d, "ann"); });
			p.menus.push_back([](MainMenuData &d) { join_as(d, "bob"); });
			p.game = [by_exit](GameErrorData &) {
				if (by_exit)
					g_gamecallback->exitToOS();
				else
					porting::g_killed = 1;
			};
		});
		porting::g_killed = 0;
		EXPECT_TRUE(result);
		EXPECT_EQ(m_log, with_stop({"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "menu",
				"game ann", "clear scene"}));
	}
}

TEST_F(ClientLauncherTest, StartFailuresAreReportedAndReturnFalse)
{
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(run(Settings(), [](RecordingLauncherParts &p) { p.fail_engine = true; }));
	EXPECT_EQ(m_log, (LauncherLog{"engine", "message box: no engine here", "run returned", "stop parts",
			"stop rest"}));
	m_log.clear();
	EXPECT_FALSE(run(Settings(), [](RecordingLauncherParts &p) { p.fail_fonts = true; }));
	EXPECT_EQ(m_log, with_stop({"engine", "sound", "input", "gui", "fonts and clouds",
			"message box: no fonts and clouds here"}));
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"no engine here", "no fonts and clouds here"}));
}

TEST_F(ClientLauncherTest, DirectStartRunsOnePassAndReportsItsOutcome)
{
	struct DirectStartCase
	{
		const char *what;
		const char *name;
		const char *game_error;
		bool result;
		LauncherLog log;
	};
	const DirectStartCase cases[] = {
		{"game ends well", "ann", "", true,
				{"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "game ann", "clear scene"}},
		{"game ends with an error", "ann", "Kicked.", false,
				{"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "game ann", "clear scene"}},
		{"launch checks fail", "two words", "", false,
				{"engine", "sound", "input", "gui", "fonts and clouds", "gui root"}},
	};
	for (const DirectStartCase &c : cases) {
		SCOPED_TRACE(c.what);
		m_log.clear();
		Settings cmd;
		cmd.set("go", "true");
		cmd.set("address", "127.0.0.1");
		cmd.set("name", c.name);
		std::string game_error = c.game_error;
		bool result = run(cmd, [&](RecordingLauncherParts &p) {
			p.game = [game_error](GameErrorData &error) { error.error_message = game_error; };
		});
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(m_log, with_stop(c.log));
	}
}

TEST_F(ClientLauncherTest, WatchedSettingsReapplyTheSkinWhileTheLauncherLives)
{
	auto owned = std::make_unique<RecordingLauncherParts>(m_log);
	RecordingLauncherParts *recording = owned.get();
	recording->menus.push_back([this](MainMenuData &d) {
		m_settings->set("gui_scaling", "2");
		m_settings->set("smooth_scrolling", "true");
		m_settings->set("display_density_factor", "1.5");
		m_settings->set("dpi_change_notifier", "1");
		m_settings->set("fps_max", "30");
		join_as(d, "ann");
	});
	{
		ClientLauncher launcher(std::move(owned));
		launcher.run(GameParams(), Settings());
	}
	// After the launcher: nobody is called.
	m_settings->set("gui_scaling", "3");
	EXPECT_EQ(m_log, (LauncherLog{"engine", "sound", "input", "gui", "fonts and clouds", "gui root", "menu",
			"skin", "skin", "skin", "skin", "game ann", "clear scene", "gui root", "menu",
			"stop parts, callback alive", "stop rest"}));
}

TEST(MenuClouds, SeedChangesWithTheDayOnly)
{
	std::tm morning{};
	morning.tm_year = 126;
	morning.tm_mon = 11;
	morning.tm_mday = 14;
	morning.tm_hour = 0;
	morning.tm_min = 5;
	morning.tm_isdst = -1;
	std::tm evening = morning;
	evening.tm_hour = 23;
	evening.tm_min = 50;
	std::tm next_day = morning;
	next_day.tm_mday = 15;
	std::time_t a = std::mktime(&morning), b = std::mktime(&evening), c = std::mktime(&next_day);
	EXPECT_EQ(menu_cloud_seed(a), menu_cloud_seed(b));
	EXPECT_EQ(menu_cloud_seed(a), (u32(126) << 16) | 347u);
	EXPECT_EQ(menu_cloud_seed(c), menu_cloud_seed(a) + 1);
}

} // namespace
