// core.localplayer: what client-side mods may read of the player this
// client controls, and a HUD list of their own beside the server's. Apart
// from that list nothing here changes the player.
//
// Positions and velocities come out in nodes (the player keeps world
// units), angles of the last sent look in radians.
#pragma once

#include "script/lua/mod_api_base.h"

class LocalPlayer;

class LuaLocalPlayer : public ModApiBase
{
public:
	static constexpr const char *className = "LocalPlayer";

	// Makes core.localplayer unless it already holds a userdata: the first
	// player object stays for the life of the state.
	static void create(lua_State *L, LocalPlayer *player);
	static void Register(lua_State *L);

	// The most elements the mods' own HUD list holds at once; hud_add
	// answers nothing past it, so a runaway mod cannot grow it without end.
	static constexpr u32 MAX_LOCAL_HUD_ELEMENTS = 1024;

private:
	explicit LuaLocalPlayer(LocalPlayer *player) : m_player(player) {}

	static LocalPlayer *getobject(lua_State *L, int narg);
	static int gc_object(lua_State *L);

	static int l_get_velocity(lua_State *L);
	static int l_get_hp(lua_State *L);
	static int l_get_name(lua_State *L);
	static int l_get_wield_index(lua_State *L);
	static int l_get_wielded_item(lua_State *L);
	static int l_is_attached(lua_State *L);
	static int l_is_touching_ground(lua_State *L);
	static int l_is_in_liquid(lua_State *L);
	static int l_is_in_liquid_stable(lua_State *L);
	static int l_is_climbing(lua_State *L);
	static int l_swimming_vertical(lua_State *L);
	static int l_get_physics_override(lua_State *L);
	static int l_get_last_pos(lua_State *L);
	static int l_get_last_velocity(lua_State *L);
	static int l_get_last_look_horizontal(lua_State *L);
	static int l_get_last_look_vertical(lua_State *L);
	static int l_get_control(lua_State *L);
	static int l_get_breath(lua_State *L);
	static int l_get_pos(lua_State *L);
	static int l_get_movement_acceleration(lua_State *L);
	static int l_get_movement_speed(lua_State *L);
	static int l_get_movement(lua_State *L);
	static int l_get_armor_groups(lua_State *L);
	static int l_hud_add(lua_State *L);
	static int l_hud_remove(lua_State *L);
	static int l_hud_change(lua_State *L);
	static int l_hud_get(lua_State *L);
	static int l_hud_get_all(lua_State *L);
	static int l_get_move_resistance(lua_State *L);

	LocalPlayer *m_player;
};
