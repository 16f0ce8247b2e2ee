#include "script/convert/value_converters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/math/constants.h"
#include "base/system/exceptions.h"
#include "base/text/colorstring.h"
#include "script/convert/converter_support.h"

using namespace converter_support;

namespace
{

const char *const COORDINATE_NAMES[] = {"x", "y", "z"};

// Calls the read helper of the slot on the value at the (absolute) index;
// leaves exactly `results` values on the stack, nil for those the helper
// did not return. A helper's own error propagates as a Lua error.
void call_read_helper(lua_State *L, int index, int slot, int results)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
	lua_pushvalue(L, index);
	lua_call(L, 1, results);
}

// Pushes the push helper of the slot; its arguments follow.
void push_push_helper(lua_State *L, int slot)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
}

// lua_Integer is 64 bits wide here, so every s16, s32 and u32 keeps its
// value.
void push_integer_vector2(lua_State *L, lua_Integer x, lua_Integer y)
{
	push_push_helper(L, REGISTRY_PUSH_VECTOR2);
	lua_pushinteger(L, x);
	lua_pushinteger(L, y);
	lua_call(L, 2, 1);
}

void require_table(lua_State *L, int index, const char *what)
{
	if (lua_istable(L, index))
		return;
	throw LuaError(std::string("Invalid ") + what + " (expected table got " +
			type_name_or_nil(L, index) + ").");
}

// The lenient reading of `count` coordinates of the vector at the
// absolute index into out.
void read_coordinates(lua_State *L, int index, int slot, int count, f64 *out)
{
	require_table(L, index, "vector");
	call_read_helper(L, index, slot, count);
	for (int i = 0; i < count; i++) {
		const int at = i - count;
		if (lua_isnil(L, at)) {
			lua_pop(L, count);
			throw LuaError(std::string("Invalid vector coordinate ") +
					COORDINATE_NAMES[i] + " (value is nil).");
		}
		out[i] = lua_tonumber(L, at);
	}
	lua_pop(L, count);
}

// The strict reading: every coordinate a real number.
void check_coordinates(lua_State *L, int index, int slot, int count, f64 *out)
{
	require_table(L, index, "vector");
	call_read_helper(L, index, slot, count);
	for (int i = 0; i < count; i++) {
		const int at = i - count;
		if (lua_type(L, at) != LUA_TNUMBER) {
			const std::string got = type_name_or_nil(L, at);
			lua_pop(L, count);
			throw LuaError(std::string("Invalid vector coordinate ") +
					COORDINATE_NAMES[i] + " (expected number got " + got + ").");
		}
		out[i] = lua_tonumber(L, at);
	}
	lua_pop(L, count);
}

[[noreturn]] void throw_not_finite(const char *type, int coordinate)
{
	throw LuaError(std::string("Invalid ") + type + " value for '" +
			COORDINATE_NAMES[coordinate] + "' (NaN or infinity)");
}

// Single precision, refusing what is not finite after the rounding (so a
// finite 1e39 is refused too).
void check_finite_f32(const f64 *in, f32 *out, int count)
{
	for (int i = 0; i < count; i++) {
		out[i] = to_f32(in[i]);
		if (!std::isfinite(out[i]))
			throw_not_finite("float", i);
	}
}

s16 truncate_to_s16(f64 v)
{
	return low16(to_s32(v));
}

// A colour component: clamped to 0..255 and truncated; NaN gives 255.
u32 color_component(f64 v)
{
	if (std::isnan(v))
		return 255;
	return static_cast<u32>(std::clamp(v, 0.0, 255.0));
}

} // namespace

// Half away from zero, computed exactly (no half-step addition, which
// rounds 0.49999999999999994 up), then the low 16 bits of the 32-bit
// clamped value.
s16 round_to_s16(f64 v)
{
	return low16(to_s32(std::round(v)));
}

v2f read_v2f(lua_State *L, int index)
{
	f64 c[2];
	read_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR2, 2, c);
	return v2f(to_f32(c[0]), to_f32(c[1]));
}

v2s16 read_v2s16(lua_State *L, int index)
{
	f64 c[2];
	read_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR2, 2, c);
	// Through single precision, as read_v2f gives it.
	return v2s16(truncate_to_s16(to_f32(c[0])), truncate_to_s16(to_f32(c[1])));
}

v3d read_v3d(lua_State *L, int index)
{
	f64 c[3];
	read_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR, 3, c);
	return v3d(c[0], c[1], c[2]);
}

v3f read_v3f(lua_State *L, int index)
{
	const v3d v = read_v3d(L, index);
	return v3f(to_f32(v.X), to_f32(v.Y), to_f32(v.Z));
}

