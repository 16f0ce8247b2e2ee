// The two sandboxes of states whose scripts live in memory (client-side
// mods and server-sent client mods): what each holds, probed by Lua that
// asserts inside the state, and the two replacements they add.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/system/exceptions.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "tests/script/lua/script_runner.h"
#include "tests/script/lua/test_script.h"

namespace
{

class InMemorySandbox : public ScriptApiSecurity
{
public:
	InMemorySandbox(IGameDef *gamedef, bool server_sent) :
		ScriptApiBase(server_sent ? ScriptingType::SSCSM : ScriptingType::Client)
	{
		setGameDef(gamedef);
		ScriptCallGuard guard(this);
		if (server_sent)
			initializeSecuritySSCSM();
		else
			initializeSecurityClient();
	}
	bool checkPathInternal(const std::string &, bool, bool *) override { return false; }
};

struct StateRow
{
	const char *what;
	bool server_sent;
	const char *globals;
	const char *os;
	const char *string;
	// Lua run in the state; it asserts what only this state holds.
	const char *probe;
};

const StateRow k_states[] = {
	{"client-side mods", false,
			"DIR_DELIM,_G,_VERSION,assert,bit,collectgarbage,core,coroutine,debug,dofile,"
			"error,getmetatable,ipairs,jit,load,loadfile,loadstring,math,next,os,pairs,"
			"pcall,print,rawequal,rawget,rawset,require,select,setfenv,setmetatable,string,"
			"table,tonumber,tostring,type,unpack,xpcall",
			"clock,date,difftime,time", "*",
			"assert(type(print) == 'function')\n"
			"assert(type(string.dump) == 'function')\n"},
	{"server-sent client mods", true,
			"DIR_DELIM,_G,_VERSION,assert,bit,collectgarbage,core,coroutine,debug,dofile,"
			"error,getmetatable,ipairs,jit,load,loadfile,loadstring,math,next,os,pairs,"
			"pcall,rawequal,rawget,rawset,require,select,setfenv,setmetatable,string,"
			"table,tonumber,tostring,type,unpack,xpcall",
			"clock,difftime,time",
			"byte,char,find,format,gmatch,gsub,len,lower,match,rep,reverse,sub,upper",
			"assert(print == nil)\n"
			"assert(string.dump == nil)\n"},
};

// What both sandboxes hold, asserted from inside.
const char *const k_common_probe = R"(
assert(io == nil and package == nil and getfenv == nil and PLATFORM == nil)
assert(os.getenv == nil and os.execute == nil and os.remove == nil)
assert(select('#', collectgarbage()) == 0)
assert(select('#', collectgarbage('collect')) == 0)
assert(select('#', collectgarbage('step')) == 0)
assert(select('#', collectgarbage(5)) == 0)
local kb = collectgarbage('count')
assert(type(kb) == 'number' and kb == math.floor(kb) and kb > 0)
assert(not pcall(collectgarbage, {}))
local ok, err = pcall(require, 'x')
assert(not ok and err:find('require() is disabled when mod security is on.', 1, true), err)
assert(('x'):rep(3) == 'xxx')
assert(getmetatable('').__index == string)
local info = debug.getinfo(1)
assert(type(info) == 'table' and info.func == nil and info.currentline)
assert(debug.getinfo(1, 'f').func == nil)
assert(debug.sethook == nil and debug.getlocal == nil and debug.getregistry == nil)
assert(_G._G == _G)
)";

std::string keys_of(ScriptApiBase &script, const std::string &expr)
{
	return vxtest::eval_code(script,
			"(function(t) local k = {} for name in pairs(t) do "
			"k[#k + 1] = tostring(name) end table.sort(k) "
			"return table.concat(k, ',') end)(" + expr + ")");
}

} // namespace

TEST(InMemorySandboxes, HoldWhatTheirStateAllowsAndNothingMore)
{
	for (const StateRow &row : k_states) {
		SCOPED_TRACE(row.what);
		vxtest::ScriptGameDef gamedef;
		InMemorySandbox script(&gamedef, row.server_sent);
		EXPECT_EQ(keys_of(script, "_G"), row.globals);
		EXPECT_EQ(keys_of(script, "os"), row.os);
		EXPECT_EQ(keys_of(script, "debug"), "getinfo,traceback");
		EXPECT_EQ(keys_of(script, "jit"),
				"arch,flush,off,on,opt,os,status,version,version_num");
		if (std::string(row.string) != "*")
			EXPECT_EQ(keys_of(script, "string"), row.string);
		EXPECT_EQ(vxtest::error_of_code(script, k_common_probe), "");
		EXPECT_EQ(vxtest::error_of_code(script, row.probe), "");
	}
}

// Copies must not keep the unrestricted globals as their environment: a
// function reached through a copy could otherwise read and write them.
TEST(InMemorySandboxes, CopiesLiveInTheSandbox)
{
	for (const StateRow &row : k_states) {
		SCOPED_TRACE(row.what);
		vxtest::ScriptGameDef gamedef;
		InMemorySandbox script(&gamedef, row.server_sent);
		lua_State *L = script.getStack();
		for (const char *name : {"pairs", "pcall", "tostring"}) {
			SCOPED_TRACE(name);
			lua_getglobal(L, name);
			ASSERT_TRUE(lua_isfunction(L, -1));
			lua_getfenv(L, -1);
			lua_pushvalue(L, LUA_GLOBALSINDEX);
			EXPECT_TRUE(lua_rawequal(L, -1, -2));
			lua_pop(L, 3);
		}
		lua_getglobal(L, "string");
		lua_getfield(L, -1, "format");
		lua_getfenv(L, -1);
		lua_pushvalue(L, LUA_GLOBALSINDEX);
		EXPECT_TRUE(lua_rawequal(L, -1, -2));
		lua_pop(L, 4);
		// The registry keeps only what the guarded getinfo needs.
		EXPECT_EQ(vxtest::eval_code(script, "rawget(_G, 'io')"), "nil");
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);
		ASSERT_TRUE(lua_istable(L, -1));
		lua_getfield(L, -1, "os");
		EXPECT_TRUE(lua_isnil(L, -1));
		lua_pop(L, 2);
	}
}

TEST(InMemorySandboxes, ClockFollowsProcessorTime)
{
	for (const StateRow &row : k_states) {
		SCOPED_TRACE(row.what);
		vxtest::ScriptGameDef gamedef;
		InMemorySandbox script(&gamedef, row.server_sent);
		const std::clock_t before = std::clock();
		vxtest::run_code(script,
				"local t0 = os.clock() local x = 0 "
				"while os.clock() - t0 < 0.2 do x = x + 1 end "
				"__spent = os.clock() - t0");
		const double c_spent = (double)(std::clock() - before) / CLOCKS_PER_SEC;
		const double lua_spent = std::stod(vxtest::eval_code(script, "__spent"));
		EXPECT_GE(lua_spent, 0.2);
		// Seconds at the C library's rate, not thousandths of them.
		EXPECT_NEAR(lua_spent, c_spent, 0.05);
	}
}
