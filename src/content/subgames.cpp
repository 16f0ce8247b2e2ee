#include "content/subgames.h"

#include <atomic>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "content/deprecation.h"
#include "content/path_env.h"

namespace
{

const char GAME_SUFFIX[] = "_game";
const size_t GAME_SUFFIX_LEN = sizeof(GAME_SUFFIX) - 1;

// Both earlier names of the game path share one flag: at most one of their
// warnings is ever written.
std::atomic<bool> s_game_path_warned{false};
std::atomic<bool> s_mod_path_warned{false};

std::string getSubgamePathEnv()
{
	return read_path_env("VOXARA_GAME_PATH",
			{"PELLDORN_GAME_PATH", "PELLDORN_SUBGAME_PATH"}, s_game_path_warned);
}

} // namespace

std::string normalizeGameId(const std::string &id)
{
	if (id.size() > GAME_SUFFIX_LEN &&
			id.compare(id.size() - GAME_SUFFIX_LEN, GAME_SUFFIX_LEN, GAME_SUFFIX) == 0)
		return id.substr(0, id.size() - GAME_SUFFIX_LEN);
	return id;
}

std::set<std::string> getAliasesFromSettings(const Settings &conf)
{
	std::set<std::string> aliases;
	std::string value;
	if (!conf.getNoEx("aliases", value))
		return aliases;
	for (const std::string &piece : str_split(value, ','))
		aliases.insert(normalizeGameId(trim(piece)));
	return aliases;
}

std::vector<std::string> getEnvModPaths()
{
	return split_path_list(
			read_path_env("VOXARA_MOD_PATH", {"PELLDORN_MOD_PATH"}, s_mod_path_warned));
}

std::map<std::string, GameFindPath> getAvailableGamePaths()
{
	struct SearchFolder
	{
		std::string path;
		bool in_user_folder;
	};
	std::vector<SearchFolder> search = {
		{porting::path_share + DIR_DELIM "games", false},
		{porting::path_user + DIR_DELIM "games", true},
	};
	for (const std::string &piece : split_path_list(getSubgamePathEnv())) {
		// An empty piece would become the current folder; it names nothing.
		if (!piece.empty())
			search.push_back({piece, false});
	}

	std::map<std::string, GameFindPath> found;
	for (const SearchFolder &folder : search) {
		for (const fs::DirListNode &entry : fs::GetDirListing(folder.path)) {
			if (!entry.dir)
				continue;
			const std::string game_path = folder.path + DIR_DELIM + entry.name;
			Settings conf;
			if (!conf.readConfigFile((game_path + DIR_DELIM "game.conf").c_str()))
				continue;
			const std::string id = normalizeGameId(entry.name);
			if (found.count(id))
				continue;
			GameFindPath &game = found[id];
			game.path = game_path;
			game.in_user_folder = folder.in_user_folder;
			game.aliases = getAliasesFromSettings(conf);
		}
	}
	return found;
}

std::set<std::string> getAvailableGameIds()
{
	std::set<std::string> ids;
	for (const auto &game : getAvailableGamePaths())
		ids.insert(game.first);
	return ids;
}

std::vector<SubgameSpec> getAvailableGames()
{
	std::vector<SubgameSpec> games;
	for (const std::string &id : getAvailableGameIds())
		games.push_back(findSubgame(id));
	return games;
}

SubgameSpec findSubgame(const std::string &requested_id)
{
	if (requested_id.empty())
		return SubgameSpec();

	const std::string id = normalizeGameId(requested_id);
	const std::map<std::string, GameFindPath> games = getAvailableGamePaths();

	auto it = games.find(id);
	if (it == games.end()) {
		for (it = games.begin(); it != games.end(); ++it) {
			if (it->second.aliases.count(id))
				break;
		}
		if (it == games.end())
			return SubgameSpec();
	}
	const GameFindPath &game = it->second;

	const std::string user = porting::path_user;
	const std::string share = porting::path_share;
	std::map<std::string, std::string> mods_paths;
	mods_paths["mods"] = user + DIR_DELIM "mods";
	if (!game.in_user_folder && user != share)
		mods_paths["share"] = share + DIR_DELIM "mods";
	for (const std::string &mod_path : getEnvModPaths())
		mods_paths[fs::AbsolutePath(mod_path)] = mod_path;

	return getSubgameSpec(it->first, game.path, mods_paths);
}

SubgameSpec getSubgameSpec(const std::string &id, const std::string &game_path,
		const std::map<std::string, std::string> &mods_paths)
{
	const std::string gamemods_path = game_path + DIR_DELIM "mods";

	Settings conf;
	// What a file that does not read to its end holds is not trusted.
	if (!conf.readConfigFile((game_path + DIR_DELIM "game.conf").c_str()))
		conf = Settings();

	std::string title, name, author, release_text, first_mod, last_mod;
	const bool has_title = conf.getNoEx("title", title);
	const bool has_name = conf.getNoEx("name", name);
	if (!has_title)
		title = has_name ? name : id;
	conf.getNoEx("author", author);
	const int release = conf.getNoEx("release", release_text) ? leading_s32(release_text) : 0;
	conf.getNoEx("first_mod", first_mod);
	conf.getNoEx("last_mod", last_mod);

	SubgameSpec spec(id, game_path, gamemods_path, mods_paths, title, author, release,
			first_mod, last_mod, getAliasesFromSettings(conf));
	if (has_name && !has_title) {
		spec.deprecation_messages.push_back("\"name\" setting in game.conf is deprecated, "
				"please use \"title\" instead");
	}
	return spec;
}

void SubgameSpec::checkAndLog() const
{
	report_deprecations("Game", title, path, deprecation_messages);
}
