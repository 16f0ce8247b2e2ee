// From command line, settings and the main menu's answer to a checked
// request to start a game: start mode, name, password, port and world, the
// name stored in the settings, and the message and log line of a failure.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "base/text/gettext.h"
#include "client/game/launch_checks.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

// The main menu as a table row: fills the data and returns.
struct ScriptedMenuChoice
{
	const char *name = "";
	const char *password = "";
	const char *address = "";
	int start_mode = 3;
	const char *port = "30000";
	// A world folder name, or "#-1" / "#count" for those indexes.
	const char *world = "#-1";
	// The menu itself failed with this message.
	const char *menu_error = "";
	// The window closed while the menu was shown.
	bool window_closed = false;
};

class ScriptedMainMenu : public MainMenuRunner
{
public:
	ScriptedMainMenu(const ScriptedMenuChoice &choice, int selected) : m_choice(choice), m_selected(selected) {}
	bool runMainMenu(MainMenuData &data) override
	{
		seen_port = data.port;
		data.name = m_choice.name;
		data.password = m_choice.password;
		data.address = m_choice.address;
		data.start_mode = m_choice.start_mode;
		data.port = m_choice.port;
		data.selected_world = m_selected;
		if (*m_choice.menu_error)
			data.errordata->error_message = m_choice.menu_error;
		return !m_choice.window_closed;
	}
	std::string seen_port;

private:
	ScriptedMenuChoice m_choice;
	int m_selected;
};

struct LaunchCase
{
	const char *what;
	std::vector<std::pair<const char *, const char *>> command_line;
	// World folder under worlds/ given at start-up ("" for none); a name
	// starting with "/" is taken under the user folder instead.
	const char *world = "";
	// Whether the command line named a game.
	bool game_given = false;
	std::optional<ScriptedMenuChoice> menu;
	// Expected.
	bool ok = true;
	int start_mode = 3;
	const char *name = "";
	const char *password = "";
	u16 port = 30000;
	const char *world_after = "";
	const char *stored_name = "old_name";
	const char *message = "";
	const char *error_log = "";
};

class LaunchChecks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		m_old_share = porting::path_share;
		porting::path_user = m_user.path();
		porting::path_share = m_user.path();
		m_user.write("games/testgame/game.conf", "title = Test game\n");
		m_user.write("games/testgame/mods/.keep", "");
		m_user.write("worlds/alpha/world.zm", "gameid = testgame\nworld_name = Alpha\n");
		m_user.write("worlds/orphan/world.zm", "gameid = nogame\nworld_name = Orphan\n");
		m_user.write("a_file", "not a world\n");
		m_user.write("pw", "secret\nsecond line\n");
		m_user.write("pw_crlf", "crlf\r\nnext\r\n");
		m_user.write("pw_empty", "");
		m_user.write("pw_no_newline", "tail");
		m_user.write("pw_long", std::string(k_password_file_line_limit + 10, 'x'));
		m_settings = Settings::createLayer(SL_GLOBAL);
		m_settings->set("name", "old_name");
		m_settings->set("address", "");
	}
	void TearDown() override
	{
		delete m_settings;
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	std::string world_path(const std::string &name) const
	{
		if (name.empty())
			return "";
		if (name[0] == '/')
			return m_user.path() + name;
		return m_user.path() + "/worlds/" + name;
	}

	int world_index(const std::string &name) const
	{
		std::vector<WorldSpec> worlds = getAvailableWorlds();
		if (name == "#-1")
			return -1;
		if (name == "#count")
			return int(worlds.size());
		for (size_t i = 0; i < worlds.size(); ++i)
			if (worlds[i].path == world_path(name))
				return int(i);
		ADD_FAILURE() << "no world " << name;
		return -1;
	}

	std::string placeholder(const char *text) const
	{
		std::string s = text;
		size_t at = s.find("$USER");
		if (at != std::string::npos)
			s.replace(at, 5, m_user.path());
		return s;
	}

	void run_case(const LaunchCase &c)
	{
		SCOPED_TRACE(c.what);
		m_settings->set("name", "old_name");
		Settings cmd;
		for (const auto &[key, value] : c.command_line)
			cmd.set(key, placeholder(value));
		GameParams params;
		params.world_path = world_path(c.world);
		params.udp_port = 30000;
		if (c.game_given)
			params.subgame = findSubgame("testgame");

		vxtest::LogCapture errors(LL_ERROR);
		GameStartData start;
		LaunchMode mode = init_start_request(start, params, cmd);
		EXPECT_EQ(mode.skip_main_menu, !c.menu.has_value());
		GameErrorData error;
		std::optional<ScriptedMainMenu> menu;
		if (c.menu)
			menu.emplace(*c.menu, world_index(c.menu->world));
		bool ok = launch_game(start, error, cmd, mode.skip_main_menu, menu ? &*menu : nullptr);

		EXPECT_EQ(ok, c.ok);
		EXPECT_EQ(error.error_message, placeholder(c.message));
		EXPECT_FALSE(error.reconnect_requested);
		if (*c.error_log)
			EXPECT_EQ(errors.lines(), (std::vector<std::string>{placeholder(c.error_log)}));
		else
			EXPECT_EQ(errors.lines(), std::vector<std::string>{});
		EXPECT_EQ(m_settings->get("name"), c.stored_name);
		if (menu)
			EXPECT_EQ(menu->seen_port, "30000");
		if (!c.ok)
			return;
		EXPECT_EQ(start.start_mode, c.start_mode);
		EXPECT_EQ(start.name, c.name);
		EXPECT_EQ(start.password, c.password);
		EXPECT_EQ(start.udp_port, c.port);
		EXPECT_EQ(start.world_spec.path, world_path(c.world_after));
		EXPECT_EQ(start.world_path, world_path(c.world_after));
		if (start.start_mode <= 1)
			EXPECT_EQ(start.subgame.id, "testgame");
	}

	vxtest::TempDir m_user;
	std::string m_old_user, m_old_share;
	Settings *m_settings = nullptr;
};

