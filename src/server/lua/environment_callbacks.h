// The server's Lua state and the running world: attaching the environment
// with the block modifiers the mods registered in Lua (LuaABM, LuaLBM in
// server/world/lua_block_modifiers.h), and
// telling Lua about each step, generated chunks, player events, liquid
// changes, changed blocks, nodes that may fall and finished blocks of a
// core.emerge_area request.
//
// The operations are virtual so that tests can stand in for the game.
#pragma once

#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"
#include "world/nodes/mapnode.h"

class ServerEnvironment;
class ServerScripting;

// One core.emerge_area request with a Lua callback; the request's
// completion hands it to on_emerge_area_completion for every block.
struct ScriptCallbackState
{
	ServerScripting *script = nullptr;
	int callback_ref = 0;
	int param_ref = 0;
	// Blocks not yet finished; lowered before each call.
	u64 blocks_pending = 0;
	// The mod that asked.
	std::string origin;
};

class ScriptApiEnv : virtual public ScriptApiBase
{
public:
	// Attaches the environment (the world access of the scripts starts
	// working) and adds an ABM per entry of core.registered_abms and an
	// LBM per entry of core.registered_lbms. Throws LuaError for a registry
	// that is not a table, a definition without "action" or a name list
	// with a non-string, and ModError for an LBM name the environment
	// refuses.
	void initializeEnvironment(ServerEnvironment *env);

	// The game's global step.
	virtual void environment_Step(float dtime);
	// The core.register_on_generated list, for an area the map generator
	// finished.
	virtual void environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed);
	// "breath_changed", "health_changed", "hud_changed",
	// "properties_changed"; nothing for a null player.
	virtual void player_event(ServerActiveObject *player, const std::string &type);
	// Runs the registered liquid-transformed callbacks with the positions
	// and their nodes; nothing is built or called when none are registered.
	virtual void on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list);
	// Whether the game wants to hear of changed map blocks, and telling it.
	virtual bool has_on_mapblocks_changed();
	virtual void on_mapblocks_changed(const std::set<v3s16> &set);
	// Runs the game's check for falling nodes at p.
	virtual void check_for_falling(v3s16 p);
	// The request's callback for one block (action: an EmergeAction). Its
	// error stops the server on its next step instead of leaving here.
	// With the last block both registry references are released.
	void on_emerge_area_completion(v3s16 blockpos, int action, ScriptCallbackState *state);

	// The action of the ABM at core.registered_abms[id]. An entry that is
	// gone is logged once per id and skipped.
	void triggerABM(int id, v3s16 p, MapNode n, u32 active_object_count,
			u32 active_object_count_wider);
	// core.run_lbm(id, absolute positions, dtime_s).
	void triggerLBM(int id, v3s16 block_pos, const std::unordered_set<v3s16> &positions,
			float dtime_s);

	// Appends the names of the value at index: a string (or number) is one
	// name; a table gives entries 1, 2, ... up to the first nil, each of
	// which must be a string (LuaError naming `what` otherwise).
	static void read_nodenames(lua_State *L, int index, std::vector<std::string> &list,
			const std::string &what = "nodenames");

protected:
	ScriptApiEnv() : ScriptApiBase(ScriptingType::Server) {}

private:
	std::set<int> m_missing_abms_reported;
};
