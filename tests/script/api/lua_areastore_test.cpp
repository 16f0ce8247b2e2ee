// The "AreaStore" class of the Lua states: ids, queries and their optional
// flags, saving to strings and files and reading them back, hostile saved
// data, and the sandbox's path rules for files.
#include <gtest/gtest.h>

#include <fstream>

#include "base/system/filesys.h"
#include "script/api/lua_areastore.h"
#include "tests/script/lua/sandbox_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Renders any result list as text: tables with sorted keys, strings quoted.
const char *SHOW = R"(
local function show1(v)
	if type(v) == "string" then
		return string.format("%q", v)
	elseif type(v) ~= "table" then
		return tostring(v)
	end
	local keys = {}
	for k in pairs(v) do keys[#keys + 1] = k end
	table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
	local parts = {}
	for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. show1(v[k]) end
	return "{" .. table.concat(parts, " ") .. "}"
end
function show(...)
	local n = select("#", ...)
	if n == 0 then return "none" end
	local parts = {}
	for i = 1, n do parts[i] = show1((select(i, ...))) end
	return table.concat(parts, ", ")
end
core.set_read_vector(function(v) return v.x, v.y, v.z end)
core.set_push_vector(function(x, y, z) return {x = x, y = y, z = z} end)
)";

class LuaAreaStoreTest : public testing::Test
{
protected:
	LuaAreaStoreTest() : tree(dir.path()), script(&tree.gamedef)
	{
		LuaAreaStore::Register(script.getStack());
		script.run(SHOW);
		lua_State *L = script.getStack();
		lua_pushlstring(L, tree.file("").data(), tree.file("").size());
		lua_setglobal(L, "root");
	}

	// show(<expr>) after running the setup code.
	std::string result(const std::string &setup, const std::string &expr)
	{
		script.run(setup);
		return script.eval("show(" + expr + ")");
	}

	// The Lua error the code raises, as the calling script sees it, with
	// the quotes of an engine error's text removed.
	std::string errorOf(const std::string &code)
	{
		script.run("local ok, e = pcall(function() " + code + " end) "
			   "err = ok and '' or tostring(e)");
		std::string e = script.eval("err");
		if (e.size() >= 2 && e.front() == '"' && e.back() == '"')
			e = e.substr(1, e.size() - 2);
		return e;
	}

	TempDir dir;
	SandboxTree tree;
	SandboxScript script;
};

} // namespace

