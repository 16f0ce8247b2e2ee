#include "tests/app/fake_content/fake_content.h"

namespace vxtest
{
FakeContent g_fake_content;
}

using vxtest::g_fake_content;

std::set<std::string> getAvailableGameIds()
{
	std::set<std::string> ids;
	for (const auto &game : g_fake_content.game_paths)
		ids.insert(game.first);
	return ids;
}

SubgameSpec findSubgame(const std::string &id)
{
	auto it = g_fake_content.game_paths.find(id);
	if (it == g_fake_content.game_paths.end())
		return SubgameSpec();
	return SubgameSpec(id, it->second);
}

SubgameSpec findWorldSubgame(const std::string &world_path)
{
	auto it = g_fake_content.world_games.find(world_path);
	if (it == g_fake_content.world_games.end())
		return SubgameSpec();
	SubgameSpec spec = findSubgame(it->second);
	// A game that is not installed keeps its id but no path.
	if (!spec.isValid())
		spec.id = it->second;
	return spec;
}

std::vector<WorldSpec> getAvailableWorlds()
{
	return g_fake_content.worlds;
}

bool getWorldExists(const std::string &world_path)
{
	return !world_path.empty() && g_fake_content.world_games.count(world_path) > 0;
}
