// The script state base on real LuaJIT states: the registry slots and
// libraries each kind of state starts with, the call prologue, loading
// scripts from disk and from memory, the callback runner and the broken
// invariants that end the process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using vxtest::ScriptGameDef;
using vxtest::TestScript;

namespace
{

const ScriptingType ALL_TYPES[] = {
	ScriptingType::AsyncWorker,
	ScriptingType::Client,
	ScriptingType::MainMenu,
	ScriptingType::Server,
	ScriptingType::Emerge,
	ScriptingType::PauseMenu,
	ScriptingType::SSCSM,
};

bool is_client_side(ScriptingType type)
{
	return type == ScriptingType::Client || type == ScriptingType::SSCSM;
}

// Reports the current mod name to Lua, as later API functions will.
int l_current_mod(lua_State *L)
{
	lua_pushstring(L, ScriptApiBase::getCurrentModNameInsecure(L).c_str());
	return 1;
}

bool slot_is_placeholder(lua_State *L, int slot)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
	const bool placeholder = lua_type(L, -1) == LUA_TLIGHTUSERDATA && !lua_touserdata(L, -1);
	lua_pop(L, 1);
	return placeholder;
}

// Raises the pushed value as a Lua error on a thread of its own, where no
// protected call and no C++ handler can catch it.
void raise_unprotected(void (*push)(lua_State *L))
{
	static void (*s_push)(lua_State *) = nullptr;
	s_push = push;
	pthread_t thread;
	pthread_create(&thread, nullptr, [](void *) -> void * {
		TestScript script;
		s_push(script.getStack());
		lua_error(script.getStack());
		return nullptr;
	}, nullptr);
	pthread_join(thread, nullptr);
}

} // namespace

TEST(ScriptApiBase, NewStateReservesRegistrySlotsForEveryType)
{
	for (ScriptingType type : ALL_TYPES) {
		SCOPED_TRACE((int)type);
		TestScript script(type);
		lua_State *L = script.getStack();
		for (int slot : {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13})
			EXPECT_TRUE(slot_is_placeholder(L, slot)) << "slot " << slot;

		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
		EXPECT_EQ(lua_touserdata(L, -1), static_cast<ScriptApiBase *>(&script));
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
		EXPECT_TRUE(lua_iscfunction(L, -1));
		lua_pop(L, 2);

		for (int i = 0; i < 1000; i++) {
			lua_pushboolean(L, 1);
			const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
			ASSERT_GT(ref, REGISTRY_LAST_RESERVED);
		}
		EXPECT_EQ(lua_gettop(L), 0);
	}
}

TEST(ScriptApiBase, LibrariesDependOnTheType)
{
	for (ScriptingType type : ALL_TYPES) {
		SCOPED_TRACE((int)type);
		TestScript script(type);
		const char *full = is_client_side(type) ? "nil" : "table";
		EXPECT_EQ(script.eval("type(io)"), full);
		EXPECT_EQ(script.eval("type(package)"), full);
		EXPECT_EQ(script.eval("package ~= nil and type(require('ffi')) or 'nil'"), full);
		for (const char *lib : {"bit", "string", "table", "os", "math", "debug", "jit"})
			EXPECT_EQ(script.eval(std::string("type(") + lib + ")"), "table") << lib;
		EXPECT_EQ(script.eval("type(string.pack)"), "function");
		EXPECT_EQ(script.eval("type(string.unpack)"), "function");
		EXPECT_EQ(script.eval("type(string.packsize)"), "function");
		EXPECT_EQ(script.eval("bit.band(12, 10)"), "8");
		EXPECT_EQ(script.eval("DIR_DELIM"), "/");
		EXPECT_EQ(script.eval("PLATFORM"), "Linux");
		EXPECT_EQ(script.eval("type(core.set_push_moveresult1)"), "function");
	}
}

