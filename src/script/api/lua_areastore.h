// The Lua class "AreaStore": a mod's own store of numbered boxes with data
// strings, queried by position or region and saved to strings or files
// under the sandbox's path rules. Each store belongs to the state that made
// it.
#pragma once

#include <memory>

#include "script/lua/mod_api_base.h"

class AreaStore;

class LuaAreaStore : public ModApiBase
{
public:
	static constexpr const char *className = "AreaStore";

	LuaAreaStore();
	~LuaAreaStore();
	LuaAreaStore(const LuaAreaStore &) = delete;
	LuaAreaStore &operator=(const LuaAreaStore &) = delete;

	// The class and the global constructor AreaStore([type]).
	static void Register(lua_State *L);

private:
	static LuaAreaStore *checkObject(lua_State *L, int narg);

	static int gc_object(lua_State *L);
	static int create_object(lua_State *L);

	static int l_get_area(lua_State *L);
	static int l_get_areas_for_pos(lua_State *L);
	static int l_get_areas_in_area(lua_State *L);
	static int l_insert_area(lua_State *L);
	static int l_reserve(lua_State *L);
	static int l_remove_area(lua_State *L);
	static int l_set_cache_params(lua_State *L);
	static int l_to_string(lua_State *L);
	static int l_to_file(lua_State *L);
	static int l_from_string(lua_State *L);
	static int l_from_file(lua_State *L);

	std::unique_ptr<AreaStore> m_store;
};
