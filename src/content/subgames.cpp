// Game and world discovery is not written yet: every entry point says so
// and ends the run with a failure instead of answering with made-up data.
#include "content/subgames.h"

#include "base/system/debug.h"

std::set<std::string> getAvailableGameIds()
{
	not_available_yet("getAvailableGameIds");
}

SubgameSpec findSubgame(const std::string &id)
{
	not_available_yet("findSubgame");
}

SubgameSpec findWorldSubgame(const std::string &world_path)
{
	not_available_yet("findWorldSubgame");
}

std::vector<WorldSpec> getAvailableWorlds()
{
	not_available_yet("getAvailableWorlds");
}

bool getWorldExists(const std::string &world_path)
{
	not_available_yet("getWorldExists");
}
