// Games and worlds on disk: the descriptions start-up, the server and the
// menus pass around, and the functions that find them.
//
// Nothing is cached: every query lists the folders and reads the files
// again, so a game or world installed while the program runs is seen at
// the next query.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class Settings;

struct SubgameSpec
{
	SubgameSpec() = default;
	SubgameSpec(const std::string &id_, const std::string &path_,
			const std::string &gamemods_path_ = "",
			const std::map<std::string, std::string> &addon_mods_paths_ = {},
			const std::string &title_ = "", const std::string &author_ = "",
			int release_ = 0, const std::string &first_mod_ = "",
			const std::string &last_mod_ = "",
			const std::set<std::string> &aliases_ = {}) :
		id(id_), title(title_), author(author_), release(release_),
		first_mod(first_mod_), last_mod(last_mod_), path(path_),
		gamemods_path(gamemods_path_), addon_mods_paths(addon_mods_paths_),
		aliases(aliases_)
	{}

	bool isValid() const { return !id.empty() && !path.empty(); }

	// Reports deprecated uses of game.conf as the setting
	// "deprecated_lua_api_handling" says: not at all, as one warning, or
	// as a ModError carrying the same text.
	void checkAndLog() const;

	std::string id;
	std::string title;
	std::string author;
	int release = 0;
	std::string first_mod;
	std::string last_mod;
	std::string path;
	std::string gamemods_path;
	// Virtual path -> mod folder a world of this game may enable mods from.
	std::map<std::string, std::string> addon_mods_paths;
	std::set<std::string> aliases;
	std::vector<const char *> deprecation_messages;
};

// One game folder found by discovery.
struct GameFindPath
{
	std::string path;
	bool in_user_folder = false;
	std::set<std::string> aliases;
};

struct WorldSpec
{
	WorldSpec() = default;
	WorldSpec(const std::string &path_, const std::string &name_,
			const std::string &gameid_) :
		path(path_), name(name_), gameid(gameid_)
	{}

	bool isValid() const { return !path.empty() && !name.empty() && !gameid.empty(); }

	std::string path;
	std::string name;
	std::string gameid;
};

// Games.

// Every game found, by id: the share folder's games hide the user's, and
// both hide those of the game path environment variable.
std::map<std::string, GameFindPath> getAvailableGamePaths();
// Ids of the installed games, ascending, without aliases.
std::set<std::string> getAvailableGameIds();
// findSubgame of every id, in id order.
std::vector<SubgameSpec> getAvailableGames();
// The installed game with this id or alias; invalid when there is none.
SubgameSpec findSubgame(const std::string &id);
// The description of the game folder game_path under the given id.
SubgameSpec getSubgameSpec(const std::string &id, const std::string &game_path,
		const std::map<std::string, std::string> &mods_paths);
// The mod folders named by VOXARA_MOD_PATH (";"-separated), as written.
std::vector<std::string> getEnvModPaths();
// The "aliases" of a game.conf, trimmed and normalised like ids.
std::set<std::string> getAliasesFromSettings(const Settings &conf);
// A trailing "_game" comes off names longer than those five characters.
std::string normalizeGameId(const std::string &id);

// Worlds.

// The game id world.zm names, "pelldorn" for a world older than world.zm
// (when can_be_legacy), else empty.
std::string getWorldGameId(const std::string &world_path, bool can_be_legacy);
// A folder holding map_meta.txt (a file) or world.zm.
bool getWorldExists(const std::string &world_path);
std::vector<WorldSpec> getAvailableWorlds();
// The game inside the world, else the installed game its world.zm names.
SubgameSpec findWorldSubgame(const std::string &world_path);
// Prepares a world folder before a server runs on it: with create_world a
// free name (path, path_1 ... path_99) is picked first. Loads the game's
// pelldorn.conf (without its secure settings) into the game settings
// layer, creates the folder, writes world.zm and map_meta.txt when they are
// missing. Throws BaseException "Too many similar filenames" (nothing made)
// or "Failed to update world.zm" (the folder stays).
void loadGameConfAndInitWorld(const std::string &path, const std::string &name,
		const SubgameSpec &gamespec, bool create_world);

// A new world's map_meta.txt is written by the map generators' settings,
// which live in a layer above this one; the program installs the writer
// at start-up. Without one, a missing map_meta.txt is reported and left
// for the server map to create.
typedef bool (*NewMapMetaWriter)(const std::string &map_meta_path,
		const std::string &fixed_map_seed);
void setNewMapMetaWriter(NewMapMetaWriter writer);
