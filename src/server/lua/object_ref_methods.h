// The methods every object handle has, players and scripted entities
// alike: removal, identity, position and motion, punches and right clicks,
// hit points, the wielded item and inventory, armour groups, properties and
// name tag, and the entity-only motion, rotation, texture modifier and
// sprite. Thirteen old names keep working as reported aliases.
#pragma once

#include "script/lua/mod_api_base.h"

class ObjectRef;
class ServerActiveObject;

class ObjectRefMethods : public ModApiBase
{
public:
	// Adds the methods to the ObjectRef class (ObjectRef::Register ran).
	static void Register(lua_State *L);

	static const luaL_Reg methods[];

private:
	// The usable object of the handle at the index (after its type and
	// deleted checks), or null.
	static ServerActiveObject *objectAt(lua_State *L, int index);

	static int l_remove(lua_State *L);
	static int l_is_valid(lua_State *L);
	static int l_get_guid(lua_State *L);
	static int l_get_pos(lua_State *L);
	static int l_set_pos(lua_State *L);
	static int l_add_pos(lua_State *L);
	static int l_move_to(lua_State *L);
	static int l_punch(lua_State *L);
	static int l_right_click(lua_State *L);
	static int l_set_hp(lua_State *L);
	static int l_get_hp(lua_State *L);
	static int l_get_inventory(lua_State *L);
	static int l_get_wield_list(lua_State *L);
	static int l_get_wield_index(lua_State *L);
	static int l_get_wielded_item(lua_State *L);
	static int l_set_wielded_item(lua_State *L);
	static int l_set_armor_groups(lua_State *L);
	static int l_get_armor_groups(lua_State *L);
	static int l_set_properties(lua_State *L);
	static int l_get_properties(lua_State *L);
	static int l_set_nametag_attributes(lua_State *L);
	static int l_get_nametag_attributes(lua_State *L);
	static int l_set_velocity(lua_State *L);
	static int l_add_velocity(lua_State *L);
	static int l_get_velocity(lua_State *L);
	static int l_set_acceleration(lua_State *L);
	static int l_get_acceleration(lua_State *L);
	static int l_set_rotation(lua_State *L);
	static int l_get_rotation(lua_State *L);
	static int l_set_yaw(lua_State *L);
	static int l_get_yaw(lua_State *L);
	static int l_set_texture_mod(lua_State *L);
	static int l_get_texture_mod(lua_State *L);
	static int l_set_sprite(lua_State *L);
	static int l_get_entity_name(lua_State *L);
	static int l_get_luaentity(lua_State *L);
	static int l_is_player(lua_State *L);

	// The old names.
	static int l_getpos(lua_State *L);
	static int l_setpos(lua_State *L);
	static int l_moveto(lua_State *L);
	static int l_setvelocity(lua_State *L);
	static int l_add_player_velocity(lua_State *L);
	static int l_getvelocity(lua_State *L);
	static int l_get_player_velocity(lua_State *L);
	static int l_setacceleration(lua_State *L);
	static int l_getacceleration(lua_State *L);
	static int l_setyaw(lua_State *L);
	static int l_getyaw(lua_State *L);
	static int l_settexturemod(lua_State *L);
	static int l_setsprite(lua_State *L);
};
