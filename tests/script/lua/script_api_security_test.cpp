// The mod sandbox on real LuaJIT states over a real folder tree: what the
// sandbox holds and what it keeps out, the replaced loaders and file
// functions with hostile arguments, and the deep copy.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/lua_text.h"
#include "tests/support/temp_dir.h"

using vxtest::SandboxScript;
using vxtest::SandboxTree;

namespace
{

class Sandbox : public ::testing::Test
{
protected:
	Sandbox() : tree(dir.path()), script(&tree.gamedef) {}

	static std::string quoted(const std::string &s) { return vxtest::lua_string_literal(s); }

	// Runs code expected to fail; the Lua error text.
	std::string error_of(const std::string &code)
	{
		try {
			script.run(code);
		} catch (const LuaError &e) {
			return e.what();
		}
		return "(no error)";
	}

	vxtest::TempDir dir;
	SandboxTree tree;
	SandboxScript script;
};

// The keys of the table that the expression gives, sorted, comma-separated.
std::string keys_of(SandboxScript &script, const std::string &expr)
{
	return script.eval("(function(t) local k = {} for name in pairs(t) do "
			   "k[#k + 1] = tostring(name) end table.sort(k) "
			   "return table.concat(k, ',') end)(" + expr + ")");
}

// A LuaError thrown by the engine as the script sees it.
std::string raised(const std::string &message)
{
	return "\"" + message + "\"";
}

std::string blocked(const std::string &what)
{
	return raised("Mod security: Blocked attempted " + what);
}

bool contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(Sandbox, GlobalsAreExactlyTheAllowedOnes)
{
	EXPECT_EQ(keys_of(script, "_G"),
			"DIR_DELIM,PLATFORM,_G,_VERSION,assert,bit,collectgarbage,core,coroutine,"
			"debug,dofile,error,getfenv,getmetatable,io,ipairs,jit,load,loadfile,"
			"loadstring,math,next,os,package,pairs,pcall,print,rawequal,rawget,"
			"rawset,require,select,setfenv,setmetatable,string,table,tonumber,"
			"tostring,type,unpack,xpcall");
	EXPECT_EQ(keys_of(script, "io"), "close,flush,input,lines,open,output,read,type,write");
	EXPECT_EQ(keys_of(script, "os"), "clock,date,difftime,getenv,remove,rename,setlocale,time");
	EXPECT_EQ(keys_of(script, "debug"), "debug,gethook,getinfo,sethook,traceback,upvalueid");
	EXPECT_EQ(keys_of(script, "package"), "config,cpath,path,searchpath");
	EXPECT_EQ(keys_of(script, "jit"),
			"arch,flush,off,on,opt,os,status,version,version_num");

	EXPECT_EQ(script.eval("getfenv(print) == _G"), "true");
	EXPECT_EQ(script.eval("getfenv(string.format) == _G"), "true");
	EXPECT_EQ(script.eval("_G._G == _G"), "true");
	EXPECT_EQ(script.eval("getfenv(0) == _G and getfenv(1) == _G"), "true");
	EXPECT_EQ(script.eval("('a'):upper() .. ('x'):rep(3)"), "Axxx");
	EXPECT_EQ(script.eval("getmetatable('').__index == string"), "true");

	lua_State *L = script.getStack();
	ASSERT_TRUE(ScriptApiSecurity::isSecure(L));
	ScriptApiSecurity::getGlobalsBackup(L);
	ASSERT_TRUE(lua_istable(L, -1));
	lua_getfield(L, -1, "core");
	EXPECT_TRUE(lua_isnil(L, -1));
	lua_getfield(L, -2, "os");
	EXPECT_TRUE(lua_istable(L, -1)) << "the backup keeps the whole library";
	lua_pop(L, 3);
}

TEST_F(Sandbox, NoForbiddenFunctionIsReachable)
{
	// Every function reachable from the globals (through tables and their
	// metatables), by the path it was found at.
	script.run(R"(
		local found = {}
		local seen = {}
		local function walk(v, path)
			if type(v) == 'function' then
				found[#found + 1] = {path, v}
			elseif type(v) == 'table' and not seen[v] then
				seen[v] = true
				for k, x in pairs(v) do walk(x, path .. '.' .. tostring(k)) end
				local mt = getmetatable(v)
				if mt then walk(mt, path .. '<mt>') end
			end
		end
		walk(_G, '_G')
		walk(getmetatable(''), 'string<mt>')
		_G.found = found
	)");

	lua_State *L = script.getStack();
	ASSERT_TRUE(lua_checkstack(L, 64));
	ScriptApiSecurity::getGlobalsBackup(L);
	const int backup = lua_gettop(L);
	const std::vector<std::pair<const char *, const char *>> forbidden = {
		{"os", "execute"}, {"os", "exit"}, {"os", "tmpname"}, {"io", "popen"},
		{"io", "tmpfile"}, {"package", "loadlib"}, {"debug", "setupvalue"},
		{"debug", "getupvalue"}, {"debug", "setlocal"}, {"debug", "getlocal"},
		{"debug", "getregistry"}, {"debug", "setfenv"}, {"debug", "getfenv"},
		{"debug", "setmetatable"}, {"string", "dump_nope"},
	};
	std::vector<int> forbidden_index;
	for (const auto &f : forbidden) {
		lua_getfield(L, backup, f.first);
		lua_getfield(L, -1, f.second);
		lua_remove(L, -2);
		if (lua_isfunction(L, -1))
			forbidden_index.push_back(lua_gettop(L));
		else
			lua_pop(L, 1);
	}
	// ffi is only ever handed out by the package system.
	lua_getfield(L, backup, "package");
	lua_getfield(L, -1, "loaded");
	lua_getfield(L, -1, "ffi");
	const int ffi = lua_gettop(L);
	lua_getfield(L, backup, "require");
	forbidden_index.push_back(lua_gettop(L));
	for (const char *name : {"loadstring", "load", "loadfile", "dofile", "module", "newproxy"}) {
		lua_getfield(L, backup, name);
		forbidden_index.push_back(lua_gettop(L));
	}

	lua_getglobal(L, "found");
	const int found = lua_gettop(L);
	const int count = (int)lua_objlen(L, found);
	EXPECT_GT(count, 100);
	for (int i = 1; i <= count; i++) {
		lua_rawgeti(L, found, i);
		lua_rawgeti(L, -1, 1);
		const std::string path = lua_tostring(L, -1);
		lua_rawgeti(L, -2, 2);
		for (int f : forbidden_index)
			EXPECT_FALSE(lua_rawequal(L, -1, f)) << path;
		EXPECT_FALSE(lua_rawequal(L, -1, ffi)) << path;
		lua_pop(L, 3);
	}
	lua_settop(L, backup - 1);
	EXPECT_EQ(script.eval("ffi"), "nil");
}

TEST_F(Sandbox, LoadersReadTheirArgumentsStrictly)
{
	struct Case
	{
		const char *code;
		const char *expected;
	};
	const Case cases[] = {
		// An explicit nil chunk name of loadstring is the default one.
		{"local f = loadstring('error(\"x\")', nil) return select(2, pcall(f))",
				"(load):1: x"},
		{"return select(2, pcall(load, function() end, nil))",
				"bad argument #2 to '?' (string expected, got nil)"},
		{"return select(2, pcall(loadstring, 5))",
				"bad argument #1 to '?' (string expected, got number)"},
		{"return select(2, pcall(load, 'return 1'))",
				"bad argument #1 to '?' (function expected, got string)"},
		// An empty piece does not end the reading; nil does.
		{"local p = {'return \"a', '', 'bc\"'} local i = 0 "
		 "return load(function() i = i + 1 return p[i] end)()", "abc"},
		{"local f, err = load(function() return 5 end) return tostring(f) .. ' ' .. err",
				"nil Loader didn't return a string"},
		{"local n = 0 local f, err = load(function() n = n + 1 "
		 "if n == 1 then return 'return 1' end return {} end) "
		 "return tostring(f) .. ' ' .. err", "nil Loader didn't return a string"},
		{"return select(2, pcall(load, function() error('reader broke') end))",
				"test:1: reader broke"},
		{"local f, err = loadstring('return +') return tostring(f) .. ' ' .. err",
				"nil (load):1: unexpected symbol near '+'"},
		{"return loadstring('return ...', 'name')(7)", "7"},
		{"return select(2, load(function() return true end))", "Loader didn't return a string"},
		{"return select(2, load(function() return false end))", "Loader didn't return a string"},
		{"return select(2, load(function() return print end))", "Loader didn't return a string"},
		{"return select(2, pcall(loadstring, 'return 1', {}))",
				"bad argument #2 to '?' (string expected, got table)"},
		{"return select(2, pcall(load, function() end, true))",
				"bad argument #2 to '?' (string expected, got boolean)"},
		{"return loadstring('return 2', 5)()", "2"},
		{"return select(2, pcall(require, 'ffi'))",
				"require() is disabled when mod security is on."},
		{"return select(2, pcall(dofile))", "Loading code from stdin is not supported."},
		{"return select(2, loadfile())", "Loading code from stdin is not supported."},
		{"return select(2, loadfile(true))", "Loading code from stdin is not supported."},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(script.eval("(function() " + std::string(c.code) + " end)()"), c.expected);
	}
}

TEST_F(Sandbox, BytecodeIsRefusedEverywhere)
{
	const std::string world = tree.file("world");
	script.run("bc = string.dump(function() return 'ran' end)\n"
		   "local f = io.open(" + quoted(world + "/bc.luac") + ", 'wb') f:write(bc) f:close()\n"
		   "f = io.open(" + quoted(world + "/hash_bc.lua") + ", 'wb') "
		   "f:write('#!shebang\\n' .. bc) f:close()");
	const std::string refused = "Bytecode prohibited when mod security is enabled.";
	EXPECT_EQ(script.eval("select(2, loadstring(bc))"), refused);
	EXPECT_EQ(script.eval("(function() local b = bc return select(2, "
			      "load(function() local x = b b = nil return x end)) end)()"),
			refused);
	EXPECT_EQ(script.eval("select(2, loadfile(" + quoted(world + "/bc.luac") + "))"), refused);
	EXPECT_EQ(script.eval("select(2, pcall(dofile, " + quoted(world + "/bc.luac") + "))"),
			refused);

	// Behind a "#" line or a byte-order mark the runtime itself refuses it.
	for (const char *prefix : {"#!x\\n", "\\239\\187\\191"}) {
		SCOPED_TRACE(prefix);
		EXPECT_EQ(script.eval("select(2, loadstring('" + std::string(prefix) + "' .. bc))"),
				"cannot load malformed bytecode");
	}
	// After the "#" line of a file the rest starts with its newline and is
	// parsed as text: a syntax error, never a run.
	const std::string hashed = script.eval(
			"select(2, loadfile(" + quoted(world + "/hash_bc.lua") + "))");
	EXPECT_FALSE(contains(hashed, "ran")) << hashed;
	EXPECT_TRUE(contains(hashed, "hash_bc.lua:2:")) << hashed;

	// The engine's own loader refuses it too.
	try {
		script.loadScript(world + "/bc.luac");
		FAIL() << "bytecode ran";
	} catch (const ModError &e) {
		EXPECT_EQ(std::string(e.what()), "Failed to load and run script from " + world +
				"/bc.luac:\n" + refused);
	}
}

TEST_F(Sandbox, FilesWithAHashLineAndScriptLoading)
{
	const std::string world = tree.file("world");
	tree.write("world/lone_hash.lua", "#!/usr/bin/lua");
	tree.write("world/second_line.lua", "#!/usr/bin/lua\nerror('on line two')\n");
	tree.write("world/returns.lua", "return 1, 2, ...\n");

	EXPECT_EQ(script.eval("select('#', dofile(" + quoted(world + "/lone_hash.lua") + "))"), "0");
	// Lua shortens a long file name to "..." and its end, and the temp
	// folder's path may be long.
	const std::string second_line = script.eval(
			"select(2, pcall(dofile, " + quoted(world + "/second_line.lua") + "))");
	EXPECT_TRUE(second_line.ends_with("/world/second_line.lua:2: on line two")) << second_line;
	EXPECT_EQ(script.eval("select('#', dofile(" + quoted(world + "/returns.lua") + "))"), "2");
	EXPECT_EQ(script.eval("select(2, loadfile(" + quoted(world + "/missing.lua") + "))"),
			world + "/missing.lua: Failed reading file.");
	EXPECT_EQ(script.eval("select(2, pcall(dofile, " + quoted(tree.file("outside/secret.txt")) + "))"),
			blocked("read from " + tree.file("outside/secret.txt")));

	// A script the engine loads sees the sandbox as its globals.
	tree.write("world/env.lua", "env_is_sandbox = getfenv(1) == _G and os.execute == nil\n");
	script.loadScript(world + "/env.lua");
	EXPECT_EQ(script.eval("env_is_sandbox"), "true");
}

TEST_F(Sandbox, FileModesAreNormalisedBeforeTheCheck)
{
	// The real io.open of the backup records the mode it is given.
	script.run("");
	lua_State *L = script.getStack();
	ScriptApiSecurity::getGlobalsBackup(L);
	lua_getfield(L, -1, "io");
	lua_pushcfunction(L, [](lua_State *L) -> int {
		lua_pushvalue(L, 2);
		lua_setglobal(L, "opened_with");
		lua_pushboolean(L, 1);
		return 1;
	});
	lua_setfield(L, -2, "open");
	lua_pop(L, 2);

	// A read-only place: worldmods. A write mode is refused there.
	const std::string path = tree.file("world/worldmods/wm/init.lua");
	struct Case
	{
		const char *mode; // Lua expression
		const char *opened_with;
		bool write;
	};
	const Case cases[] = {
		{"", "r", false},
		{"nil", "r", false},
		{"''", "r", false},
		{"'r'", "r", false},
		{"'rt'", "r", false},
		{"'rb'", "rb", false},
		{"'w'", "w", true},
		{"'wb'", "wb", true},
		{"'w+b'", "w+b", true},
		{"'bw+'", "w+b", true},
		{"'+bw'", "w+b", true},
		{"'b+w'", "w+b", true},
		{"'r+'", "r+", true},
		{"'ra'", "a", true},
		{"'ab+t'", "a+b", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mode);
		const std::string args = quoted(path) + (*c.mode ? std::string(", ") + c.mode : "");
		const std::string result = script.eval("select(2, pcall(io.open, " + args + "))");
		if (c.write) {
			EXPECT_EQ(result, blocked("write to " + path));
			script.run("opened_with = nil");
			// The same mode in the world folder opens with the normal form.
			const std::string world_args = quoted(tree.file("world/x.txt")) + ", " + c.mode;
			EXPECT_EQ(script.eval("select(2, pcall(io.open, " + world_args + ")) and opened_with"),
					c.opened_with);
		} else {
			EXPECT_EQ(result, "true");
			EXPECT_EQ(script.eval("opened_with"), c.opened_with);
		}
	}

	// A bad mode is refused before the path is looked at.
	for (const char *mode : {"'rx'", "'r\\0'", "'wq'", "5", "'\\255'"}) {
		SCOPED_TRACE(mode);
		EXPECT_EQ(script.eval("select(2, pcall(io.open, " + quoted(tree.file("outside/secret.txt")) +
						  ", " + mode + "))"),
				raised("Invalid file mode"));
	}
	EXPECT_TRUE(contains(script.eval("select(2, pcall(io.open, 'x', {}))"), "bad argument #2"));
	EXPECT_TRUE(contains(script.eval("select(2, pcall(io.open, 5))"), "bad argument #1"));
	EXPECT_TRUE(contains(script.eval("select(2, pcall(io.open))"), "bad argument #1"));
}

TEST_F(Sandbox, FileFunctionsWorkWhereAllowed)
{
	const std::string world = tree.file("world");
	script.run("local f = assert(io.open(" + quoted(world + "/a.txt") + ", 'w'))\n"
		   "f:write('hello') f:close()\n"
		   "assert(os.rename(" + quoted(world + "/a.txt") + ", " + quoted(world + "/b.txt") + "))\n"
		   "for line in io.lines(" + quoted(world + "/b.txt") + ") do got = line end\n"
		   "io.output(" + quoted(world + "/c.txt") + ") io.write('out') io.close()\n"
		   "io.input(" + quoted(world + "/c.txt") + ") got_c = io.read('*a')\n"
		   "removed = os.remove(" + quoted(world + "/b.txt") + ")");
	EXPECT_EQ(script.eval("got"), "hello");
	EXPECT_EQ(script.eval("got_c"), "out");
	EXPECT_EQ(script.eval("removed"), "true");
	EXPECT_FALSE(fs::PathExists(world + "/b.txt"));

	// Refusals name the path that failed.
	const std::string secret = tree.file("outside/secret.txt");
	const std::string mod_file = tree.file("mods/moda/init.lua");
	struct Case
	{
		std::string code;
		std::string error;
	};
	const Case cases[] = {
		{"io.lines(" + quoted(secret) + ")", "read from " + secret},
		{"io.input(" + quoted(secret) + ")", "read from " + secret},
		{"io.output(" + quoted(mod_file) + ")", "write to " + mod_file},
		{"os.remove(" + quoted(mod_file) + ")", "write to " + mod_file},
		{"os.rename(" + quoted(mod_file) + ", " + quoted(world + "/x") + ")", "write to " + mod_file},
		{"os.rename(" + quoted(world + "/world.zm") + ", " + quoted(secret) + ")", "write to " + secret},
		{"io.open(" + quoted(tree.file("world/pelldorn.conf")) + ")",
				"read from " + tree.file("world/pelldorn.conf")},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(script.eval("select(2, pcall(function() " + c.code + " end))"),
				blocked(c.error));
	}
	EXPECT_TRUE(fs::PathExists(mod_file));
	EXPECT_TRUE(fs::PathExists(world + "/world.zm"));
	// A file handle passes untested; the default input is the null device.
	EXPECT_EQ(script.eval("io.type(io.input(io.stdin))"), "file");
	EXPECT_TRUE(contains(script.eval("select(2, pcall(os.remove, 5))"), "bad argument #1"));
}

TEST_F(Sandbox, DefaultInputAndOutputAreTheNullDevice)
{
	EXPECT_EQ(script.eval("io.read('*a')"), "");
	EXPECT_EQ(script.eval("io.write('discarded') ~= nil"), "true");
}

TEST_F(Sandbox, EmbeddedNulIsCheckedAndOpenedAsTheSameBytes)
{
	// Cut at the NUL, the name is the world file: that file is what opens,
	// never the one the whole string would name.
	const std::string name = tree.file("world/world.zm") + std::string(1, '\0') + "/../../outside/secret.txt";
	EXPECT_EQ(script.eval("io.open(" + quoted(name) + "):read('*a')"), "-- world/world.zm\n");
	// And a name refused when cut stays refused.
	const std::string refused = tree.file("outside/secret.txt") + std::string(1, '\0') + "x";
	EXPECT_EQ(script.eval("select(2, pcall(io.open, " + quoted(refused) + "))"),
			blocked("read from " + tree.file("outside/secret.txt")));
	EXPECT_EQ(script.eval("select(2, pcall(io.lines, " + quoted(refused) + "))"),
			blocked("read from " + tree.file("outside/secret.txt")));
}

TEST_F(Sandbox, SetlocaleOnlyReportsAndGetinfoHidesFramesFunctions)
{
	const std::string before = script.eval("os.setlocale()");
	EXPECT_EQ(script.eval("os.setlocale('de_DE')"), "nil");
	EXPECT_EQ(script.eval("os.setlocale('C', 'all')"), "nil");
	EXPECT_EQ(script.eval("os.setlocale()"), before);
	EXPECT_EQ(script.eval("os.setlocale(nil, 'numeric')"), before);
	EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), before);

