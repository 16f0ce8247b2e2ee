// What the map, the definitions, the inventory actions and the scripts need
// of their owner, the server or the client: the definition managers (recipes
// only on the server), the rollback recorder, which side they run on, a
// content id for a node name that has no definition, the loaded mods and the
// game's folders.
#pragma once

#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "world/common/content_ids.h"

class NodeDefManager;
class IItemDefManager;
class ICraftDefManager;
class IRollbackManager;
class ModStorageDatabase;
struct ModSpec;
struct SubgameSpec;

// The mods' shared key/value store; defined with the scripting layer.
struct ModIPCStore;

class IGameDef
{
public:
	virtual ~IGameDef() = default;

	virtual const NodeDefManager *getNodeDefManager() = 0;
	virtual IItemDefManager *getItemDefManager() = 0;
	// The server's recipes; the client keeps none and answers null.
	virtual ICraftDefManager *getCraftDefManager() = 0;
	// Null while rollback recording is off.
	virtual IRollbackManager *getRollbackManager() { return nullptr; }

	// Only the server keeps uniform blocks compact.
	virtual bool isClient() = 0;

	// A content id for a node name met in a stored block that no definition
	// names, so the block keeps the name when it is saved again. The server
	// registers a default definition under the name and answers
	// CONTENT_IGNORE when no id is free; a client never reads stored blocks
	// and treats a call as a broken invariant.
	virtual content_t allocateUnknownNodeId(const std::string &name) = 0;

	// The loaded mod of that name, null when there is none; scripts ask it
	// for the folder of the mod whose code is running.
	virtual const ModSpec *getModSpec(const std::string &modname) const { return nullptr; }
	// The loaded mods in load order. Every side that runs mods answers; a
	// game definition that never runs any (the map's and the definitions'
	// own tests) has no list to give, and asking it is an engine fault.
	virtual const std::vector<ModSpec> &getMods() const
	{
		throw BaseException("This game definition keeps no mod list");
	}

	// Where a game's scripts may read and write; a side without a game
	// (the client) answers null and empty paths.
	virtual const SubgameSpec *getGameSpec() const { return nullptr; }
	virtual std::string getWorldPath() const { return ""; }
	virtual std::string getModDataPath() const { return ""; }

	// The process-wide store the mods' Lua states share; only the server
	// keeps one.
	virtual ModIPCStore *getModIPCStore() { return nullptr; }

	// The database behind the mods' own key/value storage; null on a side
	// that keeps none.
	virtual ModStorageDatabase *getModStorageDatabase() { return nullptr; }
};
