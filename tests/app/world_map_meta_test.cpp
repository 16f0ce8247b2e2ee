// A new world's map_meta.txt, written through the writer start-up hands to
// world preparation.
#include <gtest/gtest.h>

#include "app/world_map_meta.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/subgames.h"
#include "tests/support/global_settings.h"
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
