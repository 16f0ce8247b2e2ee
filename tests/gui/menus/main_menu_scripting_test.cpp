// The main menu's Lua state: what start and close hand the launcher, the
// formspec and text the scripts set, and the engine's calls into hostile or
// broken handlers.
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include "tests/support/temp_dir.h"

namespace
{

class MenuScripts : public ::testing::Test
{
protected:
	// Also called again inside a test for a fresh menu.
	void SetUp() override
	{
		scripting.reset();
		data = MainMenuData();
		state = MainMenuEngineState();
		kill = 0;
		state.data = &data;
		state.kill = &kill;
		state.script_dir = "/share/builtin/mainmenu";
		data.errordata = &errors;
		scripting = std::make_unique<MainMenuScripting>(&state);
	}

	// Runs Lua text as a script file of the menu.
	void run(const std::string &lua)
	{
		dir.write("menu.lua", lua);
		scripting->loadScript(dir.file("menu.lua"));
	}

	// Runs Lua text and expects it to fail with text in the message.
	void runFails(const std::string &lua, const std::string &text)
	{
		try {
			run(lua);
			ADD_FAILURE() << "no error from: " << lua;
		} catch (const ModError &e) {
			EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
		}
	}

	vxtest::TempDir dir;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(MenuScripts, StartFillsTheMenuDataForEachMode)
{
	struct StartModeCase
	{
		const char *mode;
		int start_mode;
	};
	for (const StartModeCase c : {StartModeCase{"singleplayer", 0}, {"host", 1}, {"join", 2}}) {
		SetUp();
		run(std::string("gamedata.mode = '") + c.mode + "'\n"
				"gamedata.playername = '  Ann \\t'\n"
				"gamedata.password = ' secret '\n"
				"gamedata.address = ' example.org '\n"
				"gamedata.port = 30000\n"
				"gamedata.allow_login_or_register = 'register'\n"
				"core.start()\n");
		EXPECT_TRUE(state.start_game) << c.mode;
		EXPECT_EQ(data.start_mode, c.start_mode);
		EXPECT_EQ(data.name, "Ann");
		EXPECT_EQ(data.password, " secret ");
		EXPECT_EQ(data.address, "example.org");
		EXPECT_EQ(data.port, "30000");
		EXPECT_EQ(data.allow_login_or_register, 2);
		EXPECT_EQ(data.selected_world, -2);
		EXPECT_FALSE(data.do_reconnect);
	}
}

TEST_F(MenuScripts, StartTakesTheSelectedWorldAndFreezesTheForm)
{
	struct WorldCase
	{
		const char *selected;
		int index;
	};
	// The scripts count worlds from 1, the launcher from 0; no world is -2.
	for (const WorldCase c : {WorldCase{"nil", -2}, {"1", 0}, {"3", 2}}) {
		SetUp();
		run(std::string("core.update_formspec('before')\n"
				"gamedata.mode = 'singleplayer'\n"
				"gamedata.selected_world = ") + c.selected + "\n"
				"core.start()\n"
				"core.update_formspec('after')\n"
				"core.set_formspec_prepend('after')\n");
		EXPECT_EQ(data.selected_world, c.index) << c.selected;
		// Once a game starts the menu is going away: its form stays.
		EXPECT_EQ(state.formspec, "before") << c.selected;
		EXPECT_EQ(state.formspec_prepend, "") << c.selected;
	}
}

TEST_F(MenuScripts, StartRefusesBadRequests)
{
	runFails("gamedata.mode = 'sideways'; core.start()", "unknown start mode");
	runFails("core.start()", "unknown start mode");
	EXPECT_FALSE(state.start_game);
	runFails("gamedata.mode = 'join'; gamedata.playername = {}; core.start()", "playername");
	runFails("gamedata.mode = 'join'; gamedata.selected_world = 0/0; core.start()", "selected_world");
	runFails("gamedata = 5; core.start()", "gamedata");
	EXPECT_FALSE(state.start_game);
	// One start per menu.
	run("gamedata = {mode = 'join'}; core.start()");
	runFails("core.start()", "already starting");
	EXPECT_TRUE(state.start_game);
}

TEST_F(MenuScripts, ReconnectKeepsTheConnection)
{
	data.start_mode = 2;
	data.address = "kept.example";
	run("gamedata.do_reconnect = true; gamedata.mode = ''; gamedata.address = 'other'; core.start()");
	EXPECT_TRUE(data.do_reconnect);
	EXPECT_EQ(data.start_mode, 2);
	EXPECT_EQ(data.address, "kept.example");
}

TEST_F(MenuScripts, EngineFunctionsSetTheEngineState)
{
	run("core.update_formspec('size[8,6]label[0,0;a\\0b]')\n"
		"core.set_formspec_prepend('bgcolor[#000]')\n"
		"core.set_clouds(false)\n"
		"core.set_topleft_text('one\\ntwo')\n"
		"assert(core.get_mainmenu_path() == '/share/builtin/mainmenu')\n");
	EXPECT_EQ(state.formspec, std::string("size[8,6]label[0,0;a\0b]", 23));
	EXPECT_EQ(state.formspec_prepend, "bgcolor[#000]");
	EXPECT_FALSE(state.clouds);
	EXPECT_EQ(state.topleft_text, "one\ntwo");
	EXPECT_TRUE(state.topleft_text_changed);
	EXPECT_EQ(kill, 0);
	run("core.close()");
	EXPECT_EQ(kill, 1);

	// Wrong types are Lua errors, never a crash.
	for (const char *bad : {"core.update_formspec(nil)", "core.update_formspec({})",
				"core.set_formspec_prepend(print)", "core.set_topleft_text({})"})
		runFails(bad, "");
	// Clouds take any value by its truth; a missing top-left text clears it.
	run("core.set_clouds('yes')");
	EXPECT_TRUE(state.clouds);
	run("core.set_clouds(nil)");
	EXPECT_FALSE(state.clouds);
	run("core.set_topleft_text('x'); core.set_topleft_text()");
	EXPECT_EQ(state.topleft_text, "");
	// Huge strings are kept whole.
	run("core.update_formspec(string.rep('x', 4 * 1024 * 1024))");
	EXPECT_EQ(state.formspec.size(), 4u * 1024 * 1024);
}

TEST_F(MenuScripts, BackgroundLayersByName)
{
	struct LayerCall
	{
		int layer;
		std::string path;
		bool tile;
		unsigned minsize;
	};
	std::vector<LayerCall> calls;
	state.set_layer = [&](int layer, const std::string &path, bool tile, unsigned minsize) {
		calls.push_back({layer, path, tile, minsize});
		return path == "good.png";
	};
	run("assert(core.set_background('background', 'good.png', true, 10) == true)\n"
		"assert(core.set_background('overlay', 'bad.png') == false)\n"
		"assert(core.set_background('header', 'good.png', 1, nil) == true)\n"
		"assert(core.set_background('footer', 'good.png', nil, 0/0) == true)\n"
		"assert(core.set_background('footer', 'good.png', false, 1e300) == true)\n"
		"assert(core.set_background('Background', 'good.png') == false)\n"
		"assert(core.set_background('', '') == false)\n");
	ASSERT_EQ(calls.size(), 5u);
	EXPECT_EQ(calls[0].layer, 0);
	EXPECT_TRUE(calls[0].tile);
	EXPECT_EQ(calls[0].minsize, 10u);
	EXPECT_EQ(calls[1].layer, 1);
	EXPECT_EQ(calls[1].minsize, 16u);
	EXPECT_FALSE(calls[1].tile);
	EXPECT_EQ(calls[2].layer, 2);
	EXPECT_TRUE(calls[2].tile);
	EXPECT_EQ(calls[2].minsize, 0u);
	EXPECT_EQ(calls[3].layer, 3);
	EXPECT_EQ(calls[3].minsize, 0u);
	EXPECT_EQ(calls[4].minsize, 65535u);
	for (const char *bad : {"core.set_background()", "core.set_background('background')",
				"core.set_background({}, 'x')"})
		runFails(bad, "");
}

TEST_F(MenuScripts, HandlersGetWhatTheEngineHands)
{
	errors.error_message = "Connection timed out";
	errors.reconnect_requested = true;
	scripting->setMainMenuData(&errors);
	run("assert(gamedata.errormessage == 'Connection timed out')\n"
		"assert(gamedata.reconnect_requested == true)\n"
		"events, fields, closes = {}, nil, 0\n"
		"core.event_handler = function(e) events[#events + 1] = e end\n"
		"core.button_handler = function(f) fields = f end\n"
		"core.on_before_close = function() closes = closes + 1 end\n");
	scripting->handleMainMenuEvent("WindowInfoChange");
	scripting->handleMainMenuButtons({{"play", "Play"}, {"name", std::string("a\0b", 3)}});
	scripting->beforeClose();
	run("assert(#events == 1 and events[1] == 'WindowInfoChange')\n"
		"assert(fields.play == 'Play' and fields.name == 'a\\0b')\n"
		"assert(closes == 1)\n");

	GameErrorData none;
	scripting->setMainMenuData(&none);
	run("assert(gamedata.errormessage == nil and gamedata.reconnect_requested == false)");
}

TEST_F(MenuScripts, MissingAndBrokenHandlers)
{
	// Nil handlers are not called and nothing is reported.
	scripting->handleMainMenuEvent("WindowInfoChange");
	scripting->handleMainMenuButtons({{"a", "b"}});
	scripting->beforeClose();

	struct BrokenHandlerCase
	{
		const char *lua;
		const char *message;
	};
	const BrokenHandlerCase cases[] = {
		{"core.event_handler = {}", "core.event_handler is not a function"},
		{"core.button_handler = {}", "core.button_handler is not a function"},
		{"core.on_before_close = 'x'", "core.on_before_close is not a function"},
		{"core.event_handler = function() error('menu broke') end", "menu broke"},
		{"core.button_handler = function() error('menu broke') end", "menu broke"},
		{"core.on_before_close = function() error('menu broke') end", "menu broke"},
	};
	for (const BrokenHandlerCase &c : cases) {
		SetUp();
		run(c.lua);
		try {
			scripting->handleMainMenuEvent("FullscreenChange");
			scripting->handleMainMenuButtons({{"a", "b"}});
			scripting->beforeClose();
			ADD_FAILURE() << "no error for " << c.lua;
		} catch (const ModError &e) {
			EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
		}
		// The state stays usable.
		run("core.close()");
		EXPECT_EQ(kill, 1);
	}
}

} // namespace