using CommandLine = std::vector<std::pair<const char *, const char *>>;

ScriptedMenuChoice menu_choice(const char *name, int mode, const char *world, const char *port = "30000",
		const char *address = "")
{
	ScriptedMenuChoice c;
	c.name = name;
	c.password = "menu_pw";
	c.start_mode = mode;
	c.world = world;
	c.port = port;
	c.address = address;
	return c;
}

TEST_F(LaunchChecks, DirectStartFromTheCommandLine)
{
	const CommandLine go = {{"go", "true"}};
	const LaunchCase cases[] = {
		{"world, no name: singleplayer", go, "alpha", false, {}, true, 0, "singleplayer", "", 0, "alpha"},
		{"world and name: host, name stored", {{"go", "true"}, {"name", "a-_B1"}, {"password", "pw1"}},
				"alpha", false, {}, true, 1, "a-_B1", "pw1", 30000, "alpha", "a-_B1"},
		{"address beats the world, name from the settings",
				{{"go", "true"}, {"address", "example.org"}}, "alpha", false, {}, true, 2, "old_name",
				"", 30000, ""},
		{"password file beats password", {{"go", "true"}, {"address", "h"}, {"password", "p"},
				{"password-file", "$USER/pw"}}, "", false, {}, true, 2, "old_name", "secret", 30000, ""},
		{"empty password file", {{"go", "true"}, {"address", "h"}, {"password", "p"},
				{"password-file", "$USER/pw_empty"}}, "", false, {}, true, 2, "old_name", "", 30000, ""},
		{"CR before the newline dropped", {{"go", "true"}, {"address", "h"},
				{"password-file", "$USER/pw_crlf"}}, "", false, {}, true, 2, "old_name", "crlf", 30000, ""},
		{"no final newline", {{"go", "true"}, {"address", "h"}, {"password-file", "$USER/pw_no_newline"}},
				"", false, {}, true, 2, "old_name", "tail", 30000, ""},
		{"missing world with a game given: the game creates it", go, "new_world", true, {}, true, 0,
				"singleplayer", "", 0, "new_world"},
	};
	for (const LaunchCase &c : cases)
		run_case(c);
}

