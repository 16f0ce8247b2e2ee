#include "content/mod_configuration.h"

#include <set>
#include <sstream>
#include <unordered_map>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "content/subgames.h"

namespace
{

const std::string LOAD_MOD_PREFIX = "load_mod_";

std::vector<ModSpec> mods_of_folder(const std::string &path, const std::string &virtual_path)
{
	return flattenMods(getModsInPath(path, virtual_path), true);
}

} // namespace

void ModConfiguration::addModsInPath(const std::string &path, const std::string &virtual_path)
{
	verbosestream << "Adding mods from path " << path << " virtual=\"" << virtual_path
			<< "\"" << std::endl;
	addMods(mods_of_folder(path, virtual_path));
}

void ModConfiguration::addMods(const std::vector<ModSpec> &new_mods)
{
	addMods(std::vector<ModSpec>(new_mods));
}

void ModConfiguration::addGameMods(const SubgameSpec &gamespec)
{
	addModsInPath(gamespec.gamemods_path, "games/" + gamespec.id + "/mods");
	m_first_mod = gamespec.first_mod;
	m_last_mod = gamespec.last_mod;
}

void ModConfiguration::addMods(std::vector<ModSpec> &&new_mods)
{
	// Descriptions are large: growing the list step by step would move
	// every one of them again and again.
	m_unsatisfied_mods.reserve(m_unsatisfied_mods.size() + new_mods.size());
	std::unordered_map<std::string, size_t> index_of;
	for (size_t i = 0; i < m_unsatisfied_mods.size(); i++)
		index_of[m_unsatisfied_mods[i].name] = i;

	// Mods inside modpacks first, so that a mod lying directly in the same
	// folder replaces them instead of conflicting with them.
	for (const bool from_modpacks : {true, false}) {
		std::unordered_set<std::string> seen;
		for (ModSpec &mod : new_mods) {
			if ((mod.modpack_depth > 0) != from_modpacks)
				continue;
			auto it = index_of.find(mod.name);
			if (it == index_of.end()) {
				index_of[mod.name] = m_unsatisfied_mods.size();
				m_unsatisfied_mods.push_back(std::move(mod));
			} else {
				ModSpec &old = m_unsatisfied_mods[it->second];
				const bool same_level = seen.count(mod.name) > 0;
				warningstream << "Mod name conflict detected: \"" << mod.name << "\""
						<< std::endl << "Will not load: " << old.path << std::endl
						<< (same_level ? "Will not load: " : "Overridden by: ")
						<< mod.path << std::endl;
				const std::string name = mod.name;
				old = std::move(mod);
				if (same_level)
					m_name_conflicts.insert(name);
				else
					m_name_conflicts.erase(name);
				seen.insert(name);
				continue;
			}
			seen.insert(m_unsatisfied_mods.back().name);
		}
	}
}

void ModConfiguration::addModsFromConfig(const std::string &settings_path,
		const std::map<std::string, std::string> &mods_paths)
{
	Settings conf;
	// A file that does not read completely is not written back: what was
	// not read would be lost.
	const bool exists = fs::PathExists(settings_path);
	const bool read_ok = exists && conf.readConfigFile(settings_path.c_str());
	if (exists && !read_ok) {
		errorstream << "Cannot read the mod selection in " << settings_path
				<< "; no add-on mods are enabled" << std::endl;
		return;
	}

	std::map<std::string, std::string> wanted;
	for (const std::string &name : conf.getNames()) {
		if (name.compare(0, LOAD_MOD_PREFIX.size(), LOAD_MOD_PREFIX) != 0)
			continue;
		std::string value;
		if (!conf.getNoEx(name, value) || value == "false" || value == "nil")
			continue;
		wanted[name.substr(LOAD_MOD_PREFIX.size())] = value;
	}

	std::vector<ModSpec> to_add;
	std::map<std::string, std::vector<std::string>> other_locations;
	for (const auto &[virtual_path, folder] : mods_paths) {
		for (const ModSpec &mod : mods_of_folder(folder, virtual_path)) {
			auto it = wanted.find(mod.name);
			if (it == wanted.end()) {
				conf.remove(LOAD_MOD_PREFIX + mod.name);
			} else if (is_yes(it->second) || it->second == mod.virtual_path) {
				to_add.push_back(mod);
			} else {
				other_locations[mod.name].push_back(mod.virtual_path);
			}
		}
	}

	if (read_ok && !conf.updateConfigFile(settings_path.c_str()))
		errorstream << "Failed to update " << settings_path << std::endl;

	addMods(std::move(to_add));

	for (const ModSpec &mod : m_unsatisfied_mods)
		wanted.erase(mod.name);
	if (wanted.empty())
		return;

	std::ostringstream missing;
	missing << "The following mods could not be found:";
	for (const auto &entry : wanted)
		missing << " \"" << entry.first << "\"";
	errorstream << missing.str() << std::endl;

	for (const auto &[name, value] : wanted) {
		auto it = other_locations.find(name);
		if (it == other_locations.end())
			continue;
		std::ostringstream text;
		text << "Unable to load " << name << " as the specified path " << value
				<< " could not be found. However, it is available in the following "
				"locations:";
		for (const std::string &location : it->second)
			text << std::endl << " - " << location;
		errorstream << text.str() << std::endl;
	}
}

void ModConfiguration::checkConflictsAndDeps()
{
	if (!m_name_conflicts.empty()) {
		// Sorted, so the text is the same on every run.
		const std::set<std::string> names(m_name_conflicts.begin(), m_name_conflicts.end());
		std::string text = "Unresolved name conflicts for mods ";
		bool first = true;
		for (const std::string &name : names) {
			text += (first ? "\"" : ", \"") + name + "\"";
			first = false;
		}
		throw ModError(text + ".");
	}
	resolveDependencies();
}

