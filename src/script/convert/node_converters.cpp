#include "script/convert/node_converters.h"

#include <cmath>

#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/item_converters.h"
#include "script/convert/sound_converters.h"
#include "script/convert/tile_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/script_errors.h"
#include "world/nodes/light.h"

using namespace converter_support;
using namespace definition_support;

const EnumString es_DrawType[] = {
	{NDT_NORMAL, "normal"},
	{NDT_AIRLIKE, "airlike"},
	{NDT_LIQUID, "liquid"},
	{NDT_FLOWINGLIQUID, "flowingliquid"},
	{NDT_GLASSLIKE, "glasslike"},
	{NDT_ALLFACES, "allfaces"},
	{NDT_ALLFACES_OPTIONAL, "allfaces_optional"},
	{NDT_TORCHLIKE, "torchlike"},
	{NDT_SIGNLIKE, "signlike"},
	{NDT_PLANTLIKE, "plantlike"},
	{NDT_FENCELIKE, "fencelike"},
	{NDT_RAILLIKE, "raillike"},
	{NDT_NODEBOX, "nodebox"},
	{NDT_GLASSLIKE_FRAMED, "glasslike_framed"},
	{NDT_FIRELIKE, "firelike"},
	{NDT_GLASSLIKE_FRAMED_OPTIONAL, "glasslike_framed_optional"},
	{NDT_MESH, "mesh"},
	{NDT_PLANTLIKE_ROOTED, "plantlike_rooted"},
	{0, nullptr},
};

const EnumString es_ContentParamType[] = {
	{CPT_NONE, "none"},
	{CPT_LIGHT, "light"},
	{0, nullptr},
};

const EnumString es_ContentParamType2[] = {
	{CPT2_NONE, "none"},
	{CPT2_FULL, "full"},
	{CPT2_FLOWINGLIQUID, "flowingliquid"},
	{CPT2_FACEDIR, "facedir"},
	{CPT2_WALLMOUNTED, "wallmounted"},
	{CPT2_LEVELED, "leveled"},
	{CPT2_DEGROTATE, "degrotate"},
	{CPT2_MESHOPTIONS, "meshoptions"},
	{CPT2_COLOR, "color"},
	{CPT2_COLORED_FACEDIR, "colorfacedir"},
	{CPT2_COLORED_WALLMOUNTED, "colorwallmounted"},
	{CPT2_GLASSLIKE_LIQUID_LEVEL, "glasslikeliquidlevel"},
	{CPT2_COLORED_DEGROTATE, "colordegrotate"},
	{CPT2_4DIR, "4dir"},
	{CPT2_COLORED_4DIR, "color4dir"},
	{0, nullptr},
};

const EnumString es_LiquidType[] = {
	{LIQUID_NONE, "none"},
	{LIQUID_FLOWING, "flowing"},
	{LIQUID_SOURCE, "source"},
	{0, nullptr},
};

const EnumString es_TextureAlphaMode[] = {
	{ALPHAMODE_BLEND, "blend"},
	{ALPHAMODE_CLIP, "clip"},
	{ALPHAMODE_OPAQUE, "opaque"},
	{ALPHAMODE_LEGACY_COMPAT, "opaque"},
	{0, nullptr},
};