TEST(ScriptApiBase, ConverterSettersFillTheirSlots)
{
	const struct
	{
		const char *setter;
		int slot;
	} cases[] = {
		{"set_read_vector", REGISTRY_READ_VECTOR},
		{"set_push_vector", REGISTRY_PUSH_VECTOR},
		{"set_read_vector2", REGISTRY_READ_VECTOR2},
		{"set_push_vector2", REGISTRY_PUSH_VECTOR2},
		{"set_read_node", REGISTRY_READ_NODE},
		{"set_push_node", REGISTRY_PUSH_NODE},
		{"set_push_moveresult1", REGISTRY_PUSH_MOVERESULT1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.setter);
		TestScript script;
		lua_State *L = script.getStack();
		script.run(std::string("assert(select('#', core.") + c.setter + "(print)) == 0)");
		lua_rawgeti(L, LUA_REGISTRYINDEX, c.slot);
		lua_getglobal(L, "print");
		EXPECT_TRUE(lua_rawequal(L, -1, -2));
		lua_pop(L, 2);

		// Without an argument the setter refuses instead of storing nothing.
		script.run(std::string("ok, err = pcall(core.") + c.setter + ")");
		EXPECT_EQ(script.eval("ok"), "false");
		EXPECT_NE(script.eval("err").find("bad argument #1"), std::string::npos);
		lua_rawgeti(L, LUA_REGISTRYINDEX, c.slot);
		EXPECT_TRUE(lua_isfunction(L, -1));
		lua_pop(L, 1);
	}
}

TEST(ScriptApiBase, PrologueAllowsTwentyNineStackValuesNotThirty)
{
	TestScript script;
	lua_State *L = script.getStack();
	for (int i = 0; i < 29; i++)
		lua_pushinteger(L, i);
	EXPECT_NO_THROW(script.run("x = 1"));
	EXPECT_EQ(lua_gettop(L), 29);

	lua_pushstring(L, "leak");
	vxtest::LogCapture dump(LL_NONE);
	try {
		script.run("x = 2");
		FAIL() << "30 values passed the reality check";
	} catch (const LuaError &e) {
		const std::string text = e.what();
		EXPECT_EQ(text.rfind("Stack is over 30 (reality check)\nstack traceback:", 0), 0u)
				<< text;
	}
	EXPECT_EQ(lua_gettop(L), 30);
	lua_settop(L, 0);
	EXPECT_EQ(script.eval("x"), "1");
	// The log cuts long lines into pieces of 256 bytes.
	std::string dumped;
	for (const std::string &piece : dump.lines())
		dumped += piece;
	EXPECT_EQ(dumped.rfind("stack: 0.000000 1.000000 2.000000 ", 0), 0u) << dumped;
	EXPECT_NE(dumped.find(" 28.000000 \"leak\" "), std::string::npos) << dumped;
}

TEST(ScriptApiBase, RealityCheckSurvivesAMissingTraceback)
{
	for (const char *broken : {"debug = nil", "debug.traceback = function() error('no') end",
			"setmetatable(_G, {__index = function() error('strict') end}) debug = nil"}) {
		SCOPED_TRACE(broken);
		TestScript script;
		script.run(broken);
		lua_State *L = script.getStack();
		for (int i = 0; i < 30; i++)
			lua_pushinteger(L, i);
		try {
			script.run("x = 1");
			FAIL();
		} catch (const LuaError &e) {
			EXPECT_EQ(std::string(e.what()).rfind("Stack is over 30 (reality check)\n(no backtrace: ", 0), 0u)
					<< e.what();
		}
		lua_settop(L, 0);
	}
}

TEST(ScriptApiBase, StackDumpShowsEachValueByKind)
{
	TestScript script;
	lua_State *L = script.getStack();
	lua_pushboolean(L, 1);
	lua_pushboolean(L, 0);
	lua_pushnumber(L, 123456.789);
	lua_pushstring(L, "text");
	lua_newtable(L);
	lua_pushnil(L);
	std::ostringstream out;
	script.stackDump(out);
	EXPECT_EQ(out.str(), "stack: true false 123456.78 \"text\" (table) (nil) \n");
}

