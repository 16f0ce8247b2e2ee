#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mapgen/treegen.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/map/mmvmanip.h"
#include "world/nodes/nodedef.h"

namespace
{

// A game whose nodes are named by the tree aliases (those asked for), and a
// voxel area around the origin.
struct Forest
{
	explicit Forest(std::vector<const char *> aliases = {"mapgen_tree", "mapgen_leaves",
			"mapgen_apple", "mapgen_jungletree", "mapgen_jungleleaves", "mapgen_pine_tree",
			"mapgen_pine_needles", "mapgen_snow"},
			v3s16 min = v3s16(-8, -4, -8), v3s16 max = v3s16(8, 20, 8)) :
		vm(nullptr)
	{
		for (const char *a : aliases)
			ids[a] = game.node(a);
		stone = game.node("test:stone");
		ndef = game.getNodeDefManager();
		vm.addArea(VoxelArea(min, max));
		fill(MapNode(CONTENT_AIR));
	}
	content_t id(const char *alias) const
	{
		auto it = ids.find(alias);
		return it == ids.end() ? CONTENT_IGNORE : it->second;
	}
	void fill(MapNode n)
	{
		for (s32 i = 0; i < vm.m_area.getVolume(); i++)
			vm.m_nodes[i] = n;
	}
	MapNode &at(v3s16 p) { return vm.m_nodes[vm.m_area.index(p)]; }
	u32 count(content_t c) const
	{
		u32 n = 0;
		for (s32 i = 0; i < vm.m_area.getVolume(); i++)
			n += vm.m_nodes[i].getContent() == c;
		return n;
	}
	u64 hash() const
	{
		u64 h = 0xcbf29ce484222325ULL;
		for (s32 i = 0; i < vm.m_area.getVolume(); i++) {
			const MapNode &n = vm.m_nodes[i];
			for (u8 v : {(u8)n.param0, (u8)(n.param0 >> 8), n.param1, n.param2}) {
				h ^= v;
				h *= 0x100000001b3ULL;
			}
		}
		return h;
	}
	// The height of the trunk column from p0 up.
	s16 trunkHeight(v3s16 p0, content_t trunk)
	{
		s16 h = 0;
		while (vm.m_area.contains(p0 + v3s16(0, h, 0)) &&
				at(p0 + v3s16(0, h, 0)).getContent() == trunk)
			h++;
		return h;
	}

	vxtest::TestGameDef game;
	std::map<std::string, content_t> ids;
	content_t stone;
	const NodeDefManager *ndef;
	MMVManip vm;
};

using Grow = std::function<void(Forest &, v3s16, s32)>;

struct TreeKind
{
	const char *name;
	Grow grow;
	const char *trunk;
	const char *leaves;
	s16 min_h, max_h;
};

const TreeKind k_tree_kinds[] = {
	{"classic", [](Forest &f, v3s16 p, s32 seed) {
		 treegen::make_tree(f.vm, p, false, f.ndef, seed);
	 }, "mapgen_tree", "mapgen_leaves", 4, 5},
	{"apple", [](Forest &f, v3s16 p, s32 seed) {
		 treegen::make_tree(f.vm, p, true, f.ndef, seed);
	 }, "mapgen_tree", "mapgen_leaves", 4, 5},
	{"jungle", [](Forest &f, v3s16 p, s32 seed) {
		 treegen::make_jungletree(f.vm, p, f.ndef, seed);
	 }, "mapgen_jungletree", "mapgen_jungleleaves", 8, 12},
	{"pine", [](Forest &f, v3s16 p, s32 seed) {
		 treegen::make_pine_tree(f.vm, p, f.ndef, seed);
	 }, "mapgen_pine_tree", "mapgen_pine_needles", 9, 13},
};

} // namespace

TEST(FixedTrees, SameSeedSameTreeAndTrunkHeights)
{
	for (const TreeKind &k : k_tree_kinds) {
		SCOPED_TRACE(k.name);
		Forest a, b, c;
		k.grow(a, v3s16(0, 0, 0), 1234);
		k.grow(b, v3s16(0, 0, 0), 1234);
		k.grow(c, v3s16(0, 0, 0), 4321);
		EXPECT_EQ(a.hash(), b.hash());
		EXPECT_NE(a.hash(), c.hash());
		const s16 h = a.trunkHeight(v3s16(0, 0, 0), a.id(k.trunk));
		EXPECT_GE(h, k.min_h);
		// A leaf may sit right above the top.
		EXPECT_LE(h, k.max_h);
		EXPECT_GT(a.count(a.id(k.leaves)), 10u);
	}
}

