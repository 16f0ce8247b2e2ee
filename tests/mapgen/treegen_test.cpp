#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/system/exceptions.h"
#include "mapgen/treegen.h"
#include "tests/mapgen/ground_voxels.h"
#include "tests/support/light_oracle.h"
#include "tests/support/test_map.h"

using vxtest::GroundVoxels;

namespace
{

// A 21-node cube of air around the origin with the tree's own nodes.
struct TreeVoxels : GroundVoxels
{
	TreeVoxels() : GroundVoxels(v3s16(-10, -10, -10), v3s16(10, 10, 10))
	{
		trunk = game.node("test:tree");
		leaves = game.node("test:leaves");
		leaves2 = game.node("test:leaves2");
		fruit = game.node("test:apple");
		def.trunk = MapNode(trunk);
		def.leaves = MapNode(leaves);
		def.leaves2 = MapNode(leaves2);
		def.fruit = MapNode(fruit);
	}

	std::set<v3s16> where(content_t c)
	{
		std::set<v3s16> out;
		const VoxelArea &a = vm->m_area;
		for (s16 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
		for (s16 y = a.MinEdge.Y; y <= a.MaxEdge.Y; y++)
		for (s16 x = a.MinEdge.X; x <= a.MaxEdge.X; x++)
			if (this->c(v3s16(x, y, z)) == c)
				out.insert(v3s16(x, y, z));
		return out;
	}
	treegen::error grow(v3s16 p0 = v3s16(0, 0, 0))
	{
		return treegen::make_ltree(*vm, p0, def);
	}

	content_t trunk, leaves, leaves2, fruit;
	treegen::TreeDef def;
};

std::set<v3s16> shifted(const std::set<v3s16> &s, v3s16 d)
{
	std::set<v3s16> out;
	for (v3s16 p : s)
		out.insert(p + d);
	return out;
}

} // namespace

TEST(LTree, ShapesOfShortStrings)
{
	struct Case
	{
		const char *name;
		std::function<void(treegen::TreeDef &)> setup;
		treegen::error result;
		std::set<v3s16> trunks;
		// Leaves and fruit of any kind; -1 when not checked.
		int leafy;
	};
	const v3s16 o(0, 0, 0);
	const Case cases[] = {
		{"empty rules keep FFF", [](auto &d) { d.axiom = "FFF"; }, treegen::SUCCESS,
				{o, v3s16(0, 1, 0), v3s16(0, 2, 0)}, 0},
		{"a turn about up heads to -x", [](auto &d) { d.axiom = "F+FF"; d.angle = 90; },
				treegen::SUCCESS, {o, v3s16(0, 1, 0), v3s16(-1, 1, 0)}, 0},
		{"a turn about left heads to -z", [](auto &d) { d.axiom = "F&FF"; d.angle = 90; },
				treegen::SUCCESS, {o, v3s16(0, 1, 0), v3s16(0, 1, -1)}, 0},
		{"a roll keeps heading up", [](auto &d) { d.axiom = "F*FF"; d.angle = 90; },
				treegen::SUCCESS, {o, v3s16(0, 1, 0), v3s16(0, 2, 0)}, 0},
		{"a closing bracket first", [](auto &d) { d.axiom = "]F"; },
				treegen::UNBALANCED_BRACKETS, {}, 0},
		{"what comes before an unbalanced bracket stays",
				[](auto &d) { d.axiom = "FG]F"; }, treegen::UNBALANCED_BRACKETS, {o}, 0},
		{"surplus opening brackets", [](auto &d) { d.axiom = "[[F"; }, treegen::SUCCESS,
				{o}, -1},
		{"double roots with an empty axiom", [](auto &d) { d.trunk_type = "double"; },
				treegen::SUCCESS, {v3s16(1, -1, 0), v3s16(0, -1, 1), v3s16(1, -1, 1)}, 0},
		{"crossed trunk on the stem, thin branch",
				[](auto &d) {
					d.axiom = "F[F]";
					d.trunk_type = "crossed";
					d.thin_branches = true;
				},
				treegen::SUCCESS,
				{o, v3s16(1, 0, 0), v3s16(-1, 0, 0), v3s16(0, 0, 1), v3s16(0, 0, -1),
						v3s16(0, 1, 0), v3s16(1, -1, 0), v3s16(-1, -1, 0), v3s16(0, -1, 1),
						v3s16(0, -1, -1)},
				-1},
		{"rule letters are rewritten, not walked",
				[](auto &d) {
					d.axiom = "A";
					d.rules_a = "FB";
					d.rules_b = "F";
				},
				treegen::SUCCESS, {o, v3s16(0, 1, 0)}, 0},
		{"plain leaf and fruit commands", [](auto &d) { d.axiom = "GfR"; },
				treegen::SUCCESS, {}, 2},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		TreeVoxels t;
		tc.setup(t.def);
		EXPECT_EQ(t.grow(), tc.result);
		EXPECT_EQ(t.where(t.trunk), tc.trunks);
		if (tc.leafy >= 0) {
			EXPECT_EQ(t.where(t.leaves).size() + t.where(t.leaves2).size() +
							t.where(t.fruit).size(),
					(size_t)tc.leafy);
		}
	}
}

TEST(LTree, BranchLeavesAndFruit)
{
	auto grow = [](int fruit_chance, int leaves2_chance, const char *axiom) {
		auto t = std::make_unique<TreeVoxels>();
		t->def.axiom = axiom;
		t->def.fruit_chance = fruit_chance;
		t->def.leaves2_chance = leaves2_chance;
		EXPECT_EQ(t->grow(), treegen::SUCCESS);
		return t;
	};
	// Every seeded leaf in a free spot is fruit.
	auto all_fruit = grow(100, 0, "[FFF]");
	const size_t spots = all_fruit->where(all_fruit->fruit).size();
	EXPECT_GT(spots, 20u);
	EXPECT_EQ(all_fruit->where(all_fruit->leaves).size(), 0u);
	// One seeded leaf in five is left out, so some spots stay empty.
	auto no_fruit = grow(0, 0, "[FFF]");
	const size_t leaves = no_fruit->where(no_fruit->leaves).size();
	EXPECT_LT(leaves, spots);
	EXPECT_GT(leaves, spots / 2);
	EXPECT_EQ(no_fruit->where(no_fruit->fruit).size(), 0u);
	// Plain leaves never become fruit.
	auto plain = grow(100, 0, "f");
	EXPECT_EQ(plain->where(plain->leaves), (std::set<v3s16>{v3s16(0, 0, 0)}));
	// A leaves2 chance of 100 makes every leaf the alternative one.
	auto alt = grow(0, 100, "[FFF]");
	EXPECT_EQ(alt->where(alt->leaves2).size(), leaves);
	EXPECT_EQ(alt->where(alt->leaves).size(), 0u);
}

TEST(LTree, TrunkReplacesOnlyItsOwnNodes)
{
	TreeVoxels t;
	t.at(v3s16(0, 0, 0)) = MapNode(t.leaves);
	t.at(v3s16(0, 1, 0)) = MapNode(t.stone);
	t.at(v3s16(0, 2, 0)) = MapNode(t.fruit);
	t.at(v3s16(1, 3, 0)) = MapNode(t.stone);
	t.def.axiom = "FFF+Gf";
	t.def.angle = -90;
	EXPECT_EQ(t.grow(), treegen::SUCCESS);
	EXPECT_EQ(t.c(v3s16(0, 0, 0)), t.trunk);
	EXPECT_EQ(t.c(v3s16(0, 1, 0)), t.stone);
	EXPECT_EQ(t.c(v3s16(0, 2, 0)), t.trunk);
	// The leaf after turning towards +x meets stone and leaves it.
	EXPECT_EQ(t.c(v3s16(1, 3, 0)), t.stone);
}

TEST(LTree, SeedsAndPasses)
{
	auto bushy = [](treegen::TreeDef &d) {
		d.axiom = "FFa";
		d.rules_a = "[&Fa][^Fb]F";
		d.rules_b = "[*Ff]c";
		d.rules_c = "[/FR]";
		d.angle = 30;
		d.iterations = 2;
		d.fruit_chance = 10;
	};
	auto grown = [&](v3s16 p0, bool explicit_seed) {
		auto t = std::make_unique<TreeVoxels>();
		bushy(t->def);
		t->def.explicit_seed = explicit_seed;
		t->def.seed = 77;
		EXPECT_EQ(t->grow(p0), treegen::SUCCESS);
		return t;
	};
	// Reproducible at one place without a seed of its own.
	EXPECT_EQ(grown(v3s16(0, -5, 0), false)->hash(), grown(v3s16(0, -5, 0), false)->hash());
	// An explicit seed gives the same shape wherever it grows.
	auto a = grown(v3s16(0, -5, 0), true);
	auto b = grown(v3s16(1, -4, 2), true);
	EXPECT_FALSE(a->where(a->leaves).empty());
	EXPECT_EQ(shifted(a->where(a->leaves), v3s16(1, 1, 2)), b->where(b->leaves));
	EXPECT_EQ(shifted(a->where(a->trunk), v3s16(1, 1, 2)), b->where(b->trunk));

	// Fewer than two passes still rewrites twice: "A" -> "FA" -> "FFA".
	for (int iterations : {-5, 0, 1, 2}) {
		TreeVoxels t;
		t.def.axiom = "A";
		t.def.rules_a = "FA";
		t.def.iterations = iterations;
		t.grow();
		EXPECT_EQ(t.where(t.trunk).size(), 2u) << iterations;
	}
	// A random reduction gives 2 to 5 passes.
	std::set<size_t> heights;
	for (s16 x = -8; x <= 8; x++) {
		TreeVoxels t;
		t.def.axiom = "A";
		t.def.rules_a = "FA";
		t.def.iterations = 5;
		t.def.random_level = 3;
		t.grow(v3s16(x, -8, 0));
		heights.insert(t.where(t.trunk).size());
	}
	EXPECT_EQ(*heights.begin() >= 2 && *heights.rbegin() <= 5, true);
	EXPECT_GT(heights.size(), 1u);
}

TEST(LTree, RandomLevelTooLargeThrowsBeforeWriting)
{
	TreeVoxels t;
	t.def.axiom = "F";
	t.def.trunk_type = "double";
	t.def.random_level = 6554;
	const u64 before = t.hash();
	EXPECT_THROW(t.grow(), PrngException);
	EXPECT_EQ(t.hash(), before);
	t.def.random_level = 6553;
	EXPECT_EQ(t.grow(), treegen::SUCCESS);
}

TEST(LTree, LongStringsAreReadAsSigned16BitLengths)
{
	// "A" -> "B" -> rules_b: the walked string is rules_b, with a bracket
	// that fails the walk only if the walk reaches it.
	struct Case
	{
		size_t length, bracket_at;
		treegen::error result;
	};
	const Case cases[] = {
		{40000, 0, treegen::SUCCESS}, // read as empty
		{70000, 4463, treegen::UNBALANCED_BRACKETS}, // the last character read
		{70000, 4464, treegen::SUCCESS}, // the first one not read
		{32767, 32766, treegen::UNBALANCED_BRACKETS},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.length);
		TreeVoxels t;
		t.def.axiom = "A";
		t.def.rules_a = "B";
		t.def.rules_b = std::string(tc.length, 'G');
		t.def.rules_b[tc.bracket_at] = ']';
		EXPECT_EQ(t.grow(), tc.result);
	}