TEST_F(LaunchChecks, FailuresCarryTheirMessageAndLogLine)
{
	const char *const open_failed = "Provided password file failed to open: $USER/nothing_here";
	const char *const no_world = "No world selected and no address provided. Nothing to do.";
	const char *const world_missing = "World does not exist and no game selected to create one.";
	const LaunchCase cases[] = {
		{"password file missing", {{"go", "true"}, {"address", "h"}, {"password-file", "$USER/nothing_here"}},
				"", false, {}, false, 0, "", "", 0, "", "old_name", open_failed, open_failed},
		{"password file is a folder", {{"go", "true"}, {"address", "h"}, {"password-file", "$USER"}}, "",
				false, {}, false, 0, "", "", 0, "", "old_name",
				"Provided password file failed to open: $USER", "Provided password file failed to open: $USER"},
		{"password line over the limit", {{"go", "true"}, {"address", "h"}, {"password-file", "$USER/pw_long"}},
				"", false, {}, false, 0, "", "", 0, "", "old_name",
				"The first line of the password file is too long: $USER/pw_long",
				"The first line of the password file is too long: $USER/pw_long"},
		{"join without a name", {{"go", "true"}, {"address", "h"}, {"name", ""}}, "", false, {}, false, 0, "",
				"", 0, "", "old_name", "Please choose a name!", "Please choose a name!"},
		{"host without a world", {}, "", false, menu_choice("bob", 1, "#-1"), false, 0, "", "", 0, "", "bob",
				no_world, no_world},
		{"singleplayer without a world", {}, "", false, menu_choice("bob", 0, "#-1"), false, 0, "", "", 0, "",
				"old_name", no_world, no_world},
		{"world's game not found", {{"go", "true"}}, "orphan", false, {}, false, 0, "", "", 0, "", "old_name",
				"Could not find or load game: nogame", "Could not find or load game: nogame"},
		{"world missing, no game", {{"go", "true"}}, "gone", false, {}, false, 0, "", "", 0, "", "old_name",
				world_missing, world_missing},
		{"world is a file", {{"go", "true"}}, "/a_file", false, {}, false, 0, "", "", 0, "", "old_name",
				world_missing, world_missing},
		{"join with an empty address", {{"go", "true"}, {"address", ""}, {"name", "bob"}}, "", false, {}, false,
				0, "", "", 0, "", "bob", no_world, no_world},
		{"menu joins an empty address", {}, "", false, menu_choice("bob", 2, "#-1", "30000", ""), false, 0, "",
				"", 0, "", "bob", no_world, no_world},
		{"menu port 70000", {}, "", false, menu_choice("bob", 2, "#-1", "70000", "h"), false, 0, "", "", 0, "",
				"old_name", "Invalid port: 70000", "Invalid port: 70000"},
		{"menu port -1", {}, "", false, menu_choice("bob", 2, "#-1", "-1", "h"), false, 0, "", "", 0, "",
				"old_name", "Invalid port: -1", "Invalid port: -1"},
		{"menu port 65536", {}, "", false, menu_choice("bob", 2, "#-1", "65536", "h"), false, 0, "", "", 0, "",
				"old_name", "Invalid port: 65536", "Invalid port: 65536"},
	};
	for (const LaunchCase &c : cases)
		run_case(c);

	std::string hundred_digits(100, '7');
	ScriptedMenuChoice huge = menu_choice("bob", 2, "#-1", hundred_digits.c_str(), "h");
	std::string message = "Invalid port: " + hundred_digits;
	run_case({"menu port of 100 digits", {}, "", false, huge, false, 0, "", "", 0, "", "old_name",
			message.c_str(), message.c_str()});
}

TEST_F(LaunchChecks, MainMenuChoices)
{
	ScriptedMenuChoice closed = menu_choice("bob", 2, "#-1", "30000", "h");
	closed.window_closed = true;
	ScriptedMenuChoice menu_failed = menu_choice("bob", 2, "#-1", "30000", "h");
	menu_failed.menu_error = "Menu script failed";
	const LaunchCase cases[] = {
		{"singleplayer ignores the menu's name", {}, "", false, menu_choice("bob", 0, "alpha"), true, 0,
				"singleplayer", "", 0, "alpha"},
		{"host stores the name", {}, "", false, menu_choice("bob", 1, "alpha"), true, 1, "bob", "menu_pw",
				30000, "alpha", "bob"},
		{"join stores the name", {}, "", false, menu_choice("bob", 2, "#-1", "30000", "h"), true, 2, "bob",
				"menu_pw", 30000, "", "bob"},
		{"selection -1 keeps the start-up world", {}, "alpha", false, menu_choice("bob", 1, "#-1"), true, 1,
				"bob", "menu_pw", 30000, "alpha", "bob"},
		{"selection of the world count keeps it", {}, "alpha", false, menu_choice("bob", 1, "#count"), true,
				1, "bob", "menu_pw", 30000, "alpha", "bob"},
		{"port 0 keeps the port", {}, "", false, menu_choice("bob", 2, "#-1", "0", "h"), true, 2, "bob",
				"menu_pw", 30000, "", "bob"},
		{"port not a number keeps it", {}, "", false, menu_choice("bob", 2, "#-1", "abc", "h"), true, 2,
				"bob", "menu_pw", 30000, "", "bob"},
		{"trailing text after the number", {}, "", false, menu_choice("bob", 2, "#-1", " 30001x", "h"), true,
				2, "bob", "menu_pw", 30001, "", "bob"},
		{"highest port", {}, "", false, menu_choice("bob", 2, "#-1", "65535", "h"), true, 2, "bob", "menu_pw",
				65535, "", "bob"},
		{"window closed during the menu", {}, "", false, closed, false, 0, "", "", 0, "", "old_name"},
		{"menu failed: shown again with its message", {}, "", false, menu_failed, false, 0, "", "", 0, "",
				"old_name", "Menu script failed"},
	};
	for (const LaunchCase &c : cases)
		run_case(c);
}