v3s16 read_v3s16(lua_State *L, int index)
{
	const v3d v = read_v3d(L, index);
	return v3s16(round_to_s16(v.X), round_to_s16(v.Y), round_to_s16(v.Z));
}

v2f check_v2f(lua_State *L, int index)
{
	f64 c[2];
	check_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR2, 2, c);
	f32 f[2];
	check_finite_f32(c, f, 2);
	return v2f(f[0], f[1]);
}

v3f check_v3f(lua_State *L, int index)
{
	f64 c[3];
	check_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR, 3, c);
	f32 f[3];
	check_finite_f32(c, f, 3);
	return v3f(f[0], f[1], f[2]);
}

v3s16 check_v3s16(lua_State *L, int index)
{
	f64 c[3];
	check_coordinates(L, absolute_index(L, index), REGISTRY_READ_VECTOR, 3, c);
	for (int i = 0; i < 3; i++) {
		if (!std::isfinite(c[i]))
			throw_not_finite("double", i);
	}
	return v3s16(round_to_s16(c[0]), round_to_s16(c[1]), round_to_s16(c[2]));
}

v3f checkFloatPos(lua_State *L, int index)
{
	return check_v3f(L, index) * BS;
}

void push_v3f(lua_State *L, v3f p)
{
	push_push_helper(L, REGISTRY_PUSH_VECTOR);
	lua_pushnumber(L, p.X);
	lua_pushnumber(L, p.Y);
	lua_pushnumber(L, p.Z);
	lua_call(L, 3, 1);
}

void push_v2f(lua_State *L, v2f p)
{
	push_push_helper(L, REGISTRY_PUSH_VECTOR2);
	lua_pushnumber(L, p.X);
	lua_pushnumber(L, p.Y);
	lua_call(L, 2, 1);
}

void push_string(lua_State *L, const std::string &s)
{
	lua_pushlstring(L, s.data(), s.size());
}

void push_v3s16(lua_State *L, v3s16 p)
{
	push_push_helper(L, REGISTRY_PUSH_VECTOR);
	lua_pushinteger(L, p.X);
	lua_pushinteger(L, p.Y);
	lua_pushinteger(L, p.Z);
	lua_call(L, 3, 1);
}

void push_v2s16(lua_State *L, v2s16 p)
{
	push_integer_vector2(L, p.X, p.Y);
}

void push_v2s32(lua_State *L, v2s32 p)
{
	push_integer_vector2(L, p.X, p.Y);
}

void push_v2u32(lua_State *L, v2u32 p)
{
	push_integer_vector2(L, p.X, p.Y);
}

void pushFloatPos(lua_State *L, v3f p)
{
	push_v3f(L, p / BS);
}

void push_ARGB8(lua_State *L, video::SColor color)
{
	lua_createtable(L, 0, 4);
	lua_pushinteger(L, color.getAlpha());
	lua_setfield(L, -2, "a");
	lua_pushinteger(L, color.getRed());
	lua_setfield(L, -2, "r");
	lua_pushinteger(L, color.getGreen());
	lua_setfield(L, -2, "g");
	lua_pushinteger(L, color.getBlue());
	lua_setfield(L, -2, "b");
}

video::SColor read_ARGB8(lua_State *L, int index)
{
	index = absolute_index(L, index);
	require_table(L, index, "ARGB color");

	u32 alpha = 255;
	lua_getfield(L, index, "a");
	if (lua_isnumber(L, -1))
		alpha = color_component(lua_tonumber(L, -1));
	lua_pop(L, 1);

	static const struct
	{
		const char *field;
		const char *name;
	} components[] = {{"r", "R"}, {"g", "G"}, {"b", "B"}};
	u32 rgb[3];
	for (int i = 0; i < 3; i++) {
		lua_getfield(L, index, components[i].field);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			throw LuaError(std::string("Invalid color component ") + components[i].name +
					" (value is nil).");
		}
		rgb[i] = color_component(lua_tonumber(L, -1));
		lua_pop(L, 1);
	}
	return video::SColor(alpha << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
}

bool read_color(lua_State *L, int index, video::SColor *color)
{
	index = absolute_index(L, index);
	if (lua_istable(L, index)) {
		*color = read_ARGB8(L, index);
		return true;
	}
	if (lua_isnumber(L, index)) {
		const s64 value = to_s64(lua_tonumber(L, index));
		*color = video::SColor(static_cast<u32>(static_cast<u64>(value)));
		return true;
	}
	if (lua_type(L, index) == LUA_TSTRING) {
		const std::string text = lua_tostring(L, index);
		video::SColor parsed;
		if (!parseColorString(text, parsed, true, 0xff))
			return false;
		*color = parsed;
		return true;
	}
	return false;
}

