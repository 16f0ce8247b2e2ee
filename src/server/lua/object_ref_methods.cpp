#include "server/lua/object_ref_methods.h"

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "script/convert/converter_support.h"
#include "script/convert/item_converters.h"
#include "script/convert/object_property_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "script/lua/object_ref.h"
#include "script/lua/script_errors.h"
#include "script/lua/table_fields.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server.h"
#include "server/lua/inventory_ref.h"
#include "world/items/inventory.h"
#include "world/items/tool.h"
#include "world/objects/lua_entity_controls.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Lua angles are radians, objects keep degrees; both factors are worked
// out in single precision, as clients compute them.
// Lua speaks nodes, objects keep world units.
constexpr f32 NODE_TO_WORLD = 10.0f;

PlayerSAO *as_player(ServerActiveObject *object)
{
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return nullptr;
	return dynamic_cast<PlayerSAO *>(object);
}

// A scripted entity: its unit part (rotation) and its own controls.
UnitSAO *as_entity_unit(ServerActiveObject *object)
{
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_LUAENTITY)
		return nullptr;
	return dynamic_cast<UnitSAO *>(object);
}

LuaEntityControls *as_entity(ServerActiveObject *object)
{
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_LUAENTITY)
		return nullptr;
	return dynamic_cast<LuaEntityControls *>(object);
}

// A number argument truncated toward zero; NaN and out-of-range values
// never reach a float-to-int cast.
s32 checked_s32(lua_State *L, int index)
{
	return converter_support::to_s32(luaL_checknumber(L, index));
}

const IItemDefManager *item_defs(lua_State *L)
{
	return ModApiBase::getServer(L)->getItemDefManager();
}

// The HP change reason's registry anchor, released however the call ends
// (a callback that raises included).
struct RegistryAnchor
{
	lua_State *L;
	int ref = LUA_NOREF;
	~RegistryAnchor()
	{
		if (ref != LUA_NOREF)
			luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
};

} // namespace

ServerActiveObject *ObjectRefMethods::objectAt(lua_State *L, int index)
{
	return ObjectRef::getobject(ObjectRef::checkObject(L, index));
}

// Lifetime and identity

int ObjectRefMethods::l_remove(lua_State *L)
{
	if (!getEnv(L)) {
		log_deprecated(L, "Calling this function during script init is disallowed.", 1,
				false);
		return 0;
	}
	ServerActiveObject *object = objectAt(L, 1);
	if (!object || object->getType() == ACTIVEOBJECT_TYPE_PLAYER)
		return 0;
	verbosestream << "ObjectRef::l_remove(): id=" << object->getId() << std::endl;
	object->markForRemoval();
	return 0;
}

int ObjectRefMethods::l_is_valid(lua_State *L)
{
	lua_pushboolean(L, objectAt(L, 1) != nullptr);
	return 1;
}

int ObjectRefMethods::l_get_guid(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const std::string guid = object->getGUID();
	lua_pushlstring(L, guid.data(), guid.size());
	return 1;
}

int ObjectRefMethods::l_is_player(lua_State *L)
{
	PlayerSAO *player = as_player(objectAt(L, 1));
	lua_pushboolean(L, player && player->getPlayer());
	return 1;
}

int ObjectRefMethods::l_get_entity_name(lua_State *L)
{
	ObjectRef *ref = ObjectRef::checkObject(L, 1);
	log_deprecated(L, "Deprecated call to \"get_entity_name\"", 1, false);
	ServerActiveObject *object = ObjectRef::getobject(ref);
	if (!as_entity_unit(object))
		return 0;
	const std::string name = object->getEntityName();
	lua_pushlstring(L, name.data(), name.size());
	return 1;
}

int ObjectRefMethods::l_get_luaentity(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!as_entity_unit(object))
		return 0;
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "luaentities");
	luaL_checktype(L, -1, LUA_TTABLE);
	lua_rawgeti(L, -1, object->getId());
	return 1;
}

// Position

int ObjectRefMethods::l_get_pos(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	push_v3f(L, object->getBasePosition() / NODE_TO_WORLD);
	return 1;
}

int ObjectRefMethods::l_set_pos(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	object->setPos(check_v3f(L, 2) * NODE_TO_WORLD);
	return 0;
}

int ObjectRefMethods::l_add_pos(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	object->addPos(check_v3f(L, 2) * NODE_TO_WORLD);
	return 0;
}

int ObjectRefMethods::l_move_to(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const v3f pos = check_v3f(L, 2) * NODE_TO_WORLD;
	object->moveTo(pos, lua_toboolean(L, 3));
	return 0;
}

// Punches and clicks

