// Small pieces the server's callback mix-ins share: the ways of running a
// callback list, reading a field of `core` without running Lua, and the
// form-fields table.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "script/lua/script_types.h"

class ScriptApiBase;
class ServerActiveObject;

// The built-in layer's numbers for how core.run_callbacks combines the
// callbacks' results.
constexpr RunCallbacksMode RUN_ALL{0};
constexpr RunCallbacksMode FIRST_TRUE_OF_ALL{4};
constexpr RunCallbacksMode UNTIL_TRUE{5};

// Pushes core.<name>, or nil when core or the field is missing. Raw reads:
// these run outside any protected call, where a metatable's error would
// reach the panic function.
void push_core_field(lua_State *L, const char *name);

// Inside a call: the object's handle, nil for none.
void push_object_or_nil(lua_State *L, ServerActiveObject *obj);

// A new table of the submitted fields: names up to their first zero byte,
// values whole.
void push_form_fields(lua_State *L, const std::map<std::string, std::string> &fields);

// Inside a call, with the error handler at `handler` and a callback and its
// nargs arguments above it: runs the callback and pops the handler. An
// allow callback's result must pass Lua's number test and not be NaN (else
// LuaError "<not_a_number><name>") and is the allowed count.
// A count from Lua truncated toward zero and held to int's range, so that no
// script number reaches an undefined conversion; NaN has no count.
std::optional<int> count_from_number(double value);

int run_allow_callback(ScriptApiBase *script, lua_State *L, int handler, int nargs,
		const char *label, const std::string &not_a_number);
void run_on_callback(ScriptApiBase *script, lua_State *L, int handler, int nargs,
		const char *label);