	EXPECT_EQ(script.eval("debug.getinfo(1).func"), "nil");
	EXPECT_EQ(script.eval("debug.getinfo(1, 'f').func"), "nil");
	EXPECT_EQ(script.eval("debug.getinfo(1, 'S').what"), "main");
	EXPECT_EQ(script.eval("debug.getinfo(print).func == print"), "true");
	EXPECT_EQ(script.eval("debug.getinfo(50)"), "nil");
	EXPECT_EQ(script.eval("debug.getinfo(coroutine.create(print), 0)"), "nil");
	EXPECT_EQ(script.eval("select(2, pcall(debug.getinfo))"), "missing function argument");
	EXPECT_TRUE(contains(script.eval("select(2, pcall(debug.getinfo, 'x'))"), "bad argument"));
}

namespace
{

int l_copy(lua_State *L)
{
	lua_settop(L, 1);
	lua_pushvalue(L, LUA_GLOBALSINDEX);
	lua_insert(L, 1);
	recursive_copy(L, 1);
	return 1;
}

} // namespace

TEST_F(Sandbox, RecursiveCopyCopiesTablesAndRefusesOtherKeys)
{
	lua_State *L = script.getStack();
	lua_pushcfunction(L, l_copy);
	lua_setglobal(L, "copy");

	EXPECT_EQ(script.eval("(function() local t = {a = {b = 1}, [2] = 'x'} local c = copy(t) "
			      "return c ~= t and c.a ~= t.a and c.a.b == 1 and c[2] == 'x' end)()"),
			"true");
	EXPECT_EQ(script.eval("(function() local s = {} local c = copy({s, s}) "
			      "return c[1] ~= c[2] end)()"),
			"true");
	EXPECT_EQ(script.eval("copy(5) == 5 and copy('s') == 's' and copy(true)"), "true");
	EXPECT_TRUE(contains(script.eval("select(2, pcall(function() local t = {} t.t = t "
					 "return copy(t) end))"),
			"stack overflow"));
	for (const char *bad : {"{[true] = 1}", "{[{}] = 1}", "{a = {[false] = 1}}", "{[print] = 1}"}) {
		SCOPED_TRACE(bad);
		EXPECT_TRUE(contains(script.eval(std::string("select(2, pcall(copy, ") + bad + "))"),
				"unhandled type in recursive_copy"));
	}
}