namespace
{

// Reads an enumeration field into the value; an unlisted or absent name
// (read as "") writes the warning "Node <name> has unknown <what> "<text>""
// and keeps the value.
template <typename E>
void read_node_enum(lua_State *L, int table, const char *field, const EnumString *spec,
		const std::string &node, const char *what, E &value)
{
	std::string text;
	getstringfield(L, table, field, text);
	int result;
	if (string_to_enum(spec, result, text)) {
		value = static_cast<E>(result);
		return;
	}
	warningstream << "Node " << node << " has unknown " << what << " \"" << text << "\""
			<< std::endl;
}

bool supports_visual_scale(NodeDrawType drawtype)
{
	switch (drawtype) {
	case NDT_ALLFACES:
	case NDT_TORCHLIKE:
	case NDT_SIGNLIKE:
	case NDT_PLANTLIKE:
	case NDT_NODEBOX:
	case NDT_FIRELIKE:
	case NDT_MESH:
		return true;
	default:
		return false;
	}
}

bool takes_palette(ContentParamType2 type)
{
	switch (type) {
	case CPT2_COLOR:
	case CPT2_COLORED_FACEDIR:
	case CPT2_COLORED_WALLMOUNTED:
	case CPT2_COLORED_DEGROTATE:
	case CPT2_COLORED_4DIR:
		return true;
	default:
		return false;
	}
}

// Up to six tiles of the array field; a short plain list repeats its last
// tile, a short special list leaves the rest. Entries past the sixth are
// never read, only reported once.
void read_tile_array(lua_State *L, int table, const char *field, NodeDrawType drawtype,
		bool special, TileDef (&tiles)[6])
{
	lua_getfield(L, table, field);
	if (!check_field_or_nil(L, -1, LUA_TTABLE, field)) {
		lua_pop(L, 1);
		return;
	}
	const int list = lua_gettop(L);
	int count = 0;
	for (; count < 6; count++) {
		lua_rawgeti(L, list, count + 1);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			break;
		}
		tiles[count] = read_tiledef(L, -1, drawtype, special);
		lua_pop(L, 1);
	}
	if (count == 6) {
		lua_rawgeti(L, list, 7);
		if (!lua_isnil(L, -1)) {
			script_log_unique(L, std::string("Ignoring extraneous ") + field, warningstream,
					1);
		}
		lua_pop(L, 1);
	} else if (!special && count > 0) {
		for (int i = count; i < 6; i++)
			tiles[i] = tiles[count - 1];
	}
	lua_pop(L, 1);
}

