#include "script/convert/tile_converters.h"

#include "base/math/constants.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/converter_support.h"
#include "script/convert/definition_support.h"
#include "script/convert/field_getters.h"
#include "script/convert/value_converters.h"
#include "script/lua/script_errors.h"

using namespace converter_support;

const EnumString es_NodeBoxType[] = {
	{NODEBOX_REGULAR, "regular"},
	{NODEBOX_FIXED, "fixed"},
	{NODEBOX_WALLMOUNTED, "wallmounted"},
	{NODEBOX_LEVELED, "leveled"},
	{NODEBOX_CONNECTED, "connected"},
	{0, nullptr},
};

const EnumString es_AlignStyle[] = {
	{ALIGN_STYLE_NODE, "node"},
	{ALIGN_STYLE_WORLD, "world"},
	{ALIGN_STYLE_USER_DEFINED, "user"},
	{0, nullptr},
};

namespace
{

// The flags a tile starts from: faces seen from both sides and not
// repeated where the mesh is a cross or flame, repeated but two-sided where
// it is a liquid or a model.
void set_default_tile_flags(TileDef &tile, u8 drawtype, bool special)
{
	switch (drawtype) {
	case NDT_LIQUID:
	case NDT_MESH:
		tile.backface_culling = false;
		tile.tileable_horizontal = tile.tileable_vertical = true;
		break;
	case NDT_PLANTLIKE:
	case NDT_FIRELIKE:
		tile.backface_culling = false;
		tile.tileable_horizontal = tile.tileable_vertical = false;
		break;
	case NDT_PLANTLIKE_ROOTED:
		tile.backface_culling = !special;
		tile.tileable_horizontal = tile.tileable_vertical = !special;
		break;
	default:
		tile.backface_culling = true;
		tile.tileable_horizontal = tile.tileable_vertical = true;
		break;
	}
}

// The connected lists by their keys, in the record's order.
constexpr const char *CONNECTED_KEYS[14] = {
	"connect_top", "connect_bottom", "connect_front", "connect_left",
	"connect_back", "connect_right", "disconnected_top", "disconnected_bottom",
	"disconnected_front", "disconnected_left", "disconnected_back",
	"disconnected_right", "disconnected", "disconnected_sides",
};

void push_box_list_field(lua_State *L, const char *key, const std::vector<aabb3f> &boxes)
{
	push_aabb3f_vector(L, boxes);
	lua_setfield(L, -2, key);
}

TileDef read_tiledef_at(lua_State *L, int index, u8 drawtype, bool special);

} // namespace

TileDef read_tiledef(lua_State *L, int index, u8 drawtype, bool special)
{
	index = absolute_index(L, index);
	const int top = lua_gettop(L);
	try {
		return read_tiledef_at(L, index, drawtype, special);
	} catch (const LuaError &) {
		// A bad colour or the deprecation mode "error": the fields being
		// read are off the stack when the error leaves.
		lua_settop(L, top);
		throw;
	}
}

namespace
{

TileDef read_tiledef_at(lua_State *L, int index, u8 drawtype, bool special)
{
	TileDef tile;
	set_default_tile_flags(tile, drawtype, special);

	switch (lua_type(L, index)) {
	case LUA_TSTRING:
	case LUA_TNUMBER:
		tile.name = copy_text(L, index);
		break;
	case LUA_TTABLE: {
		getstringfield(L, index, "name", tile.name);
		if (getstringfield(L, index, "image", tile.name)) {
			log_deprecated(L, "Field \"image\" on TileDef is deprecated, use \"name\" instead.",
					2, false);
		}
		getboolfield(L, index, "backface_culling", tile.backface_culling);
		getboolfield(L, index, "tileable_horizontal", tile.tileable_horizontal);
		getboolfield(L, index, "tileable_vertical", tile.tileable_vertical);

		std::string align;
		if (getstringfield(L, index, "align_style", align)) {
			if (align == "world")
				tile.align_style = ALIGN_STYLE_WORLD;
			else if (align == "user")
				tile.align_style = ALIGN_STYLE_USER_DEFINED;
			else
				tile.align_style = ALIGN_STYLE_NODE;
		}
		getintfield(L, index, "scale", tile.scale);

		lua_getfield(L, index, "color");
		tile.has_color = read_color(L, -1, &tile.color);
		lua_pop(L, 1);

		lua_getfield(L, index, "animation");
		tile.animation = read_animation_definition(L, -1);
		lua_pop(L, 1);
		break;
	}
	case LUA_TNIL:
		break;
	default:
		errorstream << "TileDef: Invalid type! (expected string or table)" << std::endl;
		break;
	}
	return tile;
}

} // namespace