bool is_color_table(lua_State *L, int index)
{
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return false;
	bool is_color = false;
	for (const char *field : {"r", "g", "b"}) {
		lua_getfield(L, index, field);
		is_color = is_color || lua_isnumber(L, -1);
		lua_pop(L, 1);
	}
	return is_color;
}

void push_aabb3f(lua_State *L, aabb3f box, f32 divisor)
{
	const f32 values[6] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z,
			box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
	lua_createtable(L, 6, 0);
	for (int i = 0; i < 6; i++) {
		lua_pushnumber(L, values[i] / divisor);
		lua_rawseti(L, -2, i + 1);
	}
}

void push_aabb3f_vector(lua_State *L, const std::vector<aabb3f> &boxes, f32 divisor)
{
	lua_createtable(L, static_cast<int>(boxes.size()), 0);
	int i = 1;
	for (const aabb3f &box : boxes) {
		push_aabb3f(L, box, divisor);
		lua_rawseti(L, -2, i++);
	}
}

aabb3f read_aabb3f(lua_State *L, int index, f32 scale)
{
	aabb3f box(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return box;
	f32 v[6];
	for (int i = 0; i < 6; i++) {
		lua_rawgeti(L, index, i + 1);
		v[i] = to_f32(lua_tonumber(L, -1) * static_cast<f64>(scale));
		lua_pop(L, 1);
	}
	box.MinEdge = v3f(v[0], v[1], v[2]);
	box.MaxEdge = v3f(v[3], v[4], v[5]);
	box.repair();
	return box;
}

std::vector<aabb3f> read_aabb3f_vector(lua_State *L, int index, f32 scale)
{
	std::vector<aabb3f> boxes;
	index = absolute_index(L, index);
	if (!lua_istable(L, index))
		return boxes;
	const size_t n = lua_objlen(L, index);
	bool single_box = n == 6;
	for (int i = 1; single_box && i <= 6; i++) {
		lua_rawgeti(L, index, i);
		single_box = lua_isnumber(L, -1);
		lua_pop(L, 1);
	}
	if (single_box) {
		boxes.push_back(read_aabb3f(L, index, scale));
		return boxes;
	}
	boxes.reserve(n);
	for (size_t i = 1; i <= n; i++) {
		lua_rawgeti(L, index, static_cast<int>(i));
		boxes.push_back(read_aabb3f(L, -1, scale));
		lua_pop(L, 1);
	}
	return boxes;
}

size_t read_stringlist(lua_State *L, int index, std::vector<std::string> *result)
{
	index = absolute_index(L, index);
	switch (lua_type(L, index)) {
	case LUA_TTABLE: {
		size_t appended = 0;
		for (int i = 1;; i++) {
			lua_rawgeti(L, index, i);
			const int t = lua_type(L, -1);
			if (t == LUA_TNIL) {
				lua_pop(L, 1);
				break;
			}
			// The element is a copy on the stack: converting a number
			// to text leaves the table as it was.
			if (t == LUA_TSTRING || t == LUA_TNUMBER) {
				result->emplace_back(lua_tostring(L, -1));
				appended++;
			}
			lua_pop(L, 1);
		}
		return appended;
	}
	case LUA_TSTRING:
	case LUA_TNUMBER:
		lua_pushvalue(L, index);
		result->emplace_back(lua_tostring(L, -1));
		lua_pop(L, 1);
		return 1;
	default:
		return 0;
	}
}

size_t write_array_slice_float(lua_State *L, int table_index, const float *data,
		v3u16 data_size, v3u16 slice_offset, v3u16 slice_size)
{
	// One axis: [start, end) inside [0, size).
	struct Range
	{
		u32 start, end;
	};
	auto axis = [](u16 size, u16 offset, u16 length) -> Range {
		if (offset == 0)
			return {0, size};
		const u32 start = offset - 1u;
		if (start >= size)
			return {0, 0};
		return {start, std::min<u32>(start + length, size)};
	};
	table_index = absolute_index(L, table_index);
	const Range x = axis(data_size.X, slice_offset.X, slice_size.X);
	const Range y = axis(data_size.Y, slice_offset.Y, slice_size.Y);
	const Range z = axis(data_size.Z, slice_offset.Z, slice_size.Z);

	const size_t ystride = data_size.X;
	const size_t zstride = ystride * data_size.Y;
	int i = 0;
	for (u32 pz = z.start; pz < z.end; pz++)
	for (u32 py = y.start; py < y.end; py++)
	for (u32 px = x.start; px < x.end; px++) {
		lua_pushnumber(L, data[pz * zstride + py * ystride + px]);
		lua_rawseti(L, table_index, ++i);
	}
	return static_cast<size_t>(i);
}
