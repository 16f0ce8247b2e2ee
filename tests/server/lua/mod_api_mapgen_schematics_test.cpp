// Schematics from Lua in a running world of our game: the table reader,
// replacements, reading back, writing out in both forms, capturing a box
// of the map, placing (from files, tables and the registry), the sandbox,
// mod-relative names and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/system/filesys.h"
#include "mapgen/schematic.h"
#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

// A schematic table in one line: size, then name:prob:param2 (":F" when
// force placed) per node, then the layer probabilities ("y-" without any).
constexpr const char *SUMMARY = R"(
	function summary(t)
		if t == nil then return "nil" end
		local parts = {t.size.x .. "," .. t.size.y .. "," .. t.size.z}
		for _, d in ipairs(t.data) do
			parts[#parts + 1] = d.name .. ":" .. d.prob .. ":" .. d.param2 ..
				(d.force_place and ":F" or "")
		end
		if t.yslice_prob then
			local ys = {}
			for _, s in pairs(t.yslice_prob) do ys[#ys + 1] = s.ypos .. "=" .. s.prob end
			table.sort(ys)
			parts[#parts + 1] = "y[" .. table.concat(ys, ",") .. "]"
		else
			parts[#parts + 1] = "y-"
		end
		return table.concat(parts, " ")
	end
)";

class Schematics : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.start();
		s.run(SUMMARY);
		// The blocks the tests write to, generated (as air) and loaded.
		ServerMap &map = s.server->getEnv()->getServerMap();
		for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
		for (s16 z = -1; z <= 1; z++)
			ASSERT_NE(map.emergeBlock(v3s16(x, y, z)), nullptr);
	}

	std::string zmsBytes(const char *global)
	{
		lua_State *L = s.script().getStack();
		lua_getglobal(L, global);
		size_t len = 0;
		const char *p = lua_tolstring(L, -1, &len);
		std::string bytes = p ? std::string(p, len) : std::string();
		lua_pop(L, 1);
		return bytes;
	}

	StonefieldServer s;
};

TEST_F(Schematics, TableReader)
{
	struct Case
	{
		const char *table;
		const char *summary; // of read_schematic, or the Lua error
		const char *error_line;
	};
	const Case cases[] = {
		{"{size = {x = 2, y = 1, z = 1}, data = {{name = 'a'}, {name = 'b'}, {name = 'c'}}}",
				"2,1,1 a:254:0 b:254:0 y[0=254]", ""},
		{"{size = {x = 2, y = 1, z = 1}, data = {{name = 'a'}}}", "nil",
				"read_schematic_def: incorrect number of nodes provided in raw schematic "
				"data (got 1, expected 2)."},
		{"{size = {x = 3, y = 1, z = 1}, data = {{name = 'a', prob = 254}, "
		 "{name = 'a', prob = 255, force_place = true}, {name = 'a', prob = 256, "
		 "param2 = 259}}}",
				"3,1,1 a:254:0 a:254:0:F a:0:3 y[0=254]", ""},
		{"{size = {x = 1, y = 1, z = 1}, data = {{name = 'a', param1 = 100, prob = 10}}}",
				"1,1,1 a:100:0 y[0=254]", ""},
		{"{size = {x = 1, y = 3, z = 1}, data = {{name = 'a'}, {name = 'a'}, {name = 'a'}}, "
		 "yslice_prob = {{ypos = -1, prob = 0}, {ypos = 3, prob = 0}, {ypos = 1, prob = 100}, "
		 "{prob = 0}, {ypos = 2}}}",
				"1,3,1 a:254:0 a:254:0 a:254:0 y[0=254,1=100,2=254]", ""},
		{"{size = {x = 0, y = 1, z = 1}, data = {}}", "0,1,1 y[0=254]", ""},
		{"{size = {x = 1, y = 1, z = 1}, data = {{prob = 3}}}",
				"Schematic data definition with missing name field", ""},
		{"{size = {x = 1, y = -1, z = 1}, data = {}}", "Schematic has invalid size", ""},
		// Wrapping 32-bit products and counts beyond any schematic.
		{"{size = {x = 32767, y = 32767, z = 32767}, data = {{name = 'a'}}}",
				"Schematic has invalid size", ""},
		{"{size = {x = 2048, y = 2048, z = 1024}, data = {{name = 'a'}}}",
				"Schematic has invalid size", ""},
		// Below the cap: refused by its short data, before any allocation.
		{"{size = {x = 1000, y = 1000, z = 100}, data = {{name = 'a'}}}", "nil",
				"(got 1, expected 100000000)."},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		LogCapture errors(LL_ERROR);
		const std::string code = std::string("__s = summary(core.read_schematic(") + c.table +
				", {}))";
		const std::string error = s.errorOf(code);
		if (error.empty())
			EXPECT_EQ(s.eval("__s"), c.summary);
		else
			EXPECT_NE(error.find(c.summary), std::string::npos) << error;
		if (*c.error_line) {
			EXPECT_TRUE(errors.contains(c.error_line));
		}
	}
}

// The name list keeps the order in which names first appear.
TEST_F(Schematics, SharedNamesInFirstAppearanceOrder)
{
	s.run("__zms = core.serialize_schematic({size = {x = 4, y = 1, z = 1}, data = {"
		  "{name = 'b'}, {name = 'a'}, {name = 'b'}, {name = 'c'}}}, 'zms', {})");
	std::istringstream is(zmsBytes("__zms"));
	Schematic read;
	ASSERT_TRUE(read.deserializeFromZms(&is));
	EXPECT_EQ(read.m_node_names, (std::vector<std::string>{"b", "a", "c"}));
	std::vector<content_t> indices;
	for (u32 i = 0; i < 4; i++)
		indices.push_back(read.data[i].getContent());
	EXPECT_EQ(indices, (std::vector<content_t>{0, 1, 0, 2}));
}

TEST_F(Schematics, ReplacementsInBothForms)
{
	lua_State *L = s.script().getStack();
	const auto read = [&](const std::string &table) {
		ScriptCallGuard guard(&s.script());
		s.run("__repl = " + table);
		lua_getglobal(L, "__repl");
		StringMap map;
		try {
			ModApiMapgen::read_schematic_replacements(L, -1, &map);
		} catch (...) {
			lua_pop(L, 1);
			throw;
		}
		lua_pop(L, 1);
		return map;
	};
	EXPECT_EQ(read("{a = 'b', {'c', 'd'}, {5, 6}}"),
			(StringMap{{"a", "b"}, {"c", "d"}, {"5", "6"}}));
	struct Bad
	{
		const char *table;
		const char *error;
	};
	const Bad bad[] = {
		{"{{{}, 'x'}}", "schematics: replace_from field is not a string"},
		{"{{'a'}}", "schematics: replace_to field is not a string"},
		{"{[true] = 'x'}", "schematics: replace_from field is not a string"},
		{"{a = false}", "schematics: replace_to field is not a string"},
	};
	for (const Bad &b : bad) {
		SCOPED_TRACE(b.table);
		try {
			read(b.table);
			ADD_FAILURE() << "no error";
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
		}
	}

	// Placement takes the replacement names.
	s.run("ok = core.place_schematic({x = 3, y = 2, z = 1}, {size = {x = 2, y = 1, z = 1}, "
		  "data = {{name = 'a'}, {name = 'b'}}}, '0', "
		  "{a = 'sf_base:stone', {'b', 'sf_base:dirt'}})");
	EXPECT_EQ(s.eval("ok"), "true");
	EXPECT_EQ(s.eval("core.get_node({x = 3, y = 2, z = 1}).name"), "sf_base:stone");
	EXPECT_EQ(s.eval("core.get_node({x = 4, y = 2, z = 1}).name"), "sf_base:dirt");
	// An empty box places nothing.
	EXPECT_EQ(s.eval("core.place_schematic({x = 3, y = 2, z = 1}, {size = {x = 0, y = 1, "
					 "z = 1}, data = {}}, 'random')"),
			"true");
	EXPECT_EQ(s.eval("core.get_node({x = 3, y = 2, z = 1}).name"), "sf_base:stone");
}

TEST_F(Schematics, ReadSchematicLayerOptionsAndArguments)
{
	s.run("all127 = {size = {x = 1, y = 2, z = 1}, data = {{name = 'a'}, {name = 'a'}}} "
		  "mixed = {size = {x = 1, y = 2, z = 1}, data = {{name = 'a'}, {name = 'a'}}, "
		  "yslice_prob = {{ypos = 1, prob = 10}}}");
	struct Case
	{
		const char *call;
		const char *summary;
	};
	const Case cases[] = {
		{"core.read_schematic(all127, {})", "1,2,1 a:254:0 a:254:0 y[0=254,1=254]"},
		{"core.read_schematic(all127, {write_yslice_prob = 'low'})", "1,2,1 a:254:0 a:254:0 y[]"},
		{"core.read_schematic(mixed, {write_yslice_prob = 'low'})", "1,2,1 a:254:0 a:254:0 y[1=10]"},
		{"core.read_schematic(mixed, {write_yslice_prob = 'none'})", "1,2,1 a:254:0 a:254:0 y-"},
		// Other argument counts work on the stack top.
		{"core.read_schematic(mixed)", "1,2,1 a:254:0 a:254:0 y[0=254,1=10]"},
		{"core.read_schematic(mixed, {write_yslice_prob = 'none'}, 'extra', 4)",
				"1,2,1 a:254:0 a:254:0 y-"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		EXPECT_EQ(s.eval(std::string("summary(") + c.call + ")"), c.summary);
	}
	// A "low" table keeps its layers at their indices.
	EXPECT_EQ(s.eval("core.read_schematic(mixed, {write_yslice_prob = 'low'})"
					 ".yslice_prob[2].ypos"),
			"1");
	EXPECT_EQ(s.eval("(function() local keep = 'keep' "
					 "local t = core.read_schematic(mixed, {}, keep) return keep end)()"),
			"keep");
	EXPECT_NE(s.errorOf("core.read_schematic(mixed, 'none')"), "");
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(s.eval("select('#', core.read_schematic(12345, {}))"), "0");
	EXPECT_TRUE(errors.contains("read_schematic: failed to get schematic"));
}

TEST_F(Schematics, SerializeFormats)
{
	s.run("t = {size = {x = 2, y = 2, z = 1}, data = {{name = 'sf_base:stone', prob = 100}, "
		  "{name = 'air', param2 = 7}, {name = 'sf_base:stone', force_place = true}, "
		  "{name = 'sf_base:dirt'}}, yslice_prob = {{ypos = 1, prob = 64}}} "
		  "zms = core.serialize_schematic(t, 'zms', {}) "
		  "other = core.serialize_schematic(t, 'bogus', {}) "
		  "empty = core.serialize_schematic(t, '', {})");

	// The writer's own bytes for the same schematic.
	Schematic expected;
	expected.size = v3s16(2, 2, 1);
	expected.data = std::make_unique<MapNode[]>(4);
	expected.data[0] = MapNode(0, 50, 0);
	expected.data[1] = MapNode(1, 127, 7);
	expected.data[2] = MapNode(0, 127 | SCHEMATIC_FORCE_PLACE, 0);
	expected.data[3] = MapNode(2, 127, 0);
	expected.yslice_prob = std::make_unique<u8[]>(2);
	expected.yslice_prob[0] = 127;
	expected.yslice_prob[1] = 32;
	expected.m_node_names = {"sf_base:stone", "air", "sf_base:dirt"};
	std::ostringstream os(std::ios::binary);
	ASSERT_TRUE(expected.serializeToZms(&os));
	EXPECT_EQ(zmsBytes("zms"), os.str());
	EXPECT_EQ(zmsBytes("other"), os.str());
	EXPECT_EQ(zmsBytes("empty"), os.str());

	// Read back from a file, it is the same table.
	const std::string path = s.worldPath() + "/back.zms";
	{
		std::ofstream f(path, std::ios::binary);
		f << os.str();
	}
	EXPECT_EQ(s.eval("summary(core.read_schematic([[" + path + "]], {}))"),
			s.eval("summary(core.read_schematic(t, {}))"));

	// The Lua text loads to the same table.
	s.run("text = core.serialize_schematic(t, 'lua', {lua_use_comments = true, "
		  "lua_num_indent_spaces = 3}) schematic = nil assert(loadstring(text))()");
	EXPECT_EQ(s.eval("summary(schematic)"), s.eval("summary(core.read_schematic(t, {}))"));
	EXPECT_NE(s.eval("text").find("\n   size = "), std::string::npos);
	EXPECT_NE(s.eval("text").find("-- z=0, y=1"), std::string::npos);

	EXPECT_EQ(s.eval("select('#', core.serialize_schematic(t, 'handle', {}))"), "0");
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(s.eval("select('#', core.serialize_schematic('12', 'zms', {}))"), "0");
	EXPECT_TRUE(errors.contains("serialize_schematic: failed to get schematic"));
}

// A box of the map written to a file with its probability lists, and read
// back; the corners may come in any order.
TEST_F(Schematics, CreateFromTheMap)
{
	s.run("for x = 0, 1 do for y = 0, 1 do "
		  "core.set_node({x = x, y = y, z = 5}, {name = (x + y) % 2 == 0 and "
		  "'sf_base:stone' or 'sf_base:dirt', param2 = x}) end end");
	const std::string path = s.worldPath() + "/box.zms";
	s.run("ok = core.create_schematic({x = 1, y = 1, z = 5}, {x = 0, y = 0, z = 5}, "
		  "{{pos = {x = 0, y = 1, z = 5}, prob = 0}, {pos = {x = 1, y = 1, z = 5}, prob = 200}, "
		  "'skipped', {pos = {x = 9, y = 9, z = 9}, prob = 1}}, [[" + path + "]], "
		  "{{ypos = 1, prob = 50}, {ypos = 7, prob = 0}})");
	EXPECT_EQ(s.eval("ok"), "true");
	EXPECT_EQ(s.eval("summary(core.read_schematic([[" + path + "]], {}))"),
			"2,2,1 sf_base:stone:254:0 sf_base:dirt:254:1 air:0:0 sf_base:stone:144:1:F "
			"y[0=254,1=100]");

	// A file that cannot be written gives nothing, with the reason.
	LogCapture errors(LL_ERROR);
	EXPECT_EQ(s.eval("select('#', core.create_schematic({x = 0, y = 0, z = 5}, "
					 "{x = 0, y = 0, z = 5}, nil, [[" + s.worldPath() + "/no/such/dir/x.zms]]))"),
			"0");
	EXPECT_TRUE(errors.contains("create_schematic: could not write schematic file"));
}

// Placed twice by full path: the first call reads and registers the file,
// the second finds it registered (the file is gone by then).
TEST_F(Schematics, PlaceByPathLoadsTheFileOnce)
{
	const std::string path = s.worldPath() + "/tower.zms";
	s.run("core.set_node({x = 0, y = 0, z = 0}, {name = 'sf_base:stone'}) "
		  "assert(core.create_schematic({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, nil, "
		  "[[" + path + "]]))");
	EXPECT_EQ(s.eval("core.place_schematic({x = 10, y = 0, z = 0}, [[" + path + "]])"), "true");
	EXPECT_EQ(s.eval("core.get_node({x = 10, y = 0, z = 0}).name"), "sf_base:stone");
	ASSERT_TRUE(fs::DeleteSingleFileOrEmptyDirectory(path));
	EXPECT_EQ(s.eval("core.place_schematic({x = 12, y = 0, z = 0}, [[" + path + "]], "
					 "'90', nil, false, 'place_center_x')"),
			"true");
	EXPECT_EQ(s.eval("core.get_node({x = 12, y = 0, z = 0}).name"), "sf_base:stone");
	// Registered under its path: found by name, read back resolved.
	EXPECT_EQ(s.eval("summary(core.read_schematic([[" + path + "]], {}))"),
			"1,1,1 sf_base:stone:254:0 y[0=254]");

	LogCapture errors(LL_ERROR);
	EXPECT_EQ(s.eval("select('#', core.place_schematic({x = 0, y = 0, z = 0}, [[" +
					 s.worldPath() + "/missing.zms]]))"),
			"0");
	EXPECT_TRUE(errors.contains("place_schematic: failed to get schematic"));
}

TEST_F(Schematics, SandboxRefusals)
{
	TempDir outside;
	outside.write("x.zms", "ZMSM");
	EXPECT_NE(s.errorOf("core.create_schematic({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, "
						"nil, [[" + outside.file("y.zms") + "]])")
					  .find("Mod security: Blocked attempted write to " + outside.file("y.zms")),
			std::string::npos);
	EXPECT_FALSE(fs::PathExists(outside.file("y.zms")));
	EXPECT_NE(s.errorOf("core.read_schematic([[" + outside.file("x.zms") + "]], {})")
					  .find("Mod security: Blocked attempted read from " +
							  outside.file("x.zms")),
			std::string::npos);
	EXPECT_NE(s.errorOf("core.place_schematic({x = 0, y = 0, z = 0}, [[" +
						outside.file("x.zms") + "]])")
					  .find("Mod security: Blocked attempted read from"),
			std::string::npos);
}

// Damaged files give nothing and the parser's line naming the file.
TEST_F(Schematics, TruncatedAndCorruptFiles)
{
	s.run("good = core.serialize_schematic({size = {x = 2, y = 2, z = 2}, data = {"
		  "{name = 'a'}, {name = 'b'}, {name = 'a'}, {name = 'b'}, {name = 'a'}, "
		  "{name = 'b'}, {name = 'a'}, {name = 'b'}}}, 'zms', {})");
	const std::string good = zmsBytes("good");
	std::string corrupt = good;
	corrupt[corrupt.size() - 6] ^= 0x5A;
	const std::pair<const char *, std::string> files[] = {
		{"truncated", good.substr(0, 14)},
		{"cut in the nodes", good.substr(0, good.size() - 4)},
		{"corrupt", corrupt},
	};
	for (const auto &[what, bytes] : files) {
		SCOPED_TRACE(what);
		const std::string path = s.worldPath() + "/bad.zms";
		{
			std::ofstream f(path, std::ios::binary | std::ios::trunc);
			f << bytes;
		}
		LogCapture errors(LL_ERROR);
		EXPECT_EQ(s.eval("select('#', core.read_schematic([[" + path + "]], {}))"), "0");
		EXPECT_TRUE(errors.contains("schematic file \"" + path + "\""));
	}
}

// A relative name is taken in the folder of the mod whose script loads.
TEST(SchematicsInMods, RelativeNamesResolveInTheModsFolder)
{
	StonefieldServer s;
	Schematic house;
	house.size = v3s16(1, 1, 2);
	house.data = std::make_unique<MapNode[]>(2);
	house.data[0] = MapNode(0, 127, 0);
	house.data[1] = MapNode(1, 127, 0);
	house.yslice_prob = std::make_unique<u8[]>(1);
	house.yslice_prob[0] = 127;
	house.m_node_names = {"sf_base:stone", "sf_base:dirt"};
	std::ostringstream os(std::ios::binary);
	ASSERT_TRUE(house.serializeToZms(&os));
	s.user.write("worlds/w/worldmods/houses/schems/house.zms", os.str());
	s.addWorldMod("houses", std::string(SUMMARY) + R"(
		read_at_load = summary(core.read_schematic("schems/house.zms", {}))
		handle = core.register_schematic("schems/house.zms")
		missing = tostring((core.register_schematic("schems/none.zms")))
		by_number = tostring((core.register_schematic(12)))
		-- The map does not exist yet.
		early_place = select("#", core.place_schematic({x = 0, y = 0, z = 0}, handle))
		early_create = select("#", core.create_schematic({x = 0, y = 0, z = 0},
			{x = 0, y = 0, z = 0}, nil, "x.zms"))
	)");
	LogCapture warnings(LL_WARNING);
	s.start();
	EXPECT_EQ(s.eval("early_place"), "0");
	EXPECT_EQ(s.eval("early_create"), "0");
	EXPECT_TRUE(warnings.contains("Calling this function during script init is disallowed."));
	EXPECT_EQ(s.eval("read_at_load"), "1,1,2 sf_base:stone:254:0 sf_base:dirt:254:0 y[0=254]");
	EXPECT_EQ(s.eval("type(handle)"), "number");
	EXPECT_EQ(s.eval("missing"), "nil");
	EXPECT_EQ(s.eval("by_number"), "nil");
	// Registered and resolved: read back by handle through the node names.
	s.run(SUMMARY);
	EXPECT_EQ(s.eval("summary(core.read_schematic(handle, {}))"),
			"1,1,2 sf_base:stone:254:0 sf_base:dirt:254:0 y[0=254]");
	// Once the generators exist, registering is refused instead of ending
	// the process.
	EXPECT_NE(s.errorOf("core.register_schematic({size = {x = 1, y = 1, z = 1}, "
						"data = {{name = 'air'}}})")
					  .find("can only be registered while the mods load"),
			std::string::npos);
}

} // namespace
