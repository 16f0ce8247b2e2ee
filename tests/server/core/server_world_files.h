// The folders a server test starts from: in the user folder, the game
// "testgame" (games/testgame, no mods) and the world "worlds/w" of it with
// every database in SQLite3; the single-node generator is chosen, the one
// generator written so far.
#pragma once

#include <sys/stat.h>

#include "base/settings/settings.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

inline void write_server_world_files(const TempDir &user)
{
	g_settings->set("mg_name", "singlenode");
	user.write("games/testgame/game.conf", "title = Test game\n");
	mkdir(user.file("games/testgame/mods").c_str(), 0755);
	user.write("worlds/w/world.zm", "gameid = testgame\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\n"
			"mod_storage_backend = sqlite3\n");
}

} // namespace vxtest
