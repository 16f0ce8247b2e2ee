// The mods a server's world loads: the resolved set of the game's mods, the
// world's own mods and the mods world.zm enables, in load order.
#pragma once

#include <string>
#include <vector>

#include "content/mod_configuration.h"
#include "content/subgames.h"

class ServerScriptHost;

class ServerModManager
{
public:
	ServerModManager(const std::string &worldpath, const SubgameSpec &gamespec);

	const ModConfiguration &getConfiguration() const { return m_configuration; }
	const std::vector<ModSpec> &getMods() const { return m_configuration.getMods(); }
	// Null when no loaded mod has the name.
	const ModSpec *getModSpec(const std::string &modname) const;
	void loadMods(ServerScriptHost &script);
	// Each mod's media folders with their subfolders, last-loaded mod
	// first, so a mod that depends on another wins a file-name clash.
	void getModsMediaPaths(std::vector<std::string> &paths) const;

private:
	ModConfiguration m_configuration;
};
