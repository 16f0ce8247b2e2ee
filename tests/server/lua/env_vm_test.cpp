// The world functions of an emerge thread's Lua state on a real emerge
// thread: they read and change the manipulator of the chunk being
// generated, never anything outside it, and do nothing while the state
// loads its scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_env_vm.h"
#include "server/lua/mod_api_item.h"
#include "server/world/emerge.h"
#include "server/world/emerge_thread.h"
#include "server/world/servermap.h"
#include "mapgen/mapgen.h"
#include "tests/server/lua/emerge_hook_scripting.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/server/world/emerge_world.h"
#include "world/map/mmvmanip.h"

using namespace vxtest;

namespace
{

// Results as text: positions "x,y,z", nodes "name/param1/param2", arrays
// in brackets, other tables as sorted key=value pairs; a call's results
// as "<count>:" and the values.
constexpr const char *SHOW = R"(
	local function fmt(v)
		if type(v) ~= "table" then return tostring(v) end
		if v.x and v.y and v.z then return v.x .. "," .. v.y .. "," .. v.z end
		if v.name then return v.name .. "/" .. v.param1 .. "/" .. v.param2 end
		if #v > 0 or next(v) == nil then
			local parts = {}
			for i, e in ipairs(v) do parts[i] = fmt(e) end
			return "[" .. table.concat(parts, " ") .. "]"
		end
		local keys = {}
		for k in pairs(v) do keys[#keys + 1] = k end
		table.sort(keys)
		local parts = {}
		for i, k in ipairs(keys) do parts[i] = k .. "=" .. fmt(v[k]) end
		return "{" .. table.concat(parts, " ") .. "}"
	end
	function show(...)
		local parts = {}
		for i = 1, select("#", ...) do parts[i] = fmt((select(i, ...))) end
		return select("#", ...) .. ":" .. table.concat(parts, " ")
	end
)";

// Every function, called with arguments that would work inside a chunk.
constexpr const char *CALL_ALL = R"(
	local p = {x = 0, y = 0, z = 0}
	local counts = {
		select("#", core.get_node_or_nil(p)),
		select("#", core.get_node_max_level(p)),
		select("#", core.get_node_level(p)),
		select("#", core.set_node_level(p, 3)),
		select("#", core.add_node_level(p, 3)),
		select("#", core.find_node_near(p, 5, "air", true)),
		select("#", core.find_nodes_in_area(p, p, "air")),
		select("#", core.find_nodes_in_area_under_air(p, p, "air")),
		select("#", core.spawn_tree(p, {axiom = "F", trunk = "test:tree"})),
	}
	called_while_loading = table.concat(counts, ",")
)";

// The area of the generator's manipulator as "x,y,z x,y,z", for the test
// to see that nothing grew it.
int l_vm_area(lua_State *L)
{
	const Mapgen *mg = ModApiBase::getEmergeThread(L)->getMapgen();
	const VoxelArea &a = mg->vm->m_area;
	std::ostringstream s;
	s << a.MinEdge.X << "," << a.MinEdge.Y << "," << a.MinEdge.Z << " " << a.MaxEdge.X << ","
	  << a.MaxEdge.Y << "," << a.MaxEdge.Z;
	lua_pushstring(L, s.str().c_str());
	return 1;
}

EmergeWorld *probed_world = nullptr;

// The content id of a node of the server map (x, y, z), read from the hook
// while the chunk is still only in the manipulator.
int l_map_content(lua_State *L)
{
	const v3s16 p(luaL_checkinteger(L, 1), luaL_checkinteger(L, 2), luaL_checkinteger(L, 3));
	lua_pushinteger(L, probed_world->map->getNode(p).getContent());
	return 1;
}

struct VmCase
{
	const char *code;     // an expression list
	const char *expected; // its results through show, or "error: ..."
};

