#include "server/lua/mod_api_server.h"

#include "script/lua/lua_headers.h"

void ModApiServer::Initialize(lua_State *L, int top)
{
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
}

void ModApiServer::InitializeAsync(lua_State *L, int top)
{
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
}

int ModApiServer::l_get_current_modname(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	if (!lua_isstring(L, -1)) {
		lua_pop(L, 1);
		lua_pushnil(L);
	}
	return 1;
}