TEST(FixedTrees, TrunksReplaceAnythingCrownsOnlyAirAndIgnore)
{
	struct Case
	{
		const char *name;
		MapNode fill;
		bool crown;
	};
	Forest probe;
	const Case cases[] = {
		{"air", MapNode(CONTENT_AIR), true},
		{"ignore", MapNode(CONTENT_IGNORE), true},
		{"stone", MapNode(probe.stone), false},
	};
	for (const TreeKind &k : k_tree_kinds) {
		for (const Case &tc : cases) {
			SCOPED_TRACE(std::string(k.name) + " in " + tc.name);
			Forest f;
			f.fill(tc.fill);
			k.grow(f, v3s16(0, 0, 0), 99);
			EXPECT_GE(f.trunkHeight(v3s16(0, 0, 0), f.id(k.trunk)), k.min_h);
			EXPECT_EQ(f.count(f.id(k.leaves)) > 0, tc.crown);
		}
	}
}

TEST(FixedTrees, ApplesReplaceAboutOneLeafInTen)
{
	u32 apples = 0, leaves = 0;
	for (s32 seed = 0; seed < 1000; seed++) {
		Forest plain, fruit;
		treegen::make_tree(plain.vm, v3s16(0, 0, 0), false, plain.ndef, seed);
		treegen::make_tree(fruit.vm, v3s16(0, 0, 0), true, fruit.ndef, seed);
		// One crown: apples only stand where the plain tree has leaves.
		for (s32 i = 0; i < plain.vm.m_area.getVolume(); i++) {
			const content_t p = plain.vm.m_nodes[i].getContent();
			const content_t q = fruit.vm.m_nodes[i].getContent();
			if (q == fruit.id("mapgen_apple")) {
				ASSERT_EQ(p, plain.id("mapgen_leaves"));
				apples++;
			} else {
				ASSERT_EQ(p, q);
				leaves += q == fruit.id("mapgen_leaves");
			}
		}
	}
	const double share = (double)apples / (apples + leaves);
	EXPECT_GT(share, 0.08);
	EXPECT_LT(share, 0.12);
}

TEST(FixedTrees, JungleRoots)
{
	struct Case
	{
		const char *name;
		MapNode below, level;
		// Where roots may grow: -1 below p0, 0 at p0's level, 1 nowhere.
		int where;
	};
	Forest probe;
	const Case cases[] = {
		{"air below", MapNode(CONTENT_AIR), MapNode(CONTENT_AIR), -1},
		{"stone below, air at the level", MapNode(probe.stone), MapNode(CONTENT_AIR), 0},
		{"ignore below counts as occupied", MapNode(CONTENT_IGNORE), MapNode(CONTENT_AIR), 0},
		{"nowhere", MapNode(probe.stone), MapNode(CONTENT_IGNORE), 1},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		u32 roots_below = 0, roots_level = 0;
		for (s32 seed = 0; seed < 20; seed++) {
			Forest f;
			for (s16 x = -1; x <= 1; x++)
			for (s16 z = -1; z <= 1; z++) {
				f.at(v3s16(x, -1, z)) = tc.below;
				f.at(v3s16(x, 0, z)) = tc.level;
			}
			treegen::make_jungletree(f.vm, v3s16(0, 0, 0), f.ndef, seed);
			const content_t trunk = f.id("mapgen_jungletree");
			for (s16 x = -1; x <= 1; x++)
			for (s16 z = -1; z <= 1; z++) {
				roots_below += f.at(v3s16(x, -1, z)).getContent() == trunk;
				// The trunk itself stands at the centre.
				if (x != 0 || z != 0)
					roots_level += f.at(v3s16(x, 0, z)).getContent() == trunk;
			}
		}
		EXPECT_EQ(roots_below > 0, tc.where == -1);
		EXPECT_EQ(roots_level > 0, tc.where == 0);
	}
}