TEST_F(LuaAreaStoreTest, IdsQueriesAndFlags)
{
	// Every case starts from a store s holding nothing; a and b are
	// inserted areas where the setup makes them.
	const std::string two = "s:insert_area({x=5,y=-1,z=2}, {x=0,y=3,z=-2}, 'alpha') "
				"s:insert_area({x=10,y=10,z=10}, {x=20,y=20,z=20}, 'beta') ";
	const struct
	{
		const char *name;
		std::string setup;
		std::string expr;
		std::string expected;
	} cases[] = {
		{"new store: get_area of 0", "", "s:get_area(0)", "none"},
		{"new store: no areas at a position", "", "s:get_areas_for_pos({x=0,y=0,z=0})", "{}"},
		{"first ids are 0 then 1", "",
			"s:insert_area({x=0,y=0,z=0}, {x=1,y=1,z=1}, ''), "
			"s:insert_area({x=0,y=0,z=0}, {x=1,y=1,z=1}, '')", "0, 1"},
		{"a removed id is reused", two + "assert(s:remove_area(0))",
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'again')", "0"},
		{"removing an unknown id", two, "s:remove_area(7)", "false"},
		{"an id in use stores nothing", two,
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'dup', 1), s:get_area(1, false, true)",
			"nil, {data=\"beta\"}"},
		{"an explicit free id", "", "s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'x', 42), "
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'y')", "42, 0"},
		{"an id as a numeric string", "",
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'x', '9')", "9"},
		{"corners are stored sorted", two, "s:get_area(0)",
			"{max={x=5 y=3 z=2} min={x=0 y=-1 z=-2}}"},
		{"no corners: true", two, "s:get_area(0, false)", "true"},
		{"data only", two, "s:get_area(0, false, true)", "{data=\"alpha\"}"},
		{"data not looked at without corners flag", two, "s:get_area(0, nil, true)",
			"{max={x=5 y=3 z=2} min={x=0 y=-1 z=-2}}"},
		{"corners and data", two, "s:get_area(1, true, true)",
			"{data=\"beta\" max={x=20 y=20 z=20} min={x=10 y=10 z=10}}"},
		{"areas at a position", two, "s:get_areas_for_pos({x=15,y=10,z=20}, false, true)",
			"{1={data=\"beta\"}}"},
		{"position on an edge belongs", two, "s:get_areas_for_pos({x=5,y=3,z=2}, false)",
			"{0=true}"},
		{"containment omits an area sticking out", two,
			"s:get_areas_in_area({x=19,y=19,z=19}, {x=-1,y=-1,z=-2}, false, false)", "{0=true}"},
		{"overlap includes it", two,
			"s:get_areas_in_area({x=19,y=19,z=19}, {x=-1,y=-1,z=-2}, true, false)",
			"{0=true 1=true}"},
		{"accept_overlap not a boolean: later flags ignored", two,
			"s:get_areas_in_area({x=-1,y=-1,z=-2}, {x=19,y=19,z=19}, 1, false)",
			"{0={max={x=5 y=3 z=2} min={x=0 y=-1 z=-2}}}"},
		{"ids beyond 32 bits keep their low bits", "",
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'x', 2^32 + 3)", "3"},
		{"the largest id is a number key", "s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'x', 4294967294)",
			"s:get_areas_for_pos({x=0,y=0,z=0}, false)", "{4294967294=true}"},
		{"NaN and negative ids are defined", "",
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, 'x', 0/0), s:get_area(-1), s:get_area(1e300)",
			"0, nil"},
		{"data of 65535 bytes fits, one more does not", "",
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, ('d'):rep(65535)), "
			"s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, ('d'):rep(65536))", "0"},
		{"any type string makes the same store", "s = AreaStore('LibSpatial') " + two,
			"s:get_areas_for_pos({x=1,y=0,z=0}, false), tostring(AreaStore(7)):match('^AreaStore: ') ~= nil",
			"{0=true}, true"},
		{"cache parameters keep answers right", two +
			"s:set_cache_params({enabled=true, block_radius=2, limit=1}) "
			"s:get_areas_for_pos({x=15,y=15,z=15}) "
			"s:insert_area({x=14,y=14,z=14}, {x=16,y=16,z=16}, 'gamma')",
			"s:get_areas_for_pos({x=15,y=15,z=15}, false)", "{1=true 2=true}"},
		{"cache off", two + "s:set_cache_params({enabled=false, block_radius='x', limit={}})",
			"s:get_areas_for_pos({x=15,y=15,z=15}, false)", "{1=true}"},
		{"reserve takes any count", "s:reserve(1e18) s:reserve(-5) s:reserve(0/0) " + two,
			"s:get_areas_for_pos({x=0,y=0,z=0}, false)", "{0=true}"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		script.run("s = AreaStore()");
		EXPECT_EQ(result(c.setup, c.expr), c.expected);
	}
}

TEST_F(LuaAreaStoreTest, ArgumentErrorsAndDeletedStores)
{
	EXPECT_NE(errorOf("AreaStore():insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0})"), "");
	EXPECT_NE(errorOf("AreaStore():get_areas_for_pos({x=0/0,y=0,z=0})"), "");
	EXPECT_NE(errorOf("AreaStore():set_cache_params(5)"), "");
	EXPECT_NE(errorOf("AreaStore().get_area({}, 0)"), "");

	// A store whose collector already ran (reachable again through a
	// finalizer elsewhere) refuses every method.
	script.run("gone = AreaStore()");
	lua_State *L = script.getStack();
	luaL_getmetatable(L, "AreaStore");
	lua_getfield(L, -1, "__gc");
	lua_getglobal(L, "gone");
	ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
	lua_pop(L, 1);
	const std::string error = errorOf("gone:get_area(0)");
	EXPECT_NE(error.find("Object of type AreaStore has been deleted already"),
			std::string::npos) << error;
}

TEST_F(LuaAreaStoreTest, SavedStringsRoundTripAndMerge)
{
	script.run("s = AreaStore() "
		   "s:insert_area({x=1,y=2,z=3}, {x=-4,y=5,z=-6}, 'one\\0two') "
		   "s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, '', 7) "
		   "s:insert_area({x=-32768,y=0,z=32767}, {x=32767,y=0,z=-32768}, 'edge') "
		   "blob = s:to_string()");
	EXPECT_EQ(script.eval("show(AreaStore():from_string(''))"), "false, \"EOF\"");
	EXPECT_EQ(script.eval("show(AreaStore():from_string('\\5'))"),
			"false, \"Unknown AreaStore serialization version!\"");

	script.run("t = AreaStore() ok = t:from_string(blob)");
	EXPECT_EQ(script.eval("ok"), "true");
	EXPECT_EQ(script.eval("t:to_string() == blob"), "true");
	EXPECT_EQ(script.eval("show(t:get_area(0, true, true))"),
			"{data=\"one\\0two\" max={x=1 y=5 z=3} min={x=-4 y=2 z=-6}}");

	// Into a store whose id 0 is taken: that area is dropped, the others
	// join.
	script.run("u = AreaStore() u:insert_area({x=9,y=9,z=9}, {x=9,y=9,z=9}, 'mine') "
		   "assert(u:from_string(blob))");
	EXPECT_EQ(script.eval("show(u:get_area(0, false, true), u:get_area(7, false, true), "
			      "u:get_area(1, false, true))"),
			"{data=\"mine\"}, {data=\"\"}, {data=\"edge\"}");
}

