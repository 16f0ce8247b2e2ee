// A new world's map_meta.txt, written through the writer start-up hands to
// world preparation.
#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "app/startup_common.h"
#include "app/world_map_meta.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/subgames.h"
#include "mapgen/mapgen.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_map_fixture.h"
#include "tests/support/temp_dir.h"

TEST(WorldMapMeta, NewWorldGetsItsMapSettingsOnce)
{
	vxtest::GlobalSettings settings;
	vxtest::TempDir tmp;
	tmp.write("games/g/game.conf", "");
	const SubgameSpec game("g", tmp.file("games/g"), tmp.file("games/g/mods"));
	install_new_map_meta_writer();

	g_settings->set("fixed_map_seed", "1234");
	g_settings->set("mg_name", "singlenode");
	const std::string w = tmp.file("worlds/w");
	loadGameConfAndInitWorld(w, "w", game, true);

	Settings meta("[end_of_params]");
	ASSERT_TRUE(meta.readConfigFile((w + "/map_meta.txt").c_str()));
	EXPECT_EQ(meta.get("seed"), "1234");
	EXPECT_EQ(meta.get("mg_name"), "singlenode");
	EXPECT_TRUE(meta.exists("water_level"));
	EXPECT_TRUE(meta.exists("chunksize"));
	const std::string first = tmp.read("worlds/w/map_meta.txt");

	// Later runs keep the first settings, whatever the configuration says.
	g_settings->set("fixed_map_seed", "99");
	loadGameConfAndInitWorld(w, "w", game, false);
	EXPECT_EQ(tmp.read("worlds/w/map_meta.txt"), first);

	// An empty seed becomes a random one.
	g_settings->set("fixed_map_seed", "");
	loadGameConfAndInitWorld(tmp.file("worlds/v"), "v", game, false);
	Settings random_meta("[end_of_params]");
	ASSERT_TRUE(random_meta.readConfigFile(tmp.file("worlds/v/map_meta.txt").c_str()));
	EXPECT_FALSE(random_meta.get("seed").empty());
}

namespace
{

std::string seed_in(const std::string &map_meta_path)
{
	Settings meta("[end_of_params]");
	if (!meta.readConfigFile(map_meta_path.c_str()))
		return "";
	return meta.get("seed");
}

// Runs fn in a forked child; its return value is the exit status.
int in_child(const std::function<int()> &fn)
{
	const pid_t pid = fork();
	if (pid == 0)
		_exit(fn());
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace

TEST(WorldMapMeta, NewWorldKeepsItsFirstRandomSeedAcrossRestarts)
{
	vxtest::ServerMapWorld world("");
	vxtest::TempDir games;
	games.write("g/game.conf", "");
	const SubgameSpec game("g", games.file("g"), games.file("g/mods"));
	install_new_map_meta_writer();
	g_settings->set("mg_name", "singlenode");
	loadGameConfAndInitWorld(world.path(), "w", game, false);

	const std::string meta_path = world.tmp.file("map_meta.txt");
	const std::string first = world.tmp.read("map_meta.txt");
	const std::string seed = seed_in(meta_path);
	ASSERT_FALSE(seed.empty());

	// The configuration changes between runs; the world's seed does not.
	g_settings->set("fixed_map_seed", "42");
	g_settings->set("seed", "43");
	for (int run = 0; run < 2; ++run) {
		SCOPED_TRACE(run);
		world.open();
		ASSERT_NE(world.emerge.mapgen_params, nullptr);
		EXPECT_EQ(std::to_string(world.emerge.mapgen_params->seed), seed);
		// Shutting down saves the map settings again.
		world.close();
		EXPECT_EQ(world.tmp.read("map_meta.txt"), first);
	}
}

TEST(WorldMapMeta, EmptySeedDiffersBetweenWorldsMadeByTwoRuns)
{
	vxtest::TempDir tmp;
	tmp.write("games/g/game.conf", "");
	tmp.write("pelldorn.conf", "mg_name = singlenode\n");
	const std::string user = tmp.file("user");
	ASSERT_TRUE(fs::CreateAllDirs(user));

	// Each world is made by a fresh start-up in a process of its own, as two
	// runs of the program would make them: a generator left with a fixed
	// seed would give both the same map.
	const std::string worlds[] = {tmp.file("worlds/a"), tmp.file("worlds/b")};
	for (const std::string &w : worlds) {
		const int status = in_child([&] {
			porting::path_user = user;
			porting::path_locale = tmp.file("locale");
			Settings cmd_args;
			cmd_args.set("config", tmp.file("pelldorn.conf"));
			char arg0[] = "voxara";
			char *argv[] = {arg0, nullptr};
			if (!init_common(cmd_args, 1, argv))
				return 1;
			install_new_map_meta_writer();
			const SubgameSpec game("g", tmp.file("games/g"), tmp.file("games/g/mods"));
			loadGameConfAndInitWorld(w, "w", game, true);
			return 0;
		});
		ASSERT_EQ(status, 0) << w;
	}
	const std::string a = seed_in(worlds[0] + "/map_meta.txt");
	const std::string b = seed_in(worlds[1] + "/map_meta.txt");
	ASSERT_FALSE(a.empty());
	ASSERT_FALSE(b.empty());
	EXPECT_NE(a, b);
}
