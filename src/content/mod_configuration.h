// The set of mods one world (or one client, or one menu query) loads, put
// in load order. Sources are added one after another; a later source
// replaces an earlier mod of the same name, two of one name within one
// source are a conflict. checkConflictsAndDeps then refuses conflicts and
// orders the mods by their dependencies.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/mods.h"

struct SubgameSpec;

class ModConfiguration
{
public:
	// Every mod in the folder and in its modpacks, under that virtual root.
	void addModsInPath(const std::string &path, const std::string &virtual_path);
	// The game's own mods, and its first and last mod.
	void addGameMods(const SubgameSpec &gamespec);
	// The add-on mods the selection file enables ("load_mod_<name>" keys)
	// from the given folders (virtual path -> folder). Keys of mods found
	// but not enabled are dropped from the file.
	void addModsFromConfig(const std::string &settings_path,
			const std::map<std::string, std::string> &mods_paths);
	void addMods(const std::vector<ModSpec> &new_mods);
	// The same, taking the descriptions over instead of copying them.
	void addMods(std::vector<ModSpec> &&new_mods);

	// ModError on an unresolved name conflict or a broken first or last
	// mod; otherwise orders the mods.
	void checkConflictsAndDeps();

	const std::vector<ModSpec> &getMods() const { return m_sorted_mods; }
	const std::vector<ModSpec> &getUnsatisfiedMods() const { return m_unsatisfied_mods; }
	bool isConsistent() const { return m_unsatisfied_mods.empty(); }
	std::string getUnsatisfiedModsError() const;

private:
	void resolveDependencies();

	std::string m_first_mod;
	std::string m_last_mod;
	std::vector<ModSpec> m_sorted_mods;
	// Before resolution every mod added; afterwards those whose
	// dependencies cannot be met.
	std::vector<ModSpec> m_unsatisfied_mods;
	std::unordered_set<std::string> m_name_conflicts;
};
