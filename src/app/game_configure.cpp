#include "app/game_configure.h"

#include <set>
#include <string>
#include <vector>

#include "app/startup_reports.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "content/subgames.h"

namespace
{

const u16 DEFAULT_PORT = 30000;

void game_configure_port(GameParams *game_params, const Settings &cmd_args)
{
	if (cmd_args.exists("port"))
		game_params->udp_port = cmd_args.getU16("port");
	else
		game_params->udp_port = g_settings->getU16(
				game_params->dedicated ? "port" : "remote_port");

	if (game_params->udp_port == 0)
		game_params->udp_port = DEFAULT_PORT;
}

bool get_world_from_cmdline(GameParams *game_params, const Settings &cmd_args)
{
	std::string commanded_world;

	std::string commanded_worldname;
	if (cmd_args.exists("worldname"))
		commanded_worldname = cmd_args.get("worldname");

	if (!commanded_worldname.empty()) {
		// The first world of that name, in the order they were found.
		const std::vector<WorldSpec> worldspecs = getAvailableWorlds();
		bool found = false;
		for (const WorldSpec &worldspec : worldspecs) {
			if (worldspec.name == commanded_worldname) {
				dstream << "Using world specified by --worldname on the "
						"command line" << std::endl;
				commanded_world = worldspec.path;
				found = true;
				break;
			}
		}
		if (!found) {
			dstream << "World '" << commanded_worldname
					<< "' not available. Available worlds:" << std::endl;
			print_worldspecs(worldspecs, dstream, true, true);
			return false;
		}
	} else if (cmd_args.exists("world")) {
		commanded_world = cmd_args.get("world");
	} else if (cmd_args.exists("map-dir")) {
		commanded_world = cmd_args.get("map-dir");
	} else if (cmd_args.exists("nonopt0")) {
		commanded_world = cmd_args.get("nonopt0");
	}

	game_params->world_path = get_clean_world_path(commanded_world);
	return !commanded_world.empty();
}

bool get_world_from_config(GameParams *game_params)
{
	if (!g_settings->exists("map-dir"))
		return false;
	const std::string map_dir = g_settings->get("map-dir");
	game_params->world_path = get_clean_world_path(map_dir);
	return !map_dir.empty();
}

bool auto_select_world(GameParams *game_params)
{
	const std::vector<WorldSpec> worldspecs = getAvailableWorlds();
	std::string world_path;

	if (worldspecs.size() == 1) {
		world_path = worldspecs[0].path;
		dstream << "Automatically selecting world at [" << world_path << "]"
				<< std::endl;
	} else if (worldspecs.size() > 1 && game_params->dedicated) {
		// A server has no menu to choose from: make the user say which.
		rawstream << "Multiple worlds are available.\n"
				<< "Please select one using --worldname <name> or --world <path>"
				<< std::endl;
		print_worldspecs(worldspecs, rawstream, true, true);
		return false;
	} else {
		// The client's menu chooses later; this is only a starting point.
		world_path = porting::path_user + "/worlds/world";
		infostream << "Using default world at [" << world_path << "]" << std::endl;
	}

	game_params->world_path = world_path;
	return true;
}

bool game_configure_world(GameParams *game_params, const Settings &cmd_args)
{
	if (get_world_from_cmdline(game_params, cmd_args))
		return true;
	if (get_world_from_config(game_params))
		return true;
	return auto_select_world(game_params);
}

bool game_configure_subgame(GameParams *game_params, const Settings &cmd_args)
{
	if (cmd_args.exists("gameid")) {
		const std::string gameid = cmd_args.get("gameid");
		SubgameSpec commanded = findSubgame(gameid);
		if (commanded.isValid()) {
			infostream << "Using commanded gameid [" << commanded.id << "]" << std::endl;
			game_params->subgame = commanded;
			return true;
		}
		errorstream << "Game \"" << gameid << "\" not found" << std::endl;
	}

	// The client's main menu chooses the game.
	if (!game_params->dedicated)
		return true;

	SubgameSpec gamespec;
	if (getWorldExists(game_params->world_path)) {
		gamespec = findWorldSubgame(game_params->world_path);
		// A game that is not installed is still named in the messages.
		if (gamespec.id.empty())
			gamespec.id = getWorldGameId(game_params->world_path, true);
		infostream << "Using world gameid [" << gamespec.id << "]" << std::endl;
	} else {
		std::set<std::string> gameids = getAvailableGameIds();
		// The development test game is chosen only when it is alone.
		if (gameids.size() > 1)
			gameids.erase("drevik");
		if (gameids.size() != 1) {
			errorstream << "To run a Ostravelund server, you need to select "
					"a game using the '--gameid' argument." << std::endl;
			if (gameids.empty())
				errorstream << "Check out " << g_settings->get("zendrik_url")
						<< " for a selection of games to pick from and download."
						<< std::endl;
			else
				errorstream << "Use '--gameid list' to print a list of all "
						"installed games." << std::endl;
			return false;
		}
		gamespec = findSubgame(*gameids.begin());
		infostream << "Automatically selecting gameid [" << gamespec.id << "]"
				<< std::endl;
	}

	if (!gamespec.isValid()) {
		errorstream << "Game [" << gamespec.id << "] could not be found." << std::endl;
		return false;
	}
	game_params->subgame = gamespec;
	return true;
}

} // namespace

bool game_configure(GameParams *game_params, const Settings &cmd_args)
{
	game_configure_port(game_params, cmd_args);

	if (!game_configure_world(game_params, cmd_args)) {
		errorstream << "No world path specified or found." << std::endl;
		return false;
	}

	return game_configure_subgame(game_params, cmd_args);
}