TEST_F(LaunchChecks, PlayerNamesInEveryMode)
{
	struct NameCase
	{
		std::string name;
		bool valid;
	};
	const NameCase names[] = {
		{"", false},
		{std::string(20, 'n'), true},
		{std::string(21, 'n'), false},
		{"two words", false},
		{"a-_B1", true},
		{"j\xc3\xb6rg", false},
		{"tab\tname", false},
	};
	const char *const invalid = "Player name is invalid.";
	for (const NameCase &n : names) {
		const char *stored = n.valid ? n.name.c_str() : "old_name";
		// An empty name is refused earlier, with its own message, in
		// modes that need a name.
		const char *message = n.name.empty() ? "Please choose a name!" : (n.valid ? "" : invalid);
		// Every refusal is logged as it is told.
		const char *log = message;
		const LaunchCase cases[] = {
			{"join", {{"go", "true"}, {"address", "h"}, {"name", n.name.c_str()}}, "", false, {}, n.valid, 2,
					n.name.c_str(), "", 30000, "", stored, message, log},
			{"host", {}, "", false, menu_choice(n.name.c_str(), 1, "alpha"), n.valid, 1, n.name.c_str(),
					"menu_pw", 30000, "alpha", stored, message, log},
			{"direct start", {{"go", "true"}, {"name", n.name.c_str()}}, "alpha", false, {},
					n.valid || n.name.empty(), n.name.empty() ? 0 : 1,
					n.name.empty() ? "singleplayer" : n.name.c_str(), "", u16(n.name.empty() ? 0 : 30000), "alpha",
					n.name.empty() ? "old_name" : stored, n.name.empty() ? "" : message,
					n.name.empty() ? "" : log},
		};
		SCOPED_TRACE(n.name);
		for (const LaunchCase &c : cases)
			run_case(c);
	}
}

// Its own suite: the catalogue stays bound for the rest of the process.
class LaunchChecksTranslated : public LaunchChecks
{
protected:
	void TearDown() override
	{
		setlocale(LC_ALL, "C");
		LaunchChecks::TearDown();
	}

	// The catalogue's set-up sets it.
	const vxtest::ScopedEnv m_language{"LANGUAGE"};
};

TEST_F(LaunchChecksTranslated, FailureMessagesComeFromTheCatalogue)
{
	vxtest::TempDir catalogue;
	catalogue.write("voxara.po",
			"msgid \"\"\n"
			"msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
			"msgid \"LANG_CODE\"\nmsgstr \"de\"\n\n"
			"msgid \"Provided password file failed to open: \"\n"
			"msgstr \"Passwortdatei konnte nicht geöffnet werden: \"\n\n"
			"msgid \"Player name is invalid.\"\nmsgstr \"Spielername ist ungültig.\"\n");
	std::filesystem::create_directories(catalogue.file("locale/de/LC_MESSAGES"));
	auto made = vxtest::run_process("/usr/bin/msgfmt",
			{"-o", catalogue.file("locale/de/LC_MESSAGES/voxara.mo"), catalogue.file("voxara.po")});
	ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	init_gettext(catalogue.file("locale").c_str(), "de", 0, nullptr);

	const char *const unreadable = "Passwortdatei konnte nicht geöffnet werden: $USER/nothing_here";
	const LaunchCase cases[] = {
		{"password file missing", {{"go", "true"}, {"address", "h"}, {"password-file", "$USER/nothing_here"}},
				"", false, {}, false, 0, "", "", 0, "", "old_name", unreadable, unreadable},
		{"invalid name", {{"go", "true"}, {"address", "h"}, {"name", "two words"}}, "", false, {},
				false, 0, "", "", 0, "", "old_name", "Spielername ist ungültig.", "Spielername ist ungültig."},
		// No translation in the catalogue: the English text.
		{"no name", {{"go", "true"}, {"address", "h"}, {"name", ""}}, "", false, {}, false, 0, "", "", 0, "",
				"old_name", "Please choose a name!", "Please choose a name!"},
	};
	for (const LaunchCase &c : cases)
		run_case(c);
}

} // namespace