void ModConfiguration::resolveDependencies()
{
	const ModSpec *first_mod = nullptr;
	const ModSpec *last_mod = nullptr;
	std::unordered_set<std::string> present;
	auto find_first_and_last = [&]() {
		for (const ModSpec &mod : m_unsatisfied_mods) {
			if (!m_first_mod.empty() && mod.name == m_first_mod)
				first_mod = &mod;
			else if (!m_last_mod.empty() && mod.name == m_last_mod)
				last_mod = &mod;
		}
	};
	find_first_and_last();
	for (const ModSpec &mod : m_unsatisfied_mods) {
		if (&mod != first_mod && &mod != last_mod)
			present.insert(mod.name);
	}

	const bool shuffle = g_settings && g_settings->getFlag("random_mod_load_order");
	if (shuffle && m_unsatisfied_mods.size() >= 2) {
		// Moves the mods, so the first and last mod are found again below.
		for (size_t i = 0; i + 1 < m_unsatisfied_mods.size(); i++) {
			const int j = myrand_range(0, (int)(m_unsatisfied_mods.size() - 1 - i));
			if (j != 0)
				std::swap(m_unsatisfied_mods[i], m_unsatisfied_mods[i + j]);
		}
		find_first_and_last();
	}

	if (!m_first_mod.empty() && !first_mod)
		throw ModError("The mod specified as first by the game was not found.");
	if (!m_last_mod.empty() && !last_mod)
		throw ModError("The mod specified as last by the game was not found.");

	if (first_mod) {
		if (!first_mod->depends.empty() || !first_mod->optional_depends.empty())
			throw ModError("Mod specified by first_mod cannot have dependencies");
		m_sorted_mods.push_back(*first_mod);
	}

	ModSpec last;
	if (last_mod) {
		last = *last_mod;
		last.unsatisfied_depends = last.depends;
		last.unsatisfied_depends.erase(m_first_mod);
	}

	// The list is replaced below, so its mods are moved, not copied; after
	// a ModError the configuration is not used again.
	std::vector<ModSpec> ready, waiting;
	ready.reserve(m_unsatisfied_mods.size());
	waiting.reserve(m_unsatisfied_mods.size());
	m_sorted_mods.reserve(m_sorted_mods.size() + m_unsatisfied_mods.size());
	for (ModSpec &mod : m_unsatisfied_mods) {
		if (&mod == first_mod || &mod == last_mod)
			continue;
		mod.unsatisfied_depends = mod.depends;
		for (const std::string &name : mod.optional_depends) {
			if (present.count(name))
				mod.unsatisfied_depends.insert(name);
		}
		if (!m_first_mod.empty())
			mod.unsatisfied_depends.erase(m_first_mod);
		if (last_mod && mod.unsatisfied_depends.count(m_last_mod))
			throw ModError("Impossible to depend on the mod specified by last_mod");
		if (mod.unsatisfied_depends.empty())
			ready.push_back(std::move(mod));
		else
			waiting.push_back(std::move(mod));
	}

	// Which waiting mods wait for a name, in waiting-list order, so that a
	// loaded mod touches only its dependents.
	std::unordered_map<std::string, std::vector<size_t>> dependents;
	for (size_t i = 0; i < waiting.size(); i++) {
		for (const std::string &name : waiting[i].unsatisfied_depends)
			dependents[name].push_back(i);
	}
	std::vector<bool> still_waiting(waiting.size(), true);

	while (!ready.empty()) {
		ModSpec mod = std::move(ready.back());
		ready.pop_back();
		const std::string name = mod.name;
		m_sorted_mods.push_back(std::move(mod));

		auto it = dependents.find(name);
		if (it != dependents.end()) {
			for (size_t i : it->second) {
				waiting[i].unsatisfied_depends.erase(name);
				if (waiting[i].unsatisfied_depends.empty()) {
					ready.push_back(std::move(waiting[i]));
					still_waiting[i] = false;
				}
			}
			dependents.erase(it);
		}
		if (last_mod)
			last.unsatisfied_depends.erase(name);
	}

	size_t kept = 0;
	for (size_t i = 0; i < waiting.size(); i++) {
		if (!still_waiting[i])
			continue;
		if (kept != i)
			waiting[kept] = std::move(waiting[i]);
		kept++;
	}
	waiting.resize(kept);

	m_unsatisfied_mods = std::move(waiting);
	if (last_mod) {
		if (last.unsatisfied_depends.empty())
			m_sorted_mods.push_back(std::move(last));
		else
			m_unsatisfied_mods.push_back(std::move(last));
	}
}

std::string ModConfiguration::getUnsatisfiedModsError() const
{
	std::ostringstream text;
	text << strgettext("Some mods have unsatisfied dependencies:") << std::endl;
	for (const ModSpec &mod : m_unsatisfied_mods) {
		text << " - " << fmtgettext("%s is missing:", mod.name.c_str());
		// Sorted, so the text is the same on every run.
		const std::set<std::string> names(mod.unsatisfied_depends.begin(),
				mod.unsatisfied_depends.end());
		for (const std::string &name : names)
			text << " " << name;
		text << std::endl;
	}
	text << std::endl
			<< strgettext("Install and enable the required mods, or disable the mods "
					"causing errors.")
			<< std::endl
			<< strgettext("Note: this may be caused by a dependency cycle, in which case "
					"try updating the mods.");
	return text.str();
}
