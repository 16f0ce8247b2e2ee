#include "script/convert/record_converters.h"

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "content/mods.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_item_stack.h"
#include "script/lua/script_api_base.h"
#include "script/lua/script_errors.h"
#include "world/common/activeobject.h"
#include "world/common/pointedthing.h"
#include "world/objects/collision.h"
#include "world/objects/player_hp_change_reason.h"

using namespace converter_support;
using definition_support::StackRestore;

namespace
{

// Texts end at their first zero byte where the record keeps C strings.
std::string until_nul(std::string text)
{
	const size_t nul = text.find('\0');
	if (nul != std::string::npos)
		text.resize(nul);
	return text;
}

ItemStack read_item_table(lua_State *L, int index, const IItemDefManager *idef)
{
	std::string name;
	if (!getstringfield(L, index, "name", name)) {
		log_deprecated(L, "ItemStack({ ... }) constructed without a 'name' field. "
				"In a future engine version, this will result in an error.", 1, false);
	} else if (name.find(' ') != std::string::npos) {
		log_deprecated(L, "ItemStack({ ... }) constructed with 'name' containing space "
				"characters. In a future engine version, this will result in an error.",
				1, false);
	}
	u16 count = 1;
	getintfield(L, index, "count", count);
	u16 wear = 0;
	getintfield(L, index, "wear", wear);

	ItemStack istack(name, count, wear, idef);

	std::string legacy_metadata;
	getstringfield(L, index, "metadata", legacy_metadata);
	istack.metadata.setString("", legacy_metadata);

	lua_getfield(L, index, "meta");
	if (lua_istable(L, -1)) {
		const int meta = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, meta) != 0) {
			// Keys are copied before they become text: converting the key
			// in place would break the traversal. Keys without a text
			// (tables, booleans) name no metadata entry and are skipped.
			const int key_type = lua_type(L, -2);
			if (key_type == LUA_TSTRING || key_type == LUA_TNUMBER) {
				const int value_type = lua_type(L, -1);
				std::string value;
				if (value_type == LUA_TSTRING || value_type == LUA_TNUMBER)
					value = copy_text(L, -1);
				istack.metadata.setString(until_nul(copy_text(L, -2)), value);
			}
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
	return istack;
}

} // namespace

ItemStack read_item(lua_State *L, int index, const IItemDefManager *idef)
{
	index = absolute_index(L, index);
	StackRestore restore(L);
	switch (lua_type(L, index)) {
	case LUA_TNONE:
	case LUA_TNIL:
		return ItemStack();
	case LUA_TUSERDATA:
	case LUA_TLIGHTUSERDATA:
		return LuaItemStack::checkObject(L, index)->getItem();
	case LUA_TSTRING:
	case LUA_TNUMBER: {
		const std::string itemstring = until_nul(copy_text(L, index));
		ItemStack item;
		try {
			item.deSerialize(itemstring, idef);
		} catch (const SerializationError &) {
			warningstream << "unable to create item from itemstring: " << itemstring
					<< std::endl;
			item.clear();
		}
		return item;
	}
	case LUA_TTABLE:
		return read_item_table(L, index, idef);
	default:
		throw LuaError("Expecting itemstack, itemstring, table or nil");
	}
}

MapNode readnode(lua_State *L, int index)
{
	index = absolute_index(L, index);
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_READ_NODE);
	lua_pushvalue(L, index);
	lua_call(L, 1, 3);
	const content_t content = static_cast<content_t>(lua_tointeger(L, -3));
	const u8 param1 = static_cast<u8>(lua_tointeger(L, -2));
	const u8 param2 = static_cast<u8>(lua_tointeger(L, -1));
	lua_pop(L, 3);
	return MapNode(content, param1, param2);
}

void pushnode(lua_State *L, const MapNode &n)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PUSH_NODE);
	lua_pushinteger(L, n.getContent());
	lua_pushinteger(L, n.getParam1());
	lua_pushinteger(L, n.getParam2());
	lua_call(L, 3, 1);
}

void push_objectRef(lua_State *L, u16 id)
{
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "object_refs");
	luaL_checktype(L, lua_gettop(L), LUA_TTABLE);
	lua_rawgeti(L, -1, id);
	lua_replace(L, -3);
	lua_pop(L, 1);
}

void push_pointed_thing(lua_State *L, const PointedThing &pointed, bool csm, bool hitpoint)
{
	lua_newtable(L);
	switch (pointed.type) {
	case POINTEDTHING_OBJECT:
		setstringfield(L, -1, "type", "object");
		if (csm) {
			lua_pushinteger(L, pointed.object_id);
			lua_setfield(L, -2, "id");
		} else {
			push_objectRef(L, pointed.object_id);
			lua_setfield(L, -2, "ref");
		}
		break;
	case POINTEDTHING_NODE:
		setstringfield(L, -1, "type", "node");
		push_v3s16(L, pointed.node_undersurface);
		lua_setfield(L, -2, "under");
		push_v3s16(L, pointed.node_abovesurface);
		lua_setfield(L, -2, "above");
		break;
	default:
		setstringfield(L, -1, "type", "nothing");
		break;
	}
	if (hitpoint && pointed.type != POINTEDTHING_NOTHING) {
		push_v3f(L, pointed.intersection_point / BS);
		lua_setfield(L, -2, "intersection_point");
		push_v3f(L, pointed.intersection_normal);
		lua_setfield(L, -2, "intersection_normal");
		lua_pushinteger(L, pointed.box_id + 1);
		lua_setfield(L, -2, "box_id");
	}
}