	// Doubling rules over many passes stay bounded in memory and time; the
	// length 2^40 reads as empty.
	TreeVoxels t;
	t.def.axiom = "A";
	t.def.rules_a = "AA";
	t.def.iterations = 40;
	t.def.trunk_type = "single";
	EXPECT_EQ(t.grow(), treegen::SUCCESS);
	EXPECT_EQ(t.where(t.trunk).size(), 0u);
}

TEST(LTree, RoundingAndErrorTexts)
{
	EXPECT_EQ(treegen::round_to_node(2.5f), 3);
	EXPECT_EQ(treegen::round_to_node(-2.5f), -3);
	EXPECT_EQ(treegen::round_to_node(2.49f), 2);
	EXPECT_EQ(treegen::round_to_node(-0.4f), 0);
	EXPECT_STREQ(treegen::error_to_string(treegen::SUCCESS), "success");
	EXPECT_STREQ(treegen::error_to_string(treegen::UNBALANCED_BRACKETS),
			"closing ']' has no matching opening bracket");
	EXPECT_STREQ(treegen::error_to_string((treegen::error)7), "unknown error");
}

TEST(LTree, SpawnIntoTheMapWritesTheBoxWithLight)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	vxtest::TestNodes nodes(game);
	// The box the tree may grow in: the blocks around and three above p0's.
	map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 3, 1), MapNode(CONTENT_AIR));
	vxtest::RecordingReceiver receiver;
	map.addEventReceiver(&receiver);

	treegen::TreeDef def;
	def.trunk = MapNode(nodes.stone);
	def.leaves = MapNode(nodes.leaves);
	def.leaves2 = MapNode(nodes.leaves);
	def.fruit = MapNode(nodes.glass);
	def.angle = 45;

	// Unbalanced: nothing is written and no event raised.
	def.axiom = "F]";
	EXPECT_EQ(treegen::spawn_ltree(&map, v3s16(8, 8, 8), def),
			treegen::UNBALANCED_BRACKETS);
	EXPECT_TRUE(receiver.events.empty());
	EXPECT_NE(map.getNode(v3s16(8, 8, 8)).getContent(), nodes.stone);

	const v3s16 p0(8, 8, 8);
	def.axiom = "FFFF[&FF][^FF]";
	ASSERT_EQ(treegen::spawn_ltree(&map, p0, def), treegen::SUCCESS);
	EXPECT_EQ(map.getNode(p0).getContent(), nodes.stone);
	EXPECT_EQ(map.getNode(p0 + v3s16(0, 3, 0)).getContent(), nodes.stone);

	ASSERT_EQ(receiver.events.size(), 1u);
	const MapEditEvent &e = receiver.events[0];
	EXPECT_EQ(e.type, MEET_OTHER);
	EXPECT_EQ(e.pos, v3s16(0, 0, 0));
	EXPECT_EQ(e.node.getContent(), CONTENT_AIR);
	const std::set<v3s16> changed(e.changed_blocks.begin(), e.changed_blocks.end());
	std::set<v3s16> box;
	for (s16 z = -1; z <= 1; z++)
	for (s16 y = -1; y <= 3; y++)
	for (s16 x = -1; x <= 1; x++)
		box.insert(v3s16(x, y, z));
	EXPECT_EQ(changed, box);

	const VoxelArea area(v3s16(-16, -16, -16), v3s16(31, 63, 31));
	const NodeDefManager *ndef = game.getNodeDefManager();
	for (LightBank bank : {LIGHTBANK_DAY, LIGHTBANK_NIGHT}) {
		const std::vector<u8> expected = vxtest::expected_light(map, area, bank);
		for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
		for (s16 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++)
		for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++) {
			const v3s16 q(x, y, z);
			const MapNode n = map.getNode(q);
			ASSERT_EQ(n.getLight(bank, ndef->getLightingFlags(n)), expected[area.index(q)])
					<< "bank " << bank << " at " << x << "," << y << "," << z;
		}
	}
}