TEST(ScriptApiBase, ThrowingCallbackGivesBackStackAndLock)
{
	TestScript script;
	script.setOriginDirect("mymod");
	lua_State *L = script.getStack();
	lua_pushstring(L, "kept");
	try {
		script.run("error('broken')", "on_test");
		FAIL();
	} catch (const LuaError &e) {
		EXPECT_EQ(std::string(e.what()).rfind(
				"Runtime error from mod 'mymod' in callback on_test(): test:1: broken", 0), 0u)
				<< e.what();
	}
	EXPECT_EQ(lua_gettop(L), 1);
	EXPECT_STREQ(lua_tostring(L, 1), "kept");

	bool taken = false;
	std::thread other([&] {
		taken = script.getStateLock().try_lock();
		if (taken)
			script.getStateLock().unlock();
	});
	other.join();
	EXPECT_TRUE(taken);
}

TEST(ScriptApiBase, RunawayRecursionIsALuaError)
{
	TestScript script;
	try {
		script.run("local function f() return 1 + f() end f()");
		FAIL();
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("stack overflow"), std::string::npos) << e.what();
	}
	EXPECT_EQ(script.eval("1 + 1"), "2");
}

TEST(ScriptApiBase, RunCallbacksRawHandsTheListToTheBuiltinRunner)
{
	TestScript script;
	script.loadBuiltinStub();
	lua_State *L = script.getStack();
	script.run("calls = {}\n"
			   "list = {function(a) calls[#calls + 1] = a; return 'first' end,\n"
			   "        function(a) calls[#calls + 1] = a * 2; return 'second' end}");

	const struct
	{
		int mode;
		const char *result;
	} cases[] = {{0, "first"}, {2, "second"}, {4, "second"}, {5, "second"}};
	for (const auto &c : cases) {
		lua_pushstring(L, "below");
		lua_getglobal(L, "list");
		lua_pushinteger(L, 21);
		script.runCallbacksRaw(1, RunCallbacksMode(c.mode), "on_test");
		ASSERT_EQ(lua_gettop(L), 2);
		EXPECT_STREQ(lua_tostring(L, -1), c.result);
		EXPECT_STREQ(lua_tostring(L, 1), "below");
		lua_settop(L, 0);
	}
	EXPECT_EQ(script.eval("table.concat(calls, ',')"), "21,42,21,42,21,42,21,42");

	// A built-in layer without a runner gives an error, not a crash.
	for (const char *broken : {"core.run_callbacks = nil", "core = 5"}) {
		SCOPED_TRACE(broken);
		TestScript plain;
		plain.run(broken);
		lua_State *L2 = plain.getStack();
		lua_newtable(L2);
		try {
			plain.runCallbacksRaw(0, RunCallbacksMode(0), "on_test");
			FAIL();
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find("attempt to call a nil value"),
					std::string::npos) << e.what();
		}
	}

	script.setOriginDirect("badmod");
	script.run("list = {function() error('no') end}");
	lua_getglobal(L, "list");
	try {
		script.runCallbacksRaw(0, RunCallbacksMode(0), "on_fail");
		FAIL();
	} catch (const LuaError &e) {
		EXPECT_EQ(std::string(e.what()).rfind(
				"Runtime error from mod 'badmod' in callback on_fail(): ", 0), 0u);
	}
}

TEST(ScriptApiBase, OriginComesFromTheDefinitionTable)
{
	TestScript script;
	lua_State *L = script.getStack();
	script.setOriginDirect(nullptr);
	EXPECT_EQ(script.getOrigin(), "??");

	lua_newtable(L);
	lua_pushstring(L, "farming");
	lua_setfield(L, -2, "mod_origin");
	script.setOriginFromTableRaw(-1, "on_use");
	EXPECT_EQ(script.getOrigin(), "farming");

	lua_pushnumber(L, 5);
	script.setOriginFromTableRaw(-1, "on_use");
	EXPECT_EQ(script.getOrigin(), "");

	lua_newtable(L);
	script.setOriginFromTableRaw(-1, "on_use");
	EXPECT_EQ(script.getOrigin(), "");
	lua_settop(L, 0);
}

