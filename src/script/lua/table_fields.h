// Reading fields of the tables that mods hand to the engine. A field of the
// wrong type is never fatal: it is logged once per thread and text (with a
// Lua backtrace) and treated as absent, so the caller's default stays.
#pragma once

#include <string>

#include "script/lua/script_types.h"

// True when the value at the index has the Lua type (a number passes as a
// string, a numeric string as a number); false for nil, and false after the
// once-per-thread error line for any other type.
bool check_field_or_nil(lua_State *L, int index, int type, const char *fieldname);

// Copies the string (or number, as text) field of the table into result
// and returns true; leaves result alone and returns false otherwise. The
// stack is left as found.
bool getstringfield(lua_State *L, int table, const char *fieldname, std::string &result);
