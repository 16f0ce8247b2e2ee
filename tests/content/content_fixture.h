// Folders and settings for the content tests: a share and a user folder in
// a fresh temp folder (the path variables of this process cleared, so that
// only what a test builds is found), and the global settings layers.
#pragma once

#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "content/mods.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

inline const char *const CONTENT_PATH_VARIABLES[] = {
	"VOXARA_GAME_PATH", "VOXARA_MOD_PATH", "VOXARA_WORLD_PATH",
	"PELLDORN_GAME_PATH", "PELLDORN_SUBGAME_PATH", "PELLDORN_MOD_PATH",
	"PELLDORN_WORLD_PATH",
};

// The content path variables unset while the object lives.
class NoContentPathVariables
{
public:
	NoContentPathVariables()
	{
		for (const char *name : CONTENT_PATH_VARIABLES)
			m_unset.emplace_back(name, nullptr);
	}

private:
	std::list<ScopedEnv> m_unset;
};

class ContentDirs
{
public:
	ContentDirs() :
		share(tmp.file("share")), user(tmp.file("user")),
		m_old_share(porting::path_share), m_old_user(porting::path_user)
	{
		porting::path_share = share;
		porting::path_user = user;
	}
	~ContentDirs()
	{
		porting::path_share = m_old_share;
		porting::path_user = m_old_user;
	}
	ContentDirs(const ContentDirs &) = delete;
	ContentDirs &operator=(const ContentDirs &) = delete;

	// Writes <folder>/<id>/game.conf (and the mods folder).
	void game(const std::string &games_folder, const std::string &folder_name,
			const std::string &conf = "") const
	{
		write_file(games_folder + "/" + folder_name + "/game.conf", conf);
		write_file(games_folder + "/" + folder_name + "/mods/.keep", "");
	}
	// A mod folder with init.lua and, when given, mod.conf.
	static void mod(const std::string &folder, const std::string &conf = "")
	{
		write_file(folder + "/init.lua", "");
		if (!conf.empty())
			write_file(folder + "/mod.conf", conf);
	}

	const NoContentPathVariables no_path_variables;
	TempDir tmp;
	const std::string share;
	const std::string user;

private:
	std::string m_old_share, m_old_user;
};

// The defaults the content code reads, with an empty user layer above.
class ContentSettings
{
public:
	ContentSettings()
	{
		Settings *defaults = Settings::createLayer(SL_BUILTIN);
		defaults->set("random_mod_load_order", "false");
		defaults->set("creative_mode", "false");
		defaults->set("enable_damage", "true");
		defaults->set("fixed_map_seed", "");
		Settings::createLayer(SL_GLOBAL);
	}
	~ContentSettings()
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}
	ContentSettings(const ContentSettings &) = delete;
	ContentSettings &operator=(const ContentSettings &) = delete;
};

// The names of the mods, in their order.
inline std::vector<std::string> names_of(const std::vector<ModSpec> &mods)
{
	std::vector<std::string> out;
	for (const ModSpec &m : mods)
		out.push_back(m.name);
	return out;
}

} // namespace vxtest
