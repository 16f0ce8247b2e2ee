// Games and worlds on disk: the descriptions start-up, the server and the
// menus pass around, and the functions that find them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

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

// Ids of the installed games, ascending, without aliases.
std::set<std::string> getAvailableGameIds();
// The installed game with this id or alias; invalid when there is none.
SubgameSpec findSubgame(const std::string &id);
// The game inside the world, else the one its world.zm names.
SubgameSpec findWorldSubgame(const std::string &world_path);
std::vector<WorldSpec> getAvailableWorlds();
// A folder holding map_meta.txt or world.zm.
bool getWorldExists(const std::string &world_path);
