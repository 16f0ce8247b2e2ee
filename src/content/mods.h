// Mods and modpacks on disk: the description of one folder (ModSpec), how
// a folder's files fill it, discovery of every mod and modpack in a mod
// folder, the flat list the load order starts from, and the check a mod
// must pass before anything uses its name.
#pragma once

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

struct ModSpec;

// Names compared with A-Z folded to a-z, byte by byte (so "_" sorts before
// the letters), then paths byte by byte. Never the C locale's comparison:
// some locales fold other bytes too.
struct ModSpecCompare
{
	bool operator()(const ModSpec &a, const ModSpec &b) const;
};

typedef std::set<ModSpec, ModSpecCompare> ModSpecSet;

struct ModSpec
{
	ModSpec() = default;
	ModSpec(const std::string &name_, const std::string &path_) : name(name_), path(path_) {}

	// The naming rule ([a-z0-9_] only; ModError otherwise), then the
	// deprecated file uses as "deprecated_lua_api_handling" says.
	void checkAndLog() const;

	bool is_name_explicit = false;
	std::string name;
	std::string author;
	// Absolute (links resolved).
	std::string path;
	std::string description;
	int release = 0;
	std::unordered_set<std::string> depends;
	std::unordered_set<std::string> optional_depends;
	// Filled by dependency resolution.
	std::unordered_set<std::string> unsatisfied_depends;
	// 0 directly in a mod folder, one more per enclosing modpack.
	int modpack_depth = 0;
	bool is_modpack = false;
	// Where the folder was found, independent of the disk: the mod folder's
	// virtual root, then "/" and each folder name below it.
	std::string virtual_path;
	std::vector<const char *> deprecation_messages;
	// A modpack's mods and modpacks.
	ModSpecSet modpack_content;
};

// Fills spec from the folder at spec.path (name, path, virtual_path and
// modpack_depth set by the caller); false when the folder is neither a mod
// nor a modpack.
bool parseModContents(ModSpec &spec);
// Every mod and modpack directly in path, parsed; a folder reached twice
// (through links) in one discovery is read once.
ModSpecSet getModsInPath(const std::string &path, const std::string &virtual_path,
		int modpack_depth = 0);
// Depth first. Without mods_only: every entry, a modpack right before its
// contents. With it: only mods, sorted by ModSpecCompare.
std::vector<ModSpec> flattenMods(const ModSpecSet &mods, bool mods_only);

// True when every byte of name is in [a-z0-9_].
bool modNameFollowsRules(const std::string &name);
