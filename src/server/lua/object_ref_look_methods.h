// The object handle methods that drive how an object is shown and what a
// player sees: animation tracks, bone overrides, attachments and the set
// of players allowed to see an object (players and entities alike), and
// for players the physics multipliers, the Lua HUD elements, the built-in
// HUD parts and the hotbar. The state lives in the objects and player
// records; these methods check and convert arguments and call them.
#pragma once

#include "script/lua/mod_api_base.h"

class ObjectRefLookMethods : public ModApiBase
{
public:
	// Adds the methods to the ObjectRef class (ObjectRef::Register ran).
	static void Register(lua_State *L);

private:
	static const luaL_Reg methods[];

	// Animations
	static int l_set_animation(lua_State *L);
	static int l_get_animation(lua_State *L);
	static int l_set_animation_frame_speed(lua_State *L);
	static int l_play_animation(lua_State *L);
	static int l_update_animation(lua_State *L);
	static int l_stop_animation(lua_State *L);
	static int l_get_animations(lua_State *L);

	// Bones
	static int l_set_bone_position(lua_State *L);
	static int l_get_bone_position(lua_State *L);
	static int l_set_bone_override(lua_State *L);
	static int l_get_bone_override(lua_State *L);
	static int l_get_bone_overrides(lua_State *L);

	// Attachments
	static int l_set_attach(lua_State *L);
	static int l_get_attach(lua_State *L);
	static int l_get_children(lua_State *L);
	static int l_set_detach(lua_State *L);

	// Observers
	static int l_set_observers(lua_State *L);
	static int l_get_observers(lua_State *L);
	static int l_get_effective_observers(lua_State *L);

	// Physics override
	static int l_set_physics_override(lua_State *L);
	static int l_get_physics_override(lua_State *L);

	// HUD
	static int l_hud_add(lua_State *L);
	static int l_hud_remove(lua_State *L);
	static int l_hud_change(lua_State *L);
	static int l_hud_get(lua_State *L);
	static int l_hud_get_all(lua_State *L);
	static int l_hud_set_flags(lua_State *L);
	static int l_hud_get_flags(lua_State *L);
	static int l_hud_set_hotbar_itemcount(lua_State *L);
	static int l_hud_get_hotbar_itemcount(lua_State *L);
	static int l_hud_set_hotbar_image(lua_State *L);
	static int l_hud_get_hotbar_image(lua_State *L);
	static int l_hud_set_hotbar_selected_image(lua_State *L);
	static int l_hud_get_hotbar_selected_image(lua_State *L);
};