// The fixture the generator's chunk gets before the hook runs: the chunk
// is block (0, 0, 0), its manipulator reaches from -16 to 31. A stone lies
// on the top layer at (5, 31, 5), whose node above would be (5, -16, 6)
// were the buffer read past its end.
const v3s16 STONES[] = {v3s16(-2, -16, -16), v3s16(-16, -15, -16), v3s16(-16, -16, -15),
		v3s16(0, 0, 0), v3s16(5, 31, 5), v3s16(6, 30, 6)};

TEST(EnvVMInEmergeState, FunctionsWorkOnTheChunksManipulator)
{
	EmergeWorld w("1", "1");
	ContentFeatures snow;
	snow.name = "test:snow";
	snow.paramtype2 = CPT2_LEVELED;
	snow.leveled = 16;
	snow.leveled_max = 64;
	const content_t snow_id = w.game.node(std::move(snow));
	const content_t tree = w.game.node("test:tree");
	w.game.ndef()->resolveCrossrefs();

	HookScripting::Shared shared;
	shared.setup = [](lua_State *L) {
		lua_getglobal(L, "core");
		ModApiEnvVM::InitializeEmerge(L, lua_gettop(L));
		ModApiItem::InitializeAsync(L, lua_gettop(L));
		lua_pop(L, 1);
		lua_register(L, "vm_area", l_vm_area);
		lua_register(L, "map_content", l_map_content);
		if (luaL_dostring(L, CALL_ALL) != 0)
			ADD_FAILURE() << lua_tostring(L, -1);
	};
	const content_t stone = w.stone;
	shared.before_hook = [&](lua_State *, BlockMakeData *data) {
		MMVManip &vm = *data->vmanip;
		// Air with a node in every voxel, whatever the border blocks held.
		const u32 volume = vm.m_area.getVolume();
		std::fill_n(vm.m_nodes.get(), volume, MapNode(CONTENT_AIR));
		std::fill_n(vm.m_voxel_flags.get(), volume, 0);
		for (const v3s16 &p : STONES)
			vm.m_nodes[vm.m_area.index(p)] = MapNode(stone);
		vm.m_nodes[vm.m_area.index(v3s16(3, 3, 3))] = MapNode(snow_id, 0, 10);
		vm.m_nodes[vm.m_area.index(v3s16(4, 3, 3))] = MapNode(snow_id, 0, 10);
		// A voxel without a node, away from the searched boxes.
		vm.m_voxel_flags[vm.m_area.index(v3s16(2, 12, 2))] |= VOXELFLAG_INEXISTENT;
	};

	const VmCase cases[] = {
		{"vm_area()", "1:-16,-16,-16 31,31,31"},
		// Nodes held, one node outside the area, a voxel without a node.
		{"core.get_node_or_nil({x = 31, y = 31, z = 31})", "1:air/0/0"},
		{"core.get_node_or_nil({x = 0, y = 0, z = 0})", "1:test:stone/0/0"},
		{"core.get_node_or_nil({x = 32, y = 31, z = 31})", "1:nil"},
		{"core.get_node_or_nil({x = 0, y = -17, z = 0})", "1:nil"},
		{"core.get_node_or_nil({x = 2, y = 12, z = 2})", "1:nil"},
		// NaN coordinates read as 0; coordinates beyond 16 bits wrap.
		{"core.get_node_or_nil({x = 0/0, y = 0, z = 0/0})", "1:test:stone/0/0"},
		{"core.get_node_or_nil({x = 65536, y = 0, z = 0})", "1:test:stone/0/0"},
		{"core.get_node_or_nil({x = 1e300, y = 0, z = 0})", "1:air/0/0"},
		{"core.get_node_or_nil()", "error: Invalid vector"},
		// Levels, outside the area read from "ignore".
		{"core.get_node_max_level({x = 3, y = 3, z = 3})", "1:64"},
		{"core.get_node_level({x = 3, y = 3, z = 3})", "1:10"},
		{"core.get_node_level({x = 32, y = 0, z = 0})", "1:0"},
		{"core.get_node_max_level({x = 32, y = 0, z = 0})", "1:0"},
		// -1 adds 255 levels: the node is full and 255 + 10 - 64 is left,
		// as a signed byte.
		{"core.add_node_level({x = 3, y = 3, z = 3}, -1)", "1:-55"},
		{"core.get_node_level({x = 3, y = 3, z = 3})", "1:64"},
		{"core.add_node_level({x = 4, y = 3, z = 3}, 256)", "1:0"},
		{"core.get_node_level({x = 4, y = 3, z = 3})", "1:10"},
		{"core.add_node_level({x = 4, y = 3, z = 3})", "1:0"},
		{"core.get_node_level({x = 4, y = 3, z = 3})", "1:11"},
		{"core.set_node_level({x = 4, y = 3, z = 3}, 300)", "1:0"},
		{"core.get_node_level({x = 4, y = 3, z = 3})", "1:44"},
		{"core.set_node_level({x = 4, y = 3, z = 3}, -1)", "1:-65"},
		{"core.set_node_level({x = 4, y = 3, z = 3}, 0/0)", "1:0"},
		{"core.get_node_level({x = 4, y = 3, z = 3})", "1:16"},
		// Outside the area the rest comes back and nothing is written.
		{"core.set_node_level({x = 32, y = 0, z = 0}, 5)", "1:0"},
		{"core.add_node_level({x = 32, y = 0, z = 0}, 5)", "1:0"},
		{"core.get_node_or_nil({x = 32, y = 0, z = 0})", "1:nil"},
		{"vm_area()", "1:-16,-16,-16 31,31,31"},
		// Only the part of a box the manipulator holds, z, then y, then x.
		{"core.find_nodes_in_area({x = -40, y = -40, z = -40}, {x = 0, y = 0, z = 0}, "
		 "'test:stone')",
			"2:[-2,-16,-16 -16,-15,-16 -16,-16,-15 0,0,0] {test:stone=4}"},
		{"core.find_nodes_in_area({x = 0, y = 0, z = 0}, {x = -40, y = -40, z = -40}, "
		 "{'ignore', 'test:stone'}, true)",
			"1:{test:stone=[-2,-16,-16 -16,-15,-16 -16,-16,-15 0,0,0]}"},
		{"core.find_nodes_in_area({x = -40, y = -40, z = -40}, {x = 0, y = 0, z = 0}, "
		 "{'ignore', 'test:nothing'})",
			"2:[] {ignore=0}"},
		{"core.find_nodes_in_area({x = 40, y = 0, z = 0}, {x = 50, y = 0, z = 0}, "
		 "'test:stone')",
			"2:[] {test:stone=0}"},
		{"core.find_nodes_in_area({x = 0, y = 0, z = 0}, {x = 40, y = 40, z = 40}, {})",
			"2:[] []"},
		// Just within the volume limit, nearly all of it outside.
		{"#core.find_nodes_in_area({x = 0, y = 0, z = 0}, {x = 530, y = 530, z = 530}, "
		 "'test:stone')",
			"1:3"},
		// Over the limit, even though the manipulator holds little of it.
		{"core.find_nodes_in_area({x = -1000, y = -1000, z = -1000}, "
		 "{x = 1000, y = 1000, z = 1000}, 'test:stone')",
			"error: Area volume exceeds allowed value of 150000000"},
		{"core.find_nodes_in_area({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}, {5})",
			"error: node names must be strings"},
		// The top layer's node above is outside: "ignore", never air.
		{"core.find_nodes_in_area_under_air({x = 0, y = 25, z = 0}, {x = 10, y = 40, "
		 "z = 10}, 'test:stone')",
			"1:[6,30,6]"},
		{"core.find_nodes_in_area_under_air({x = -1000, y = -1000, z = -1000}, "
		 "{x = 1000, y = 1000, z = 1000}, 'test:stone')",
			"error: Area volume exceeds allowed value of 150000000"},
		// The nearest node, outside positions reading as "ignore".
		{"core.find_node_near({x = -17, y = -15, z = -16}, 1, {'test:stone'})",
			"1:-16,-15,-16"},
		{"core.find_node_near({x = -16, y = -15, z = -16}, 1, 'test:stone', true)",
			"1:-16,-15,-16"},
		{"core.find_node_near({x = -40, y = 0, z = 0}, 2, 'ignore', true)", "1:-40,0,0"},
		{"core.find_node_near({x = 0, y = 0, z = 0}, 3, {})", "0:"},
		{"core.find_node_near({x = 0, y = 0, z = 0}, 0/0, 'test:stone')",
			"error: bad argument #2"},
		// Trees grow into the manipulator only.
		{"core.spawn_tree({x = 8, y = 1, z = 8}, {axiom = 'FFF', trunk = 'test:tree'})",
			"1:true"},
		{"core.get_node_or_nil({x = 8, y = 3, z = 8}).name", "1:test:tree"},
		{"map_content(8, 3, 8) ~= core.get_content_id('test:tree')", "1:true"},
		{"core.spawn_tree({x = 30, y = 28, z = 30}, {axiom = 'FFFFFFFFFF', "
		 "trunk = 'test:tree', leaves = 'test:tree', angle = 30, iterations = 3, "
		 "rules_a = '[&FFFA]////[&FFFA]', trunk_type = 'crossed'})",
			"1:true"},
		{"core.get_node_or_nil({x = 30, y = 31, z = 30}).name", "1:test:tree"},
		{"vm_area()", "1:-16,-16,-16 31,31,31"},
		{"core.spawn_tree({x = 0, y = 0, z = 0}, 'tree')", "0:"},
		{"core.spawn_tree({x = 0, y = 0, z = 0}, {axiom = 'F]F', trunk = 'test:tree'})",
			"error: spawn_tree(): closing ']' has no matching opening bracket"},
		{"core.spawn_tree({x = 0/0, y = 5, z = 0/0}, {axiom = 'F', trunk = 'test:tree'})",
			"1:true"},
		{"core.get_node_or_nil({x = 0, y = 5, z = 0}).name", "1:test:tree"},
		{"core.spawn_tree({x = 0, y = 0, z = 0}, {axiom = 'F', trunk = 'test:tree', "
		 "random_level = 100000})",
			"error: Range too large"},
		{"core.spawn_tree({x = 10, y = 10, z = 10}, {axiom = 5, trunk = {}, angle = 0/0, "
		 "iterations = 1e9, seed = 'x', fruit = 'test:nothing', fruit_chance = 100})",
			"1:true"},
		{"core.spawn_tree({x = 10, y = 10, z = 10}, {})", "1:true"},
		{"called_while_loading", "1:0,0,0,0,0,0,0,0,0"},
	};

	std::string hook = std::string(SHOW) + "local cases = {\n";
	for (const VmCase &c : cases)
		hook += "function() return show(" + std::string(c.code) + ") end,\n";
	hook += R"(}
		local out = {}
		for i, f in ipairs(cases) do
			local ok, r = pcall(f)
			out[i] = ok and r or "error: " .. tostring(r)
		end
		report = table.concat(out, "\n")
	)";
	shared.hook = hook;
	probed_world = &w;
	generate_origin_chunk(w, shared);
	if (HasFatalFailure())
		return;

	ASSERT_EQ(shared.reports.size(), 1u);
	std::vector<std::string> results;
	std::istringstream lines(shared.reports[0]);
	for (std::string line; std::getline(lines, line);)
		results.push_back(line);
	ASSERT_EQ(results.size(), std::size(cases)) << shared.reports[0];
	for (size_t i = 0; i < results.size(); i++) {
		SCOPED_TRACE(cases[i].code);
		const std::string expected = cases[i].expected;
		if (expected.rfind("error: ", 0) == 0) {
			// The message, wherever the Lua location puts it.
			EXPECT_EQ(results[i].rfind("error: ", 0), 0u) << results[i];
			EXPECT_NE(results[i].find(expected.substr(7)), std::string::npos) << results[i];
		} else {
			EXPECT_EQ(results[i], expected);
		}
	}

	// What the hook wrote reached the map with the chunk.
	EXPECT_EQ(w.map->getNode(v3s16(8, 3, 8)).getContent(), tree);
	EXPECT_EQ(w.map->getNode(v3s16(3, 3, 3)).getParam2(), 64);
	EXPECT_EQ(w.map->getNode(v3s16(0, 0, 0)).getContent(), w.stone);
}

