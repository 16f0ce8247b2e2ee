// "VoxelManip" liquids and light from Lua: update_liquids handing liquid to
// the map's flow in the server state and to the generation job's flow in
// an emerge thread's state, calc_lighting on the generator's manipulator,
// and the map access an emerge state refuses.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/lua/lua_voxelmanip.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "tests/script/lua/test_script.h"
#include "tests/server/lua/emerge_hook_scripting.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_world.h"
#include "tests/support/log_capture.h"
#include "world/map/mmvmanip.h"

using namespace vxtest;

namespace
{

// Index of a node in the flat buffers of the manipulator called gen, and a
// water source put at one node of it.
constexpr const char *BUFFER_HELPERS = R"(
	function index(vm, p)
		local e1, e2 = vm:get_emerged_area()
		local ystride = e2.x - e1.x + 1
		local zstride = ystride * (e2.y - e1.y + 1)
		return (p.z - e1.z) * zstride + (p.y - e1.y) * ystride + (p.x - e1.x) + 1
	end
)";

TEST(LuaVoxelManipLiquids, UpdateLiquidsHandsTheWaterToTheMapsFlow)
{
	StonefieldServer s;
	s.start();
	ServerMap &map = s.server->getEnv()->getServerMap();
	const content_t flowing = s.server->getNodeDefManager()->getId("sf_base:water_flowing");
	ASSERT_NE(flowing, CONTENT_IGNORE);
	// One block of air with a single water source in the middle.
	s.run(std::string(BUFFER_HELPERS) +
			"water = core.get_content_id('sf_base:water_source') "
			"air = core.get_content_id('air') "
			"vm = VoxelManip({x = 0, y = 0, z = 0}, {x = 15, y = 15, z = 15}) "
			"local d = vm:get_data() for i = 1, #d do d[i] = air end "
			"d[index(vm, {x = 8, y = 8, z = 8})] = water "
			"vm:set_data(d) vm:write_to_map()");
	const size_t before = map.transforming_liquid_size();

	s.run("vm:update_liquids()");
	EXPECT_EQ(map.transforming_liquid_size(), before + 1);

	std::map<v3s16, MapBlock *> modified;
	for (int i = 0; i < 20 && map.transforming_liquid_size() > 0; i++)
		map.transformLiquids(modified, s.server->getEnv());
	EXPECT_EQ(map.getNode(v3s16(8, 7, 8)).getContent(), flowing);
	EXPECT_EQ(map.getNode(v3s16(9, 8, 8)).getContent(), flowing);
	EXPECT_EQ(map.getNode(v3s16(8, 8, 8)).getContent(), s.server->getNodeDefManager()->getId(
			"sf_base:water_source"));

	// A buffer with no liquid beside air queues nothing.
	s.run("local d = vm:get_data() for i = 1, #d do d[i] = air end vm:set_data(d) "
		  "vm:update_liquids()");
	EXPECT_EQ(map.transforming_liquid_size(), 0u);
}

// The generator's manipulator over three blocks of air stacked up: by
// default the light is computed for the middle block, sunlight entering
// from the node row above it.
TEST(LuaVoxelManipLight, CalcLightingOnTheGeneratorsManipulator)
{
	StonefieldServer s;
	s.start();
	lua_State *L = s.script().getStack();
	MMVManip vm(nullptr);
	vm.addArea(VoxelArea(v3s16(0, -16, 0), v3s16(1, 31, 1)));
	LuaVoxelManip::create(L, &vm, true);
	lua_setglobal(L, "gen");
	s.run(std::string(BUFFER_HELPERS) + "air = core.get_content_id('air') "
			"stone = core.get_content_id('sf_base:stone')");

	struct Case
	{
		const char *name;
		const char *setup; // after the buffer is air with light 0
		const char *call;
		// Day light of the middle block's top and bottom node and of the
		// node above it, which only spreading reaches.
		int top, bottom, above;
	};
	const Case cases[] = {
		{"dark air above keeps its shadow", "", "gen:calc_lighting()", 0, 0, 0},
		{"the shadow may be ignored", "", "gen:calc_lighting(nil, nil, false)", 15, 15, 14},
		{"sunlit air above", "gen:set_lighting({day = 15, night = 0}, "
				"{x = 0, y = 16, z = 0}, {x = 1, y = 31, z = 1})",
				"gen:calc_lighting()", 15, 15, 15},
		{"a stone floor halfway stops the sun", "gen:set_lighting({day = 15, night = 0}, "
				"{x = 0, y = 16, z = 0}, {x = 1, y = 31, z = 1}) "
				"local d = gen:get_data() for x = 0, 1 do for z = 0, 1 do "
				"d[index(gen, {x = x, y = 7, z = z})] = stone end end gen:set_data(d)",
				"gen:calc_lighting()", 15, 0, 15},
		// Corners in any order: the sun fills y 0 to 10, and spreads above.
		{"a smaller box given upside down", "",
				"gen:calc_lighting({x = 1, y = 10, z = 1}, {x = 0, y = 0, z = 0}, false)",
				10, 15, 9},
	};
	const auto day_at = [&](const char *pos) {
		return std::stoi(s.eval("gen:get_light_data()[index(gen, " + std::string(pos) +
				")] % 16"));
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		s.run("local d = gen:get_data() for i = 1, #d do d[i] = air end gen:set_data(d) "
			  "gen:set_lighting({day = 0, night = 0}, {x = 0, y = -16, z = 0}, "
			  "{x = 1, y = 31, z = 1})");
		if (*c.setup)
			s.run(c.setup);
		s.run(c.call);
		EXPECT_EQ(day_at("{x = 1, y = 15, z = 1}"), c.top);
		EXPECT_EQ(day_at("{x = 0, y = 0, z = 0}"), c.bottom);
		EXPECT_EQ(day_at("{x = 0, y = 16, z = 0}"), c.above);
	}

	EXPECT_NE(s.errorOf("gen:calc_lighting({x = 0, y = 0, z = 0}, {x = 2, y = 0, z = 0})")
					  .find("Specified voxel area out of VoxelManipulator bounds"),
			std::string::npos);

	// A manipulator of a script is not the generator's: reported, left alone.
	LogCapture warnings(LL_WARNING);
	s.run("own = VoxelManip() own:initialize({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, "
		  "{name = 'air'}) own:calc_lighting() light_after = own:get_light_data()[1]");
	EXPECT_EQ(s.eval("light_after"), "0");
	bool reported = false;
	for (const std::string &line : warnings.lines())
		reported |= line.find("calc_lighting called for a non-mapgen VoxelManip object") !=
				std::string::npos;
	EXPECT_TRUE(reported);
	s.run("gen = nil collectgarbage()");
}

