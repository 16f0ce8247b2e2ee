// The player methods of the object handles that set what the player's
// client draws overhead and how it lights the scene: sky, sun, moon, stars,
// clouds, the day-night ratio override, the lighting parameters and the
// minimap modes the player may cycle through. Setters store the values in
// the player's record (the minimap modes excepted) and send them; getters
// read the record back. On anything but a live player they do nothing.
#pragma once

#include "script/lua/mod_api_base.h"

class ObjectRefSkyMethods : public ModApiBase
{
public:
	// Adds the methods to the ObjectRef class (ObjectRef::Register ran).
	static void Register(lua_State *L);

	static const luaL_Reg methods[];

private:
	static int l_set_sky(lua_State *L);
	static int l_get_sky(lua_State *L);
	static int l_get_sky_color(lua_State *L);
	static int l_set_sun(lua_State *L);
	static int l_get_sun(lua_State *L);
	static int l_set_moon(lua_State *L);
	static int l_get_moon(lua_State *L);
	static int l_set_stars(lua_State *L);
	static int l_get_stars(lua_State *L);
	static int l_set_clouds(lua_State *L);
	static int l_get_clouds(lua_State *L);
	static int l_override_day_night_ratio(lua_State *L);
	static int l_get_day_night_ratio(lua_State *L);
	static int l_set_minimap_modes(lua_State *L);
	static int l_set_lighting(lua_State *L);
	static int l_get_lighting(lua_State *L);
};
