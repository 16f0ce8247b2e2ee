#include "client/core/lua_minimap.h"

#include <cmath>

#include "base/settings/settings.h"
#include "client/core/client_mod_api.h"
#include "client/mesh/minimap.h"
#include "script/convert/converter_support.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/userdata_box.h"

void LuaMinimap::create(lua_State *L, Minimap *minimap)
{
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "ui");
	luaL_checktype(L, -1, LUA_TTABLE);
	const int ui = lua_gettop(L);
	LuaMinimap **block = push_userdata_box<LuaMinimap>(L);
	*block = new LuaMinimap(minimap);
	lua_setfield(L, ui, "minimap");
	lua_pop(L, 2);
}

Minimap *LuaMinimap::getobject(lua_State *L, int narg)
{
	return check_userdata_box<LuaMinimap>(L, narg)->m_minimap;
}

int LuaMinimap::gc_object(lua_State *L)
{
	return gc_userdata_box<LuaMinimap>(L);
}

int LuaMinimap::l_show(lua_State *L)
{
	// The user's choice to have no minimap wins over any mod.
	if (!g_settings->getFlag("enable_minimap"))
		return 0;
	Minimap *m = getobject(L, 1);
	if (m->getModeIndex() == 0 && m->getModes().size() != 1)
		m->setModeIndex(1);
	return 0;
}

int LuaMinimap::l_hide(lua_State *L)
{
	Minimap *m = getobject(L, 1);
	if (m->getModeIndex() != 0)
		m->setModeIndex(0);
	return 0;
}

int LuaMinimap::l_get_pos(lua_State *L)
{
	push_v3s16(L, getobject(L, 1)->getPos());
	return 1;
}

int LuaMinimap::l_set_pos(lua_State *L)
{
	Minimap *m = getobject(L, 1);
	// Coordinates beyond the map's 16 bits, or not numbers at all, name no
	// node the minimap could centre on.
	const std::optional<v3s16> pos = csm_node_position(read_v3d(L, 2));
	if (!pos)
		return luaL_argerror(L, 2, "the position is not a node position inside the map");
	m->setPos(*pos);
	return 0;
}

int LuaMinimap::l_get_angle(lua_State *L)
{
	lua_pushinteger(L, (lua_Integer)converter_support::to_s32(getobject(L, 1)->getAngle()));
	return 1;
}

int LuaMinimap::l_set_angle(lua_State *L)
{
	Minimap *m = getobject(L, 1);
	// Whole degrees, as the Lua integer conversion gives them (a
	// non-number is 0).
	m->setAngle((f32)converter_support::to_s32(lua_tonumber(L, 2)));
	return 0;
}

int LuaMinimap::l_get_mode(lua_State *L)
{
	lua_pushinteger(L, (lua_Integer)getobject(L, 1)->getModeIndex());
	return 1;
}

int LuaMinimap::l_set_mode(lua_State *L)
{
	Minimap *m = getobject(L, 1);
	const lua_Number n = lua_tonumber(L, 2);
	// Every index of the list is a mode a mod may pick; anything else
	// (negative, NaN, past the end) is refused.
	if (!(n >= 0.0) || std::trunc(n) >= (lua_Number)m->getModes().size())
		return 0;
	m->setModeIndex((size_t)std::trunc(n));
	return 0;
}

int LuaMinimap::l_set_shape(lua_State *L)
{
	Minimap *m = getobject(L, 1);
	if (!lua_isnumber(L, 2))
		return 0;
	const s32 shape = converter_support::to_s32(lua_tonumber(L, 2));
	if (shape == MINIMAP_SHAPE_SQUARE || shape == MINIMAP_SHAPE_ROUND)
		m->setMinimapShape((MinimapShape)shape);
	return 0;
}

int LuaMinimap::l_get_shape(lua_State *L)
{
	lua_pushinteger(L, (int)getobject(L, 1)->getMinimapShape());
	return 1;
}

void LuaMinimap::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"show", l_show},
		{"hide", l_hide},
		{"get_pos", l_get_pos},
		{"set_pos", l_set_pos},
		{"get_angle", l_get_angle},
		{"set_angle", l_set_angle},
		{"get_mode", l_get_mode},
		{"set_mode", l_set_mode},
		{"set_shape", l_set_shape},
		{"get_shape", l_get_shape},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaMinimap>(L, methods, metamethods);
}
