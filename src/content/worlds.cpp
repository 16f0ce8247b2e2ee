#include <atomic>
#include <memory>
#include <set>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "content/path_env.h"
#include "content/subgames.h"

namespace
{

// Worlds made before world.zm existed all belong to this game.
const char LEGACY_GAME_ID[] = "pelldorn";
const int MAX_NUMBERED_NAMES = 99;

std::atomic<bool> s_world_path_warned{false};
std::atomic<NewMapMetaWriter> s_map_meta_writer{nullptr};

std::string getWorldPathEnv()
{
	return read_path_env("VOXARA_WORLD_PATH", {"PELLDORN_WORLD_PATH"}, s_world_path_warned);
}

} // namespace

void setNewMapMetaWriter(NewMapMetaWriter writer)
{
	s_map_meta_writer = writer;
}

std::string getWorldGameId(const std::string &world_path, bool can_be_legacy)
{
	Settings conf;
	if (conf.readConfigFile((world_path + DIR_DELIM "world.zm").c_str())) {
		std::string gameid;
		conf.getNoEx("gameid", gameid);
		return gameid;
	}
	if (can_be_legacy && fs::PathExists(world_path + DIR_DELIM "map_meta.txt"))
		return LEGACY_GAME_ID;
	return "";
}

bool getWorldExists(const std::string &world_path)
{
	if (world_path.empty())
		return false;
	return fs::IsFile(world_path + DIR_DELIM "map_meta.txt") ||
			fs::IsFile(world_path + DIR_DELIM "world.zm");
}

std::vector<WorldSpec> getAvailableWorlds()
{
	// A set: visited in path order, a folder named twice searched once.
	std::set<std::string> search;
	for (const std::string &piece : split_path_list(getWorldPathEnv())) {
		if (!piece.empty())
			search.insert(piece);
	}
	search.insert(porting::path_user + DIR_DELIM "worlds");

	std::vector<WorldSpec> worlds;
	infostream << "Searching worlds..." << std::endl;
	for (const std::string &folder : search) {
		infostream << "  In " << folder << ": ";
		for (const fs::DirListNode &entry : fs::GetDirListing(folder)) {
			if (!entry.dir)
				continue;
			const std::string path = folder + DIR_DELIM + entry.name;
			std::string name;
			Settings conf;
			if (!conf.readConfigFile((path + DIR_DELIM "world.zm").c_str()) ||
					!conf.getNoEx("world_name", name))
				name = entry.name;
			const std::string gameid = getWorldGameId(path, true);
			WorldSpec spec(path, name, gameid);
			if (!spec.isValid()) {
				infostream << "(invalid: " << name << ") ";
			} else {
				infostream << name << " ";
				worlds.push_back(spec);
			}
		}
		infostream << std::endl;
	}

	const std::string old_world = porting::path_user + DIR_DELIM "world";
	if (fs::PathExists(old_world)) {
		worlds.emplace_back(old_world, "Old World", getWorldGameId(old_world, true));
		infostream << "Old world found." << std::endl;
	}

	infostream << worlds.size() << " found." << std::endl;
	return worlds;
}

SubgameSpec findWorldSubgame(const std::string &world_path)
{
	const std::string gameid = getWorldGameId(world_path, true);
	const std::string world_game = world_path + DIR_DELIM "game";
	if (fs::PathExists(world_game))
		return getSubgameSpec(gameid, world_game, {});
	return findSubgame(gameid);
}

void loadGameConfAndInitWorld(const std::string &path, const std::string &name,
		const SubgameSpec &gamespec, bool create_world)
{
	std::string final_path = path;
	if (create_world) {
		int counter = 1;
		while (fs::PathExists(final_path) && counter <= MAX_NUMBERED_NAMES) {
			final_path = path + "_" + std::to_string(counter);
			counter++;
		}
		if (fs::PathExists(final_path))
			throw BaseException("Too many similar filenames");
	}

	// The game's values act as defaults under the user configuration while
	// the layer lives; a layer made here goes away on every way out.
	std::unique_ptr<Settings> own_game_layer;
	Settings *game_layer = Settings::getLayer(SL_GAME_CONFIG);
	if (!game_layer) {
		own_game_layer.reset(Settings::createLayer(SL_GAME_CONFIG));
		game_layer = own_game_layer.get();
	}
	game_layer->readConfigFile((gamespec.path + DIR_DELIM "pelldorn.conf").c_str());
	game_layer->removeSecureSettings();

	infostream << "Initializing world at " << final_path << std::endl;
	fs::CreateAllDirs(final_path);

	const std::string worldmt_path = final_path + DIR_DELIM "world.zm";
	if (!fs::PathExists(worldmt_path)) {
		Settings game_conf;
		if (!game_conf.readConfigFile((gamespec.path + DIR_DELIM "game.conf").c_str()))
			game_conf = Settings();
		std::string map_persistent;
		const bool persistent = !game_conf.getNoEx("map_persistent", map_persistent) ||
				is_yes(map_persistent);

		Settings conf;
		conf.set("world_name", name);
		conf.set("gameid", gamespec.id);
		conf.set("backend", persistent ? "sqlite3" : "dummy");
		conf.set("player_backend", "sqlite3");
		conf.set("auth_backend", "sqlite3");
		conf.set("mod_storage_backend", "sqlite3");
		conf.setBool("creative_mode", g_settings->getFlag("creative_mode"));
		conf.setBool("enable_damage", g_settings->getFlag("enable_damage"));
		if (!conf.updateConfigFile(worldmt_path.c_str()))
			throw BaseException("Failed to update world.zm");
	}

	const std::string map_meta_path = final_path + DIR_DELIM "map_meta.txt";
	if (!fs::PathExists(map_meta_path)) {
		std::string seed;
		g_settings->getNoEx("fixed_map_seed", seed);
		const NewMapMetaWriter writer = s_map_meta_writer;
		if (!writer) {
			errorstream << "loadGameConfAndInitWorld: cannot write " << map_meta_path
					<< ": the map generators are not linked into this program" << std::endl;
		} else if (!writer(map_meta_path, seed)) {
			// The writer has said why; the server map makes one later.
			infostream << "loadGameConfAndInitWorld: " << map_meta_path
					<< " not written" << std::endl;
		}
	}
}
