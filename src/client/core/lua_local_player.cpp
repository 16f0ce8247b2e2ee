#include "client/core/lua_local_player.h"

#include <cmath>
#include <memory>

#include "client/core/client_active_object.h"
#include "client/core/local_player.h"
#include "script/convert/hud_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "script/lua/userdata_box.h"
#include "world/items/inventory.h"

namespace
{

// Degrees to radians at single precision, as the look angles are kept.
constexpr f32 k_player_deg_to_rad = 0.0174532924f;

// A HUD id from Lua: any finite number, its low 32 bits after truncation;
// NaN and infinity name no slot.
u32 read_local_hud_id(lua_State *L, int index)
{
	const lua_Number n = luaL_checknumber(L, index);
	if (!std::isfinite(n))
		return 0xFFFFFFFF;
	return (u32)(s64)std::fmod(std::trunc(n), 4294967296.0);
}

void push_player_nodes(lua_State *L, v3f world)
{
	push_v3f(L, world / 10.0f);
}

void player_set_number(lua_State *L, const char *name, lua_Number value)
{
	lua_pushnumber(L, value);
	lua_setfield(L, -2, name);
}

void player_set_bool(lua_State *L, const char *name, bool value)
{
	lua_pushboolean(L, value);
	lua_setfield(L, -2, name);
}

} // namespace

void LuaLocalPlayer::create(lua_State *L, LocalPlayer *player)
{
	lua_getglobal(L, "core");
	luaL_checktype(L, -1, LUA_TTABLE);
	const int core = lua_gettop(L);
	lua_getfield(L, core, "localplayer");
	const bool exists = lua_isuserdata(L, -1);
	lua_pop(L, 1);
	if (!exists) {
		LuaLocalPlayer **block = push_userdata_box<LuaLocalPlayer>(L);
		*block = new LuaLocalPlayer(player);
		lua_setfield(L, core, "localplayer");
	}
	lua_pop(L, 1);
}

LocalPlayer *LuaLocalPlayer::getobject(lua_State *L, int narg)
{
	return check_userdata_box<LuaLocalPlayer>(L, narg)->m_player;
}

int LuaLocalPlayer::gc_object(lua_State *L)
{
	return gc_userdata_box<LuaLocalPlayer>(L);
}

int LuaLocalPlayer::l_get_velocity(lua_State *L)
{
	push_player_nodes(L, getobject(L, 1)->getSpeed());
	return 1;
}

int LuaLocalPlayer::l_get_hp(lua_State *L)
{
	lua_pushinteger(L, getobject(L, 1)->hp);
	return 1;
}

int LuaLocalPlayer::l_get_name(lua_State *L)
{
	const std::string &name = getobject(L, 1)->getName();
	lua_pushlstring(L, name.data(), name.size());
	return 1;
}

int LuaLocalPlayer::l_get_wield_index(lua_State *L)
{
	lua_pushinteger(L, getobject(L, 1)->getWieldIndex() + 1);
	return 1;
}

int LuaLocalPlayer::l_get_wielded_item(lua_State *L)
{
	LocalPlayer *player = getobject(L, 1);
	ItemStack selected;
	player->getWieldedItem(&selected, nullptr);
	LuaItemStack::create(L, selected);
	return 1;
}

int LuaLocalPlayer::l_is_attached(lua_State *L)
{
	ClientActiveObject *cao = getobject(L, 1)->getCAO();
	lua_pushboolean(L, cao && cao->getParent());
	return 1;
}

int LuaLocalPlayer::l_is_touching_ground(lua_State *L)
{
	lua_pushboolean(L, getobject(L, 1)->touching_ground);
	return 1;
}

int LuaLocalPlayer::l_is_in_liquid(lua_State *L)
{
	lua_pushboolean(L, getobject(L, 1)->in_liquid);
	return 1;
}

int LuaLocalPlayer::l_is_in_liquid_stable(lua_State *L)
{
	lua_pushboolean(L, getobject(L, 1)->in_liquid_stable);
	return 1;
}

int LuaLocalPlayer::l_is_climbing(lua_State *L)
{
	lua_pushboolean(L, getobject(L, 1)->is_climbing);
	return 1;
}

int LuaLocalPlayer::l_swimming_vertical(lua_State *L)
{
	lua_pushboolean(L, getobject(L, 1)->swimming_vertical);
	return 1;
}

