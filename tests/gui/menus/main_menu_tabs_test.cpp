// Our menu's tabs in the main menu's Lua state, over a temporary user
// folder with our game installed: what bad field values do (a message,
// nothing made, deleted or started), and what good ones leave behind (the
// world, the configuration file, the recent servers, the launcher's data).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/game/launch_records.h"
#include "content/subgames.h"
#include "gui/menus/main_menu_scripting.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

using Fields = std::unordered_map<std::string, std::string>;

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

class MenuTabs : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved_share = porting::path_share;
		saved_user = porting::path_user;
		saved_conf = g_settings_path;
		porting::path_share = vxtest::source_dir();
		porting::path_user = dir.path();
		g_settings_path = dir.file("pelldorn.conf");
		std::filesystem::create_directories(dir.file("worlds"));
		start();
	}
	void TearDown() override
	{
		scripting.reset();
		porting::path_share = saved_share;
		porting::path_user = saved_user;
		g_settings_path = saved_conf;
	}
	// A new menu, as the launcher makes after a game.
	void start()
	{
		scripting.reset();
		state = std::make_unique<MainMenuEngineState>();
		state->data = &data;
		state->kill = &kill;
		data.errordata = &errors;
		scripting = std::make_unique<MainMenuScripting>(state.get());
		scripting->setMainMenuData(&errors);
		scripting->loadScript(vxtest::source_dir() + "/builtin/init.lua");
		scripting->checkSetByBuiltin();
	}
	void press(const Fields &fields) { scripting->handleMainMenuButtons(fields); }
	const std::string &form() const { return state->formspec; }
	bool shows(const std::string &text) const { return form().find(text) != std::string::npos; }
	size_t worldCount() const
	{
		size_t n = 0;
		for (const auto &entry : std::filesystem::directory_iterator(dir.file("worlds"))) {
			(void)entry;
			++n;
		}
		return n;
	}
	void makeWorld(const std::string &name)
	{
		press({{"tab_local", "x"}});
		press({{"new", "New"}});
		press({{"world_name", name}, {"create", "Create"}});
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir dir;
	std::string saved_share, saved_user, saved_conf;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	std::unique_ptr<MainMenuEngineState> state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(MenuTabs, BadWorldNamesMakeNothing)
{
	makeWorld("Quarry");
	ASSERT_EQ(worldCount(), 1u) << form();
	const struct
	{
		std::string name, message;
	} cases[] = {
		{"", "Give the world a name."},
		{"   ", "Give the world a name."},
		{"a/b", "may not contain"},
		{"a\\b", "may not contain"},
		{"..", "may not start or end with a dot"},
		{"up..there", "contain \"..\""},
		{".hidden", "may not start or end with a dot"},
		{std::string(300, 'x'), "at most 100 bytes long\\; this one has 300"},
		{std::string(101, 'x'), "at most 100 bytes long\\; this one has 101"},
		{"CON", "reserves for a device"},
		{"nul.txt", "reserves for a device"},
		{"lpt1", "reserves for a device"},
		{"quarry", "A world named \"Quarry\" exists already."},
		{"tab\there", "control characters"},
	};
	for (const auto &c : cases) {
		press({{"new", "New"}});
		press({{"world_name", c.name}, {"create", "Create"}});
		EXPECT_TRUE(shows(c.message)) << "name \"" << c.name << "\"\n" << form();
		// The dialog stays open with the name, and the menu answers.
		EXPECT_TRUE(shows("world_name")) << c.name;
		press({{"cancel", "Cancel"}});
		EXPECT_TRUE(shows("tab_local")) << c.name;
	}
	EXPECT_EQ(worldCount(), 1u);
	// A name of letters other than ASCII and with spaces is fine.
	makeWorld("Grüne Höhle 2");
	EXPECT_EQ(worldCount(), 2u) << form();
	EXPECT_TRUE(shows("Grüne Höhle 2 \\[stonefield\\]")) << form();
	// The longest name allowed.
	makeWorld(std::string(100, 'y'));
	EXPECT_EQ(worldCount(), 3u) << form();
}

TEST_F(MenuTabs, NewWorldTakesGeneratorSeedAndFlags)
{
	press({{"new", "New"}});
	// The generator button walks through the engine's generators.
	const std::string before = form();
	press({{"cw_mapgen", "x"}});
	EXPECT_NE(form(), before);
	press({{"world_name", "Seeded"}, {"cw_seed", "12345"}, {"cw_flags", "caves, nodungeons"},
			{"create", "Create"}});
	ASSERT_TRUE(std::filesystem::exists(dir.file("worlds/Seeded/world.zm"))) << form();
	EXPECT_TRUE(shows("Made the world \"Seeded\"")) << form();
	// Only while the world was made: the next world gets its own seed.
	EXPECT_EQ(g_settings->get("fixed_map_seed"), "");

	// Flags that are no flag names are refused before anything is made.
	press({{"new", "New"}});
	press({{"world_name", "Bad flags"}, {"cw_flags", "caves;rm -rf"}, {"create", "Create"}});
	EXPECT_TRUE(shows("Generator flags are names")) << form();
	EXPECT_FALSE(std::filesystem::exists(dir.file("worlds/Bad flags")));
}

TEST_F(MenuTabs, DeleteAsksAndAWorldWhoseGameIsGoneDoesNotStart)
{
	makeWorld("Keep");
	makeWorld("Orphan");
	// Orphan's game is one nobody has installed.
	{
		std::ofstream conf(dir.file("worlds/Orphan/world.zm"), std::ios::app);
		conf << "\ngameid = vanishedgame\n";
	}
	start();
	press({{"tab_local", "x"}});
	EXPECT_TRUE(shows("Orphan \\[vanishedgame: game missing\\]")) << form();
	press({{"world_row_2", "x"}});
	press({{"play", "Play"}});
	EXPECT_FALSE(state->start_game);
	EXPECT_TRUE(shows("is not installed")) << form();

	// Delete: Cancel or Escape keeps, the confirmation removes only that
	// world.
	press({{"delete", "Delete"}});
	EXPECT_TRUE(shows("confirm_delete"));
	press({{"cancel", "Cancel"}});
	EXPECT_EQ(worldCount(), 2u);
	press({{"delete", "Delete"}});
	press({{"try_quit", "true"}});
	EXPECT_FALSE(shows("confirm_delete"));
	EXPECT_EQ(worldCount(), 2u);
	press({{"delete", "Delete"}});
	// The world went while the dialog was open: said so, nothing else goes.
	std::filesystem::remove_all(dir.file("worlds/Orphan"));
	press({{"confirm_delete", "Delete"}});
	EXPECT_TRUE(shows("is gone already")) << form();
	EXPECT_TRUE(std::filesystem::exists(dir.file("worlds/Keep")));
}

TEST_F(MenuTabs, HostingChecksPortAndName)
{
	makeWorld("Hosted");
	press({{"toggle_host", "x"}});
	EXPECT_TRUE(shows("host_port"));
	const struct
	{
		std::string name, port, message;
	} cases[] = {
		{"Ann", "0", "from 1 to 65535\\, not \"0\""},
		{"Ann", "70000", "from 1 to 65535\\, not \"70000\""},
		{"Ann", "port", "from 1 to 65535\\, not \"port\""},
		{"Ann", "", "Give a port number"},
		{"", "30001", "Choose a name."},
		{"bad name!", "30001", "1 to 20 letters"},
	};
	for (const auto &c : cases) {
		press({{"name", c.name}, {"host_port", c.port}, {"play", "Play"}});
		EXPECT_FALSE(state->start_game) << c.name << " " << c.port;
		EXPECT_TRUE(shows(c.message)) << c.name << " " << c.port << "\n" << form();
	}
	press({{"name", "Ann"}, {"host_password", "pw"}, {"host_port", "30001"}, {"play", "Play"}});
	ASSERT_TRUE(state->start_game) << form();
	EXPECT_EQ(data.start_mode, 1);
	EXPECT_EQ(data.name, "Ann");
	EXPECT_EQ(data.password, "pw");
	EXPECT_EQ(data.port, "30001");
	ASSERT_GE(data.selected_world, 0);
	EXPECT_EQ(getAvailableWorlds()[data.selected_world].name, "Hosted");
}

TEST_F(MenuTabs, JoiningKeepsRecentServersAndRegisters)
{
	press({{"tab_online", "x"}});
	const struct
	{
		std::string address, port, message;
	} cases[] = {
		{"", "30000", "Give the server's address."},
		{"bad host/name", "30000", "is no host name or address"},
		{"127.0.0.1", "0", "from 1 to 65535"},
		{"127.0.0.1", "abc", "from 1 to 65535"},
	};
	for (const auto &c : cases) {
		press({{"join_address", c.address}, {"join_port", c.port}, {"join_name", "Bo"}, {"join_go", "Join"}});
		EXPECT_FALSE(state->start_game) << c.address;
		EXPECT_TRUE(shows(c.message)) << c.address << "\n" << form();
	}

	// Registering: the passwords must match; then the game starts with
	// registration asked for.
	press({{"join_address", "127.0.0.1"}, {"join_port", "30002"}, {"join_name", "Bo"},
			{"join_register", "Register"}});
	EXPECT_TRUE(shows("reg_confirm")) << form();
	press({{"reg_name", "Bo"}, {"reg_password", "one"}, {"reg_confirm", "two"}, {"reg_go", "x"}});
	EXPECT_TRUE(shows("The two passwords differ.")) << form();
	EXPECT_FALSE(state->start_game);
	press({{"reg_name", "Bo"}, {"reg_password", "secret"}, {"reg_confirm", "secret"}, {"reg_go", "x"}});
	ASSERT_TRUE(state->start_game) << form();
	EXPECT_EQ(data.start_mode, 2);
	EXPECT_EQ(data.address, "127.0.0.1");
	EXPECT_EQ(data.port, "30002");
	EXPECT_EQ(data.name, "Bo");
	EXPECT_EQ(data.password, "secret");
	EXPECT_EQ(data.allow_login_or_register, 2);

	// A server the game came back from with an error, never having got
	// in, is not offered again.
	errors.joined = false;
	errors.error_message = "Connection timed out.";
	start();
	press({{"tab_online", "x"}});
	EXPECT_FALSE(shows("127.0.0.1:30002")) << form();
	EXPECT_EQ(read_file(dir.file("client/recent_servers.json")), "[]");

	// One the game got into is kept in the user folder, without the
	// password, and the next menu lists it.
	press({{"join_address", "127.0.0.1"}, {"join_port", "30002"}, {"join_name", "Bo"},
			{"join_password", "secret"}, {"join_go", "Join"}});
	ASSERT_TRUE(state->start_game) << form();
	errors.joined = true;
	errors.error_message.clear();
	start();
	const std::string recent = read_file(dir.file("client/recent_servers.json"));
	EXPECT_NE(recent.find("127.0.0.1"), std::string::npos) << recent;
	EXPECT_EQ(recent.find("secret"), std::string::npos) << recent;
	press({{"tab_online", "x"}});
	EXPECT_TRUE(shows("127.0.0.1:30002 as Bo")) << form();
	press({{"recent_row_1", "x"}});
	press({{"join_password", "secret"}, {"join_go", "Join"}});
	ASSERT_TRUE(state->start_game) << form();
	EXPECT_EQ(data.port, "30002");
	// Join only logs in: a name the server does not know is refused with
	// the hint to register.
	EXPECT_EQ(data.allow_login_or_register, 1);

	// A server listed before stays after a failed join; one joined by a
	// program that ended in the game (no game came back to this menu) is
	// kept.
	errors.joined = false;
	errors.error_message = "Connection timed out.";
	start();
	press({{"tab_online", "x"}});
	EXPECT_TRUE(shows("127.0.0.1:30002 as Bo")) << form();
	press({{"join_address", "127.0.0.1"}, {"join_port", "30003"}, {"join_name", "Bo"},
			{"join_password", "secret"}, {"join_go", "Join"}});
	ASSERT_TRUE(state->start_game) << form();
	errors.error_message.clear();
	start();
	press({{"tab_online", "x"}});
	EXPECT_TRUE(shows("127.0.0.1:30003 as Bo")) << form();

	// A damaged list reads as empty; the menu goes on.
	{
		std::ofstream out(dir.file("client/recent_servers.json"), std::ios::trunc);
		out << "{not json";
	}
	errors.joined = false;
	start();
	press({{"tab_online", "x"}});
	EXPECT_TRUE(shows("join_address")) << form();
}

// The world list's mod count takes in the user folder's mods the world
// switches on, at once after the Mods dialog saved and in the next menu.
TEST_F(MenuTabs, WorldModCountFollowsTheModsSwitchedOn)
{
	std::filesystem::create_directories(dir.file("mods/hello_probe"));
	std::ofstream(dir.file("mods/hello_probe/mod.conf")) << "name = hello_probe\n";
	std::ofstream(dir.file("mods/hello_probe/init.lua")) << "";
	makeWorld("Modded");
	press({{"worlds", "CHG:1"}});
	const auto count = [&]() -> int {
		const size_t at = form().find("Mods: ");
		return at == std::string::npos ? -1 : std::atoi(form().c_str() + at + 6);
	};
	const int game_mods = count();
	ASSERT_GT(game_mods, 0) << form();

	press({{"world_mods", "x"}});
	press({{"wm_row_1", "x"}});
	press({{"wm_save", "x"}});
	EXPECT_EQ(count(), game_mods + 1) << form();
	start();
	press({{"worlds", "CHG:1"}});
	EXPECT_EQ(count(), game_mods + 1) << form();

	// Switched off again, it is no longer counted.
	press({{"world_mods", "x"}});
	press({{"wm_row_1", "x"}});
	press({{"wm_save", "x"}});
	EXPECT_EQ(count(), game_mods) << form();
}

// What ended the last game: a short message on the notice line; a long one
// or one of several lines (a mod's error with its stack) whole in a dialog,
// which OK closes onto the tab.
TEST_F(MenuTabs, GameErrorsTooLongForTheNoticeGetADialog)
{
	const std::string mod_error = "ModError: Failed to load and run script from /a/world/worldmods/m/init.lua:\n"
				      "/a/world/worldmods/m/init.lua:2: attempt to perform arithmetic on a nil value";
	const struct
	{
		std::string message;
		bool dialog;
	} cases[] = {
		{"Connection timed out.", false},
		{std::string(120, 'x'), false},
		{std::string(121, 'x'), true},
		{mod_error, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		errors.error_message = c.message;
		start();
		EXPECT_TRUE(shows(c.message)) << form();
		EXPECT_EQ(shows("error_ok"), c.dialog) << form();
		EXPECT_EQ(shows("tab_local"), !c.dialog) << form();
		if (!c.dialog)
			continue;
		press({{"error_ok", "OK"}});
		EXPECT_FALSE(shows("error_ok")) << form();
		EXPECT_TRUE(shows("tab_local")) << form();
	}
}

TEST_F(MenuTabs, SettingsAreCheckedAndWritten)
{
	press({{"tab_settings", "x"}});
	press({{"set_search", "viewing"}, {"set_search_go", "x"}});
	EXPECT_TRUE(shows("Viewing range: 200")) << form();
	press({{"set_row_1", "x"}});
	EXPECT_TRUE(shows("From 20 to 4000.")) << form();
	for (const std::string bad : {"10", "5000", "far", "1.5", "nan", "inf"}) {
		press({{"set_value", bad}, {"set_apply", "Set"}});
		EXPECT_TRUE(shows("kept 200")) << bad << "\n" << form();
	}
	EXPECT_FALSE(std::filesystem::exists(dir.file("pelldorn.conf")));
	press({{"set_value", "350"}, {"set_apply", "Set"}});
	EXPECT_NE(read_file(dir.file("pelldorn.conf")).find("viewing_range = 350"), std::string::npos);

	// A key replaces the keyboard binding; the gamepad alternative stays.
	// (Key names and letters need the window's keyboard: the display
	// tests bind those.)
	press({{"set_search", "Key: forward"}, {"set_search_go", "x"}});
	press({{"set_row_1", "x"}});
	press({{"set_value", "NoSuchKey!"}, {"set_apply", "Set"}});
	EXPECT_TRUE(shows("is no key this program knows")) << form();
	press({{"set_value", "SYSTEM_SCANCODE_12"}, {"set_apply", "Set"}});
	const std::string conf = read_file(dir.file("pelldorn.conf"));
	EXPECT_NE(conf.find("keymap_forward = SYSTEM_SCANCODE_12|GAMEPAD_AXIS_MINUS_1"), std::string::npos)
			<< conf << form();

	// A setting read only at start-up says so.
	press({{"set_search", "screen_w"}, {"set_search_go", "x"}});
	press({{"set_row_1", "x"}});
	press({{"set_value", "800"}, {"set_apply", "Set"}});
	EXPECT_TRUE(shows("Restart the program for: screen_w")) << form();

	// A preset sets its group and writes it.
	press({{"preset_low", "Low"}});
	EXPECT_NE(read_file(dir.file("pelldorn.conf")).find("viewing_range = 60"), std::string::npos);
}

TEST_F(MenuTabs, FirstRunGreetsAndAboutNamesTheLog)
{
	EXPECT_FALSE(shows("Welcome!"));
	state = std::make_unique<MainMenuEngineState>();
	state->data = &data;
	state->kill = &kill;
	state->first_run = true;
	scripting = std::make_unique<MainMenuScripting>(state.get());
	scripting->loadScript(vxtest::source_dir() + "/builtin/init.lua");
	EXPECT_TRUE(shows("Welcome!")) << form();
	press({{"tab_about", "x"}});
	EXPECT_TRUE(shows(dir.file("debug.txt"))) << form();
	EXPECT_TRUE(shows("Renderer: ")) << form();
}

} // namespace