int ObjectRefMethods::l_punch(lua_State *L)
{
	ServerActiveObject *target = objectAt(L, 1);
	ServerActiveObject *puncher = nullptr;
	if (!lua_isnoneornil(L, 2))
		puncher = objectAt(L, 2);
	if (!target)
		return 0;

	float time_from_last_punch = 1000000.0f;
	if (!lua_isnoneornil(L, 3))
		time_from_last_punch = readParam<float>(L, 3);
	const ToolCapabilities caps = read_tool_capabilities(L, 4);

	v3f dir;
	if (puncher) {
		if (!lua_isnoneornil(L, 5))
			dir = check_v3f(L, 5);
		else
			dir = target->getBasePosition() - puncher->getBasePosition();
		const v3d d(dir.X, dir.Y, dir.Z);
		const f64 length_sq = d.X * d.X + d.Y * d.Y + d.Z * d.Z;
		if (length_sq != 0.0) {
			const f64 length = std::sqrt(length_sq);
			dir = v3f((f32)(d.X / length), (f32)(d.Y / length), (f32)(d.Z / length));
		}
	} else if (!lua_isnoneornil(L, 5)) {
		dir = check_v3f(L, 5);
	}

	const u32 wear = target->punch(dir, &caps, puncher, time_from_last_punch, 0);
	lua_pushnumber(L, wear);
	return 1;
}

int ObjectRefMethods::l_right_click(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	ServerActiveObject *clicker = objectAt(L, 2);
	if (!object || !clicker)
		return 0;
	object->rightClick(clicker);
	return 0;
}

// Hit points

int ObjectRefMethods::l_set_hp(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const s32 hp = converter_support::to_s32(readParam<float>(L, 2));

	PlayerHPChangeReason reason(PlayerHPChangeReason::SET_HP);
	reason.from_mod = true;
	RegistryAnchor anchor{L};
	if (lua_istable(L, 3)) {
		lua_getfield(L, 3, "type");
		if (lua_type(L, -1) == LUA_TSTRING) {
			const std::string type = lua_tostring(L, -1);
			if (!reason.setTypeFromString(type)) {
				errorstream << "Bad type given!" << std::endl;
				reason.type = PlayerHPChangeReason::SET_HP;
			}
		}
		lua_pop(L, 1);
		lua_pushvalue(L, 3);
		anchor.ref = luaL_ref(L, LUA_REGISTRYINDEX);
		reason.lua_reference = anchor.ref;
	}
	object->setHP(hp, reason);
	return 0;
}

int ObjectRefMethods::l_get_hp(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	lua_pushnumber(L, object ? object->getHP() : 1);
	return 1;
}

// Inventory and wielded item

int ObjectRefMethods::l_get_inventory(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	// Only players carry an inventory the inventory manager knows.
	PlayerSAO *player = as_player(object);
	if (!player || !player->getPlayer()) {
		lua_pushnil(L);
		return 1;
	}
	InventoryLocation loc;
	loc.setPlayer(player->getPlayer()->getName());
	if (!getServer(L)->getInventoryMgr()->getInventory(loc)) {
		lua_pushnil(L);
		return 1;
	}
	InvRef::create(L, loc);
	return 1;
}

int ObjectRefMethods::l_get_wield_list(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const std::string list = object->getWieldList();
	lua_pushlstring(L, list.data(), list.size());
	return 1;
}

int ObjectRefMethods::l_get_wield_index(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	lua_pushinteger(L, object->getWieldIndex() + 1);
	return 1;
}

int ObjectRefMethods::l_get_wielded_item(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	ItemStack selected;
	if (PlayerSAO *player = as_player(object); player && player->getPlayer()) {
		player->getPlayer()->getWieldedItem(&selected, nullptr);
	} else if (object) {
		if (Inventory *inv = object->getInventory()) {
			const InventoryList *list = inv->getList(object->getWieldList());
			if (list && object->getWieldIndex() < list->getSize())
				selected = list->getItem(object->getWieldIndex());
		}
	}
	LuaItemStack::create(L, selected);
	return 1;
}

int ObjectRefMethods::l_set_wielded_item(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const ItemStack item = read_item(L, 2, item_defs(L));
	const bool done = object->setWieldedItem(item);
	PlayerSAO *player = as_player(object);
	if (done && player && player->getPlayer()) {
		const bool send_flag = !lua_isnone(L, 3) && lua_toboolean(L, 3);
		getServer(L)->SendInventory(player->getPlayer(), true, send_flag);
	}
	lua_pushboolean(L, done);
	return 1;
}

// Armour, properties and name tag

int ObjectRefMethods::l_set_armor_groups(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	ItemGroupList groups;
	read_groups(L, 2, groups);
	if (object->getType() == ACTIVEOBJECT_TYPE_PLAYER &&
			!g_settings->getBool("enable_damage")) {
		auto it = groups.find("immortal");
		if (it == groups.end() || it->second == 0) {
			warningstream << "Mod tried to enable damage for a player, but it's disabled "
							 "globally. Ignoring."
					<< std::endl;
			infostream << script_get_backtrace(L) << std::endl;
			groups["immortal"] = 1;
		}
	}
	object->setArmorGroups(groups);
	return 0;
}

