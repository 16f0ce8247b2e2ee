// The vector forms of readParam, apart from the others: they need the
// vector converters, and a program that reads no vector argument does not
// link them.
#include "script/convert/value_readers.h"

template <>
v2s16 LuaHelper::readParam(lua_State *L, int index)
{
	return read_v2s16(L, index);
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
