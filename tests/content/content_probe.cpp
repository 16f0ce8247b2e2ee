// Runs one content query in a process of its own, so that a test can give
// each case its own environment variables and its own once-per-process
// warnings. Log lines of the warning and info levels go to stderr.
//
//   content_probe <share> <user> ids | find <id> | modpaths | worlds
#include <cstring>
#include <iostream>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "content/subgames.h"

int main(int argc, char *argv[])
{
	g_logger.registerThread("Main");
	g_logger.addOutputMaxLevel(&stderr_output, LL_INFO);
	if (argc < 4) {
		std::cerr << "usage: content_probe <share> <user> <query> [arg]" << std::endl;
		return 2;
	}
	porting::path_share = argv[1];
	porting::path_user = argv[2];
	const std::string query = argv[3];

	if (query == "ids") {
		for (const std::string &id : getAvailableGameIds())
			std::cout << id << std::endl;
	} else if (query == "find" && argc == 5) {
		// Twice: the deprecation warnings are written once per process.
		findSubgame(argv[4]);
		const SubgameSpec spec = findSubgame(argv[4]);
		std::cout << "id=" << spec.id << std::endl << "path=" << spec.path << std::endl;
		for (const auto &[virtual_path, folder] : spec.addon_mods_paths)
			std::cout << "mods[" << virtual_path << "]=" << folder << std::endl;
	} else if (query == "modpaths") {
		for (const std::string &path : getEnvModPaths())
			std::cout << "[" << path << "]" << std::endl;
	} else if (query == "worlds") {
		for (const WorldSpec &world : getAvailableWorlds())
			std::cout << world.name << "|" << world.path << "|" << world.gameid << std::endl;
	} else {
		std::cerr << "unknown query " << query << std::endl;
		return 2;
	}
	return 0;
}
