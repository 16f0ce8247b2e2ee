// Small pieces the server's callback mix-ins share: reading a field of
// `core` without running Lua, and the form-fields table.
#pragma once

#include <map>
#include <string>

#include "script/lua/script_types.h"

// Pushes core.<name>, or nil when core or the field is missing. Raw reads:
// these run outside any protected call, where a metatable's error would
// reach the panic function.
void push_core_field(lua_State *L, const char *name);

// A new table of the submitted fields: names up to their first zero byte,
// values whole.
void push_form_fields(lua_State *L, const std::map<std::string, std::string> &fields);
