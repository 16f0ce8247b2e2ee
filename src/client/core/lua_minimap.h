// core.ui.minimap: client-side mods read and steer the minimap's centre,
// rotation, mode and shape, and show or hide it. Index 0 of the mode list
// counts as hidden here.
#pragma once

#include "script/lua/mod_api_base.h"

class Minimap;

class LuaMinimap : public ModApiBase
{
public:
	static constexpr const char *className = "Minimap";

	// Stores a new userdata as core.ui.minimap (core.ui must be a table).
	static void create(lua_State *L, Minimap *minimap);
	static void Register(lua_State *L);

private:
	explicit LuaMinimap(Minimap *minimap) : m_minimap(minimap) {}

	static Minimap *getobject(lua_State *L, int narg);
	static int gc_object(lua_State *L);

	static int l_show(lua_State *L);
	static int l_hide(lua_State *L);
	static int l_get_pos(lua_State *L);
	static int l_set_pos(lua_State *L);
	static int l_get_angle(lua_State *L);
	static int l_set_angle(lua_State *L);
	static int l_get_mode(lua_State *L);
	static int l_set_mode(lua_State *L);
	static int l_set_shape(lua_State *L);
	static int l_get_shape(lua_State *L);

	Minimap *m_minimap;
};
