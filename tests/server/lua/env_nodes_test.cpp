// Reading and changing single nodes from the server's Lua state over a real
// world: setting, swapping and removing with and without callbacks, raw
// reads, light, placing and digging through the game's callbacks, levels
// and node boxes.
#include <gtest/gtest.h>

#include <string>

#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_env.h"
#include "tests/server/lua/env_api_fixture.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

struct NodeCase
{
	const char *code;   // run first
	const char *expr;   // then evaluated
	const char *expect; // its text
};

void run_cases(StonefieldServer &s, const NodeCase *begin, const NodeCase *end)
{
	for (const NodeCase *c = begin; c != end; c++) {
		SCOPED_TRACE(c->code);
		SCOPED_TRACE(c->expr);
		if (*c->code)
			s.run(c->code);
		EXPECT_EQ(s.eval(c->expr), c->expect);
	}
}

TEST_F(EnvApi, SettingSwappingAndRemovingNodes)
{
	s.run("p = {x = 1, y = 2, z = 3} far = {x = 20, y = 0, z = 0} "
		  "function name(pos) return core.get_node(pos).name end");
	const NodeCase cases[] = {
		// add_node is set_node: callbacks of the new node run.
		{"r = core.add_node(p, {name = 'ea:logged'})", "tostring(r) .. ' ' .. name(p)",
			"true ea:logged"},
		{"", "take_log()", "construct 1,2,3"},
		{"r = core.set_node(p, {name = 'sf_base:stone'})", "tostring(r) .. ' ' .. take_log()",
			"true destruct 1,2,3; after_destruct 1,2,3"},
		// A swap runs nothing.
		{"core.set_node(p, {name = 'ea:logged'}) take_log() "
		 "r = core.swap_node(p, {name = 'sf_base:dirt', param2 = 7})",
			"tostring(r) .. ' ' .. name(p) .. ' ' .. core.get_node(p).param2 .. take_log()",
			"true sf_base:dirt 7"},
		{"r = core.remove_node(p)", "tostring(r) .. ' ' .. name(p)", "true air"},
		// Out of memory: nothing changes, nothing runs.
		{"", "tostring(core.set_node(far, {name = 'ea:logged'})) .. name(far) .. take_log()",
			"falseignore"},
		{"", "tostring(core.swap_node(far, {name = 'sf_base:dirt'}))", "false"},
		{"", "tostring(core.remove_node(far))", "false"},
		// Bulk forms.
		{"", "tostring(core.bulk_set_node({}, 5))", "true"},
		{"", "select('#', core.bulk_set_node(nil, {name = 'sf_base:stone'}))", "0"},
		{"", "tostring(core.bulk_swap_node({}, {name = 'sf_base:stone'}))", "true"},
		{"", "tostring(pcall(core.bulk_swap_node, {}, 5))", "false"},
		{"", "select(2, pcall(core.bulk_swap_node, nil, {name = 'sf_base:stone'}))",
			"bad argument #1 to '?' (table expected, got nil)"},
		{"r = core.bulk_set_node({{x = 0, y = 0, z = 0}, far, {x = -1, y = -1, z = -1}}, "
		 "{name = 'ea:logged'})",
			"tostring(r) .. ' ' .. name({x = 0, y = 0, z = 0}) .. ' ' .. "
			"name({x = -1, y = -1, z = -1}) .. ' ' .. take_log()",
			"false ea:logged ea:logged construct 0,0,0; construct -1,-1,-1"},
		{"r = core.bulk_swap_node({{x = 0, y = 0, z = 0}, {x = 2, y = 0, z = 0}}, "
		 "{name = 'sf_base:sand'})",
			"tostring(r) .. name({x = 0, y = 0, z = 0}) .. name({x = 2, y = 0, z = 0}) .. "
			"take_log()",
			"truesf_base:sandsf_base:sand"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, RawReadsRoundAndNameTheMissingCoordinate)
{
	s.run("core.set_node({x = 2, y = -2, z = 0}, {name = 'sf_base:sand', param2 = 9})");
	const NodeCase cases[] = {
		{"", "table.concat({core.get_node_raw(1.5, -1.5, 0)}, ',', 1, 3) == "
			 "core.get_content_id('sf_base:sand') .. ',0,9'",
			"true"},
		{"", "select(4, core.get_node_raw(1.5, -1.5, 0))", "true"},
		{"", "tostring(select(4, core.get_node_raw(40, 0, 0))) .. ',' .. "
			 "core.get_node_raw(40, 0, 0)",
			"false,127"},
		{"", "select(2, pcall(core.get_node_raw, 1, 2))", "\"Z position is nil\""},
		{"", "select(2, pcall(core.get_node_raw, nil, 2, 3))", "\"X position is nil\""},
		{"", "select(2, pcall(core.get_node_raw, 1, nil))", "\"Y position is nil\""},
		// Not numbers: read as 0. Far out of range: a defined rounding.
		{"", "core.get_node_raw('x', 0, 0)", "126"},
		// NaN is 0; the rest saturate to 32 bits and keep their low 16:
		// (0, -1, 0).
		{"", "core.get_node_raw(0/0, 1/0, -1e300) == core.get_node_raw(0, -1, 0)", "true"},
		{"", "core.get_node_or_nil({x = 40, y = 0, z = 0})", "nil"},
		{"", "core.get_node({x = 40, y = 0, z = 0}).name", "ignore"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, PositionsOfEverySizeAndShape)
{
	s.run("function name(pos) return core.get_node(pos).name end");
	const NodeCase cases[] = {
		// Lenient reads: NaN is 0, huge values saturate to 32 bits and keep
		// their low 16.
		{"core.set_node({x = 0/0, y = 0, z = 0}, {name = 'sf_base:sand'})",
			"name({x = 0, y = 0, z = 0})", "sf_base:sand"},
		{"core.set_node({x = 1/0, y = -1/0, z = 2^40}, {name = 'sf_base:dirt'})",
			"name({x = -1, y = 0, z = -1})", "sf_base:dirt"},
		{"", "tostring(pcall(core.set_node, {x = 1, y = 2}, {name = 'sf_base:dirt'}))",
			"false"},
		{"", "tostring(pcall(core.remove_node, 'here'))", "false"},
		{"", "tostring(pcall(core.swap_node, nil, {name = 'sf_base:dirt'}))", "false"},
		// Strict reads refuse what is not a finite number.
		{"", "tostring(pcall(core.find_nodes_with_meta, {x = 0/0, y = 0, z = 0}, "
			 "{x = 1, y = 1, z = 1}))",
			"false"},
		{"", "#core.find_nodes_with_meta({x = -16, y = -16, z = -16}, {x = 15, y = 15, z = 15})",
			"0"},
		{"", "#core.find_nodes_in_area({x = 1e300, y = 0, z = 0}, {x = 1e300, y = 0, z = 0}, "
			 "'air')",
			"1"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, LightBlendsTheBanksByTheTimeOfDay)
{
	// Straight into the map: the map's own edits would relight them.
	const NodeDefManager *ndef = s.server->getNodeDefManager();
	map().setNode(v3s16(0, 0, 0), MapNode(ndef->getId("ea:glass"), 0x3E));
	map().setNode(v3s16(-9, 0, 0), MapNode(ndef->getId("sf_base:lava_source"), 0));
	map().setNode(v3s16(2, 0, 0), MapNode(ndef->getId("ea:glass"), 0x30));
	s.run("p = {x = 0, y = 0, z = 0} lava = {x = -9, y = 0, z = 0} dark = {x = 2, y = 0, z = 0}");
	const NodeCase cases[] = {
		{"", "core.get_node_light(p, 0.5)", "14"},
		{"", "core.get_node_light(p, 0)", "4"},
		{"", "core.get_node_light(p, 1.25) == core.get_node_light(p, 0.25)", "true"},
		{"", "core.get_node_light(p, 0.75) == core.get_node_light(p, 0.25)", "true"},
		// Negative and absurd times still land on a time of day.
		{"", "core.get_node_light(p, -0.5)", "14"},
		{"", "core.get_node_light(p, 1e300) .. core.get_node_light(p, 0/0)", "44"},
		// The light the node gives counts in both banks.
		{"", "core.get_node_light(lava, 0)", "13"},
		{"", "tostring(core.get_node_light({x = 40, y = 0, z = 0}, 0.5))", "nil"},
		// Natural light: the day bank by the time of day.
		{"", "core.get_natural_light(p, 0.5)", "14"},
		{"", "core.get_natural_light(p, 0)", "2"},
		{"", "core.get_natural_light(dark, 0.5)", "0"},
		// Equal banks: the light may be a lamp's, so the sky is searched;
		// air above the glass in memory and sunlight none here.
		{"core.swap_node({x = 3, y = 0, z = 0}, {name = 'ea:glass', param1 = 0x55})",
			"type(core.get_natural_light({x = 3, y = 0, z = 0}, 0.5))", "number"},
		{"", "select('#', core.get_natural_light({x = 40, y = 0, z = 0}))", "0"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, PlacingDiggingAndPunchingGoThroughTheGame)
{
	s.run("p = {x = 0, y = 0, z = 0} far = {x = 40, y = 0, z = 0} "
		  "core.registered_items['ea:logged'].on_place = function(stack, placer, pt) "
		  "say('place ' .. stack:get_name() .. ' ' .. stack:get_count() .. ' ' .. "
		  "at(pt.above) .. ' ' .. at(pt.under) .. ' ' .. tostring(placer)) return stack end");
	const NodeCase cases[] = {
		{"", "tostring(core.place_node(far, {name = 'ea:logged'})) .. take_log()", "false"},
		{"", "tostring(core.dig_node(far)) .. take_log()", "false"},
		{"", "tostring(core.punch_node(far)) .. take_log()", "false"},
		{"", "tostring(core.place_node(p, {name = 'ea:logged'})) .. ' ' .. take_log()",
			"true place ea:logged 1 0,0,0 0,-1,0 nil"},
		{"core.swap_node(p, {name = 'ea:logged'})",
			"tostring(core.dig_node(p)) .. ' ' .. take_log()", "true dig 0,0,0 ea:logged nil"},
		{"", "tostring(core.punch_node(p)) .. ' ' .. take_log()", "true punch 0,0,0 nothing"},
		{"", "select(2, pcall(core.dig_node, p, 5))",
			"bad argument #2 to '?' (ObjectRef expected, got number)"},
		// The game's defaults: placing takes the place of air; digging
		// removes.
		{"", "tostring(core.place_node({x = 1, y = 0, z = 0}, {name = 'sf_base:stone'})) .. "
			 "core.get_node({x = 1, y = 0, z = 0}).name",
			"truesf_base:stone"},
		{"", "tostring(core.dig_node({x = 1, y = 0, z = 0})) .. "
			 "core.get_node({x = 1, y = 0, z = 0}).name",
			"trueair"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, LevelsOfLiquidsAndLeveledNodes)
{
	s.run("p = {x = 0, y = 0, z = 0} "
		  "function raw(pos) local c, p1, p2 = core.get_node_raw(pos.x, pos.y, pos.z) "
		  "return core.get_name_from_content_id(c) .. ' ' .. p2 end");
	const NodeCase cases[] = {
		{"core.swap_node(p, {name = 'sf_base:water_flowing', param2 = 3})",
			"core.get_node_max_level(p) .. ' ' .. core.get_node_level(p)", "7 3"},
		{"", "core.set_node_level(p, 0) .. ' ' .. core.get_node(p).name", "0 air"},
		{"core.swap_node(p, {name = 'sf_base:water_flowing', param2 = 3})",
			"core.set_node_level(p, 9) .. ' ' .. raw(p)", "1 sf_base:water_source 0"},
		{"core.swap_node(p, {name = 'ea:slab', param2 = 5})",
			"core.get_node_max_level(p) .. ' ' .. core.get_node_level(p)", "100 5"},
		{"", "core.set_node_level(p, 300) .. ' ' .. core.get_node_level(p)", "0 44"},
		{"", "core.set_node_level(p) .. ' ' .. core.get_node_level(p)", "0 1"},
		{"", "core.add_node_level(p, -2) .. ' ' .. raw(p)", "-1 ea:slab 0"},
		// Level 0 in param2 reads as the definition's level.
		{"", "core.add_node_level(p) .. ' ' .. raw(p)", "0 ea:slab 17"},
		{"", "core.add_node_level(p, 1e300) .. ' ' .. core.set_node_level(p, 0/0)", "0 0"},
		{"", "core.get_node_level({x = 40, y = 0, z = 0})", "0"},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

TEST_F(EnvApi, NodeBoxesByType)
{
	s.run("p = {x = 0, y = 0, z = 0} core.swap_node(p, {name = 'ea:post'}) "
		  "function boxes(t, ...) local out = {} "
		  "for _, b in ipairs(core.get_node_boxes(t, ...)) do "
		  "out[#out + 1] = table.concat(b, ',') end return table.concat(out, ' ') end");
	const NodeCase cases[] = {
		{"", "boxes('node_box', p)", "-0.25,-0.5,-0.25,0.25,0.5,0.25 -0.5,0.25,-0.125,0.5,0.5,0.125"},
		{"", "boxes('collision_box', p) == boxes('node_box', p)", "true"},
		{"", "boxes('selection_box', p)", "-0.5,-0.5,-0.5,0.5,0.5,0.5"},
		{"", "boxes('node_box', {x = 40, y = 0, z = 0}, {name = 'ea:slab', param2 = 32})",
			"-0.5,-0.5,-0.5,0.5,0,0.5"},
		{"", "select(2, pcall(core.get_node_boxes, 'Node_box', p))",
			"\"get_node_boxes: box_type is invalid. Allowed values: \"node_box\", "
			"\"collision_box\", \"selection_box\"\""},
	};
	run_cases(s, std::begin(cases), std::end(cases));
}

} // namespace
