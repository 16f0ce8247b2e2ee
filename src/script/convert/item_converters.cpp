#include "script/convert/item_converters.h"

#include <algorithm>
#include <memory>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/sound_converters.h"
#include "script/convert/tile_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/script_errors.h"

using namespace converter_support;
using namespace definition_support;

namespace
{

// A table key that must be a string. The type is tested, not converted:
// converting a number key in place would break the traversal.
void check_string_key(lua_State *L)
{
	if (lua_type(L, -2) != LUA_TSTRING)
		luaL_typerror(L, -2, "string");
}

void read_pointability_map(lua_State *L, int table, const char *field,
		Pointabilities::TypeMap &names, Pointabilities::TypeMap &groups)
{
	lua_getfield(L, table, field);
	if (lua_istable(L, -1)) {
		lua_pushnil(L);
		while (lua_next(L, -2) != 0) {
			check_string_key(L);
			size_t len = 0;
			const char *key = lua_tolstring(L, -2, &len);
			std::string_view name(key, len);
			const PointabilityType type = read_pointability_type(L, -1);
			if (name.starts_with("group:"))
				groups[std::string(name.substr(6))] = type;
			else
				names[std::string(name)] = type;
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
}

void push_pointability_type(lua_State *L, PointabilityType type)
{
	if (type == POINTABLE_BLOCKING)
		lua_pushliteral(L, "blocking");
	else
		lua_pushboolean(L, type == POINTABLE);
}

void push_pointability_map(lua_State *L, const char *field,
		const Pointabilities::TypeMap &names, const Pointabilities::TypeMap &groups)
{
	if (names.empty() && groups.empty())
		return;
	lua_createtable(L, 0, static_cast<int>(names.size() + groups.size()));
	for (const auto &[name, type] : names) {
		push_pointability_type(L, type);
		lua_setfield(L, -2, name.c_str());
	}
	for (const auto &[group, type] : groups) {
		const std::string key = "group:" + group;
		push_pointability_type(L, type);
		lua_setfield(L, -2, key.c_str());
	}
	lua_setfield(L, -2, field);
}

// The single constant stop a plain colour gives; text that is no colour
// leaves transparent black.
WearBarParams constant_wear_bar(lua_State *L, int index)
{
	video::SColor color(0);
	read_color(L, index, &color);
	return WearBarParams({{0.0f, color}}, WearBarParams::BLEND_MODE_CONSTANT);
}

// The table field as the value on top of the stack when it has the type;
// otherwise (a wrong type reported) nothing is left pushed.
bool get_table_field(lua_State *L, int table, const char *field)
{
	lua_getfield(L, table, field);
	if (check_field_or_nil(L, -1, LUA_TTABLE, field))
		return true;
	lua_pop(L, 1);
	return false;
}

// Two sound references of a "sounds"-like field; a value that is not nil
// must be a table.
void read_sound_pair(lua_State *L, int table, const char *field, const char *first,
		SoundSpec &first_spec, const char *second, SoundSpec &second_spec)
{
	lua_getfield(L, table, field);
	if (!lua_isnil(L, -1)) {
		luaL_checktype(L, -1, LUA_TTABLE);
		lua_getfield(L, -1, first);
		read_simplesoundspec(L, -1, first_spec);
		lua_pop(L, 1);
		lua_getfield(L, -1, second);
		read_simplesoundspec(L, -1, second_spec);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
}

void read_touch_interaction(lua_State *L, int table, TouchInteraction &touch)
{
	lua_getfield(L, table, "touch_interaction");
	const int t = lua_type(L, -1);
	if (t == LUA_TTABLE) {
		touch.pointed_nothing = static_cast<TouchInteractionMode>(getenumfield(L, -1,
				"pointed_nothing", es_TouchInteractionMode, touch.pointed_nothing));
		touch.pointed_node = static_cast<TouchInteractionMode>(getenumfield(L, -1,
				"pointed_node", es_TouchInteractionMode, touch.pointed_node));
		touch.pointed_object = static_cast<TouchInteractionMode>(getenumfield(L, -1,
				"pointed_object", es_TouchInteractionMode, touch.pointed_object));
	} else if (t == LUA_TSTRING || t == LUA_TNUMBER) {
		int mode;
		if (string_to_enum(es_TouchInteractionMode, mode, copy_text(L, -1))) {
			touch.pointed_nothing = touch.pointed_node = touch.pointed_object =
					static_cast<TouchInteractionMode>(mode);
		}
	} else if (t != LUA_TNIL) {
		throw LuaError("invalid type for 'touch_interaction'");
	}
	lua_pop(L, 1);
}

} // namespace

ItemImageDef read_item_image_definition(lua_State *L, int index)
{
	index = absolute_index(L, index);
	ItemImageDef image;
	switch (lua_type(L, index)) {
	case LUA_TSTRING:
		image.name = copy_text(L, index);
		break;
	case LUA_TTABLE:
		getstringfield(L, index, "name", image.name);
		lua_getfield(L, index, "animation");
		image.animation = read_animation_definition(L, -1);
		lua_pop(L, 1);
		break;
	default:
		break;
	}
	return image;
}

PointabilityType read_pointability_type(lua_State *L, int index)
{
	switch (lua_type(L, index)) {
	case LUA_TBOOLEAN:
		return lua_toboolean(L, index) ? POINTABLE : POINTABLE_NOT;
	case LUA_TSTRING:
	case LUA_TNUMBER:
		if (lua_type(L, index) == LUA_TSTRING && copy_text(L, index) == "blocking")
			return POINTABLE_BLOCKING;
		throw LuaError("Invalid pointable type");
	default:
		luaL_typerror(L, index, "string");
		return POINTABLE; // not reached: the type error leaves the function
	}
}

Pointabilities read_pointabilities(lua_State *L, int index)
{
	index = absolute_index(L, index);
	StackRestore restore(L);
	luaL_checktype(L, index, LUA_TTABLE);
	Pointabilities result;
	read_pointability_map(L, index, "nodes", result.nodes, result.node_groups);
	read_pointability_map(L, index, "objects", result.objects, result.object_groups);
	return result;
}

void read_groups(lua_State *L, int index, ItemGroupList &groups)
{
	index = absolute_index(L, index);
	if (lua_isnil(L, index))
		return;
	luaL_checktype(L, index, LUA_TTABLE);
	// No reservation: the count of a script's table is not a size to trust.
	groups.clear();
	lua_pushnil(L);
	while (lua_next(L, index) != 0) {
		check_string_key(L);
		const s32 rating = to_s32(luaL_checknumber(L, -1));
		if (rating != 0) {
			size_t len = 0;
			const char *key = lua_tolstring(L, -2, &len);
			groups[std::string(key, len)] = rating;
		}
		lua_pop(L, 1);
	}
}

void push_groups(lua_State *L, const ItemGroupList &groups)
{
	lua_createtable(L, 0, static_cast<int>(groups.size()));
	for (const auto &[name, rating] : groups) {
		lua_pushinteger(L, rating);
		lua_setfield(L, -2, name.c_str());
	}
}

void read_item_definition(lua_State *L, int index, ItemDefinition &def)
{
	index = absolute_index(L, index);
	StackRestore restore(L);

	def.name.clear();
	getstringfield(L, index, "name", def.name);

	std::string type_name;
	getstringfield(L, index, "type", type_name);
	int type;
	if (string_to_enum(es_ItemType, type, type_name)) {
		def.type = static_cast<ItemType>(type);
	} else {
		warningstream << "Item " << def.name << " has unknown type \"" << type_name << "\""
				<< std::endl;
	}

	getstringfield(L, index, "description", def.description);
	getstringfield(L, index, "short_description", def.short_description);

	const std::pair<const char *, ItemImageDef *> images[] = {
			{"inventory_image", &def.inventory_image},
			{"inventory_overlay", &def.inventory_overlay},
			{"wield_image", &def.wield_image},
			{"wield_overlay", &def.wield_overlay},
	};
	for (const auto &[field, image] : images) {
		lua_getfield(L, index, field);
		*image = read_item_image_definition(L, -1);
		lua_pop(L, 1);
	}

	getstringfield(L, index, "palette", def.palette_image);

	lua_getfield(L, index, "color");
	read_color(L, -1, &def.color);
	lua_pop(L, 1);

	if (get_table_field(L, index, "wield_scale")) {
		def.wield_scale = check_v3f(L, -1);
		lua_pop(L, 1);
	}

	s32 stack_max;
	if (getintfield(L, index, "stack_max", stack_max))
		def.stack_max = static_cast<u16>(std::clamp<s32>(stack_max, 1, 65535));

	lua_getfield(L, index, "on_use");
	def.usable = lua_isfunction(L, -1);
	lua_pop(L, 1);

	getboolfield(L, index, "liquids_pointable", def.liquids_pointable);

	if (get_table_field(L, index, "pointabilities")) {
		def.pointabilities = read_pointabilities(L, -1);
		lua_pop(L, 1);
	}

	if (get_table_field(L, index, "tool_capabilities")) {
		def.tool_capabilities =
				std::make_unique<ToolCapabilities>(read_tool_capabilities(L, -1));
		lua_pop(L, 1);
	}

	lua_getfield(L, index, "wear_color");
	switch (lua_type(L, -1)) {
	case LUA_TTABLE:
		def.wear_bar_params = read_wear_bar_params(L, -1);
		break;
	case LUA_TSTRING:
	case LUA_TNUMBER:
		def.wear_bar_params = constant_wear_bar(L, -1);
		break;
	default:
		check_field_or_nil(L, -1, LUA_TTABLE, "wear_color");
		break;
	}
	lua_pop(L, 1);

	// The hand (empty name) always digs and hits with something.
	if (def.name.empty() && !def.tool_capabilities)
		def.tool_capabilities = std::make_unique<ToolCapabilities>();

	lua_getfield(L, index, "groups");
	read_groups(L, -1, def.groups);
	lua_pop(L, 1);

	read_sound_pair(L, index, "sounds", "place", def.sound_place, "place_failed",
			def.sound_place_failed);
	read_sound_pair(L, index, "sound", "punch_use", def.sound_use, "punch_use_air",
			def.sound_use_air);

	getfloatfield(L, index, "range", def.range);
	getstringfield(L, index, "node_placement_prediction", def.node_placement_prediction);

	s32 place_param2;
	if (getintfield(L, index, "place_param2", place_param2))
		def.place_param2 = static_cast<u8>(std::clamp<s32>(place_param2, 0, 255));

	getboolfield(L, index, "wallmounted_rotate_vertical", def.wallmounted_rotate_vertical);
	read_touch_interaction(L, index, def.touch_interaction);
}

void push_item_definition(lua_State *L, const ItemDefinition &def)
{
	lua_createtable(L, 0, 2);
	setstringfield(L, -1, "name", def.name);
	setstringfield(L, -1, "description", def.description);
}

void push_item_definition_full(lua_State *L, const ItemDefinition &def)
{
	lua_createtable(L, 0, 28);
	setstringfield(L, -1, "name", def.name);
	setstringfield(L, -1, "description", def.description);
	if (!def.short_description.empty())
		setstringfield(L, -1, "short_description", def.short_description);
	lua_pushstring(L, enum_name(es_ItemType, def.type));
	lua_setfield(L, -2, "type");

	setstringfield(L, -1, "inventory_image", def.inventory_image.name);
	setstringfield(L, -1, "inventory_overlay", def.inventory_overlay.name);
	setstringfield(L, -1, "wield_image", def.wield_image.name);
	setstringfield(L, -1, "wield_overlay", def.wield_overlay.name);
	setstringfield(L, -1, "palette_image", def.palette_image);

	push_ARGB8(L, def.color);
	lua_setfield(L, -2, "color");
	push_v3f(L, def.wield_scale);
	lua_setfield(L, -2, "wield_scale");
	setintfield(L, -1, "stack_max", def.stack_max);
	setfloatfield(L, -1, "range", def.range);
	setboolfield(L, -1, "usable", def.usable);
	setboolfield(L, -1, "liquids_pointable", def.liquids_pointable);

	if (def.pointabilities) {
		lua_createtable(L, 0, 2);
		push_pointability_map(L, "nodes", def.pointabilities->nodes,
				def.pointabilities->node_groups);
		push_pointability_map(L, "objects", def.pointabilities->objects,
				def.pointabilities->object_groups);
		lua_setfield(L, -2, "pointabilities");
	}
	if (def.tool_capabilities) {
		push_tool_capabilities(L, *def.tool_capabilities);
		lua_setfield(L, -2, "tool_capabilities");
	}
	if (def.wear_bar_params) {
		push_wear_bar_params(L, *def.wear_bar_params);
		lua_setfield(L, -2, "wear_color");
	}

	push_groups(L, def.groups);
	lua_setfield(L, -2, "groups");
	push_simplesoundspec(L, def.sound_place);
	lua_setfield(L, -2, "sound_place");
	push_simplesoundspec(L, def.sound_place_failed);
	lua_setfield(L, -2, "sound_place_failed");
	setstringfield(L, -1, "node_placement_prediction", def.node_placement_prediction);
	setboolfield(L, -1, "wallmounted_rotate_vertical", def.wallmounted_rotate_vertical);

	lua_createtable(L, 0, 3);
	const TouchInteraction &touch = def.touch_interaction;
	lua_pushstring(L, enum_name(es_TouchInteractionMode, touch.pointed_nothing));
	lua_setfield(L, -2, "pointed_nothing");
	lua_pushstring(L, enum_name(es_TouchInteractionMode, touch.pointed_node));
	lua_setfield(L, -2, "pointed_node");
	lua_pushstring(L, enum_name(es_TouchInteractionMode, touch.pointed_object));
	lua_setfield(L, -2, "pointed_object");
	lua_setfield(L, -2, "touch_interaction");
}

ToolCapabilities read_tool_capabilities(lua_State *L, int index)
{
	index = absolute_index(L, index);
	StackRestore restore(L);
	ToolCapabilities caps;
	luaL_checktype(L, index, LUA_TTABLE);
	getfloatfield(L, index, "full_punch_interval", caps.full_punch_interval);
	getintfield(L, index, "max_drop_level", caps.max_drop_level);
	getintfield(L, index, "punch_attack_uses", caps.punch_attack_uses);

	lua_getfield(L, index, "groupcaps");
	if (lua_istable(L, -1)) {
		lua_pushnil(L);
		while (lua_next(L, -2) != 0) {
			check_string_key(L);
			if (!lua_istable(L, -1)) {
				lua_pop(L, 1);
				continue;
			}
			const int cap_table = lua_gettop(L);
			ToolGroupCap cap;
			getintfield(L, cap_table, "maxlevel", cap.maxlevel);
			getintfield(L, cap_table, "uses", cap.uses);

			lua_getfield(L, cap_table, "maxwear");
			if (lua_type(L, -1) == LUA_TNUMBER) {
				warningstream << "Field \"maxwear\" is deprecated; "
						<< "replace with uses=1/maxwear" << std::endl;
				infostream << script_get_backtrace(L) << std::endl;
				const f32 maxwear = to_f32(lua_tonumber(L, -1));
				cap.uses = maxwear == 0 ? 0 : to_s32(1.0f / maxwear);
			}
			lua_pop(L, 1);

			lua_getfield(L, cap_table, "times");
			if (lua_istable(L, -1)) {
				lua_pushnil(L);
				while (lua_next(L, -2) != 0) {
					const int level = to_s32(luaL_checknumber(L, -2));
					const f32 time = to_f32(luaL_checknumber(L, -1));
					cap.times.emplace_back(level, time);
					lua_pop(L, 1);
				}
			}
			lua_pop(L, 1);

			size_t len = 0;
			const char *name = lua_tolstring(L, -2, &len);
			caps.groupcaps[std::string(name, len)] = std::move(cap);
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);

	lua_getfield(L, index, "damage_groups");
	if (lua_istable(L, -1)) {
		lua_pushnil(L);
		while (lua_next(L, -2) != 0) {
			check_string_key(L);
			const s16 rating = low16(to_s32(luaL_checknumber(L, -1)));
			size_t len = 0;
			const char *name = lua_tolstring(L, -2, &len);
			caps.damage_groups[std::string(name, len)] = rating;
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
	return caps;
}

void push_tool_capabilities(lua_State *L, const ToolCapabilities &caps)
{
	lua_createtable(L, 0, 5);
	setfloatfield(L, -1, "full_punch_interval", caps.full_punch_interval);
	setintfield(L, -1, "max_drop_level", caps.max_drop_level);
	setintfield(L, -1, "punch_attack_uses", caps.punch_attack_uses);

	lua_createtable(L, 0, static_cast<int>(caps.groupcaps.size()));
	for (const auto &[name, cap] : caps.groupcaps) {
		lua_createtable(L, 0, 3);
		lua_createtable(L, static_cast<int>(cap.times.size()), 0);
		// A level listed twice keeps its later time.
		for (const auto &[level, time] : cap.times) {
			lua_pushnumber(L, time);
			lua_rawseti(L, -2, level);
		}
		lua_setfield(L, -2, "times");
		setintfield(L, -1, "maxlevel", cap.maxlevel);
		setintfield(L, -1, "uses", cap.uses);
		lua_setfield(L, -2, name.c_str());
	}
	lua_setfield(L, -2, "groupcaps");

	lua_createtable(L, 0, static_cast<int>(caps.damage_groups.size()));
	for (const auto &[name, rating] : caps.damage_groups) {
		lua_pushinteger(L, rating);
		lua_setfield(L, -2, name.c_str());
	}
	lua_setfield(L, -2, "damage_groups");
}

WearBarParams read_wear_bar_params(lua_State *L, int index)
{
	index = absolute_index(L, index);
	StackRestore restore(L);
	const int t = lua_type(L, index);
	if (t == LUA_TSTRING || t == LUA_TNUMBER)
		return constant_wear_bar(L, index);
	if (t != LUA_TTABLE)
		throw LuaError("Expected wear bar color table or colorstring");

	WearBarParams params;
	lua_getfield(L, index, "color_stops");
	if (!check_field_or_nil(L, -1, LUA_TTABLE, "color_stops"))
		throw LuaError("color_stops must be a table");
	lua_pushnil(L);
	while (lua_next(L, -2) != 0) {
		const f64 key = luaL_checknumber(L, -2);
		// The doubles that round into 0..1 in single precision.
		if (!(key >= -0x1p-150 && key <= 1.0 + 0x1p-24))
			throw LuaError("Wear bar color stop key out of range");
		video::SColor color(0);
		read_color(L, -1, &color);
		params.color_stops.emplace(static_cast<f32>(key), color);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);

	std::string blend;
	if (getstringfield(L, index, "blend", blend)) {
		int mode;
		if (!string_to_enum(WearBarParams::es_BlendMode, mode, blend))
			throw LuaError("Invalid wear bar color blend mode");
		params.blend = static_cast<WearBarParams::BlendMode>(mode);
	}
	return params;
}

void push_wear_bar_params(lua_State *L, const WearBarParams &params)
{
	lua_createtable(L, 0, 2);
	lua_pushstring(L, enum_name(WearBarParams::es_BlendMode, params.blend));
	lua_setfield(L, -2, "blend");
	lua_createtable(L, 0, static_cast<int>(params.color_stops.size()));
	for (const auto &[position, color] : params.color_stops) {
		lua_pushnumber(L, position);
		push_ARGB8(L, color);
		lua_rawset(L, -3);
	}
	lua_setfield(L, -2, "color_stops");
}

void push_dig_params(lua_State *L, const DigParams &params)
{
	lua_createtable(L, 0, 3);
	setboolfield(L, -1, "diggable", params.diggable);
	setfloatfield(L, -1, "time", params.time);
	setintfield(L, -1, "wear", params.wear);
}

void push_hit_params(lua_State *L, const HitParams &params)
{
	lua_createtable(L, 0, 2);
	setintfield(L, -1, "hp", params.hp);
	setintfield(L, -1, "wear", params.wear);
}
