// Shared by the definition readers (items, tools, nodes): stack restoring
// on the way out of a failed read, and enumeration names for the pushers.
// For the converters' .cpp files only: it brings the LuaJIT headers.
#pragma once

#include <exception>

#include "base/text/string.h"
#include "script/lua/lua_headers.h"

namespace definition_support
{

// Restores the stack height a reader found when it leaves by an exception,
// so a caller that catches LuaError sees the stack it had.
class StackRestore
{
public:
	explicit StackRestore(lua_State *L) : m_L(L), m_top(lua_gettop(L)) {}
	~StackRestore()
	{
		if (std::uncaught_exceptions() > m_exceptions)
			lua_settop(m_L, m_top);
	}
	StackRestore(const StackRestore &) = delete;
	StackRestore &operator=(const StackRestore &) = delete;

private:
	lua_State *m_L;
	int m_top;
	int m_exceptions = std::uncaught_exceptions();
};

// The name of the value, "" when the table has none: a record read from a
// peer may hold a value past the table's end.
inline const char *enum_name(const EnumString *spec, int value)
{
	for (const EnumString *e = spec; e->str; e++) {
		if (e->num == value)
			return e->str;
	}
	return "";
}

// The text of the value when it is a string or a number, which is what a
// script may give for a name; false for any other value.
inline bool is_text(lua_State *L, int index)
{
	const int t = lua_type(L, index);
	return t == LUA_TSTRING || t == LUA_TNUMBER;
}

} // namespace definition_support
