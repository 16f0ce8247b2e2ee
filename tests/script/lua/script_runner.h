// Running Lua code in any state of the scripting tests and benchmarks.
#pragma once

#include <string>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

namespace vxtest
{

// Runs the code in the state as a callback named `fxn`; a Lua error throws
// LuaError.
inline void run_code(ScriptApiBase &script, const std::string &code, const char *fxn = "test")
{
	ScriptCallGuard guard(&script);
	lua_State *L = script.getStack();
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0)
		throw LuaError(lua_tostring(L, -1));
	script.scriptError(lua_pcall(L, 0, 0, error_handler), fxn);
}

// The value of a Lua expression in the state as text (through tostring).
inline std::string eval_code(ScriptApiBase &script, const std::string &expr)
{
	run_code(script, "__result = tostring(" + expr + ")");
	lua_State *L = script.getStack();
	lua_getglobal(L, "__result");
	std::string result = lua_tostring(L, -1);
	lua_pop(L, 1);
	return result;
}

// The text of the LuaError the code raises in the state; "" when it runs
// through.
inline std::string error_of_code(ScriptApiBase &script, const std::string &code)
{
	try {
		run_code(script, code);
	} catch (const LuaError &e) {
		return e.what();
	}
	return "";
}

} // namespace vxtest
