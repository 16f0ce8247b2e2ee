// The vector forms of readParam, apart from the others: they need the
// vector converters, and a program that reads no vector argument does not
// link them.
#include "script/lua/lua_helper.h"

#include "script/lua/value_readers.h"

template <>
v2s16 LuaHelper::readParam(lua_State *L, int index)
{
	const v2f v = read_v2f(L, index);
	return v2s16(static_cast<s16>(static_cast<int>(v.X)), static_cast<s16>(static_cast<int>(v.Y)));
}

template <>
v2f LuaHelper::readParam(lua_State *L, int index)
{
	return check_v2f(L, index);
}

template <>
v3f LuaHelper::readParam(lua_State *L, int index)
{
	return check_v3f(L, index);
}