// The text elements of the array field, up to its first nil, each handed
// to `take`. An element that is no text is skipped; the first such one of
// the field is reported with its type.
template <typename Take>
void read_text_array(lua_State *L, int table, const char *field, Take take)
{
	lua_getfield(L, table, field);
	if (check_field_or_nil(L, -1, LUA_TTABLE, field)) {
		const int list = lua_gettop(L);
		bool reported = false;
		for (int i = 1;; i++) {
			lua_rawgeti(L, list, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			if (is_text(L, -1)) {
				take(copy_text(L, -1));
			} else if (!reported) {
				warningstream << "Unknown value for \"" << field << "\": "
						<< lua_typename(L, lua_type(L, -1)) << std::endl;
				reported = true;
			}
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
}

u8 connect_side_bit(const std::string &side)
{
	static const std::pair<const char *, u8> sides[] = {
			{"top", CONNECT_SIDE_TOP},
			{"bottom", CONNECT_SIDE_BOTTOM},
			{"front", CONNECT_SIDE_FRONT},
			{"left", CONNECT_SIDE_LEFT},
			{"back", CONNECT_SIDE_BACK},
			{"right", CONNECT_SIDE_RIGHT},
	};
	for (const auto &[name, bit] : sides) {
		if (side == name)
			return bit;
	}
	return 0;
}

void read_box_field(lua_State *L, int table, const char *field, NodeBox &box)
{
	lua_getfield(L, table, field);
	if (check_field_or_nil(L, -1, LUA_TTABLE, field))
		box = read_nodebox(L, -1);
	lua_pop(L, 1);
}

void read_sound_field(lua_State *L, int sounds, const char *field, SoundSpec &spec)
{
	lua_getfield(L, sounds, field);
	read_simplesoundspec(L, -1, spec);
	lua_pop(L, 1);
}

void push_tile_array(lua_State *L, const char *field, const TileDef (&tiles)[6])
{
	lua_createtable(L, 6, 0);
	for (int i = 0; i < 6; i++) {
		push_tiledef(L, tiles[i]);
		lua_rawseti(L, -2, i + 1);
	}
	lua_setfield(L, -2, field);
}

} // namespace

void read_content_features(lua_State *L, ContentFeatures &f, int index)
{
	index = absolute_index(L, index);
	StackRestore restore(L);

	lua_getfield(L, index, "on_construct");
	f.has_on_construct = !lua_isnil(L, -1);
	lua_pop(L, 1);
	lua_getfield(L, index, "on_destruct");
	f.has_on_destruct = !lua_isnil(L, -1);
	lua_pop(L, 1);
	lua_getfield(L, index, "after_destruct");
	f.has_after_destruct = !lua_isnil(L, -1);
	lua_pop(L, 1);
	lua_getfield(L, index, "on_rightclick");
	f.rightclickable = lua_isfunction(L, -1);
	lua_pop(L, 1);

	getstringfield(L, index, "name", f.name);

	lua_getfield(L, index, "groups");
	read_groups(L, -1, f.groups);
	lua_pop(L, 1);

	read_node_enum(L, index, "drawtype", es_DrawType, f.name, "drawtype", f.drawtype);

	getfloatfield(L, index, "visual_scale", f.visual_scale);
	if (!(f.visual_scale == 1.0f) && !supports_visual_scale(f.drawtype)) {
		warningstream << "Node " << f.name
				<< " specifies visual_scale, but the selected drawtype does not support it."
				<< std::endl;
		f.visual_scale = 1.0f;
	}

	getstringfield(L, index, "mesh", f.mesh);

	read_tile_array(L, index, "tiles", f.drawtype, false, f.tiledef);
	read_tile_array(L, index, "overlay_tiles", f.drawtype, false, f.tiledef_overlay);
	read_tile_array(L, index, "special_tiles", f.drawtype, true, f.tiledef_special);

	switch (f.drawtype) {
	case NDT_NORMAL:
	case NDT_LIQUID:
	case NDT_FLOWINGLIQUID:
	case NDT_NODEBOX:
	case NDT_MESH:
		f.alpha = ALPHAMODE_OPAQUE;
		break;
	default:
		f.alpha = ALPHAMODE_CLIP;
		break;
	}

	s32 alpha;
	if (getintfield(L, index, "alpha", alpha)) {
		log_deprecated(L,
				"Field \"alpha\" on node " + f.name +
						" is obsolete, only limited compatibility provided;"
						" replaced by \"use_texture_alpha\".",
				2);
		if (alpha != 255)
			f.alpha = ALPHAMODE_BLEND;
	}

	lua_getfield(L, index, "use_texture_alpha");
	if (lua_type(L, -1) == LUA_TBOOLEAN) {
		log_deprecated(L,
				"Field \"use_texture_alpha\" on node " + f.name +
						": Boolean values are deprecated; use the new choices instead.",
				2);
		if (lua_toboolean(L, -1))
			f.alpha = f.drawtype == NDT_NORMAL ? ALPHAMODE_CLIP : ALPHAMODE_BLEND;
	} else if (check_field_or_nil(L, -1, LUA_TSTRING, "use_texture_alpha")) {
		int mode;
		if (string_to_enum(es_TextureAlphaMode, mode, copy_text(L, -1)))
			f.alpha = static_cast<AlphaMode>(mode);
	}
	lua_pop(L, 1);

	lua_getfield(L, index, "color");
	read_color(L, -1, &f.color);
	lua_pop(L, 1);
	getstringfield(L, index, "palette", f.palette_name);
	lua_getfield(L, index, "post_effect_color");
	read_color(L, -1, &f.post_effect_color);
	lua_pop(L, 1);
	getboolfield(L, index, "post_effect_color_shaded", f.post_effect_color_shaded);

	read_node_enum(L, index, "paramtype", es_ContentParamType, f.name, "paramtype",
			f.paramtype);
	read_node_enum(L, index, "paramtype2", es_ContentParamType2, f.name, "paramtype2",
			f.paramtype2);
	if (!f.palette_name.empty() && !takes_palette(f.paramtype2)) {
		warningstream << "Node " << f.name << " has a palette, but not a suitable paramtype2."
				<< std::endl;
	}

	getboolfield(L, index, "is_ground_content", f.is_ground_content);
	f.light_propagates = f.paramtype == CPT_LIGHT;
	getboolfield(L, index, "sunlight_propagates", f.sunlight_propagates);
	getboolfield(L, index, "walkable", f.walkable);

	lua_getfield(L, index, "pointable");
	if (!lua_isnil(L, -1))
		f.pointable = read_pointability_type(L, -1);
	lua_pop(L, 1);

	getboolfield(L, index, "diggable", f.diggable);
	getboolfield(L, index, "climbable", f.climbable);
	getboolfield(L, index, "buildable_to", f.buildable_to);
	getboolfield(L, index, "floodable", f.floodable);

	read_node_enum(L, index, "liquidtype", es_LiquidType, f.name, "liquidtype",
			f.liquidtype);
	getstringfield(L, index, "liquid_alternative_flowing", f.liquid_alternative_flowing);
	getstringfield(L, index, "liquid_alternative_source", f.liquid_alternative_source);
	getintfield(L, index, "liquid_viscosity", f.liquid_viscosity);
	f.move_resistance = f.liquid_viscosity;
	getintfield(L, index, "liquid_range", f.liquid_range);
	getintfield(L, index, "leveled", f.leveled);
	getintfield(L, index, "leveled_max", f.leveled_max);
	getboolfield(L, index, "liquid_renewable", f.liquid_renewable);
	getintfield(L, index, "drowning", f.drowning);

	// Light banks hold four bits: a brighter source would spill into the
	// other bank of param1, whatever the byte it was read into.
	getintfield(L, index, "light_source", f.light_source);
	if (f.light_source > LIGHT_SOURCE_MAX) {
		warningstream << "Node " << f.name << " had greater light_source than "
				<< static_cast<int>(LIGHT_SOURCE_MAX) << ", it was reduced." << std::endl;
		f.light_source = LIGHT_SOURCE_MAX;
	}

	getintfield(L, index, "damage_per_second", f.damage_per_second);

	read_box_field(L, index, "node_box", f.node_box);

	read_text_array(L, index, "connects_to",
			[&](std::string name) { f.connects_to.push_back(std::move(name)); });
	read_text_array(L, index, "connect_sides", [&](const std::string &side) {
		if (const u8 bit = connect_side_bit(side)) {
			f.connect_sides |= bit;
			return;
		}
		warningstream << "Unknown value for \"connect_sides\": " << side << std::endl;
	});

	read_box_field(L, index, "selection_box", f.selection_box);
	read_box_field(L, index, "collision_box", f.collision_box);

	getintfield(L, index, "waving", f.waving);
	getboolfield(L, index, "legacy_facedir_simple", f.legacy_facedir_simple);
	getboolfield(L, index, "legacy_wallmounted", f.legacy_wallmounted);

	lua_getfield(L, index, "sounds");
	if (lua_istable(L, -1)) {
		read_sound_field(L, lua_gettop(L), "footstep", f.sound_footstep);
		read_sound_field(L, lua_gettop(L), "dig", f.sound_dig);
		read_sound_field(L, lua_gettop(L), "dug", f.sound_dug);
	}
	lua_pop(L, 1);

	getstringfield(L, index, "node_dig_prediction", f.node_dig_prediction);
	getintfield(L, index, "move_resistance", f.move_resistance);

	lua_getfield(L, index, "liquid_move_physics");
	if (lua_type(L, -1) == LUA_TBOOLEAN) {
		f.liquid_move_physics = lua_toboolean(L, -1);
	} else if (lua_isnil(L, -1)) {
		f.liquid_move_physics = f.liquidtype != LIQUID_NONE;
	} else {
		errorstream << "Field \"liquid_move_physics\": Invalid type!" << std::endl;
	}
	lua_pop(L, 1);
}

void push_content_features(lua_State *L, const ContentFeatures &f)
{
	lua_createtable(L, 0, 48);

	setboolfield(L, -1, "has_on_construct", f.has_on_construct);
	setboolfield(L, -1, "has_on_destruct", f.has_on_destruct);
	setboolfield(L, -1, "has_after_destruct", f.has_after_destruct);
	setstringfield(L, -1, "name", f.name);
	push_groups(L, f.groups);
	lua_setfield(L, -2, "groups");

	lua_pushstring(L, enum_name(es_ContentParamType, f.paramtype));
	lua_setfield(L, -2, "paramtype");
	lua_pushstring(L, enum_name(es_ContentParamType2, f.paramtype2));
	lua_setfield(L, -2, "paramtype2");
	lua_pushstring(L, enum_name(es_DrawType, f.drawtype));
	lua_setfield(L, -2, "drawtype");
	if (!f.mesh.empty())
		setstringfield(L, -1, "mesh", f.mesh);

	push_tile_array(L, "tiles", f.tiledef);
	push_tile_array(L, "overlay_tiles", f.tiledef_overlay);
	push_tile_array(L, "special_tiles", f.tiledef_special);
	// The client's visual data (minimap colour, loaded palette colours)
	// holds nothing to push yet; a server never has it.

	setfloatfield(L, -1, "visual_scale", f.visual_scale);
	setintfield(L, -1, "alpha", f.alpha);
	lua_pushstring(L, enum_name(es_TextureAlphaMode, f.alpha));
	lua_setfield(L, -2, "use_texture_alpha");

	if (!f.palette_name.empty()) {
		push_ARGB8(L, f.color);
		lua_setfield(L, -2, "color");
		setstringfield(L, -1, "palette", f.palette_name);
	}

	setintfield(L, -1, "waving", f.waving);
	setintfield(L, -1, "connect_sides", f.connect_sides);
	lua_createtable(L, static_cast<int>(f.connects_to.size()), 0);
	for (size_t i = 0; i < f.connects_to.size(); i++) {
		lua_pushlstring(L, f.connects_to[i].data(), f.connects_to[i].size());
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
	lua_setfield(L, -2, "connects_to");

	push_ARGB8(L, f.post_effect_color);
	lua_setfield(L, -2, "post_effect_color");
	setboolfield(L, -1, "post_effect_color_shaded", f.post_effect_color_shaded);
	setintfield(L, -1, "leveled", f.leveled);
	setintfield(L, -1, "leveled_max", f.leveled_max);
	setboolfield(L, -1, "sunlight_propagates", f.sunlight_propagates);
	setintfield(L, -1, "light_source", f.light_source);
	setboolfield(L, -1, "is_ground_content", f.is_ground_content);
	setboolfield(L, -1, "walkable", f.walkable);

	if (f.pointable == POINTABLE_BLOCKING)
		lua_pushliteral(L, "blocking");
	else
		lua_pushboolean(L, f.pointable == POINTABLE);
	lua_setfield(L, -2, "pointable");

	setboolfield(L, -1, "diggable", f.diggable);
	setboolfield(L, -1, "climbable", f.climbable);
	setboolfield(L, -1, "buildable_to", f.buildable_to);
	setboolfield(L, -1, "rightclickable", f.rightclickable);
	lua_pushnumber(L, f.damage_per_second);
	lua_setfield(L, -2, "damage_per_second");

	if (f.liquidtype != LIQUID_NONE) {
		lua_pushstring(L, enum_name(es_LiquidType, f.liquidtype));
		lua_setfield(L, -2, "liquid_type");
		setstringfield(L, -1, "liquid_alternative_flowing", f.liquid_alternative_flowing);
		setstringfield(L, -1, "liquid_alternative_source", f.liquid_alternative_source);
		setintfield(L, -1, "liquid_viscosity", f.liquid_viscosity);
		setboolfield(L, -1, "liquid_renewable", f.liquid_renewable);
		setintfield(L, -1, "liquid_range", f.liquid_range);
	}

	setintfield(L, -1, "drowning", f.drowning);
	setboolfield(L, -1, "floodable", f.floodable);

	push_nodebox(L, f.node_box);
	lua_setfield(L, -2, "node_box");
	push_nodebox(L, f.selection_box);
	lua_setfield(L, -2, "selection_box");
	push_nodebox(L, f.collision_box);
	lua_setfield(L, -2, "collision_box");

	lua_createtable(L, 0, 3);
	push_simplesoundspec(L, f.sound_footstep);
	lua_setfield(L, -2, "sound_footstep");
	push_simplesoundspec(L, f.sound_dig);
	lua_setfield(L, -2, "sound_dig");
	push_simplesoundspec(L, f.sound_dug);
	lua_setfield(L, -2, "sound_dug");
	lua_setfield(L, -2, "sounds");

	setboolfield(L, -1, "legacy_facedir_simple", f.legacy_facedir_simple);
	setboolfield(L, -1, "legacy_wallmounted", f.legacy_wallmounted);
	setstringfield(L, -1, "node_dig_prediction", f.node_dig_prediction);
	setintfield(L, -1, "move_resistance", f.move_resistance);
	setboolfield(L, -1, "liquid_move_physics", f.liquid_move_physics);
}
