// The player half of the look methods: physics multipliers, HUD elements,
// built-in HUD parts and the hotbar. A handle on anything but a usable
// player with its record answers nothing.
#include <cmath>
#include <memory>
#include <string>

#include "script/convert/converter_support.h"
#include "script/convert/hud_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "script/lua/table_fields.h"
#include "server/core/server.h"
#include "server/lua/object_ref_look_methods.h"
#include "world/objects/hud.h"
#include "world/objects/player.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

PlayerSAO *player_sao_at(lua_State *L, int index)
{
	ServerActiveObject *object = ObjectRef::getobject(ObjectRef::checkObject(L, index));
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return nullptr;
	auto *sao = dynamic_cast<PlayerSAO *>(object);
	return sao && sao->getPlayer() ? sao : nullptr;
}

RemotePlayer *player_at(lua_State *L, int index)
{
	PlayerSAO *sao = player_sao_at(L, index);
	return sao ? sao->getPlayer() : nullptr;
}

// A HUD id as the u32 the player's list uses: a negative number wraps to
// a large id, and NaN or infinity (which name no element) become the
// all-ones id rather than reaching an integer conversion.
u32 read_hud_id(lua_State *L, int index)
{
	const lua_Number n = luaL_checknumber(L, index);
	if (!std::isfinite(n))
		return 0xFFFFFFFF;
	return (u32)(s64)std::fmod(std::trunc(n), 4294967296.0);
}

// The physics fields in the record's order: multipliers, then switches.
struct FloatField
{
	const char *name;
	f32 PlayerPhysicsOverride::*field;
};
struct BoolField
{
	const char *name;
	bool PlayerPhysicsOverride::*field;
};

constexpr FloatField FLOAT_FIELDS_HEAD[] = {
	{"speed", &PlayerPhysicsOverride::speed},
	{"jump", &PlayerPhysicsOverride::jump},
	{"gravity", &PlayerPhysicsOverride::gravity},
};
constexpr BoolField BOOL_FIELDS[] = {
	{"sneak", &PlayerPhysicsOverride::sneak},
	{"sneak_glitch", &PlayerPhysicsOverride::sneak_glitch},
	{"new_move", &PlayerPhysicsOverride::new_move},
};
constexpr FloatField FLOAT_FIELDS_TAIL[] = {
	{"speed_climb", &PlayerPhysicsOverride::speed_climb},
	{"speed_crouch", &PlayerPhysicsOverride::speed_crouch},
	{"liquid_fluidity", &PlayerPhysicsOverride::liquid_fluidity},
	{"liquid_fluidity_smooth", &PlayerPhysicsOverride::liquid_fluidity_smooth},
	{"liquid_sink", &PlayerPhysicsOverride::liquid_sink},
	{"acceleration_default", &PlayerPhysicsOverride::acceleration_default},
	{"acceleration_air", &PlayerPhysicsOverride::acceleration_air},
	{"speed_fast", &PlayerPhysicsOverride::speed_fast},
	{"acceleration_fast", &PlayerPhysicsOverride::acceleration_fast},
	{"speed_walk", &PlayerPhysicsOverride::speed_walk},
};

void read_float_fields(lua_State *L, const FloatField *begin, const FloatField *end,
		PlayerPhysicsOverride &o)
{
	for (const FloatField *f = begin; f != end; ++f) {
		lua_getfield(L, 2, f->name);
		if (check_field_or_nil(L, -1, LUA_TNUMBER, f->name))
			o.*(f->field) = converter_support::to_f32(lua_tonumber(L, -1));
		lua_pop(L, 1);
	}
}

// The built-in HUD parts in bit order.
constexpr const char *HUD_FLAG_NAMES[] = {"hotbar", "healthbar", "crosshair", "wielditem",
		"breathbar", "minimap", "minimap_radar", "basic_debug", "chat"};

} // namespace

/*
	Physics override
*/

int ObjectRefLookMethods::l_set_physics_override(lua_State *L)
{
	PlayerSAO *sao = player_sao_at(L, 1);
	if (!sao)
		return 0;
	luaL_checktype(L, 2, LUA_TTABLE);
	PlayerPhysicsOverride &current = sao->getPlayer()->physics_override;
	PlayerPhysicsOverride o = current;
	read_float_fields(L, std::begin(FLOAT_FIELDS_HEAD), std::end(FLOAT_FIELDS_HEAD), o);
	for (const BoolField &f : BOOL_FIELDS) {
		lua_getfield(L, 2, f.name);
		if (check_field_or_nil(L, -1, LUA_TBOOLEAN, f.name))
			o.*(f.field) = lua_toboolean(L, -1);
		lua_pop(L, 1);
	}
	read_float_fields(L, std::begin(FLOAT_FIELDS_TAIL), std::end(FLOAT_FIELDS_TAIL), o);
	if (o != current) {
		current = o;
		sao->m_physics_override_sent = false;
	}
	return 0;
}

