#include "server/core/server_mods.h"

#include "base/system/filesys.h"
#include "server/core/server_parts.h"

ServerModManager::ServerModManager(const std::string &worldpath, const SubgameSpec &gamespec)
{
	m_configuration.addGameMods(gamespec);
	m_configuration.addModsInPath(worldpath + "/" + "worldmods", "worldmods");
	m_configuration.addModsFromConfig(worldpath + "/" + "world.zm", gamespec.addon_mods_paths);
	m_configuration.checkConflictsAndDeps();
}

const ModSpec *ServerModManager::getModSpec(const std::string &modname) const
{
	for (const ModSpec &mod : getMods())
		if (mod.name == modname)
			return &mod;
	return nullptr;
}

void ServerModManager::loadMods(ServerScriptHost &script)
{
	// Every mod's name and files are judged before any of them runs, so a
	// refused one leaves no half-loaded world behind.
	for (const ModSpec &mod : getMods())
		mod.checkAndLog();
	script.loadMods(getMods());
}

void ServerModManager::getModsMediaPaths(std::vector<std::string> &paths) const
{
	const std::vector<ModSpec> &mods = getMods();
	for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
		for (const char *folder : {"textures", "sounds", "media", "models", "locale"}) {
			const std::string path = it->path + "/" + folder;
			if (fs::IsDir(path))
				fs::GetRecursiveDirs(paths, path);
		}
	}
}
