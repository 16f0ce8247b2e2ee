// A Lua state of a given kind with the utility functions of that kind in
// `core`, and ways to hand bytes in and take bytes out, for the utility
// tests and benchmark.
#pragma once

#include <string>

#include "script/api/mod_api_util.h"
#include "tests/script/lua/test_script.h"

namespace vxtest
{

class UtilScript : public TestScript
{
public:
	explicit UtilScript(ScriptingType type = ScriptingType::Server) : TestScript(type)
	{
		loadBuiltinStub();
		lua_State *L = getStack();
		lua_getglobal(L, "core");
		ModApiUtil::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
	}

	// The global `name` set to the bytes.
	void setBytes(const char *name, const std::string &bytes)
	{
		lua_State *L = getStack();
		lua_pushlstring(L, bytes.data(), bytes.size());
		lua_setglobal(L, name);
	}

	// The bytes of a Lua expression that gives a string; "<nil>" for nil.
	std::string bytes(const std::string &expr)
	{
		run("__bytes = " + expr);
		lua_State *L = getStack();
		lua_getglobal(L, "__bytes");
		size_t len = 0;
		const char *s = lua_tolstring(L, -1, &len);
		std::string out = s ? std::string(s, len) : "<nil>";
		lua_pop(L, 1);
		return out;
	}
};

} // namespace vxtest