TEST(SandboxState, ClientStatesLoadFilesFromTheirModFiles)
{
	vxtest::ScriptGameDef client;
	client.vfs.addFile("foo:init.lua", "return 'init'");
	client.vfs.addFile("foo:sub/hash.lua", "#!x\nreturn debug.getinfo(1, 'l').currentline");
	vxtest::SandboxScript script(&client, ScriptingType::Client, false);
	lua_State *L = script.getStack();
	lua_pushcfunction(L, ScriptApiSecurity::sl_g_loadfile);
	lua_setglobal(L, "loadfile");
	lua_pushcfunction(L, ScriptApiSecurity::sl_g_dofile);
	lua_setglobal(L, "dofile");
	script.run("bc = string.dump(function() end)");
	lua_getglobal(L, "bc");
	size_t len = 0;
	const char *bc = lua_tolstring(L, -1, &len);
	client.vfs.addFile("foo:bc.lua", std::string(bc, len));
	lua_pop(L, 1);

	struct Case
	{
		const char *code;
		const char *expected;
	};
	const Case cases[] = {
		{"return loadfile('foo:init.lua')()", "init"},
		{"return loadfile('foo:///init.lua')()", "init"},
		{"return dofile('foo:sub/hash.lua')", "2"},
		{"return select(2, loadfile('init.lua'))", "Couldn't find script called: init.lua"},
		{"return select(2, loadfile(5))", "Couldn't find script called: 5"},
		{"return select(2, loadfile('bar:init.lua'))", "Couldn't find script called: bar:init.lua"},
		{"return select(2, loadfile('foo:bc.lua'))",
				"Bytecode prohibited when mod security is enabled."},
		{"return select(2, pcall(dofile, 'foo:missing.lua'))",
				"Couldn't find script called: foo:missing.lua"},
		{"return select(2, pcall(loadfile))",
				"bad argument #1 to '?' (string expected, got no value)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(script.eval("(function() " + std::string(c.code) + " end)()"), c.expected);
	}
}

TEST(SandboxState, UnsandboxedStateHandsOutItsOwnGlobals)
{
	vxtest::TempDir dir;
	SandboxTree tree(dir.path());
	SandboxScript script(&tree.gamedef, ScriptingType::Server, false);
	lua_State *L = script.getStack();
	EXPECT_FALSE(ScriptApiSecurity::isSecure(L));
	ScriptApiSecurity::getGlobalsBackup(L);
	EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX));
	lua_pop(L, 1);

	// Without the sandbox the engine's loader is the runtime's own.
	tree.write("world/x.lua", "loaded = os.execute ~= nil\n");
	script.loadScript(tree.file("world/x.lua"));
	EXPECT_EQ(script.eval("loaded"), "true");
}

