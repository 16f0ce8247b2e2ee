// Conversions between Lua values and the engine's small value types:
// vectors (value_readers.h), colours, boxes, string lists and slices of
// float arrays. Every Lua API function and callback goes through them.
//
// push_* leaves exactly one new value on the stack; read_* converts
// leniently, check_* strictly; both leave the stack as they found it and
// throw LuaError with a text naming what was wrong. Vectors are built and
// taken apart only by the built-in layer's functions in the registry slots
// (script_types.h), never here.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "script/convert/value_readers.h"
#include "script/lua/script_types.h"

// One node coordinate as read_v3s16 makes it.
s16 round_to_s16(f64 v);

// The whole string, zero bytes included.
void push_string(lua_State *L, const std::string &s);

void push_v3f(lua_State *L, v3f p);
void push_v2f(lua_State *L, v2f p);
void push_v3s16(lua_State *L, v3s16 p);
void push_v2s16(lua_State *L, v2s16 p);
void push_v2s32(lua_State *L, v2s32 p);
void push_v2u32(lua_State *L, v2u32 p);

// World units to nodes and back (10 to a node).
void pushFloatPos(lua_State *L, v3f p);
v3f checkFloatPos(lua_State *L, int index);

// {a, r, g, b}, each 0 to 255.
void push_ARGB8(lua_State *L, video::SColor color);
// A colour table: a missing r, g or b raises an error; a missing alpha is
// 255; components are clamped to 0..255.
video::SColor read_ARGB8(lua_State *L, int index);
// A colour table, a number (0xAARRGGBB) or a colour string; false (and the
// colour unchanged) for anything else or an unknown colour name.
bool read_color(lua_State *L, int index, video::SColor *color);
// Whether the table has a numeric r, g or b.
bool is_color_table(lua_State *L, int index);

// {min x, y, z, max x, y, z}, each divided by the divisor.
void push_aabb3f(lua_State *L, aabb3f box, f32 divisor = 1.0f);
void push_aabb3f_vector(lua_State *L, const std::vector<aabb3f> &boxes, f32 divisor = 1.0f);
// A 6-number array scaled, with min and max put in order on each axis;
// anything but a table gives (-1, -1, -1)-(1, 1, 1), unscaled.
aabb3f read_aabb3f(lua_State *L, int index, f32 scale);
// One box or an array of boxes; anything but a table gives none.
std::vector<aabb3f> read_aabb3f_vector(lua_State *L, int index, f32 scale);

// Appends a string, a number or the strings and numbers of an array (up to
// its first nil) to the list; returns how many it appended.
size_t read_stringlist(lua_State *L, int index, std::vector<std::string> *result);

// Writes the part of a 3D float array (X fastest, then Y, then Z) that the
// 1-based slice offset and size select into the table at the index, from
// table index 1; an offset of 0 selects the whole axis.
// Bounds come from scripts: the slice is clipped to the data, and an axis
// whose start lies at or beyond the data writes nothing. Returns the count
// written.
size_t write_array_slice_float(lua_State *L, int table_index, const float *data,
		v3u16 data_size, v3u16 slice_offset, v3u16 slice_size);