int ObjectRefLookMethods::l_get_physics_override(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const PlayerPhysicsOverride &o = player->physics_override;
	lua_createtable(L, 0, 16);
	for (const FloatField &f : FLOAT_FIELDS_HEAD) {
		lua_pushnumber(L, o.*(f.field));
		lua_setfield(L, -2, f.name);
	}
	for (const BoolField &f : BOOL_FIELDS) {
		lua_pushboolean(L, o.*(f.field));
		lua_setfield(L, -2, f.name);
	}
	for (const FloatField &f : FLOAT_FIELDS_TAIL) {
		lua_pushnumber(L, o.*(f.field));
		lua_setfield(L, -2, f.name);
	}
	return 1;
}

/*
	HUD elements
*/

int ObjectRefLookMethods::l_hud_add(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	auto element = std::make_unique<HudElement>();
	element->hideable = true;
	read_hud_element(L, element.get());
	const u32 id = getServer(L)->hudAdd(player, std::move(element));
	if (id == 0xFFFFFFFF)
		return 0;
	lua_pushnumber(L, id);
	return 1;
}

int ObjectRefLookMethods::l_hud_remove(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const u32 id = read_hud_id(L, 2);
	if (!getServer(L)->hudRemove(player, id))
		return 0;
	lua_pushboolean(L, true);
	return 1;
}

int ObjectRefLookMethods::l_hud_change(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const u32 id = read_hud_id(L, 2);
	HudElement *element = player->hud.get(id);
	if (!element)
		return 0;
	HudElementStat stat;
	void *value = nullptr;
	const bool ok = read_hud_change(L, stat, element, &value);
	if (ok)
		getServer(L)->hudChange(player, id, stat, value);
	lua_pushboolean(L, ok);
	return 1;
}

int ObjectRefLookMethods::l_hud_get(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const HudElement *element = player->hud.get(read_hud_id(L, 2));
	if (!element)
		return 0;
	push_hud_element(L, element);
	return 1;
}

int ObjectRefLookMethods::l_hud_get_all(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	lua_newtable(L);
	for (u32 id = 0; id < player->hud.size(); id++) {
		const HudElement *element = player->hud.get(id);
		if (!element)
			continue;
		push_hud_element(L, element);
		lua_rawseti(L, -2, (int)id);
	}
	return 1;
}

/*
	Built-in HUD parts and the hotbar
*/

int ObjectRefLookMethods::l_hud_set_flags(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	// A missing argument is nil, which the first field read refuses with
	// the Lua indexing error.
	lua_settop(L, 2);
	u32 flags = 0, mask = 0;
	for (u32 bit = 0; bit < std::size(HUD_FLAG_NAMES); bit++) {
		lua_getfield(L, 2, HUD_FLAG_NAMES[bit]);
		if (check_field_or_nil(L, -1, LUA_TBOOLEAN, HUD_FLAG_NAMES[bit])) {
			mask |= 1u << bit;
			if (lua_toboolean(L, -1))
				flags |= 1u << bit;
		}
		lua_pop(L, 1);
	}
	getServer(L)->hudSetFlags(player, flags, mask);
	return 0;
}

int ObjectRefLookMethods::l_hud_get_flags(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	lua_createtable(L, 0, (int)std::size(HUD_FLAG_NAMES));
	for (u32 bit = 0; bit < std::size(HUD_FLAG_NAMES); bit++) {
		lua_pushboolean(L, (player->hud_flags >> bit) & 1u);
		lua_setfield(L, -2, HUD_FLAG_NAMES[bit]);
	}
	return 1;
}

int ObjectRefLookMethods::l_hud_set_hotbar_itemcount(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const s32 count = converter_support::to_s32(luaL_checknumber(L, 2));
	if (!getServer(L)->hudSetHotbarItemcount(player, count))
		return 0;
	lua_pushboolean(L, true);
	return 1;
}

int ObjectRefLookMethods::l_hud_get_hotbar_itemcount(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	lua_pushinteger(L, player->getMaxHotbarItemcount());
	return 1;
}

int ObjectRefLookMethods::l_hud_set_hotbar_image(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	getServer(L)->hudSetHotbarImage(player, readParam<std::string>(L, 2));
	return 0;
}

int ObjectRefLookMethods::l_hud_get_hotbar_image(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	lua_pushlstring(L, player->hotbar_image.data(), player->hotbar_image.size());
	return 1;
}

int ObjectRefLookMethods::l_hud_set_hotbar_selected_image(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	getServer(L)->hudSetHotbarSelectedImage(player, readParam<std::string>(L, 2));
	return 0;
}

int ObjectRefLookMethods::l_hud_get_hotbar_selected_image(lua_State *L)
{
	RemotePlayer *player = player_at(L, 1);
	if (!player)
		return 0;
	const std::string &image = player->hotbar_selected_image;
	lua_pushlstring(L, image.data(), image.size());
	return 1;
}
