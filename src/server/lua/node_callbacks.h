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

	// The definition's on_construct, on_destruct and after_destruct of the
	// node at p (the new node, the old one, the old one once it is gone).
	virtual void node_on_construct(v3s16 p, MapNode node);
	virtual void node_on_destruct(v3s16 p, MapNode node);
	virtual void node_after_destruct(v3s16 p, MapNode node);
	// An expired node timer: true puts the timer back with its timeout.
	virtual bool node_on_timer(v3s16 p, MapNode node, f32 elapsed, f32 timeout);
};