namespace
{

const char *const collision_type_str[] = {"node", "object"};
const char *const collision_axis_str[] = {"x", "y", "z"};

// Names past the tables (an axis of -1 from a result no collision code
// fills) push nil rather than read past the end.
void push_name(lua_State *L, const char *const *names, size_t count, int value)
{
	if (value >= 0 && static_cast<size_t>(value) < count)
		lua_pushstring(L, names[value]);
	else
		lua_pushnil(L);
}

} // namespace

void push_collision_move_result(lua_State *L, const CollisionMoveResult &res)
{
	if (res.collisions.size() == 1 && res.collisions.front().type == COLLISION_NODE) {
		const CollisionInfo &c = res.collisions.front();
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PUSH_MOVERESULT1);
		lua_pushboolean(L, res.touching_ground);
		lua_pushboolean(L, res.collides);
		lua_pushboolean(L, res.standing_on_object);
		lua_pushinteger(L, c.axis);
		lua_pushinteger(L, c.node_p.X);
		lua_pushinteger(L, c.node_p.Y);
		lua_pushinteger(L, c.node_p.Z);
		for (const v3f &v : {c.new_pos, c.old_speed, c.new_speed}) {
			lua_pushnumber(L, v.X / BS);
			lua_pushnumber(L, v.Y / BS);
			lua_pushnumber(L, v.Z / BS);
		}
		lua_call(L, 16, 1);
		return;
	}

	lua_createtable(L, 0, 4);
	setboolfield(L, -1, "touching_ground", res.touching_ground);
	setboolfield(L, -1, "collides", res.collides);
	setboolfield(L, -1, "standing_on_object", res.standing_on_object);

	lua_createtable(L, static_cast<int>(res.collisions.size()), 0);
	int i = 1;
	for (const CollisionInfo &c : res.collisions) {
		lua_createtable(L, 0, 6);
		push_name(L, collision_type_str, 2, c.type);
		lua_setfield(L, -2, "type");
		push_name(L, collision_axis_str, 3, c.axis);
		lua_setfield(L, -2, "axis");
		if (c.type == COLLISION_NODE) {
			push_v3s16(L, c.node_p);
			lua_setfield(L, -2, "node_pos");
		} else if (c.type == COLLISION_OBJECT) {
			if (c.object)
				push_objectRef(L, c.object->getId());
			else
				lua_pushnil(L);
			lua_setfield(L, -2, "object");
		}
		push_v3f(L, c.new_pos / BS);
		lua_setfield(L, -2, "new_pos");
		push_v3f(L, c.old_speed / BS);
		lua_setfield(L, -2, "old_velocity");
		push_v3f(L, c.new_speed / BS);
		lua_setfield(L, -2, "new_velocity");
		lua_rawseti(L, -2, i++);
	}
	lua_setfield(L, -2, "collisions");
}

void push_mod_spec(lua_State *L, const ModSpec &spec, bool include_unsatisfied)
{
	lua_newtable(L);
	lua_pushstring(L, spec.name.c_str());
	lua_setfield(L, -2, "name");
	lua_pushstring(L, spec.author.c_str());
	lua_setfield(L, -2, "author");
	lua_pushinteger(L, spec.release);
	lua_setfield(L, -2, "release");
	lua_pushstring(L, spec.description.c_str());
	lua_setfield(L, -2, "description");
	lua_pushstring(L, spec.path.c_str());
	lua_setfield(L, -2, "path");
	lua_pushstring(L, spec.virtual_path.c_str());
	lua_setfield(L, -2, "virtual_path");
	if (include_unsatisfied) {
		lua_createtable(L, static_cast<int>(spec.unsatisfied_depends.size()), 0);
		int i = 1;
		for (const std::string &dep : spec.unsatisfied_depends) {
			lua_pushstring(L, dep.c_str());
			lua_rawseti(L, -2, i++);
		}
		lua_setfield(L, -2, "unsatisfied_depends");
	}
}

void luaentity_get(lua_State *L, u16 id)
{
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "luaentities");
	luaL_checktype(L, lua_gettop(L), LUA_TTABLE);
	lua_pushinteger(L, id);
	lua_gettable(L, -2);
	lua_remove(L, -2);
	lua_remove(L, -2);
}

void push_hp_change_reason(lua_State *L, const PlayerHPChangeReason &reason)
{
	if (reason.lua_reference >= 0)
		lua_rawgeti(L, LUA_REGISTRYINDEX, reason.lua_reference);
	else
		lua_newtable(L);
	if (!lua_istable(L, -1)) {
		// A reference that no longer names a table: a fresh one instead.
		lua_pop(L, 1);
		lua_newtable(L);
	}

	lua_getfield(L, -1, "type");
	const bool has_type = lua_type(L, -1) == LUA_TSTRING;
	lua_pop(L, 1);
	if (!has_type) {
		const std::string name = PlayerHPChangeReason::typeToString(reason.type);
		lua_pushlstring(L, name.data(), name.size());
		lua_setfield(L, -2, "type");
	}

	lua_pushstring(L, reason.from_mod ? "mod" : "engine");
	lua_setfield(L, -2, "from");

	if (reason.object) {
		ScriptApiBase::objectrefGetOrCreate(L, reason.object);
		lua_setfield(L, -2, "object");
	}
	if (!reason.node.empty()) {
		lua_pushlstring(L, reason.node.data(), reason.node.size());
		lua_setfield(L, -2, "node");
		push_v3s16(L, reason.node_pos);
		lua_setfield(L, -2, "node_pos");
	}
}
