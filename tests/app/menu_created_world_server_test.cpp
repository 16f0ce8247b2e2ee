// A world made by the main menu's scripts (core.create_world, with a map
// generator and a seed chosen in the menu) and then served by the program as
// `voxara --server --world <folder>`: the server takes the game from the
// world, keeps the menu's generator and seed over its own configuration,
// generates terrain of our game with it, and leaves the world's files as it
// found them, with blocks in its map database.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/world_map_meta.h"
#include "base/settings/settings.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include "tests/app/server_process.h"
#include "tests/support/global_settings.h"
#include "tests/support/program_folders.h"

using namespace vxtest;

namespace
{

// Logs the generator and seed the server uses, then, once the area around
// the origin has been generated, the top node of three columns far apart.
const char *const k_probe_mod = R"(
core.register_on_mods_loaded(function()
	core.log("action", "probe: generator " .. core.get_mapgen_setting("mg_name") ..
			" seed " .. core.get_mapgen_setting("seed"))
end)
core.after(0, function()
	core.emerge_area({x = -48, y = -32, z = -48}, {x = 47, y = 47, z = 47}, function(_, _, remaining)
		if remaining > 0 then
			return
		end
		local tops = {}
		for _, column in ipairs({{0, 0}, {40, -45}, {-45, 30}}) do
			local found = "none"
			for y = 47, -32, -1 do
				local name = core.get_node({x = column[1], y = y, z = column[2]}).name
				if name ~= "air" then
					found = y .. " " .. name
					break
				end
			end
			tops[#tops + 1] = found
		end
		core.log("action", "probe: tops " .. table.concat(tops, ", "))
	end)
end)
)";

} // namespace

TEST(MenuCreatedWorld, ServedByTheProgramWithTheMenusGenerator)
{
	GlobalSettings settings;
	ProgramFolders folders;
	// What the program's start-up installs before any menu runs.
	install_new_map_meta_writer();

	{
		MainMenuData data;
		std::atomic<int> kill{0};
		MainMenuEngineState state;
		state.data = &data;
		state.kill = &kill;
		MainMenuScripting menu(&state);
		folders.user.write("create.lua",
				"local err = core.create_world('Menu: World', 'stonefield',\n"
				"    {mg_name = 'flat', fixed_map_seed = '4242'})\n"
				"assert(err == nil, err)\n");
		ASSERT_NO_THROW(menu.loadScript(folders.user.file("create.lua")));
	}
	// The menu's settings were in force only while the world was made.
	EXPECT_FALSE(g_settings->existsLocal("mg_name"));
	EXPECT_FALSE(g_settings->existsLocal("fixed_map_seed"));

	const std::string world = folders.user.file("worlds/Menu_ World");
	ASSERT_TRUE(std::filesystem::is_directory(world)) << "made where the menu lists worlds";
	const std::string conf_before = file_text(world + "/world.zm");
	EXPECT_NE(conf_before.find("world_name = Menu: World\n"), std::string::npos) << conf_before;
	EXPECT_NE(conf_before.find("gameid = stonefield\n"), std::string::npos) << conf_before;
	EXPECT_NE(conf_before.find("backend = sqlite3\n"), std::string::npos) << conf_before;
	const std::string meta_before = file_text(world + "/map_meta.txt");
	EXPECT_NE(meta_before.find("mg_name = flat\n"), std::string::npos) << meta_before;
	EXPECT_NE(meta_before.find("seed = 4242\n"), std::string::npos) << meta_before;

	folders.user.write("worlds/Menu_ World/worldmods/menu_world_probe/mod.conf", "name = menu_world_probe\n");
	folders.user.write("worlds/Menu_ World/worldmods/menu_world_probe/init.lua", k_probe_mod);
	// The server's own configuration names another generator: the world's
	// choice must win. No game is named: it comes from the world.
	folders.user.write("server.conf", "bind_address = 127.0.0.1\nmg_name = v7\n");
	const u16 port = free_port();
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", folders.user.path()}, {"HOME", folders.user.path()},
			{"LOG_TIMESTAMP", "none"}};
	BackgroundProcess server(voxara_path(),
			{"--server", "--world", world, "--port", std::to_string(port), "--config",
					folders.user.file("server.conf")},
			opts);
	const std::string log = folders.user.file("debug.txt");
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:" + std::to_string(port), 60)) << file_text(log);
	EXPECT_TRUE(wait_for_log(log, "probe: generator flat seed 4242", 10)) << file_text(log);
	ASSERT_TRUE(wait_for_log(log, "probe: tops ", 60)) << file_text(log);
	stop_cleanly(server);

	// A flat map: the same surface height in all three columns, of our
	// game's nodes.
	const std::string text = file_text(log);
	const size_t at = text.find("probe: tops ");
	const std::string tops = text.substr(at + 12, text.find('\n', at) - at - 12);
	const size_t comma = tops.find(", ");
	const std::string first = tops.substr(0, comma);
	EXPECT_EQ(tops, first + ", " + first + ", " + first);
	EXPECT_NE(first.find(" sf_"), std::string::npos) << tops;

	// The files the menu wrote are the world's still; the map holds blocks.
	EXPECT_NE(file_text(world + "/world.zm").find("gameid = stonefield\n"), std::string::npos);
	const std::string meta_after = file_text(world + "/map_meta.txt");
	EXPECT_NE(meta_after.find("mg_name = flat\n"), std::string::npos) << meta_after;
	EXPECT_NE(meta_after.find("seed = 4242\n"), std::string::npos) << meta_after;
	EXPECT_GT(std::stoi(sqlite_cli(world + "/map.sqlite", "SELECT COUNT(*) FROM blocks;")), 0);
}