int ObjectRefMethods::l_get_armor_groups(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	push_groups(L, object->getArmorGroups());
	return 1;
}

int ObjectRefMethods::l_set_properties(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	ObjectProperties *prop = object->accessObjectProperties();
	if (!prop)
		return 0;
	const ObjectProperties before = *prop;
	read_object_properties(L, 2, object, prop, item_defs(L), false);
	if (*prop == before)
		return 0;
	prop->validate();
	object->notifyObjectPropertiesModified();
	return 0;
}

int ObjectRefMethods::l_get_properties(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	ObjectProperties *prop = object->accessObjectProperties();
	if (!prop)
		return 0;
	push_object_properties(L, prop);
	return 1;
}

int ObjectRefMethods::l_set_nametag_attributes(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	ObjectProperties *prop = object->accessObjectProperties();
	if (!prop)
		return 0;
	luaL_checktype(L, 2, LUA_TTABLE);

	lua_getfield(L, 2, "color");
	if (!lua_isnil(L, -1)) {
		video::SColor color = prop->nametag_color;
		read_color(L, -1, &color);
		prop->nametag_color = color;
	}
	lua_pop(L, 1);

	lua_getfield(L, 2, "bgcolor");
	if (!lua_isnil(L, -1)) {
		if (lua_toboolean(L, -1)) {
			video::SColor color(0);
			if (read_color(L, -1, &color))
				prop->nametag_bgcolor = color;
		} else {
			prop->nametag_bgcolor = std::nullopt;
		}
	}
	lua_pop(L, 1);

	getstringfield(L, 2, "text", prop->nametag);

	prop->validate();
	object->notifyObjectPropertiesModified();
	return 0;
}

int ObjectRefMethods::l_get_nametag_attributes(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	ObjectProperties *prop = object->accessObjectProperties();
	if (!prop)
		return 0;
	lua_newtable(L);
	push_ARGB8(L, prop->nametag_color);
	lua_setfield(L, -2, "color");
	if (prop->nametag_bgcolor)
		push_ARGB8(L, *prop->nametag_bgcolor);
	else
		lua_pushboolean(L, false);
	lua_setfield(L, -2, "bgcolor");
	lua_pushlstring(L, prop->nametag.data(), prop->nametag.size());
	lua_setfield(L, -2, "text");
	return 1;
}

// Motion

int ObjectRefMethods::l_set_velocity(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	entity->setVelocity(check_v3f(L, 2) * NODE_TO_WORLD);
	return 0;
}

int ObjectRefMethods::l_add_velocity(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	const v3f added = check_v3f(L, 2) * NODE_TO_WORLD;
	if (LuaEntityControls *entity = as_entity(object)) {
		entity->setVelocity(entity->getVelocity() + added);
	} else if (PlayerSAO *player = as_player(object)) {
		player->setMaxSpeedOverride(added);
		const session_t peer = player->getPlayer() ? player->getPlayer()->getPeerId() : 0;
		// The client adds what it is sent: the increment, not the sum.
		getServer(L)->SendPlayerSpeed(peer, added);
	}
	return 0;
}

int ObjectRefMethods::l_get_velocity(lua_State *L)
{
	ServerActiveObject *object = objectAt(L, 1);
	if (!object)
		return 0;
	if (LuaEntityControls *entity = as_entity(object)) {
		push_v3f(L, entity->getVelocity() / NODE_TO_WORLD);
		return 1;
	}
	PlayerSAO *player = as_player(object);
	if (player && player->getPlayer()) {
		push_v3f(L, player->getPlayer()->getSpeed() / NODE_TO_WORLD);
		return 1;
	}
	lua_pushnil(L);
	return 1;
}

int ObjectRefMethods::l_set_acceleration(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	entity->setAcceleration(check_v3f(L, 2) * NODE_TO_WORLD);
	return 0;
}

int ObjectRefMethods::l_get_acceleration(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	push_v3f(L, entity->getAcceleration() / NODE_TO_WORLD);
	return 1;
}

int ObjectRefMethods::l_set_rotation(lua_State *L)
{
	UnitSAO *entity = as_entity_unit(objectAt(L, 1));
	if (!entity)
		return 0;
	entity->setRotation(check_v3f(L, 2) * RAD_TO_DEG);
	entity->m_rotation_interpolation = lua_isnone(L, 3) || lua_toboolean(L, 3);
	return 0;
}

int ObjectRefMethods::l_get_rotation(lua_State *L)
{
	UnitSAO *entity = as_entity_unit(objectAt(L, 1));
	if (!entity)
		return 0;
	push_v3f(L, entity->getRotation() * DEG_TO_RAD);
	return 1;
}

