// Read and revert access to the rollback log from server mods:
// core.rollback_get_node_actions lists who changed the nodes around a
// position, core.rollback_revert_actions_by undoes an actor's recent
// changes. Both need enable_rollback_recording; without it the first gives
// nil and the second false with an empty log.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiRollback : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);

private:
	static int l_rollback_get_node_actions(lua_State *L);
	static int l_rollback_revert_actions_by(lua_State *L);
};