// A world mod's mapgen script in the server's own emerge threads: the
// functions are there, do nothing while the script loads, and work on the
// chunk the script's callback receives, which then reaches the map.
TEST(EnvVMInServerEmergeThreads, AMapgenScriptSearchesAndGrowsTreesInItsChunk)
{
	StonefieldServer s;
	s.addWorldMod("vm_probe",
			"core.register_mapgen_script(core.get_modpath('vm_probe') .. '/mapgen.lua')\n");
	s.user.write("worlds/w/worldmods/vm_probe/mapgen.lua", R"(
		local p = {x = 0, y = 0, z = 0}
		local counts = {}
		for _, name in ipairs({"get_node_or_nil", "get_node_max_level", "get_node_level",
				"set_node_level", "add_node_level", "find_node_near", "find_nodes_in_area",
				"find_nodes_in_area_under_air", "spawn_tree"}) do
			local f = core[name]
			counts[#counts + 1] = f and select("#", f(p, p, "air")) or name .. " missing"
		end
		local loading = table.concat(counts, ",")
		local function at(q) return q and q.x .. "," .. q.y .. "," .. q.z or "nil" end
		core.register_on_generated(function(vm, minp, maxp)
			local stone = {x = minp.x + 3, y = minp.y + 3, z = minp.z + 3}
			vm:set_node_at(stone, {name = "sf_base:stone"})
			local found = core.find_nodes_in_area(minp, maxp, "sf_base:stone")
			local near = core.find_node_near({x = stone.x, y = stone.y + 2, z = stone.z}, 2,
				"sf_base:stone")
			local under_air = core.find_nodes_in_area_under_air(stone, stone, "sf_base:stone")
			local base = {x = minp.x + 8, y = minp.y + 8, z = minp.z + 8}
			local grown = core.spawn_tree(base, {axiom = "FF", trunk = "sf_base:tree"})
			local _, e2 = vm:get_emerged_area()
			core.ipc_set("vm_probe:report", table.concat({loading, #found, at(found[1]),
				at(near), #under_air, tostring(grown),
				core.get_node_or_nil({x = base.x, y = base.y + 1, z = base.z}).name,
				tostring(core.get_node_or_nil({x = e2.x + 1, y = e2.y, z = e2.z}))}, " "))
		end)
	)");
	s.start();
	EmergeManager &emerge = *s.server->getEmergeManager();
	Completions done;
	ASSERT_TRUE(emerge.enqueueBlockEmergeEx(v3s16(0, 0, 0), PEER_ID_INEXISTENT,
			EMERGE_FLAG_GENERATE, Completions::callback, &done));
	emerge.startThreads();
	ASSERT_TRUE(done.waitFor(1));
	emerge.stopThreads();
	EXPECT_EQ(done.at(0).second, EMERGE_GENERATED);
	EXPECT_FALSE(s.server->hasAsyncFatalError());

	EXPECT_EQ(s.eval("core.ipc_get('vm_probe:report')"),
			"0,0,0,0,0,0,0,0,0 1 -29,-29,-29 -29,-29,-29 1 true sf_base:tree nil");
	EXPECT_EQ(s.eval("core.get_node({x = -24, y = -23, z = -24}).name"), "sf_base:tree");
	EXPECT_EQ(s.eval("core.get_node({x = -29, y = -29, z = -29}).name"), "sf_base:stone");
}

} // namespace
