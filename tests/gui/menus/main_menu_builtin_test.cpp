// Our own menu scripts in the main menu's Lua state: the built-in layer
// loads for it, shows the last error escaped, and Play and Quit reach the
// launcher's data.
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include "tests/support/process.h"

namespace
{

class ShippedMenuScripts : public ::testing::Test
{
protected:
	void SetUp() override
	{
		state.data = &data;
		state.kill = &kill;
		state.script_dir = vxtest::source_dir() + "/builtin/mainmenu";
		data.errordata = &errors;
		scripting = std::make_unique<MainMenuScripting>(&state);
		errors.error_message = "Lost the server]\n;[x";
		scripting->setMainMenuData(&errors);
		scripting->loadScript(vxtest::source_dir() + "/builtin/init.lua");
		scripting->checkSetByBuiltin();
	}

	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(ShippedMenuScripts, ShowsTheErrorEscaped)
{
	EXPECT_NE(state.formspec.find("Lost the server\\]\n\\;\\[x"), std::string::npos) << state.formspec;
	EXPECT_NE(state.formspec.find("button["), std::string::npos);
	EXPECT_NE(state.formspec.find("No worlds yet"), std::string::npos);
	// Within the formspec versions the menu understands.
	EXPECT_EQ(state.formspec.rfind("formspec_version[6]", 0), 0u);
	const std::string before = state.formspec;
	state.formspec.clear();
	scripting->handleMainMenuEvent("WindowInfoChange");
	EXPECT_EQ(state.formspec, before);
}

TEST_F(ShippedMenuScripts, PlayStartsASingleplayerGame)
{
	scripting->handleMainMenuButtons({{"name", " Ann "}, {"play", "Play"}});
	EXPECT_TRUE(state.start_game);
	EXPECT_EQ(data.start_mode, 0);
	EXPECT_EQ(data.name, "Ann");
	EXPECT_EQ(data.selected_world, -2);
	EXPECT_FALSE(data.do_reconnect);
	EXPECT_EQ(kill, 0);
	// A second press while the game starts is an error, not a second start.
	EXPECT_THROW(scripting->handleMainMenuButtons({{"play", "Play"}}), ModError);
}

TEST_F(ShippedMenuScripts, QuitCloses)
{
	scripting->handleMainMenuButtons({{"quit", "Quit"}});
	EXPECT_EQ(kill, 1);
	EXPECT_FALSE(state.start_game);
	scripting->beforeClose();
}

} // namespace