TEST(ScriptApiBase, LoadingScriptsFromDisk)
{
	vxtest::TempDir dir;
	dir.write("good.lua", "loaded_by = core.current_mod()\n");
	dir.write("syntax.lua", "x = = 1\n");
	dir.write("runtime.lua", "error('broke at run time')\n");
	dir.write("table_error.lua", "core.error_handler = function(e) return e end\nerror({})\n");
	const struct
	{
		const char *file;
		const char *error_end; // null: loads
	} cases[] = {
		{"good.lua", nullptr},
		{"syntax.lua", "syntax.lua:1: unexpected symbol near '='"},
		{"runtime.lua", "runtime.lua:1: broke at run time"},
		{"table_error.lua", ":\n(error object is not a string)"},
		{"missing.lua", "missing.lua"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		TestScript script;
		lua_State *L = script.getStack();
		lua_getglobal(L, "core");
		lua_pushcfunction(L, l_current_mod);
		lua_setfield(L, -2, "current_mod");
		lua_pop(L, 1);

		const std::string path = dir.file(c.file);
		if (!c.error_end) {
			script.loadMod(path, "mymod");
			EXPECT_EQ(script.eval("loaded_by"), "mymod");
		} else {
			try {
				script.loadMod(path, "mymod");
				FAIL();
			} catch (const ModError &e) {
				const std::string text = e.what();
				const std::string head = "Failed to load and run script from " + path + ":\n";
				EXPECT_EQ(text.rfind(head, 0), 0u) << text;
				EXPECT_NE(text.find(c.error_end, head.size() - 2), std::string::npos) << text;
			}
		}
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
		EXPECT_TRUE(lua_isnil(L, -1));
		lua_pop(L, 1);
		EXPECT_EQ(lua_gettop(L), 0);
		EXPECT_EQ(ScriptApiBase::getCurrentModNameInsecure(L), "");
	}
}

TEST(ScriptApiBase, LoadingModsFromMemory)
{
	ScriptGameDef client;
	client.vfs.addFile("foo:init.lua", "ran = (ran or '') .. 'init'\n");
	client.vfs.addFile("foo:other.lua", "#!shebang line\nerror('second line')\n");
	client.vfs.addFile("foo:syntax.lua", "x = = 1\n");
	client.vfs.addFile("foo:bytecode.lua", std::string("\x1bLJ", 3));
	const struct
	{
		const char *mod;
		const char *path;
		const char *error; // null: runs foo:init.lua
	} cases[] = {
		{"foo", "", nullptr},
		{"foo", "foo:init.lua", nullptr},
		{"foo", "foo:///init.lua", nullptr},
		{"foo", "init.lua", "Mod \"foo\" lacks init.lua"},
		{"bar", "", "Mod \"bar\" lacks init.lua"},
		{"foo", "foo:other.lua", "Failed to load and run mod \"foo\":\nfoo:other.lua:2: second line"},
		{"foo", "foo:syntax.lua", "Failed to load and run mod \"foo\":\nfoo:syntax.lua:1:"},
		{"foo", "foo:bytecode.lua",
				"Failed to load and run mod \"foo\":\nBytecode prohibited when mod security is enabled."},
	};
	for (ScriptingType type : {ScriptingType::Client, ScriptingType::SSCSM}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.mod) + " " + c.path);
			TestScript script(type, type == ScriptingType::Client ? &client : nullptr);
			if (type == ScriptingType::SSCSM)
				script.setSSCSMEnv(nullptr, &client.vfs);
			if (!c.error) {
				script.loadModFromMemory(c.mod, c.path);
				EXPECT_EQ(script.eval("ran"), "init");
			} else {
				try {
					script.loadModFromMemory(c.mod, c.path);
					FAIL();
				} catch (const ModError &e) {
					EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
				}
			}
			lua_State *L = script.getStack();
			EXPECT_EQ(ScriptApiBase::getCurrentModNameInsecure(L), "");
			EXPECT_EQ(lua_gettop(L), 0);
		}
	}
}

