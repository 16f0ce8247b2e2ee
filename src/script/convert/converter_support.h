// Small pieces every converter between Lua values and engine types shares:
// stack index handling, type names for error texts and number conversions
// whose result is defined for every double a script can produce (NaN,
// infinity, 1e300), so no converter hands an out-of-range value to a C++
// cast. For the converters' .cpp files only: it brings the LuaJIT headers.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "base/system/types.h"
#include "script/lua/lua_headers.h"

namespace converter_support
{

// The index as an absolute one, so it survives pushes; pseudo-indices
// (registry, globals, upvalues) stay as they are.
inline int absolute_index(lua_State *L, int index)
{
	return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// The Lua type name of the value, "nil" for an empty slot: a missing
// argument reads as nil to a script.
inline const char *type_name_or_nil(lua_State *L, int index)
{
	const int t = lua_type(L, index);
	return lua_typename(L, t == LUA_TNONE ? LUA_TNIL : t);
}

// The text of a string or number value with its full length; a number is
// converted on a copy, so the value in place (a table field, an argument)
// stays a number.
inline std::string copy_text(lua_State *L, int index)
{
	lua_pushvalue(L, index);
	size_t len = 0;
	const char *s = lua_tolstring(L, -1, &len);
	std::string text(s ? s : "", s ? len : 0);
	lua_pop(L, 1);
	return text;
}

// Rounds to single precision; a finite value beyond its range becomes the
// infinity of its sign, as IEEE rounding gives it.
inline f32 to_f32(f64 v)
{
	constexpr f64 max = std::numeric_limits<f32>::max();
	if (v > max)
		return std::numeric_limits<f32>::infinity();
	if (v < -max)
		return -std::numeric_limits<f32>::infinity();
	return static_cast<f32>(v);
}

// Truncation toward zero to 64 bits: NaN gives 0, values beyond the range
// the nearest end of it.
inline s64 to_s64(f64 v)
{
	if (std::isnan(v))
		return 0;
	if (v >= 9223372036854775807.0)
		return std::numeric_limits<s64>::max();
	if (v <= -9223372036854775808.0)
		return std::numeric_limits<s64>::min();
	return static_cast<s64>(v);
}

// Truncation toward zero to 32 bits, NaN 0, clamped to the range.
inline s32 to_s32(f64 v)
{
	if (std::isnan(v))
		return 0;
	if (v >= 2147483647.0)
		return std::numeric_limits<s32>::max();
	if (v <= -2147483648.0)
		return std::numeric_limits<s32>::min();
	return static_cast<s32>(v);
}

// The low 16 bits of the 32-bit integer, as a signed value: 40000 gives
// -25536.
inline s16 low16(s32 v)
{
	return static_cast<s16>(static_cast<u16>(static_cast<u32>(v)));
}

} // namespace converter_support