ContentFeatures liquid(const char *name, LiquidType type)
{
	ContentFeatures f;
	f.name = name;
	f.drawtype = type == LIQUID_SOURCE ? NDT_LIQUID : NDT_FLOWINGLIQUID;
	f.liquidtype = type;
	f.liquid_alternative_source = "test:water_source";
	f.liquid_alternative_flowing = "test:water_flowing";
	f.paramtype = CPT_LIGHT;
	f.light_propagates = true;
	f.walkable = false;
	return f;
}

// A generation hook puts a water source into the middle of a chunk of air;
// only when it also calls update_liquids does the water flow as the chunk
// is finished. Map access from the hook is refused either way.
TEST(LuaVoxelManipInEmergeState, HookLiquidsLightAndRefusedMapAccess)
{
	for (const bool queue_liquids : {true, false}) {
		SCOPED_TRACE(queue_liquids ? "update_liquids" : "no update_liquids");
		EmergeWorld w("1", "1");
		const content_t source = w.game.node(liquid("test:water_source", LIQUID_SOURCE));
		const content_t flowing = w.game.node(liquid("test:water_flowing", LIQUID_FLOWING));
		w.game.ndef()->resolveCrossrefs();

		HookScripting::Shared shared;
		// The job's manipulator reaches the hook as gen.
		shared.before_hook = [](lua_State *L, BlockMakeData *data) {
			LuaVoxelManip::create(L, data->vmanip.get(), true);
			lua_setglobal(L, "gen");
		};
		shared.after_hook = "gen = nil collectgarbage()";
		shared.hook = std::string(BUFFER_HELPERS) + "water = " + std::to_string(source) + R"(
			local ok_read, err_read = pcall(gen.read_from_map, gen, minp, maxp)
			local ok_write, err_write = pcall(gen.write_to_map, gen)
			local d = gen:get_data()
			d[index(gen, {x = 8, y = 8, z = 8})] = water
			gen:set_data(d)
			gen:set_lighting({day = 0, night = 0}, minp, maxp)
			gen:calc_lighting(minp, maxp)
			local light = gen:get_light_data()[index(gen, {x = 8, y = 12, z = 8})]
		)" + (queue_liquids ? "gen:update_liquids()" : "") + R"(
			report = table.concat({tostring(ok_read), err_read, tostring(ok_write), err_write,
				light}, "|")
		)";
		generate_origin_chunk(w, shared);
		if (HasFatalFailure())
			return;

		ASSERT_EQ(shared.reports.size(), 1u);
		const std::string &report = shared.reports[0];
		EXPECT_NE(report.find("false|"), std::string::npos) << report;
		EXPECT_NE(report.find("VoxelManip:read_from_map called in mapgen environment"),
				std::string::npos) << report;
		EXPECT_NE(report.find("VoxelManip:write_to_map called in mapgen environment"),
				std::string::npos) << report;
		EXPECT_EQ(report.substr(report.rfind('|') + 1), "15") << report;

		EXPECT_EQ(w.map->getNode(v3s16(8, 8, 8)).getContent(), source);
		EXPECT_EQ(w.map->getNode(v3s16(8, 7, 8)).getContent(),
				queue_liquids ? flowing : CONTENT_AIR);
	}
}

} // namespace
