// Our own menu scripts in the main menu's Lua state: the built-in layer
// loads for it, shows the last error escaped, and Play and Quit reach the
// launcher's data.
#include <atomic>
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include <filesystem>

#include "base/system/porting.h"
#include "content/subgames.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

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
		// One short line: it goes to the notice line, under the tab.
		errors.error_message = "Lost the server];[x";
		scripting->setMainMenuData(&errors);
		scripting->loadScript(vxtest::source_dir() + "/builtin/init.lua");
		scripting->checkSetByBuiltin();
	}

	// The menu keeps its choices in the settings.
	vxtest::GlobalSettings settings;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(ShippedMenuScripts, ShowsTheErrorEscaped)
{
	EXPECT_NE(state.formspec.find("Lost the server\\]\\;\\[x"), std::string::npos) << state.formspec;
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

// The world list over a temporary user folder with our game installed.
class ShippedMenuWorlds : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved_share = porting::path_share;
		saved_user = porting::path_user;
		porting::path_share = vxtest::source_dir();
		porting::path_user = dir.path();
		std::filesystem::create_directories(dir.file("worlds"));
		state.data = &data;
		state.kill = &kill;
		data.errordata = &errors;
		scripting = std::make_unique<MainMenuScripting>(&state);
		scripting->loadScript(vxtest::source_dir() + "/builtin/init.lua");
		scripting->checkSetByBuiltin();
	}
	void TearDown() override
	{
		scripting.reset();
		porting::path_share = saved_share;
		porting::path_user = saved_user;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir dir;
	std::string saved_share, saved_user;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(ShippedMenuWorlds, NewPlayAndDelete)
{
	EXPECT_NE(state.formspec.find("No worlds yet"), std::string::npos);
	// Making a world: the New page, a name, Create.
	scripting->handleMainMenuButtons({{"new", "New"}});
	EXPECT_NE(state.formspec.find("world_name"), std::string::npos) << state.formspec;
	EXPECT_NE(state.formspec.find("Stonefield"), std::string::npos) << state.formspec;
	scripting->handleMainMenuButtons({{"world_name", " Quarry "}, {"create", "Create"}});
	ASSERT_TRUE(std::filesystem::exists(dir.file("worlds/Quarry/world.zm"))) << state.formspec;
	EXPECT_NE(state.formspec.find("Quarry \\[stonefield\\]"), std::string::npos) << state.formspec;
	// The new world is selected and its mods were checked.
	EXPECT_NE(state.formspec.find("all dependencies met"), std::string::npos) << state.formspec;

	// An empty name is refused with a message, nothing made.
	scripting->handleMainMenuButtons({{"new", "New"}});
	scripting->handleMainMenuButtons({{"world_name", "  "}, {"create", "Create"}});
	EXPECT_NE(state.formspec.find("Give the world a name."), std::string::npos);
	scripting->handleMainMenuButtons({{"cancel", "Cancel"}});

	// Deleting asks first; Cancel keeps the world.
	scripting->handleMainMenuButtons({{"delete", "Delete"}});
	EXPECT_NE(state.formspec.find("confirm_delete"), std::string::npos);
	scripting->handleMainMenuButtons({{"cancel", "Cancel"}});
	EXPECT_TRUE(std::filesystem::exists(dir.file("worlds/Quarry")));
	scripting->handleMainMenuButtons({{"delete", "Delete"}});
	scripting->handleMainMenuButtons({{"confirm_delete", "Delete"}});
	EXPECT_FALSE(std::filesystem::exists(dir.file("worlds/Quarry")));
	EXPECT_NE(state.formspec.find("No worlds yet"), std::string::npos);
}

TEST_F(ShippedMenuWorlds, PlayStartsTheSelectedWorld)
{
	scripting->handleMainMenuButtons({{"new", "New"}});
	scripting->handleMainMenuButtons({{"world_name", "B"}, {"create", "Create"}});
	scripting->handleMainMenuButtons({{"new", "New"}});
	scripting->handleMainMenuButtons({{"world_name", "A"}, {"create", "Create"}});
	// The list is sorted by name: row 2 is "B", whatever get_worlds' order.
	scripting->handleMainMenuButtons({{"worlds", "CHG:2"}});
	scripting->handleMainMenuButtons({{"name", "Ann"}, {"play", "Play"}});
	ASSERT_TRUE(state.start_game) << state.formspec;
	ASSERT_GE(data.selected_world, 0);
	scripting.reset();
	const std::vector<WorldSpec> worlds = getAvailableWorlds();
	ASSERT_LT(static_cast<size_t>(data.selected_world), worlds.size());
	EXPECT_EQ(worlds[data.selected_world].name, "B");
	EXPECT_EQ(data.name, "Ann");
}

} // namespace
