// Searches for nodes by name from the server's Lua state over a real world:
// the nearest match in shell order, every match in a box (grouped or with
// counts), matches under air, and the limits on what a search may cover.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/lua/env_api_fixture.h"

using namespace vxtest;

namespace
{

struct SearchCase
{
	const char *expr;
	const char *expect;
};

class EnvSearch : public EnvApi
{
protected:
	void SetUp() override
	{
		EnvApi::SetUp();
		// Stone above and below the origin, sand at two places, dirt on
		// the floor y = -16 under air.
		s.run("function list(t) local out = {} for _, p in ipairs(t or {}) do "
			  "out[#out + 1] = at(p) end return table.concat(out, ' ') end "
			  "function counts(t) local k = {} for n, c in pairs(t) do "
			  "k[#k + 1] = n .. '=' .. c end table.sort(k) return table.concat(k, ' ') end "
			  "function near(...) local p = core.find_node_near(...) "
			  "return p and at(p) or 'none' end "
			  "core.set_node({x = 0, y = 1, z = 0}, {name = 'sf_base:stone'}) "
			  "core.set_node({x = 0, y = -1, z = 0}, {name = 'sf_base:stone'}) "
			  "core.set_node({x = 3, y = 0, z = 0}, {name = 'sf_base:sand'}) "
			  "core.set_node({x = 2, y = 1, z = 0}, {name = 'ea:glass'}) "
			  "core.set_node({x = -2, y = -2, z = -2}, {name = 'sf_base:sand'}) "
			  "core.set_node({x = 5, y = -16, z = 5}, {name = 'sf_base:dirt'}) "
			  "core.set_node({x = 5, y = -15, z = 5}, {name = 'sf_base:dirt'}) "
			  "core.set_node({x = 6, y = -16, z = 5}, {name = 'sf_base:dirt'}) "
			  "core.set_node({x = 7, y = -16, z = 5}, {name = 'sf_base:dirt'}) "
			  "core.set_node({x = 7, y = -15, z = 5}, {name = 'sf_base:stone'}) "
			  "core.set_node({x = 15, y = 15, z = 0}, {name = 'sf_base:dirt'}) "
			  "o = {x = 0, y = 0, z = 0}");
	}

