// How failures cross the border between the engine and Lua.
//
// Lua to engine: every protected call of the engine uses
// script_error_handler as message handler and, when it fails, script_error,
// which throws LuaError naming the kind of failure, the mod and the
// callback. Engine to Lua: script_exception_wrapper wraps every native
// function a state calls, so an engine exception leaving one becomes a Lua
// error of the calling script instead of unwinding through the script.
// Deprecated uses of the API go through log_deprecated, which logs, throws
// or stays quiet by the setting "deprecated_lua_api_handling".
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "content/deprecation.h"
#include "script/lua/script_types.h"

// debug.traceback() of the state, as text.
std::string script_get_backtrace(lua_State *L);

// The native-function wrapper installed in every state.
int script_exception_wrapper(lua_State *L, lua_CFunction f);

// Message handler of every protected call: core.error_handler(err, 2) when
// the built-in layer defines it, else debug.traceback(tostring(err), 2).
int script_error_handler(lua_State *L);

// Returns for a result code of 0; otherwise throws LuaError
// "<kind> error from mod '<mod>' in callback <fxn>(): <message>". The error
// value stays on the stack for the caller's stack guard to remove.
void script_error(lua_State *L, int pcall_result, const char *mod, const char *fxn);

// Writes the message with its source (stack depth as log_deprecated) to the
// stream once per thread; true when it was written now.
bool script_log_unique(lua_State *L, std::string message, std::ostream &stream,
		int stack_depth = 1);

// Writes the text and a line end to the stream unless its hash is already
// in `seen` (a thread's own set); true when it was written now.
bool log_once(std::vector<u64> &seen, const std::string &text, std::ostream &stream);

// Forgets every place this thread has reported once (unique logs, wrongly
// typed table fields, deprecated calls). A new script state calls it so its
// own mods' faults are shown again: a game restarted in the same process
// would otherwise load silently with the same faults.
void forget_logged_places();

// What log_deprecated says of a world function called while mods load.
constexpr const char *INIT_REFUSAL = "Calling this function during script init is disallowed.";

// Reports a deprecated use. stack_depth names the Lua frame whose position
// is shown (0 or less: none); with once set a text is logged once per
// thread and source position.
void log_deprecated(lua_State *L, std::string message, int stack_depth = 1,
		bool once = false);

// The bytecode of the function at the index; throws LuaError when it
// cannot be dumped.
std::string dump_function_to_string(lua_State *L, int idx);