int ObjectRefMethods::l_set_yaw(lua_State *L)
{
	UnitSAO *entity = as_entity_unit(objectAt(L, 1));
	if (!entity)
		return 0;
	const float yaw = readParam<float>(L, 2) * RAD_TO_DEG;
	entity->setRotation(v3f(0.0f, yaw, 0.0f));
	return 0;
}

int ObjectRefMethods::l_get_yaw(lua_State *L)
{
	UnitSAO *entity = as_entity_unit(objectAt(L, 1));
	if (!entity)
		return 0;
	lua_pushnumber(L, entity->getRotation().Y * DEG_TO_RAD);
	return 1;
}

// Looks

int ObjectRefMethods::l_set_texture_mod(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	const std::string mod = readParam<std::string>(L, 2);
	if (mod != entity->getTextureMod())
		entity->setTextureMod(mod);
	return 0;
}

int ObjectRefMethods::l_get_texture_mod(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	const std::string mod = entity->getTextureMod();
	lua_pushlstring(L, mod.data(), mod.size());
	return 1;
}

int ObjectRefMethods::l_set_sprite(lua_State *L)
{
	LuaEntityControls *entity = as_entity(objectAt(L, 1));
	if (!entity)
		return 0;
	v2s16 start_frame(0, 0);
	if (!lua_isnoneornil(L, 2))
		start_frame = read_v2s16(L, 2);
	int num_frames = 1;
	if (!lua_isnoneornil(L, 3))
		num_frames = (u16)checked_s32(L, 3);
	float framelength = 0.2f;
	if (!lua_isnoneornil(L, 4))
		framelength = readParam<float>(L, 4);
	entity->setSprite(start_frame, num_frames, framelength, lua_toboolean(L, 5));
	return 0;
}

// The old names: each reports itself and runs the current method.

#define OLD_NAME(old, current)                                                        \
	int ObjectRefMethods::l_##old(lua_State *L)                                       \
	{                                                                                 \
		return l_deprecated_function(L, #current, #old, l_##current);                \
	}

OLD_NAME(getpos, get_pos)
OLD_NAME(setpos, set_pos)
OLD_NAME(moveto, move_to)
OLD_NAME(setvelocity, set_velocity)
OLD_NAME(add_player_velocity, add_velocity)
OLD_NAME(getvelocity, get_velocity)
OLD_NAME(get_player_velocity, get_velocity)
OLD_NAME(setacceleration, set_acceleration)
OLD_NAME(getacceleration, get_acceleration)
OLD_NAME(setyaw, set_yaw)
OLD_NAME(getyaw, get_yaw)
OLD_NAME(settexturemod, set_texture_mod)
OLD_NAME(setsprite, set_sprite)

#undef OLD_NAME

#define METHOD(name) {#name, ObjectRefMethods::l_##name}

const luaL_Reg ObjectRefMethods::methods[] = {
	METHOD(remove),
	METHOD(is_valid),
	METHOD(get_guid),
	METHOD(get_pos),
	METHOD(getpos),
	METHOD(set_pos),
	METHOD(setpos),
	METHOD(add_pos),
	METHOD(move_to),
	METHOD(moveto),
	METHOD(punch),
	METHOD(right_click),
	METHOD(set_hp),
	METHOD(get_hp),
	METHOD(get_inventory),
	METHOD(get_wield_list),
	METHOD(get_wield_index),
	METHOD(get_wielded_item),
	METHOD(set_wielded_item),
	METHOD(set_armor_groups),
	METHOD(get_armor_groups),
	METHOD(set_properties),
	METHOD(get_properties),
	METHOD(set_nametag_attributes),
	METHOD(get_nametag_attributes),
	METHOD(set_velocity),
	METHOD(setvelocity),
	METHOD(add_velocity),
	METHOD(add_player_velocity),
	METHOD(get_velocity),
	METHOD(getvelocity),
	METHOD(get_player_velocity),
	METHOD(set_acceleration),
	METHOD(setacceleration),
	METHOD(get_acceleration),
	METHOD(getacceleration),
	METHOD(set_yaw),
	METHOD(setyaw),
	METHOD(get_yaw),
	METHOD(getyaw),
	METHOD(set_rotation),
	METHOD(get_rotation),
	METHOD(set_texture_mod),
	METHOD(settexturemod),
	METHOD(get_texture_mod),
	METHOD(set_sprite),
	METHOD(setsprite),
	METHOD(get_entity_name),
	METHOD(get_luaentity),
	METHOD(is_player),
	{nullptr, nullptr},
};

#undef METHOD

void ObjectRefMethods::Register(lua_State *L)
{
	ObjectRef::addMethods(L, methods);
}