	void check(const SearchCase *begin, const SearchCase *end)
	{
		for (const SearchCase *c = begin; c != end; c++) {
			SCOPED_TRACE(c->expr);
			EXPECT_EQ(s.eval(c->expr), c->expect);
		}
	}
};

TEST_F(EnvSearch, NearestNodeInShellOrder)
{
	const SearchCase cases[] = {
		{"near(o, 0, 'air')", "none"},
		{"near(o, 0, 'air', true)", "0,0,0"},
		{"near(o, -3, 'air', true)", "none"},
		// (0, 1, 0) comes before (0, -1, 0).
		{"near(o, 1, 'sf_base:stone')", "0,1,0"},
		{"near(o, 5, {'sf_base:sand'})", "-2,-2,-2"},
		{"near(o, 2, 'group:sand')", "-2,-2,-2"},
		{"near(o, 1.9, 'sf_base:sand')", "none"},
		// Shell 2 starts at (2, 0, -2).
		{"near({x = 14, y = 0, z = 0}, 2, 'ignore')", "16,0,-2"},
		{"near(o, 3, {'nothing:here', 'sf_base:nothing'})", "none"},
		{"near(o, 3, {})", "none"},
		{"select(2, pcall(core.find_node_near, o, 129, 'air'))",
			"\"find_node_near: radius 129 is larger than the largest searchable "
			"radius 128\""},
		{"select(2, pcall(core.find_node_near, o, 1/0, 'air'))",
			"\"find_node_near: radius inf is larger than the largest searchable radius 128\""},
		{"tostring(pcall(core.find_node_near, o, 0/0, 'air'))", "false"},
		{"select(2, pcall(core.find_node_near, o, 1, {'air', 5}))",
			"bad argument #3 to '?' (node names must be strings, entry 2 is a number)"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvSearch, NodesInABox)
{
	const SearchCase cases[] = {
		{"list(core.find_nodes_in_area({x = -2, y = -2, z = -2}, {x = 3, y = 1, z = 0}, "
		 "'sf_base:stone'))",
			"0,-1,0 0,1,0"},
		// Reversed corners find the same.
		{"list(core.find_nodes_in_area({x = 3, y = 1, z = 0}, {x = -2, y = -2, z = -2}, "
		 "{'sf_base:stone'}))",
			"0,-1,0 0,1,0"},
		{"counts(select(2, core.find_nodes_in_area(o, {x = 3, y = 1, z = 0}, "
		 "{'sf_base:sand', 'sf_base:stone', 'sf_base:cobble'})))",
			"sf_base:cobble=0 sf_base:sand=1 sf_base:stone=1"},
		// A name and a group holding it: the count stays with the first.
		{"counts(select(2, core.find_nodes_in_area(o, {x = 3, y = 1, z = 0}, "
		 "{'ea:glass', 'group:see_through'})))",
			"ea:glass=1"},
		{"(function() local g = core.find_nodes_in_area({x = -2, y = -2, z = -2}, "
		 "{x = 3, y = 1, z = 0}, {'sf_base:sand', 'sf_base:cobble', 'sf_base:stone'}, true) "
		 "local k = {} for n, ps in pairs(g) do k[#k + 1] = n .. ':' .. list(ps) end "
		 "table.sort(k) return table.concat(k, ' | ') end)()",
			"sf_base:sand:-2,-2,-2 3,0,0 | sf_base:stone:0,-1,0 0,1,0"},
		// Block by block: the block at z = -1 comes first.
		{"list(core.find_nodes_in_area({x = -3, y = -3, z = -3}, {x = 3, y = 3, z = 3}, "
		 "'group:sand'))",
			"-2,-2,-2 3,0,0"},
		// Outside memory everything is "ignore".
		{"#core.find_nodes_in_area({x = 15, y = 0, z = 0}, {x = 17, y = 1, z = 0}, 'ignore')",
			"4"},
		{"list(core.find_nodes_in_area(o, o, {})) .. '|' .. "
		 "counts(select(2, core.find_nodes_in_area(o, o, {})))",
			"|"},
		{"next(core.find_nodes_in_area(o, o, 'sf_base:sand', true))", "nil"},
		// Corners clamped after the volume test.
		{"#core.find_nodes_in_area({x = 31000, y = 0, z = 0}, {x = 31100, y = 0, z = 0}, "
		 "'ignore')",
			"8"},
	};
	check(std::begin(cases), std::end(cases));
}

TEST_F(EnvSearch, VolumeLimit)
{
	EXPECT_EQ(s.eval("select(2, pcall(core.find_nodes_in_area, o, "
					 "{x = 999, y = 150, z = 999}, 'sf_base:mese'))"),
			"\"Area volume exceeds allowed value of 150000000\"");
	EXPECT_EQ(s.eval("#core.find_nodes_in_area({x = 1000, y = 0, z = 1000}, "
					 "{x = 1999, y = 149, z = 1999}, 'sf_base:mese')"),
			"0");
	EXPECT_EQ(s.eval("select(2, pcall(core.find_nodes_in_area_under_air, "
					 "{x = -32768, y = -32768, z = -32768}, {x = 32767, y = 32767, z = 32767}, "
					 "'air'))"),
			"\"Area volume exceeds allowed value of 150000000\"");
}

TEST_F(EnvSearch, NodesUnderAir)
{
	const SearchCase cases[] = {
		{"list(core.find_nodes_in_area_under_air({x = 4, y = -16, z = 5}, "
		 "{x = 8, y = -15, z = 5}, 'sf_base:dirt'))",
			"5,-15,5 6,-16,5"},
		{"list(core.find_nodes_in_area_under_air({x = 4, y = -16, z = 5}, "
		 "{x = 8, y = -15, z = 5}, {'sf_base:dirt', 'sf_base:stone'}))",
			"5,-15,5 6,-16,5 7,-15,5"},
		// The top of the box: the node above it counts.
		{"list(core.find_nodes_in_area_under_air({x = 4, y = -16, z = 5}, "
		 "{x = 8, y = -16, z = 5}, 'sf_base:dirt'))",
			"6,-16,5"},
		// Below a node out of memory: never under air.
		{"list(core.find_nodes_in_area_under_air({x = 15, y = 15, z = 0}, "
		 "{x = 15, y = 15, z = 0}, 'sf_base:dirt'))",
			""},
	};
	check(std::begin(cases), std::end(cases));
}

} // namespace
