#include "script/convert/hud_converters.h"

#include <algorithm>
#include <cmath>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/lua/script_errors.h"

using namespace converter_support;

const EnumString es_HudElementType[] = {
	{HUD_ELEM_IMAGE, "image"},
	{HUD_ELEM_TEXT, "text"},
	{HUD_ELEM_STATBAR, "statbar"},
	{HUD_ELEM_INVENTORY, "inventory"},
	{HUD_ELEM_WAYPOINT, "waypoint"},
	{HUD_ELEM_IMAGE_WAYPOINT, "image_waypoint"},
	{HUD_ELEM_COMPASS, "compass"},
	{HUD_ELEM_MINIMAP, "minimap"},
	{HUD_ELEM_HOTBAR, "hotbar"},
	{0, nullptr},
};

const EnumString es_HudElementStat[] = {
	{HUD_STAT_POS, "position"},
	{HUD_STAT_POS, "pos"},
	{HUD_STAT_NAME, "name"},
	{HUD_STAT_SCALE, "scale"},
	{HUD_STAT_TEXT, "text"},
	{HUD_STAT_NUMBER, "number"},
	{HUD_STAT_ITEM, "item"},
	{HUD_STAT_ITEM, "precision"},
	{HUD_STAT_DIR, "direction"},
	{HUD_STAT_ALIGN, "alignment"},
	{HUD_STAT_OFFSET, "offset"},
	{HUD_STAT_WORLD_POS, "world_pos"},
	{HUD_STAT_SIZE, "size"},
	{HUD_STAT_Z_INDEX, "z_index"},
	{HUD_STAT_TEXT2, "text2"},
	{HUD_STAT_STYLE, "style"},
	{HUD_STAT_HIDEABLE, "hideable"},
	{0, nullptr},
};

namespace
{

constexpr int DEFINITION = 2;

HudElementType read_element_type(lua_State *L)
{
	std::string type;
	std::string legacy_type;
	const bool has_type = getstringfield(L, DEFINITION, "type", type);
	const bool has_legacy = getstringfield(L, DEFINITION, "hud_elem_type", legacy_type);
	if (has_legacy && (!has_type || type == legacy_type)) {
		type = legacy_type;
		log_deprecated(L, "Deprecated \"hud_elem_type\" field, use \"type\" instead.", 1, true);
	} else if (has_legacy) {
		log_deprecated(L, "Ambiguous HUD element fields \"type\" and \"hud_elem_type\", "
				"\"type\" will be used.", 1, true);
	}
	int value = HUD_ELEM_TEXT;
	if (!string_to_enum(es_HudElementType, value, type))
		value = HUD_ELEM_TEXT;
	return static_cast<HudElementType>(value);
}

v2f v2f_field(lua_State *L, const char *name, v2f fallback)
{
	lua_getfield(L, DEFINITION, name);
	const v2f result = lua_istable(L, -1) ? read_v2f(L, -1) : fallback;
	lua_pop(L, 1);
	return result;
}

std::string string_field(lua_State *L, const char *name)
{
	std::string result;
	getstringfield(L, DEFINITION, name, result);
	return result;
}

template <typename T>
T int_field(lua_State *L, const char *name, T fallback)
{
	T result = fallback;
	getintfield(L, DEFINITION, name, result);
	return result;
}

s16 clamp_z_index(f64 v)
{
	if (std::isnan(v))
		return 0;
	return static_cast<s16>(std::clamp(v, -32768.0, 32767.0));
}

// Truncated toward zero, low 32 bits.
u32 number_argument(lua_State *L, int index)
{
	return static_cast<u32>(to_s64(luaL_checknumber(L, index)));
}

} // namespace

void read_hud_element(lua_State *L, HudElement *elem)
{
	definition_support::StackRestore restore(L);
	elem->type = read_element_type(L);
	elem->position = v2f_field(L, "position", v2f());
	elem->scale = v2f_field(L, "scale", v2f());
	elem->size = v2f_field(L, "size", v2f());
	elem->name = string_field(L, "name");
	elem->text = string_field(L, "text");
	elem->number = int_field<u32>(L, "number", 0);
	if (elem->type == HUD_ELEM_WAYPOINT) {
		const s32 precision = int_field<s32>(L, "precision", 10);
		if (precision < 0)
			throw LuaError("Waypoint precision must be non-negative");
		elem->item = static_cast<u32>(precision) + 1;
	} else {
		elem->item = int_field<u32>(L, "item", 0);
	}
	elem->direction = int_field<u32>(L, "direction", 0);
	elem->z_index = clamp_z_index(int_field<s32>(L, "z_index", 0));
	elem->text2 = string_field(L, "text2");
	if (elem->direction == 0)
		elem->direction = int_field<u32>(L, "dir", 0);
	elem->alignment = v2f_field(L, "alignment",
			elem->type == HUD_ELEM_INVENTORY ? v2f(1.0f, 1.0f) : v2f());
	elem->offset = v2f_field(L, "offset", v2f());

	lua_getfield(L, DEFINITION, "world_pos");
	if (lua_istable(L, -1)) {
		const v3d p = read_v3d(L, -1);
		elem->world_pos = v3f(to_f32(p.X), to_f32(p.Y), to_f32(p.Z));
	} else {
		elem->world_pos = v3f();
	}
	lua_pop(L, 1);

	elem->style = int_field<u32>(L, "style", 0);
	elem->hideable = true;
	getboolfield(L, DEFINITION, "hideable", elem->hideable);

	if (elem->type == HUD_ELEM_STATBAR && elem->size == v2f())
		log_deprecated(L, "Deprecated usage of statbar without size!", 1, false);
}