int LuaLocalPlayer::l_get_physics_override(lua_State *L)
{
	const PlayerPhysicsOverride &o = getobject(L, 1)->physics_override;
	// The keys and types of the server's table of the same name.
	lua_createtable(L, 0, 16);
	player_set_number(L, "speed", o.speed);
	player_set_number(L, "jump", o.jump);
	player_set_number(L, "gravity", o.gravity);
	player_set_bool(L, "sneak", o.sneak);
	player_set_bool(L, "sneak_glitch", o.sneak_glitch);
	player_set_bool(L, "new_move", o.new_move);
	player_set_number(L, "speed_climb", o.speed_climb);
	player_set_number(L, "speed_crouch", o.speed_crouch);
	player_set_number(L, "liquid_fluidity", o.liquid_fluidity);
	player_set_number(L, "liquid_fluidity_smooth", o.liquid_fluidity_smooth);
	player_set_number(L, "liquid_sink", o.liquid_sink);
	player_set_number(L, "acceleration_default", o.acceleration_default);
	player_set_number(L, "acceleration_air", o.acceleration_air);
	player_set_number(L, "speed_fast", o.speed_fast);
	player_set_number(L, "acceleration_fast", o.acceleration_fast);
	player_set_number(L, "speed_walk", o.speed_walk);
	return 1;
}

int LuaLocalPlayer::l_get_last_pos(lua_State *L)
{
	push_player_nodes(L, getobject(L, 1)->last_position);
	return 1;
}

int LuaLocalPlayer::l_get_last_velocity(lua_State *L)
{
	push_v3f(L, getobject(L, 1)->last_speed);
	return 1;
}

int LuaLocalPlayer::l_get_last_look_horizontal(lua_State *L)
{
	lua_pushnumber(L, (getobject(L, 1)->last_yaw + 90.0f) * k_player_deg_to_rad);
	return 1;
}

int LuaLocalPlayer::l_get_last_look_vertical(lua_State *L)
{
	lua_pushnumber(L, -getobject(L, 1)->last_pitch * k_player_deg_to_rad);
	return 1;
}

int LuaLocalPlayer::l_get_control(lua_State *L)
{
	const PlayerControl &c = getobject(L, 1)->control;
	lua_createtable(L, 0, 12);
	player_set_bool(L, "jump", c.jump);
	player_set_bool(L, "aux1", c.aux1);
	player_set_bool(L, "sneak", c.sneak);
	player_set_bool(L, "zoom", c.zoom);
	player_set_bool(L, "dig", c.dig);
	player_set_bool(L, "place", c.place);
	player_set_number(L, "movement_x", std::sin(c.movement_direction) * c.movement_speed);
	player_set_number(L, "movement_y", std::cos(c.movement_direction) * c.movement_speed);
	player_set_bool(L, "up", c.up > 0.0f);
	player_set_bool(L, "down", c.down > 0.0f);
	player_set_bool(L, "left", c.left > 0.0f);
	player_set_bool(L, "right", c.right > 0.0f);
	return 1;
}

int LuaLocalPlayer::l_get_breath(lua_State *L)
{
	lua_pushinteger(L, getobject(L, 1)->breath);
	return 1;
}

int LuaLocalPlayer::l_get_pos(lua_State *L)
{
	push_player_nodes(L, getobject(L, 1)->getPosition());
	return 1;
}

int LuaLocalPlayer::l_get_movement_acceleration(lua_State *L)
{
	LocalPlayer *p = getobject(L, 1);
	lua_createtable(L, 0, 3);
	player_set_number(L, "default", p->movement_acceleration_default);
	player_set_number(L, "air", p->movement_acceleration_air);
	player_set_number(L, "fast", p->movement_acceleration_fast);
	return 1;
}

int LuaLocalPlayer::l_get_movement_speed(lua_State *L)
{
	LocalPlayer *p = getobject(L, 1);
	lua_createtable(L, 0, 5);
	player_set_number(L, "walk", p->movement_speed_walk);
	player_set_number(L, "crouch", p->movement_speed_crouch);
	player_set_number(L, "fast", p->movement_speed_fast);
	player_set_number(L, "climb", p->movement_speed_climb);
	player_set_number(L, "jump", p->movement_speed_jump);
	return 1;
}

int LuaLocalPlayer::l_get_movement(lua_State *L)
{
	LocalPlayer *p = getobject(L, 1);
	lua_createtable(L, 0, 4);
	player_set_number(L, "liquid_fluidity", p->movement_liquid_fluidity);
	player_set_number(L, "liquid_fluidity_smooth", p->movement_liquid_fluidity_smooth);
	player_set_number(L, "liquid_sink", p->movement_liquid_sink);
	player_set_number(L, "gravity", p->movement_gravity);
	return 1;
}