TEST(SandboxState, StateWithoutTheMixInHasNoSandbox)
{
	class Bare : public ScriptApiBase
	{
	public:
		Bare() : ScriptApiBase(ScriptingType::Server) {}
	} bare;
	EXPECT_FALSE(ScriptApiSecurity::isSecure(bare.getStack()));
	EXPECT_THROW(ScriptApiSecurity::checkPath(bare.getStack(), "/tmp", false, nullptr), LuaError);
}

TEST_F(Sandbox, GetfenvNeverReachesTheUnrestrictedGlobals)
{
	// Functions the libraries hand out and the frames of the engine's own
	// functions (the error handler of every protected call) keep the
	// unrestricted table out of reach.
	script.run("envs = {getfenv((ipairs({}))), getfenv((pairs({}))), "
		   "getfenv(string.gmatch('a', 'a')), getfenv(coroutine.wrap(print)), "
		   "getfenv(getmetatable('').__index.gmatch)}");
	EXPECT_THROW(script.run("core.error_handler = function(e) "
				"for level = 2, 4 do envs[#envs + 1] = getfenv(level) end return e end "
				"error('x')"),
			LuaError);

	lua_State *L = script.getStack();
	lua_getglobal(L, "envs");
	ScriptApiSecurity::getGlobalsBackup(L);
	const int count = (int)lua_objlen(L, -2);
	EXPECT_EQ(count, 8);
	for (int i = 1; i <= count; i++) {
		lua_rawgeti(L, -2, i);
		EXPECT_FALSE(lua_rawequal(L, -1, -2)) << "environment " << i;
		lua_pop(L, 1);
	}
	lua_pop(L, 2);
}
