#include "script/convert/object_property_converters.h"

#include <algorithm>

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/item_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/script_errors.h"
#include "world/objects/object_properties.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"

using namespace converter_support;
using definition_support::StackRestore;

namespace
{

// Pushes the field and returns its type; the caller pops it.
int get_field(lua_State *L, int table, const char *name)
{
	lua_getfield(L, table, name);
	return lua_type(L, -1);
}

void read_health_limits(lua_State *L, int table, ServerActiveObject *object,
		ObjectProperties *prop)
{
	s32 hp_max = 0;
	if (getintfield(L, table, "hp_max", hp_max)) {
		prop->hp_max = static_cast<u16>(std::clamp<s32>(hp_max, 0, 65535));
		if (hp_max <= 0 && (!object || object->getType() != ACTIVEOBJECT_TYPE_PLAYER))
			throw LuaError("The hp_max property may not be 0 for entities!");
		if (object && prop->hp_max < object->getHP()) {
			PlayerHPChangeReason reason(PlayerHPChangeReason::SET_HP_MAX);
			object->setHP(prop->hp_max, reason);
		}
	}

	if (getintfield(L, table, "breath_max", prop->breath_max) && object &&
			object->getType() == ACTIVEOBJECT_TYPE_PLAYER) {
		auto *player = static_cast<PlayerSAO *>(object);
		if (prop->breath_max < player->getBreath())
			player->setBreath(prop->breath_max, true);
	}
}

void read_boxes(lua_State *L, int table, ObjectProperties *prop)
{
	const bool collision_table = get_field(L, table, "collisionbox") == LUA_TTABLE;
	if (collision_table)
		prop->collisionbox = read_aabb3f(L, -1, 1.0f);
	lua_pop(L, 1);

	if (get_field(L, table, "selectionbox") == LUA_TTABLE) {
		getboolfield(L, -1, "rotate", prop->rotate_selectionbox);
		prop->selectionbox = read_aabb3f(L, -1, 1.0f);
	} else if (collision_table) {
		prop->selectionbox = prop->collisionbox;
	}
	lua_pop(L, 1);
}

void read_visual(lua_State *L, int table, ObjectProperties *prop)
{
	std::string visual;
	if (getstringfield(L, table, "visual", visual)) {
		int value = OBJECTVISUAL_UNKNOWN;
		if (!string_to_enum(es_ObjectVisual, value, visual)) {
			script_log_unique(L, "Unsupported ObjectVisual: " + visual, warningstream);
			value = OBJECTVISUAL_UNKNOWN;
		}
		prop->visual = static_cast<ObjectVisual>(value);
	}
	getstringfield(L, table, "mesh", prop->mesh);

	if (get_field(L, table, "visual_size") == LUA_TTABLE) {
		const v2f xy = read_v2f(L, -1);
		lua_getfield(L, -1, "z");
		const f32 z = lua_isnumber(L, -1) ? to_f32(lua_tonumber(L, -1)) : xy.X;
		lua_pop(L, 1);
		prop->visual_size = v3f(xy.X, xy.Y, z);
	}
	lua_pop(L, 1);

	if (get_field(L, table, "textures") == LUA_TTABLE) {
		prop->textures.clear();
		for (int i = 1;; i++) {
			lua_rawgeti(L, -1, i);
			const int type = lua_type(L, -1);
			if (type == LUA_TNIL) {
				lua_pop(L, 1);
				break;
			}
			if (type == LUA_TSTRING) {
				prop->textures.emplace_back(lua_tostring(L, -1));
			} else {
				script_log_unique(L, std::string("Textures must be strings, got ") +
						lua_typename(L, type), warningstream);
				prop->textures.emplace_back();
			}
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);

	if (get_field(L, table, "colors") == LUA_TTABLE) {
		prop->colors.clear();
		for (int i = 1;; i++) {
			lua_rawgeti(L, -1, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			video::SColor color(255, 255, 255, 255);
			read_color(L, -1, &color);
			prop->colors.push_back(color);
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
}

void read_sprite_and_motion(lua_State *L, int table, ObjectProperties *prop, bool top_level)
{
	if (!top_level) {
		if (get_field(L, table, "node") == LUA_TTABLE)
			prop->node = readnode(L, -1);
		lua_pop(L, 1);
	}

	if (get_field(L, table, "spritediv") == LUA_TTABLE)
		prop->spritediv = read_v2s16(L, -1);
	lua_pop(L, 1);
	if (get_field(L, table, "initial_sprite_basepos") == LUA_TTABLE)
		prop->initial_sprite_basepos = read_v2s16(L, -1);
	lua_pop(L, 1);

	getboolfield(L, table, "is_visible", prop->is_visible);
	getboolfield(L, table, "makes_footstep_sound", prop->makes_footstep_sound);
	if (getfloatfield(L, table, "stepheight", prop->stepheight))
		prop->stepheight *= BS;
	getfloatfield(L, table, "eye_height", prop->eye_height);
	getfloatfield(L, table, "automatic_rotate", prop->automatic_rotate);

	lua_getfield(L, table, "automatic_face_movement_dir");
	if (lua_isnumber(L, -1)) {
		prop->automatic_face_movement_dir = true;
		prop->automatic_face_movement_dir_offset = to_f32(luaL_checknumber(L, -1));
	} else if (lua_isboolean(L, -1)) {
		prop->automatic_face_movement_dir = lua_toboolean(L, -1);
		prop->automatic_face_movement_dir_offset = 0.0f;
	}
	lua_pop(L, 1);

	getfloatfield(L, table, "automatic_face_movement_max_rotation_per_sec",
			prop->automatic_face_movement_max_rotation_per_sec);
	getboolfield(L, table, "backface_culling", prop->backface_culling);
	getintfield(L, table, "glow", prop->glow);
}

void read_nametag(lua_State *L, int table, ObjectProperties *prop)
{
	getstringfield(L, table, "nametag", prop->nametag);

	if (get_field(L, table, "nametag_color") != LUA_TNIL) {
		video::SColor color = prop->nametag_color;
		if (read_color(L, -1, &color))
			prop->nametag_color = color;
	}
	lua_pop(L, 1);

	const int bg_type = get_field(L, table, "nametag_bgcolor");
	if (bg_type == LUA_TBOOLEAN && !lua_toboolean(L, -1)) {
		prop->nametag_bgcolor.reset();
	} else if (bg_type != LUA_TNIL) {
		video::SColor color(0);
		if (read_color(L, -1, &color))
			prop->nametag_bgcolor = color;
	}
	lua_pop(L, 1);

	const int size_type = get_field(L, table, "nametag_fontsize");
	if (size_type == LUA_TBOOLEAN && !lua_toboolean(L, -1))
		prop->nametag_fontsize.reset();
	else if (size_type != LUA_TNIL)
		prop->nametag_fontsize = static_cast<u32>(static_cast<s32>(lua_tointeger(L, -1)));
	lua_pop(L, 1);

	getboolfield(L, table, "nametag_scale_z", prop->nametag_scale_z);
}

void read_remaining(lua_State *L, int table, ObjectProperties *prop,
		const IItemDefManager *idef)
{
	getstringfield(L, table, "infotext", prop->infotext);
	getboolfield(L, table, "static_save", prop->static_save);

	if (get_field(L, table, "wield_item") != LUA_TNIL)
		prop->wield_item = read_item(L, -1, idef).getItemString();
	lua_pop(L, 1);

	getfloatfield(L, table, "zoom_fov", prop->zoom_fov);
	getboolfield(L, table, "use_texture_alpha", prop->use_texture_alpha);
	getboolfield(L, table, "shaded", prop->shaded);
	getboolfield(L, table, "show_on_minimap", prop->show_on_minimap);

	std::string mode;
	if (getstringfield(L, table, "step_up_mode", mode)) {
		int value = 0;
		if (!string_to_enum(es_StepUpMode, value, mode))
			throw LuaError("Unsupported step_up_mode: " + mode);
		prop->step_up_mode = static_cast<StepUpMode>(value);
	}

	getstringfield(L, table, "damage_texture_modifier", prop->damage_texture_modifier);
}

} // namespace

void read_object_properties(lua_State *L, int index, ServerActiveObject *object,
		ObjectProperties *prop, const IItemDefManager *idef, bool top_level)
{
	index = absolute_index(L, index);
	if (lua_isnoneornil(L, index))
		return;
	luaL_checktype(L, index, LUA_TTABLE);
	StackRestore restore(L);

	read_health_limits(L, index, object, prop);
	getboolfield(L, index, "physical", prop->physical);
	getboolfield(L, index, "collide_with_objects", prop->collide_with_objects);
	read_boxes(L, index, prop);
	if (get_field(L, index, "pointable") != LUA_TNIL)
		prop->pointable = read_pointability_type(L, -1);
	lua_pop(L, 1);
	read_visual(L, index, prop);
	read_sprite_and_motion(L, index, prop, top_level);
	read_nametag(L, index, prop);
	read_remaining(L, index, prop, idef);
}

namespace
{

void push_string_field(lua_State *L, const char *name, const std::string &value)
{
	lua_pushlstring(L, value.data(), value.size());
	lua_setfield(L, -2, name);
}

void push_number_field(lua_State *L, const char *name, lua_Number value)
{
	lua_pushnumber(L, value);
	lua_setfield(L, -2, name);
}

} // namespace

void push_object_properties(lua_State *L, const ObjectProperties *prop)
{
	lua_newtable(L);
	push_number_field(L, "hp_max", prop->hp_max);
	push_number_field(L, "breath_max", prop->breath_max);
	setboolfield(L, -1, "physical", prop->physical);
	setboolfield(L, -1, "collide_with_objects", prop->collide_with_objects);
	push_aabb3f(L, prop->collisionbox);
	lua_setfield(L, -2, "collisionbox");
	push_aabb3f(L, prop->selectionbox);
	setboolfield(L, -1, "rotate", prop->rotate_selectionbox);
	lua_setfield(L, -2, "selectionbox");
	if (prop->pointable == POINTABLE_BLOCKING)
		lua_pushliteral(L, "blocking");
	else
		lua_pushboolean(L, prop->pointable == POINTABLE);
	lua_setfield(L, -2, "pointable");
	setstringfield(L, -1, "visual", definition_support::enum_name(es_ObjectVisual, prop->visual));
	push_string_field(L, "mesh", prop->mesh);
	push_v3f(L, prop->visual_size);
	lua_setfield(L, -2, "visual_size");

	lua_createtable(L, static_cast<int>(prop->textures.size()), 0);
	int i = 1;
	for (const std::string &texture : prop->textures) {
		lua_pushlstring(L, texture.data(), texture.size());
		lua_rawseti(L, -2, i++);
	}
	lua_setfield(L, -2, "textures");

	lua_createtable(L, static_cast<int>(prop->colors.size()), 0);
	i = 1;
	for (const video::SColor &color : prop->colors) {
		push_ARGB8(L, color);
		lua_rawseti(L, -2, i++);
	}
	lua_setfield(L, -2, "colors");

	pushnode(L, prop->node);
	lua_setfield(L, -2, "node");
	push_v2s16(L, prop->spritediv);
	lua_setfield(L, -2, "spritediv");
	push_v2s16(L, prop->initial_sprite_basepos);
	lua_setfield(L, -2, "initial_sprite_basepos");
	setboolfield(L, -1, "is_visible", prop->is_visible);
	setboolfield(L, -1, "makes_footstep_sound", prop->makes_footstep_sound);
	push_number_field(L, "stepheight", prop->stepheight / BS);
	push_number_field(L, "eye_height", prop->eye_height);
	push_number_field(L, "automatic_rotate", prop->automatic_rotate);
	if (prop->automatic_face_movement_dir)
		lua_pushnumber(L, prop->automatic_face_movement_dir_offset);
	else
		lua_pushboolean(L, false);
	lua_setfield(L, -2, "automatic_face_movement_dir");
	push_number_field(L, "automatic_face_movement_max_rotation_per_sec",
			prop->automatic_face_movement_max_rotation_per_sec);
	setboolfield(L, -1, "backface_culling", prop->backface_culling);
	push_number_field(L, "glow", prop->glow);
	push_string_field(L, "nametag", prop->nametag);
	push_ARGB8(L, prop->nametag_color);
	lua_setfield(L, -2, "nametag_color");
	if (prop->nametag_bgcolor)
		push_ARGB8(L, *prop->nametag_bgcolor);
	else
		lua_pushboolean(L, false);
	lua_setfield(L, -2, "nametag_bgcolor");
	if (prop->nametag_fontsize)
		lua_pushinteger(L, static_cast<s32>(*prop->nametag_fontsize));
	else
		lua_pushboolean(L, false);
	lua_setfield(L, -2, "nametag_fontsize");
	setboolfield(L, -1, "nametag_scale_z", prop->nametag_scale_z);
	push_string_field(L, "infotext", prop->infotext);
	setboolfield(L, -1, "static_save", prop->static_save);
	push_string_field(L, "wield_item", prop->wield_item);
	push_number_field(L, "zoom_fov", prop->zoom_fov);
	setboolfield(L, -1, "use_texture_alpha", prop->use_texture_alpha);
	setboolfield(L, -1, "shaded", prop->shaded);
	push_string_field(L, "damage_texture_modifier", prop->damage_texture_modifier);
	setboolfield(L, -1, "show_on_minimap", prop->show_on_minimap);
	setstringfield(L, -1, "step_up_mode", definition_support::enum_name(es_StepUpMode, prop->step_up_mode));
}
