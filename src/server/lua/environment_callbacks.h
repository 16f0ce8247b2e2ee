// The game's environment callbacks as the engine calls them. The Lua side
// comes with the scripting layer; the operations are virtual so that tests
// can stand in for the game.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

class ScriptApiEnv
{
public:
	virtual ~ScriptApiEnv() = default;

	// Runs the game's check for falling nodes at p.
	virtual void check_for_falling(v3s16 p);
	// Runs the registered liquid-transformed callbacks with the positions
	// and their old nodes; nothing happens when none are registered.
	virtual void on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list);

	// The game's global step.
	virtual void environment_Step(float dtime);
	// Whether the game wants to hear of changed map blocks, and telling it.
	virtual bool has_on_mapblocks_changed();
	virtual void on_mapblocks_changed(const std::set<v3s16> &set);
};