TEST_F(LuaAreaStoreTest, HostileSavedDataIsRefusedWhole)
{
	const struct
	{
		const char *name;
		std::string blob; // a Lua expression
		std::string expected;
	} cases[] = {
		{"count only", "'\\0\\0'", "false, \"EOF\""},
		{"count far beyond the data", "'\\0\\255\\255' .. ('\\0'):rep(14)", "false, \"EOF\""},
		{"data length beyond the data", "'\\0\\0\\1' .. ('\\0'):rep(12) .. '\\255\\255' .. ('x'):rep(100)",
			"false, \"deSerializeString16: truncated\""},
		{"ids cut off", "'\\0\\0\\1' .. ('\\0'):rep(12) .. '\\0\\1x' .. '\\0\\0'", "false, \"EOF\""},
		{"full-length data then ids", "'\\0\\0\\1' .. ('\\0'):rep(12) .. '\\255\\255' .. "
			"('x'):rep(65535) .. '\\0\\0\\0\\4'", "true"},
		{"version 255", "'\\255\\0\\0'", "false, \"Unknown AreaStore serialization version!\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(result("s = AreaStore()", "s:from_string(" + c.blob + ")"), c.expected);
		// A refused blob adds nothing.
		if (c.expected != "true")
			EXPECT_EQ(script.eval("show(s:get_areas_for_pos({x=0,y=0,z=0}))"), "{}");
		else
			EXPECT_EQ(script.eval("#s:get_area(4, false, true).data"), "65535");
	}
}

TEST_F(LuaAreaStoreTest, SavedBytesDecodedIndependently)
{
	script.run("s = AreaStore() "
		   "s:insert_area({x=1,y=2,z=3}, {x=-4,y=5,z=-6}, 'one') "
		   "s:insert_area({x=-300,y=0,z=7}, {x=300,y=1,z=7}, '\\0\\255bytes', 65000) "
		   "s:insert_area({x=0,y=0,z=0}, {x=0,y=0,z=0}, '')");
	ASSERT_EQ(script.eval("s:to_file(root .. 'world/areas.bin')"), "true");

	const ProcessResult r = run_process("/usr/bin/python3",
			{source_dir() + "/tests/tools/areastore_blob.py", tree.file("world/areas.bin")});
	ASSERT_EQ(r.exit_status, 0) << r.err;
	EXPECT_EQ(r.out, "version 0 count 3\n"
			 "0|-4,2,-6|1,5,3|6f6e65\n"
			 "1|0,0,0|0,0,0|\n"
			 "65000|-300,0,7|300,1,7|00ff6279746573\n");
}

TEST_F(LuaAreaStoreTest, FilesFollowThePathRules)
{
	script.run("s = AreaStore() s:insert_area({x=0,y=0,z=0}, {x=1,y=1,z=1}, 'kept')");
	const std::string outside = tree.file("outside/areas.bin");
	EXPECT_EQ(errorOf("s:to_file('" + outside + "')"),
			"Mod security: Blocked attempted write to " + outside);
	EXPECT_FALSE(fs::PathExists(outside));
	const std::string secret = tree.file("outside/secret.txt");
	EXPECT_EQ(errorOf("s:from_file('" + secret + "')"),
			"Mod security: Blocked attempted read from " + secret);
	// Readable but not writable: the game's folder.
	const std::string game_file = tree.file("game/areas.bin");
	EXPECT_EQ(errorOf("s:to_file('" + game_file + "')"),
			"Mod security: Blocked attempted write to " + game_file);

	EXPECT_EQ(script.eval("s:to_file(root .. 'world/areas.bin')"), "true");
	EXPECT_EQ(script.eval("show(AreaStore():from_file(root .. 'world/areas.bin'))"), "true");

	// A file that cannot be opened is a failure, and the store stays.
	const std::string missing = script.eval(
			"show(s:from_file(root .. 'world/missing.bin'))");
	EXPECT_EQ(missing.rfind("false, \"Failed to open \\\"" + tree.file("world/missing.bin"), 0), 0u)
			<< missing;
	EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
	EXPECT_EQ(script.eval("show(s:get_area(0, false, true))"), "{data=\"kept\"}");
	// A folder cannot be read as a store either.
	EXPECT_EQ(script.eval("(s:from_file(root .. 'world'))"), "false");
}
