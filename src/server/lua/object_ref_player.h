// The object handle's methods for players: name, look direction, field of
// view, breath, the old attribute store, formspecs, controls, the
// animations and eye offsets the player's own client uses, the camera mode,
// sending a map block, respawning and the damage flags. On anything that is
// not a player they do nothing and are no error.
#pragma once

#include "script/lua/mod_api_base.h"

class ObjectRefPlayerMethods : public ModApiBase
{
public:
	// Adds the methods to the ObjectRef class (ObjectRef::Register ran).
	static void Register(lua_State *L);

	static const luaL_Reg methods[];

private:
	static int l_get_player_name(lua_State *L);
	static int l_get_look_dir(lua_State *L);
	static int l_get_look_pitch(lua_State *L);
	static int l_get_look_yaw(lua_State *L);
	static int l_get_look_vertical(lua_State *L);
	static int l_get_look_horizontal(lua_State *L);
	static int l_set_look_vertical(lua_State *L);
	static int l_set_look_horizontal(lua_State *L);
	static int l_set_look_pitch(lua_State *L);
	static int l_set_look_yaw(lua_State *L);
	static int l_set_fov(lua_State *L);
	static int l_get_fov(lua_State *L);
	static int l_set_breath(lua_State *L);
	static int l_get_breath(lua_State *L);
	static int l_set_attribute(lua_State *L);
	static int l_get_attribute(lua_State *L);
	static int l_set_inventory_formspec(lua_State *L);
	static int l_get_inventory_formspec(lua_State *L);
	static int l_set_formspec_prepend(lua_State *L);
	static int l_get_formspec_prepend(lua_State *L);
	static int l_get_player_control(lua_State *L);
	static int l_get_player_control_bits(lua_State *L);
	static int l_set_local_animation(lua_State *L);
	static int l_get_local_animation(lua_State *L);
	static int l_set_eye_offset(lua_State *L);
	static int l_get_eye_offset(lua_State *L);
	static int l_set_camera(lua_State *L);
	static int l_get_camera(lua_State *L);
	static int l_send_mapblock(lua_State *L);
	static int l_respawn(lua_State *L);
	static int l_set_flags(lua_State *L);
	static int l_get_flags(lua_State *L);
};