TEST(FixedTrees, PineSnowAndNeighbours)
{
	Forest f;
	const content_t snow = f.id("mapgen_snow"), needles = f.id("mapgen_pine_needles");
	treegen::make_pine_tree(f.vm, v3s16(0, 0, 0), f.ndef, 5);
	EXPECT_GT(f.count(snow), 0u);
	// Snow tops the tip.
	s16 top = 19;
	while (top > 0 && f.at(v3s16(0, top, 0)).getContent() == CONTENT_AIR)
		top--;
	EXPECT_EQ(f.at(v3s16(0, top, 0)).getContent(), snow);

	// A neighbour's plain snow gives way, turned snow does not.
	for (u8 param2 : {0, 1}) {
		SCOPED_TRACE((int)param2);
		Forest g;
		g.fill(MapNode(g.id("mapgen_snow"), 0, param2));
		treegen::make_pine_tree(g.vm, v3s16(0, 0, 0), g.ndef, 5);
		EXPECT_EQ(g.count(g.id("mapgen_pine_needles")) > 0, param2 == 0);
		if (param2 == 0) {
			EXPECT_EQ(g.count(g.id("mapgen_pine_needles")), f.count(needles));
		}
	}
}

TEST(FixedTrees, CutAtTheEdge)
{
	for (const TreeKind &k : k_tree_kinds) {
		SCOPED_TRACE(k.name);
		// Trunk base in the area's corner: crowns and trunks reach outside.
		Forest f({"mapgen_tree", "mapgen_leaves", "mapgen_apple", "mapgen_jungletree",
				"mapgen_jungleleaves", "mapgen_pine_tree", "mapgen_pine_needles",
				"mapgen_snow"}, v3s16(0, 0, 0), v3s16(3, 6, 3));
		k.grow(f, v3s16(0, 0, 0), 7);
		const s16 h = f.trunkHeight(v3s16(0, 0, 0), f.id(k.trunk));
		EXPECT_GE(h, std::min<s16>(k.min_h, 7));
		EXPECT_LE(h, 7);
	}
}

TEST(FixedTrees, MissingAliases)
{
	struct Case
	{
		const char *name;
		std::vector<const char *> aliases;
		Grow grow;
		std::vector<std::string> lines;
		// The node the leaves come out as.
		const char *leaves;
	};
	const Case cases[] = {
		{"classic without any", {},
				[](Forest &f, v3s16 p, s32 s) { treegen::make_tree(f.vm, p, true, f.ndef, s); },
				{"Treegen: Mapgen alias 'mapgen_tree' is invalid!",
						"Treegen: Mapgen alias 'mapgen_leaves' is invalid!",
						"Treegen: Mapgen alias 'mapgen_apple' is invalid!"},
				nullptr},
		{"jungle falls back on the classic nodes", {"mapgen_tree", "mapgen_leaves"},
				[](Forest &f, v3s16 p, s32 s) { treegen::make_jungletree(f.vm, p, f.ndef, s); },
				{}, "mapgen_leaves"},
		{"jungle without any", {},
				[](Forest &f, v3s16 p, s32 s) { treegen::make_jungletree(f.vm, p, f.ndef, s); },
				{"Treegen: Mapgen alias 'mapgen_jungletree' is invalid!",
						"Treegen: Mapgen alias 'mapgen_jungleleaves' is invalid!"},
				nullptr},
		{"pine needles fall back on leaves silently, no snow is air",
				{"mapgen_tree", "mapgen_leaves"},
				[](Forest &f, v3s16 p, s32 s) { treegen::make_pine_tree(f.vm, p, f.ndef, s); },
				{}, "mapgen_leaves"},
		{"pine without any", {},
				[](Forest &f, v3s16 p, s32 s) { treegen::make_pine_tree(f.vm, p, f.ndef, s); },
				{"Treegen: Mapgen alias 'mapgen_pine_tree' is invalid!",
						"Treegen: Mapgen alias 'mapgen_pine_needles' is invalid!"},
				nullptr},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		Forest f(tc.aliases);
		vxtest::LogCapture errors(LL_ERROR);
		tc.grow(f, v3s16(0, 0, 0), 3);
		EXPECT_EQ(errors.lines(), tc.lines);
		if (tc.leaves) {
			EXPECT_GT(f.count(f.id(tc.leaves)), 10u);
		} else {
			// Grown all the same, of ignore.
			EXPECT_EQ(f.at(v3s16(0, 0, 0)).getContent(), CONTENT_IGNORE);
		}
		// Only the tree's own nodes or air.
		EXPECT_EQ(f.count(f.stone), 0u);
	}
}
