// Mod files held in memory, for the states whose mods do not come from the
// disk at load time (client-side and server-sent client mods). A file is
// named by its mod, a colon and its path inside the mod: "foo:init.lua".
#pragma once

#include <string>
#include <unordered_map>

#include "base/system/types.h"

class ModVFS
{
public:
	// Adds every file below mod_path + "/" + subpath, depth first, as
	// "<mod>:<subpath><relative path>"; subpath is empty or ends with "/".
	// Names beginning with "." are skipped at every level. A file that
	// cannot be read is logged and left out; a missing folder adds nothing.
	void scanModSubfolder(const std::string &mod_name, const std::string &mod_path,
			std::string subpath = "");

	// Adds or replaces one file.
	void addFile(const std::string &name, std::string content);

	// The contents of "<mod>:<path>", null when there is none. A name
	// without ":" is never found; slashes right after the first colon are
	// dropped, so "foo:///init.lua" is "foo:init.lua".
	const std::string *getModFile(std::string name) const;

private:
	std::unordered_map<std::string, std::string> m_files;
};

// What a client-side state needs of the client that owns it; the client
// implements it beside IGameDef.
class ClientModHost
{
public:
	virtual ~ClientModHost() = default;
	// False until every client-side mod has been loaded.
	virtual bool modsLoaded() const = 0;
	virtual ModVFS *getModVFS() = 0;
	// The server's limit on the mods' node lookups around the player: a
	// search radius narrowed for a search centred at pos, and a position
	// brought inside the allowed box. Unlimited by default.
	virtual int clampLookupRadius(v3s16 pos, int radius) { return radius; }
	virtual v3s16 clampLookupPos(v3s16 pos) { return pos; }
};
