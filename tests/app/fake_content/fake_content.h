// An in-memory stand-in for game and world discovery, linked into this
// folder's tests in place of the program's own functions, so that start-up
// choices can be tested against any set of installed games and worlds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/subgames.h"

namespace vxtest
{

struct FakeContent
{
	// In the order discovery finds them.
	std::vector<WorldSpec> worlds;
	// Installed games: id to folder. findSubgame gives a record with that
	// folder as its path, which is what makes the record valid.
	std::map<std::string, std::string> game_paths;
	// World folders on disk with the id of the game their world.zm names.
	std::map<std::string, std::string> world_games;

	void clear() { *this = FakeContent(); }
};

extern FakeContent g_fake_content;

} // namespace vxtest
