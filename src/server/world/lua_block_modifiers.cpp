#include "server/world/lua_block_modifiers.h"

#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "world/block/mapblock.h"

void LuaABM::trigger(ServerEnvironment *env, v3s16 p, MapNode n, u32 active_object_count,
		u32 active_object_count_wider)
{
	env->getScriptIface()->triggerABM(m_id, p, n, active_object_count,
			active_object_count_wider);
}

void LuaLBM::trigger(ServerEnvironment *env, MapBlock *block,
		const std::unordered_set<v3s16> &positions, float dtime_s)
{
	env->getScriptIface()->triggerLBM(m_id, block->getBlockPos(), positions, dtime_s);
}