void push_tiledef(lua_State *L, const TileDef &tile)
{
	if (tile.name.empty()) {
		lua_pushnil(L);
		return;
	}
	lua_createtable(L, 0, 8);
	setstringfield(L, -1, "name", tile.name);
	setboolfield(L, -1, "backface_culling", tile.backface_culling);
	setboolfield(L, -1, "tileable_horizontal", tile.tileable_horizontal);
	setboolfield(L, -1, "tileable_vertical", tile.tileable_vertical);
	if (tile.has_color) {
		push_ARGB8(L, tile.color);
		lua_setfield(L, -2, "color");
	}
	lua_pushstring(L, definition_support::enum_name(es_AlignStyle, tile.align_style));
	lua_setfield(L, -2, "align_style");
	setintfield(L, -1, "scale", tile.scale);

	const TileAnimationParams &anim = tile.animation;
	if (anim.type != TAT_NONE) {
		lua_createtable(L, 0, 4);
		lua_pushstring(L, definition_support::enum_name(es_TileAnimationType, anim.type));
		lua_setfield(L, -2, "type");
		if (anim.type == TAT_VERTICAL_FRAMES) {
			setintfield(L, -1, "aspect_w", anim.vertical_frames.aspect_w);
			setintfield(L, -1, "aspect_h", anim.vertical_frames.aspect_h);
			setfloatfield(L, -1, "length", anim.vertical_frames.length);
		} else if (anim.type == TAT_SHEET_2D) {
			setintfield(L, -1, "frames_w", anim.sheet_2d.frames_w);
			setintfield(L, -1, "frames_h", anim.sheet_2d.frames_h);
			setfloatfield(L, -1, "frame_length", anim.sheet_2d.frame_length);
		}
		lua_setfield(L, -2, "animation");
	}
}

TileAnimationParams read_animation_definition(lua_State *L, int index)
{
	index = absolute_index(L, index);
	// A fresh record: a sheet missing its sizes or frame length reads as
	// zeros, not as whatever the storage held.
	TileAnimationParams anim;
	if (!lua_istable(L, index))
		return anim;

	anim.type = static_cast<TileAnimationType>(
			getenumfield(L, index, "type", es_TileAnimationType, TAT_NONE));
	if (anim.type == TAT_VERTICAL_FRAMES) {
		anim.vertical_frames.aspect_w = getintfield_default(L, index, "aspect_w", 16);
		anim.vertical_frames.aspect_h = getintfield_default(L, index, "aspect_h", 16);
		anim.vertical_frames.length = getfloatfield_default(L, index, "length", 1.0f);
	} else if (anim.type == TAT_SHEET_2D) {
		anim.sheet_2d = {0, 0, 0.0f};
		getintfield(L, index, "frames_w", anim.sheet_2d.frames_w);
		getintfield(L, index, "frames_h", anim.sheet_2d.frames_h);
		getfloatfield(L, index, "frame_length", anim.sheet_2d.frame_length);
	}
	return anim;
}

NodeBox read_nodebox(lua_State *L, int index)
{
	index = absolute_index(L, index);
	NodeBox box;
	if (lua_isnil(L, index))
		return box;
	luaL_checktype(L, index, LUA_TTABLE);

	box.type = static_cast<NodeBoxType>(
			getenumfield(L, index, "type", es_NodeBoxType, NODEBOX_REGULAR));

	lua_getfield(L, index, "fixed");
	if (lua_istable(L, -1))
		box.fixed = read_aabb3f_vector(L, -1, BS);
	lua_pop(L, 1);

	const struct
	{
		const char *key;
		aabb3f *box;
	} walls[] = {
		{"wall_top", &box.wall_top},
		{"wall_bottom", &box.wall_bottom},
		{"wall_side", &box.wall_side},
	};
	for (const auto &wall : walls) {
		lua_getfield(L, index, wall.key);
		if (lua_istable(L, -1))
			*wall.box = read_aabb3f(L, -1, BS);
		lua_pop(L, 1);
	}

	if (box.type == NODEBOX_CONNECTED) {
		box.connected = std::make_shared<NodeBoxConnected>();
		const auto lists = box.connected->lists();
		for (size_t i = 0; i < lists.size(); i++) {
			lua_getfield(L, index, CONNECTED_KEYS[i]);
			if (lua_istable(L, -1))
				*lists[i] = read_aabb3f_vector(L, -1, BS);
			lua_pop(L, 1);
		}
	}
	return box;
}

void push_nodebox(lua_State *L, const NodeBox &box)
{
	lua_newtable(L);
	switch (box.type) {
	case NODEBOX_REGULAR:
		lua_pushliteral(L, "regular");
		lua_setfield(L, -2, "type");
		break;
	case NODEBOX_FIXED:
	case NODEBOX_LEVELED:
		lua_pushliteral(L, "fixed");
		lua_setfield(L, -2, "type");
		push_box_list_field(L, "fixed", box.fixed);
		break;
	case NODEBOX_WALLMOUNTED:
		lua_pushliteral(L, "wallmounted");
		lua_setfield(L, -2, "type");
		push_aabb3f(L, box.wall_top);
		lua_setfield(L, -2, "wall_top");
		push_aabb3f(L, box.wall_bottom);
		lua_setfield(L, -2, "wall_bottom");
		push_aabb3f(L, box.wall_side);
		lua_setfield(L, -2, "wall_side");
		break;
	case NODEBOX_CONNECTED: {
		lua_pushliteral(L, "connected");
		lua_setfield(L, -2, "type");
		static const std::vector<aabb3f> none;
		const NodeBoxConnected *c = box.connected.get();
		push_box_list_field(L, "connect_top", c ? c->connect_top : none);
		push_box_list_field(L, "connect_bottom", c ? c->connect_bottom : none);
		push_box_list_field(L, "connect_front", c ? c->connect_front : none);
		push_box_list_field(L, "connect_back", c ? c->connect_back : none);
		push_box_list_field(L, "connect_left", c ? c->connect_left : none);
		push_box_list_field(L, "connect_right", c ? c->connect_right : none);
		break;
	}
	default:
		FATAL_ERROR("Invalid box.type");
	}
}
