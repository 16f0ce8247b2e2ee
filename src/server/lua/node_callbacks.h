// The game's node callbacks as the engine calls them. The Lua side comes
// with the scripting layer; the operations are virtual so that tests can
// stand in for the game.
#pragma once

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

class ScriptApiNode
{
public:
	virtual ~ScriptApiNode() = default;

	// Calls the on_flood callback of the old node's definition: true when
	// it vetoes the flooding, false without a callback.
	virtual bool node_on_flood(v3s16 p, MapNode node, MapNode newnode);
};
