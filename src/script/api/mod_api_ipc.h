// core.ipc_get, ipc_set, ipc_cas and ipc_poll over the game definition's
// ModIPCStore, in every server-side state.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiIPC : public ModApiBase
{
public:
	// Adds the four functions to the table at `top` (core); ends the
	// process when the state's game definition keeps no store.
	static void Initialize(lua_State *L, int top);

private:
	static int l_ipc_get(lua_State *L);
	static int l_ipc_set(lua_State *L);
	static int l_ipc_cas(lua_State *L);
	static int l_ipc_poll(lua_State *L);
};