TEST(ScriptApiBaseDeathTest, BrokenInvariantsEndTheProcess)
{
	// Loading from memory is for client-side states only.
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		TestScript script(ScriptingType::Server);
		script.loadModFromMemory("foo");
	}, "m_type == ScriptingType::Client \\|\\| m_type == ScriptingType::SSCSM");

	// The list and fewer arguments than announced.
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		TestScript script;
		lua_State *L = script.getStack();
		lua_newtable(L);
		lua_pushinteger(L, 1);
		script.runCallbacksRaw(2, RunCallbacksMode(0), "on_test");
	}, "A fatal error occurred: Not enough arguments");

	// A client callback before the client has loaded its mods.
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		ScriptGameDef client;
		client.mods_loaded = false;
		TestScript script(ScriptingType::Client, &client);
		lua_newtable(script.getStack());
		script.runCallbacksRaw(0, RunCallbacksMode(0), "on_client_thing");
	}, "A fatal error occurred: on_client_thing");

	// A Lua error with no protected call and no C++ handler above it.
	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		raise_unprotected([](lua_State *L) { lua_pushstring(L, "outside any protected call"); });
	}, "LUA PANIC: unprotected error in call to Lua API \\(outside any protected call\\)");

	EXPECT_DEATH({
		g_logger.addOutput(&stderr_output, LL_ERROR);
		raise_unprotected([](lua_State *L) { lua_newtable(L); });
	}, "LUA PANIC: unprotected error in call to Lua API \\(error object is a table value\\)");
}

TEST(ScriptApiBaseDeathTest, BuiltinMustSetTheConvertersItsStateNeeds)
{
	const char *setters[] = {"set_read_vector", "set_push_vector", "set_read_vector2",
			"set_push_vector2", "set_read_node", "set_push_node", "set_push_moveresult1"};
	const char *errors[] = {"missing read_vector", "missing push_vector",
			"missing read_vector2", "missing push_vector2", "missing read_node",
			"missing push_node", "missing push_moveresult1"};
	ScriptGameDef gamedef;
	const struct
	{
		ScriptingType type;
		bool with_gamedef;
		int required; // slots 7 .. 6 + required must be set
	} cases[] = {
		{ScriptingType::Server, true, 7},
		{ScriptingType::Client, true, 6},
		{ScriptingType::Emerge, false, 6},
		{ScriptingType::SSCSM, false, 6},
		{ScriptingType::AsyncWorker, true, 6},
		{ScriptingType::AsyncWorker, false, 4},
		{ScriptingType::MainMenu, false, 4},
		{ScriptingType::PauseMenu, false, 4},
	};
	for (const auto &c : cases) {
		for (int missing = 0; missing < 7; missing++) {
			SCOPED_TRACE(std::to_string((int)c.type) + " without " + setters[missing]);
			auto make = [&] {
				auto script = std::make_unique<TestScript>(c.type,
						c.with_gamedef ? &gamedef : nullptr);
				for (int i = 0; i < 7; i++) {
					if (i != missing)
						script->run(std::string("core.") + setters[i] + "(print)");
				}
				return script;
			};
			if (missing < c.required) {
				EXPECT_DEATH({
					g_logger.addOutput(&stderr_output, LL_ERROR);
					make()->checkSetByBuiltin();
				}, std::string("A fatal error occurred: ") + errors[missing]);
			} else {
				make()->checkSetByBuiltin();
			}
		}
	}
}