int LuaLocalPlayer::l_get_armor_groups(lua_State *L)
{
	ClientActiveObject *cao = getobject(L, 1)->getCAO();
	if (!cao)
		return 0;
	const ItemGroupList &groups = cao->getArmorGroups();
	lua_createtable(L, 0, (int)groups.size());
	for (const auto &[name, rating] : groups) {
		lua_pushinteger(L, rating);
		lua_setfield(L, -2, name.c_str());
	}
	return 1;
}

int LuaLocalPlayer::l_hud_add(lua_State *L)
{
	LocalPlayer *player = getobject(L, 1);
	auto element = std::make_unique<HudElement>();
	element->hideable = true;
	read_hud_element(L, element.get());

	PlayerHud &hud = player->local_hud;
	if (hud.size() >= MAX_LOCAL_HUD_ELEMENTS) {
		bool has_free_slot = false;
		for (u32 id = 0; id < hud.size() && !has_free_slot; id++)
			has_free_slot = !hud.get(id);
		if (!has_free_slot)
			return 0;
	}
	const u32 id = hud.add(std::move(element));
	if (id == 0xFFFFFFFF)
		return 0;
	lua_pushnumber(L, id);
	return 1;
}

int LuaLocalPlayer::l_hud_remove(lua_State *L)
{
	LocalPlayer *player = getobject(L, 1);
	const u32 id = read_local_hud_id(L, 2);
	lua_pushboolean(L, player->local_hud.remove(id));
	return 1;
}

int LuaLocalPlayer::l_hud_change(lua_State *L)
{
	LocalPlayer *player = getobject(L, 1);
	HudElement *element = player->local_hud.get(read_local_hud_id(L, 2));
	if (!element)
		return 0;
	HudElementStat stat;
	void *value = nullptr;
	lua_pushboolean(L, read_hud_change(L, stat, element, &value));
	return 1;
}

int LuaLocalPlayer::l_hud_get(lua_State *L)
{
	LocalPlayer *player = getobject(L, 1);
	const HudElement *element = player->local_hud.get(read_local_hud_id(L, 2));
	if (!element) {
		lua_pushnil(L);
		return 1;
	}
	push_hud_element(L, element);
	return 1;
}

int LuaLocalPlayer::l_hud_get_all(lua_State *L)
{
	const PlayerHud &hud = getobject(L, 1)->local_hud;
	lua_newtable(L);
	for (u32 id = 0; id < hud.size(); id++) {
		const HudElement *element = hud.get(id);
		if (!element)
			continue;
		push_hud_element(L, element);
		lua_rawseti(L, -2, (int)id);
	}
	return 1;
}

int LuaLocalPlayer::l_get_move_resistance(lua_State *L)
{
	lua_pushinteger(L, getobject(L, 1)->move_resistance);
	return 1;
}

void LuaLocalPlayer::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get_velocity", l_get_velocity},
		{"get_hp", l_get_hp},
		{"get_name", l_get_name},
		{"get_wield_index", l_get_wield_index},
		{"get_wielded_item", l_get_wielded_item},
		{"is_attached", l_is_attached},
		{"is_touching_ground", l_is_touching_ground},
		{"is_in_liquid", l_is_in_liquid},
		{"is_in_liquid_stable", l_is_in_liquid_stable},
		{"is_climbing", l_is_climbing},
		{"swimming_vertical", l_swimming_vertical},
		{"get_physics_override", l_get_physics_override},
		{"get_last_pos", l_get_last_pos},
		{"get_last_velocity", l_get_last_velocity},
		{"get_last_look_horizontal", l_get_last_look_horizontal},
		{"get_last_look_vertical", l_get_last_look_vertical},
		{"get_control", l_get_control},
		{"get_breath", l_get_breath},
		{"get_pos", l_get_pos},
		{"get_movement_acceleration", l_get_movement_acceleration},
		{"get_movement_speed", l_get_movement_speed},
		{"get_movement", l_get_movement},
		{"get_armor_groups", l_get_armor_groups},
		{"hud_add", l_hud_add},
		{"hud_remove", l_hud_remove},
		{"hud_change", l_hud_change},
		{"hud_get", l_hud_get},
		{"hud_get_all", l_hud_get_all},
		{"get_move_resistance", l_get_move_resistance},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaLocalPlayer>(L, methods, metamethods);
}