void push_hud_element(lua_State *L, const HudElement *elem)
{
	lua_newtable(L);
	// A type from a newer peer has no name here: nil, as for a negative one.
	const char *type_name = definition_support::enum_name(es_HudElementType, elem->type);
	if (*type_name)
		lua_pushstring(L, type_name);
	else
		lua_pushnil(L);
	lua_setfield(L, -2, "type");
	push_v2f(L, elem->position);
	lua_setfield(L, -2, "position");
	lua_pushstring(L, elem->name.c_str());
	lua_setfield(L, -2, "name");
	push_v2f(L, elem->scale);
	lua_setfield(L, -2, "scale");
	lua_pushstring(L, elem->text.c_str());
	lua_setfield(L, -2, "text");
	lua_pushnumber(L, elem->number);
	lua_setfield(L, -2, "number");
	if (elem->type == HUD_ELEM_WAYPOINT) {
		lua_pushnumber(L, elem->item == 0 ? 10 : elem->item - 1);
		lua_setfield(L, -2, "precision");
	}
	lua_pushnumber(L, elem->item);
	lua_setfield(L, -2, "item");
	lua_pushnumber(L, elem->direction);
	lua_setfield(L, -2, "direction");
	push_v2f(L, elem->offset);
	lua_setfield(L, -2, "offset");
	push_v2f(L, elem->alignment);
	lua_setfield(L, -2, "alignment");
	push_v2f(L, elem->size);
	lua_setfield(L, -2, "size");
	lua_pushnumber(L, elem->direction);
	lua_setfield(L, -2, "dir");
	push_v3f(L, elem->world_pos);
	lua_setfield(L, -2, "world_pos");
	lua_pushnumber(L, elem->z_index);
	lua_setfield(L, -2, "z_index");
	lua_pushstring(L, elem->text2.c_str());
	lua_setfield(L, -2, "text2");
	lua_pushinteger(L, elem->style);
	lua_setfield(L, -2, "style");
	lua_pushboolean(L, elem->hideable);
	lua_setfield(L, -2, "hideable");
}

bool read_hud_change(lua_State *L, HudElementStat &stat, HudElement *elem, void **value)
{
	const int name_type = lua_type(L, 3);
	if (name_type != LUA_TSTRING && name_type != LUA_TNUMBER)
		luaL_typerror(L, 3, "string");
	const std::string name = copy_text(L, 3).c_str();

	int selector = 0;
	if (!string_to_enum(es_HudElementStat, selector, name)) {
		script_log_unique(L, "Unknown HUD stat type: " + name, warningstream);
		return false;
	}
	stat = static_cast<HudElementStat>(selector);

	switch (stat) {
	case HUD_STAT_POS:
		elem->position = read_v2f(L, 4);
		*value = &elem->position;
		break;
	case HUD_STAT_SCALE:
		elem->scale = read_v2f(L, 4);
		*value = &elem->scale;
		break;
	case HUD_STAT_ALIGN:
		elem->alignment = read_v2f(L, 4);
		*value = &elem->alignment;
		break;
	case HUD_STAT_OFFSET:
		elem->offset = read_v2f(L, 4);
		*value = &elem->offset;
		break;
	case HUD_STAT_SIZE:
		elem->size = read_v2f(L, 4);
		*value = &elem->size;
		break;
	case HUD_STAT_WORLD_POS: {
		const v3d p = read_v3d(L, 4);
		elem->world_pos = v3f(to_f32(p.X), to_f32(p.Y), to_f32(p.Z));
		*value = &elem->world_pos;
		break;
	}
	case HUD_STAT_NAME:
		elem->name = luaL_checkstring(L, 4);
		*value = &elem->name;
		break;
	case HUD_STAT_TEXT:
		elem->text = luaL_checkstring(L, 4);
		*value = &elem->text;
		break;
	case HUD_STAT_TEXT2:
		elem->text2 = luaL_checkstring(L, 4);
		*value = &elem->text2;
		break;
	case HUD_STAT_NUMBER:
		elem->number = number_argument(L, 4);
		*value = &elem->number;
		break;
	case HUD_STAT_DIR:
		elem->direction = number_argument(L, 4);
		*value = &elem->direction;
		break;
	case HUD_STAT_STYLE:
		elem->style = number_argument(L, 4);
		*value = &elem->style;
		break;
	case HUD_STAT_ITEM:
		elem->item = number_argument(L, 4);
		if (elem->type == HUD_ELEM_WAYPOINT && name == "precision")
			elem->item++;
		*value = &elem->item;
		break;
	case HUD_STAT_Z_INDEX:
		elem->z_index = clamp_z_index(luaL_checknumber(L, 4));
		*value = &elem->z_index;
		break;
	case HUD_STAT_HIDEABLE:
		elem->hideable = lua_isnoneornil(L, 4) || lua_toboolean(L, 4);
		*value = &elem->hideable;
		break;
	}
	return true;
}
