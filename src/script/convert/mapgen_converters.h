// Noise parameters between Lua tables and the NoiseParams record, for
// biomes, ores, decorations, noise objects and generator settings; L-system
// tree tables into tree definitions, for tree spawning and decorations.
#pragma once

#include "script/lua/script_types.h"

struct NoiseParams;
class NodeDefManager;
namespace treegen
{
class TreeDef;
}

// Fills the record from the table at the index; false, with the record
// untouched, for anything but a table. "spread" is required (the vector
// LuaError otherwise).
bool read_noiseparams(lua_State *L, int index, NoiseParams *np);

void push_noiseparams(lua_State *L, const NoiseParams *np);

// Fills the tree definition from the table at the index and queues its node
// names (trunk, leaves, leaves2 when it has a chance, fruit, in that order)
// for the manager, which resolves them once every node is registered. A
// definition still waiting for an earlier read drops that read's names
// first. With a null manager the names stay in the definition's backlog for
// the caller to hand over. False, with the definition untouched, for
// anything but a table.
bool read_tree_def(lua_State *L, int index, const NodeDefManager *ndef,
		treegen::TreeDef &def);
