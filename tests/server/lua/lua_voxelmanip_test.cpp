// "VoxelManip" in the server's Lua state over a real SQLite3 world: the
// buffer methods on their own, the round trip through the map and a
// restart, copies in async jobs, and the map generator's manipulator.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include <string>

#include "server/lua/lua_voxelmanip.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/map/block_lighting.h"
#include "world/map/map.h"
#include "world/map/mmvmanip.h"

using namespace vxtest;

namespace
{

TEST(LuaVoxelManip, BufferMethodsOnTheirOwn)
{
	StonefieldServer s;
	s.start();
	s.run("stone = core.get_content_id('sf_base:stone') vm = VoxelManip() "
		  "function area(a, b) return string.format('(%d,%d,%d)(%d,%d,%d)', "
		  "a.x, a.y, a.z, b.x, b.y, b.z) end");

	struct Case
	{
		const char *code;   // run first
		const char *expr;   // then evaluated
		const char *expect;
	};
	const Case cases[] = {
		{"", "area(vm:get_emerged_area()) .. #vm:get_data()", "(1,1,1)(0,0,0)0"},
		// Block-aligned: x = -1 lies in the block at -16.
		{"e1, e2 = vm:initialize({x = -1, y = 0, z = 0}, {x = 0, y = 0, z = 0})",
			"area(e1, e2)", "(-16,0,0)(15,15,15)"},
		{"d = vm:get_data() l = vm:get_light_data() p = vm:get_param2_data()",
			"#d .. ',' .. d[1] .. ',' .. d[8192] .. ',' .. l[5] .. ',' .. p[5]",
			"8192,127,127,0,0"},
		// Light on voxels without data still reads 0.
		{"local t = {} for i = 1, 8192 do t[i] = 0x3F end vm:set_light_data(t)",
			"vm:get_light_data()[7]", "0"},
		// A short buffer zeroes the rest; strings and tables count as 0.
		{"vm:set_data({stone, '5', {}, 2^16 + 3})",
			"table.concat({unpack(vm:get_data(), 1, 6)}, ',')", "%d,0,0,3,0,0"},
		{"", "vm:get_light_data()[1]", "63"},
		{"", "vm:get_node_at({x = -16, y = 0, z = 0}).name", "sf_base:stone"},
		{"", "vm:get_node_at({x = 16, y = 0, z = 0}).name", "ignore"},
		{"", "tostring(vm:set_node_at({x = 99, y = 0, z = 0}, {name = 'sf_base:stone'}))",
			"false"},
		{"ok = vm:set_node_at({x = 15, y = 15, z = 15}, {name = 'sf_base:stone', param2 = 4})",
			"tostring(ok) .. vm:get_param2_data()[8192]", "true4"},
		{"vm:initialize({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}, {name = 'sf_base:stone'})",
			"vm:get_data()[4096] == stone and #vm:get_data()", "4096"},
		{"vm:close()", "area(vm:get_emerged_area()) .. #vm:get_data()", "(1,1,1)(0,0,0)0"},
		{"vm:initialize({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0})", "#vm:get_data()",
			"4096"},
		{"buf = {} for i = 1, 5000 do buf[i] = 'x' end vm:get_data(buf)",
			"buf[4096] .. buf[4097]", "127x"},
		{"", "tostring(vm:was_modified())", "false"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		if (*c.code)
			s.run(c.code);
		std::string expect = c.expect;
		if (expect.find("%d") != std::string::npos)
			expect.replace(expect.find("%d"), 2, s.eval("stone"));
		EXPECT_EQ(s.eval(c.expr), expect);
	}

	struct Bad
	{
		const char *code;
		const char *error;
	};
	const Bad bad[] = {
		{"vm:set_data()", "VoxelManip:set_data called with missing parameter"},
		{"vm:set_light_data(5)", "VoxelManip:set_light_data called with missing parameter"},
		{"vm:set_param2_data('x')", "VoxelManip:set_param2_data called with missing parameter"},
		{"vm:initialize({x = -30000, y = -30000, z = -30000}, {x = 30000, y = 30000, z = 30000})",
			"VoxelManipulator: Area volume exceeds allowed value of 150000000"},
		{"vm:get_node_at({x = 0/0, y = 0, z = 0})", "NaN"},
		{"VoxelManip.get_data({})", "VoxelManip"},
	};
	for (const Bad &b : bad) {
		SCOPED_TRACE(b.code);
		const std::string error = s.errorOf(b.code);
		EXPECT_NE(error.find(b.error), std::string::npos) << error;
	}
	// The failed initialize left the manipulator as it was.
	EXPECT_EQ(s.eval("#vm:get_data()"), "4096");
}

TEST(LuaVoxelManip, RoundTripThroughTheMapAndARestart)
{
	StonefieldServer s;
	s.start();
	s.run("stone = core.get_content_id('sf_base:stone') "
		  "local vm = VoxelManip() "
		  "e1, e2 = vm:read_from_map({x = 0, y = 100, z = 0}, {x = 20, y = 100, z = 0}) "
		  "fresh = vm:get_data()[1] "
		  "local data = vm:get_data() "
		  "for i = 1, #data, 7 do data[i] = stone end vm:set_data(data) vm:write_to_map() "
		  "expected = table.concat(data, ',')");
	EXPECT_EQ(s.eval("string.format('%d %d %d %d %d %d', e1.x, e1.y, e1.z, e2.x, e2.y, e2.z)"),
			"0 96 0 31 111 15");
	// Never-generated blocks are read blank, not generated.
	EXPECT_EQ(s.eval("fresh"), "127");
	s.run("local vm = VoxelManip({x = 0, y = 100, z = 0}, {x = 20, y = 100, z = 0}) "
		  "again = table.concat(vm:get_data(), ',')");
	EXPECT_EQ(s.eval("again == expected"), "true");

	// The buffer's own light goes to the map when light is not recomputed.
	s.run("local vm = VoxelManip({x = 0, y = 200, z = 0}, {x = 0, y = 200, z = 0}) "
		  "local d, l = vm:get_data(), vm:get_light_data() "
		  "for i = 1, #l do d[i] = stone l[i] = 0xA5 end "
		  "vm:set_data(d) vm:set_light_data(l) vm:write_to_map(false) "
		  "light_back = VoxelManip({x = 0, y = 200, z = 0}, {x = 0, y = 200, z = 0}):get_light_data()[300]");
	EXPECT_EQ(s.eval("light_back"), "165");

	const std::string written = s.eval("expected");
	s.server.reset();
	s.start();
	s.run("local vm = VoxelManip({x = 0, y = 100, z = 0}, {x = 20, y = 100, z = 0}) "
		  "after_restart = table.concat(vm:get_data(), ',')");
	EXPECT_EQ(s.eval("after_restart"), written);
}

class VmEventLog : public MapEventReceiver
{
public:
	void onMapEditEvent(const MapEditEvent &event) override { events.push_back(event); }
	std::vector<MapEditEvent> events;
};

TEST(LuaVoxelManip, WritingRelightsAndReportsTheBlocks)
{
	VmEventLog log; // outlives the map, which has no way to forget it
	StonefieldServer s;
	s.start();
	Map &map = s.server->getEnv()->getMap();
	map.addEventReceiver(&log);
	// A stone roof with a hole over a hollow: the light below has to come
	// through the hole and spread sideways.
	s.run("local stone, air = core.get_content_id('sf_base:stone'), core.get_content_id('air') "
		  "local vm = VoxelManip() "
		  "local e1, e2 = vm:read_from_map({x = 0, y = 0, z = 0}, {x = 31, y = 31, z = 15}) "
		  "local d = vm:get_data() "
		  "for z = e1.z, e2.z do for y = e1.y, e2.y do for x = e1.x, e2.x do "
		  "  local i = (z - e1.z) * 32 * 32 + (y - e1.y) * 32 + (x - e1.x) + 1 "
		  "  d[i] = (y == 20 and not (x == 8 and z == 8)) and stone or air "
		  "end end end "
		  "vm:set_data(d) vm:write_to_map() "
		  "written = table.concat(VoxelManip({x = 0, y = 0, z = 0}, {x = 31, y = 31, z = 15})"
		  ":get_light_data(), ',')");
	ASSERT_EQ(log.events.size(), 1u);
	EXPECT_EQ(log.events[0].type, MEET_OTHER);
	std::set<v3s16> blocks(log.events[0].changed_blocks.begin(), log.events[0].changed_blocks.end());
	for (s16 x = 0; x <= 1; x++)
		for (s16 y = 0; y <= 1; y++)
			EXPECT_EQ(blocks.count(v3s16(x, y, 0)), 1u) << x << "," << y;

	// The light equals what relighting each block from scratch gives.
	std::map<v3s16, MapBlock *> modified;
	for (s16 x = 0; x <= 1; x++)
		for (s16 y = 0; y <= 1; y++)
			voxalgo::repair_block_light(&map, map.getBlockNoCreateNoEx(v3s16(x, y, 0)), &modified);
	s.run("oracle = table.concat(VoxelManip({x = 0, y = 0, z = 0}, {x = 31, y = 31, z = 15})"
		  ":get_light_data(), ',')");
	EXPECT_EQ(s.eval("written == oracle"), "true");
	EXPECT_NE(s.eval("written:find('[1-9]') ~= nil"), "false") << "some light reached the hollow";
}

TEST(LuaVoxelManip, CopiesInAsyncJobsHaveNoMap)
{
	StonefieldServer s;
	s.start();
	s.run("vm = VoxelManip() vm:initialize({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, "
		  "{name = 'sf_base:stone'}) here = table.concat(vm:get_data(), ',') "
		  "core.handle_async(function(m) "
		  "  local r = select('#', m:read_from_map({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0})) "
		  "  m:write_to_map() "
		  "  return table.concat(m:get_data(), ','), r "
		  "end, function(text, r) there, reads = text, r end, vm)");
	wait_for_async(s, "there ~= nil");
	EXPECT_EQ(s.eval("there == here"), "true");
	EXPECT_EQ(s.eval("reads"), "0");
}

TEST(LuaVoxelManip, TheGeneratorsManipulator)
{
	StonefieldServer s;
	s.start();
	auto vm = std::make_unique<MMVManip>(nullptr);
	lua_State *L = s.script().getStack();
	LuaVoxelManip::create(L, vm.get(), true);
	lua_setglobal(L, "gen");
	const std::pair<const char *, const char *> refused[] = {
		{"gen:initialize({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0})",
			"Cannot modify mapgen VoxelManip object"},
		{"gen:close()", "Cannot dispose of mapgen VoxelManip object"},
		{"core.handle_async(function() end, function() end, gen)", "nope"},
	};
	for (const auto &[code, error] : refused) {
		SCOPED_TRACE(code);
		EXPECT_NE(s.errorOf(code).find(error), std::string::npos) << s.errorOf(code);
	}
	vm->addArea(VoxelArea(v3s16(0, 0, 0), v3s16(15, 15, 15)));
	s.run("gen:set_lighting({day = 15, night = 3}, {x = 0, y = 0, z = 0}, {x = 15, y = 15, z = 15})");
	EXPECT_EQ(s.eval("gen:get_light_data()[1]"), "0") << "no data yet";
	s.run("gen:set_data({})");
	EXPECT_EQ(s.eval("gen:get_light_data()[1]"), "63");
	EXPECT_NE(s.errorOf("gen:set_lighting({day = 1}, {x = 0, y = 0, z = 0}, {x = 16, y = 0, z = 0})")
					  .find("Specified voxel area out of VoxelManipulator bounds"),
			std::string::npos);

	vm.reset();
	EXPECT_NE(s.errorOf("gen:get_data()").find("LuaVoxelManip::checkObjectValid(): vm is null"),
			std::string::npos);
	s.run("gen = nil collectgarbage()");
}

} // namespace
