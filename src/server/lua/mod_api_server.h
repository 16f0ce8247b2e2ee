// The server functions of the Lua API. Here so far: core.get_current_modname,
// which the built-in layer needs to stamp each definition with its mod.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiServer : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	static void InitializeAsync(lua_State *L, int top);

private:
	// The mod whose script is loading, else nil.
	static int l_get_current_modname(lua_State *L);
};
