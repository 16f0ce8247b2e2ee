#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "mapgen/mapgen.h"
#include "mapgen/ore.h"
#include "tests/mapgen/ground_voxels.h"

using vxtest::GroundVoxels;

namespace
{

// A chunk of 16 nodes per side with a one-node margin the ores must not
// touch; stone below y = 8, dirt above, so "wherein" matters.
const v3s16 ORE_NMIN(0, 0, 0), ORE_NMAX(15, 15, 15);

struct OreChunk : GroundVoxels
{
	OreChunk() : GroundVoxels(ORE_NMIN - v3s16(1, 1, 1), ORE_NMAX + v3s16(1, 1, 1))
	{
		fillBox(vm->m_area.MinEdge, vm->m_area.MaxEdge, stone);
		fillBox(v3s16(-1, 8, -1), ORE_NMAX + v3s16(1, 1, 1), dirt);
		mg.vm = vm.get();
		mg.seed = 1234;
		mg.ndef = ndef;
	}

	template <typename T>
	T *ore(s16 y_min = -100, s16 y_max = 100)
	{
		T *o = new T;
		o->ore_content = coal;
		o->wherein_content = {stone};
		o->y_min = y_min;
		o->y_max = y_max;
		o->clust_scarcity = 8 * 8 * 8;
		o->clust_num_ores = 8;
		o->clust_size = 3;
		o->noise_threshold = 0.0f;
		o->noise_params = NoiseParams(0, 1, v3f(8, 8, 8), 4, 2, 0.6f, 2.0f);
		return o;
	}

	Mapgen mg;
};

// One ore of each kind with the fields that make it place something in a
// 16-node chunk.
Ore *make_kind(OreChunk &c, OreType type)
{
	switch (type) {
	case ORE_SCATTER:
		return c.ore<OreScatter>();
	case ORE_SHEET: {
		OreSheet *o = c.ore<OreSheet>();
		o->column_height_min = 1;
		o->column_height_max = 3;
		o->noise_params = NoiseParams(0, 1, v3f(6, 6, 6), 7, 2, 0.6f, 2.0f);
		return o;
	}
	case ORE_PUFF: {
		OrePuff *o = c.ore<OrePuff>();
		o->np_puff_top = NoiseParams(3, 2, v3f(5, 5, 5), 11, 2, 0.6f, 2.0f);
		o->np_puff_bottom = NoiseParams(3, 2, v3f(5, 5, 5), 12, 2, 0.6f, 2.0f);
		return o;
	}
	case ORE_BLOB: {
		OreBlob *o = c.ore<OreBlob>();
		o->clust_size = 5;
		o->clust_scarcity = 6 * 6 * 6;
		o->noise_params = NoiseParams(0, 1, v3f(3, 3, 3), 5, 1, 0.6f, 2.0f);
		o->noise_threshold = -0.5f;
		return o;
	}
	case ORE_VEIN: {
		OreVein *o = c.ore<OreVein>();
		o->noise_params = NoiseParams(0, 1, v3f(8, 8, 8), 9, 2, 0.6f, 2.0f);
		o->noise_threshold = 0.6f;
		o->random_factor = 0.2f;
		return o;
	}
	case ORE_STRATUM: {
		OreStratum *o = c.ore<OreStratum>();
		o->flags = ORE_FLAG_NOISE;
		o->noise_params = NoiseParams(4, 3, v3f(8, 8, 8), 3, 2, 0.6f, 2.0f);
		o->stratum_thickness = 4;
		o->clust_scarcity = 2;
		return o;
	}
	}
	return nullptr;
}

const OreType ALL_KINDS[] = {ORE_SCATTER, ORE_SHEET, ORE_PUFF, ORE_BLOB, ORE_VEIN,
		ORE_STRATUM};

} // namespace

TEST(Ore, EachKindChangesOnlyWhereinNodesInsideTheArea)
{
	for (OreType type : ALL_KINDS) {
		SCOPED_TRACE(type);
		OreChunk c;
		OreChunk before;
		Ore *o = make_kind(c, type);
		// A y range inside the chunk: nothing may land outside it.
		o->y_min = 2;
		o->y_max = 12;
		o->clust_size = std::min<s16>(o->clust_size, 3);
		OreManager mgr(nullptr);
		ASSERT_NE(mgr.add(o), 0u);
		EXPECT_EQ(mgr.placeAllOres(&c.mg, 77, ORE_NMIN, ORE_NMAX), 1u);

		u32 placed = 0;
		const VoxelArea &a = c.vm->m_area;
		for (s32 z = a.MinEdge.Z; z <= a.MaxEdge.Z; z++)
		for (s32 y = a.MinEdge.Y; y <= a.MaxEdge.Y; y++)
		for (s32 x = a.MinEdge.X; x <= a.MaxEdge.X; x++) {
			const v3s16 p(x, y, z);
			if (c.at(p) == before.at(p))
				continue;
			placed++;
			EXPECT_EQ(before.c(p), c.stone) << p.X << "," << p.Y << "," << p.Z;
			EXPECT_EQ(c.at(p), MapNode(c.coal));
			EXPECT_TRUE(VoxelArea(v3s16(0, 2, 0), v3s16(15, 12, 15)).contains(p))
					<< p.X << "," << p.Y << "," << p.Z;
		}
		EXPECT_GT(placed, 0u) << "the fixture must place something";
	}
}

TEST(Ore, EachKindIsReproducibleAndPinned)
{
	// A change of these values changes the ores of existing worlds.
	const struct
	{
		OreType type;
		u64 hash;
	} golden[] = {
		{ORE_SCATTER, 0x3fc64e627ad72bd1ULL},
		{ORE_SHEET, 0xc34253ac5ba35449ULL},
		{ORE_PUFF, 0x5a79687e49032f61ULL},
		{ORE_BLOB, 0x395ab8deb4d59ac1ULL},
		{ORE_VEIN, 0x500756e393885b91ULL},
		{ORE_STRATUM, 0x4ffef3b67c68edfdULL},
	};
	for (const auto &g : golden) {
		SCOPED_TRACE(g.type);
		OreChunk a, b;
		OreManager ma(nullptr), mb(nullptr);
		ma.add(make_kind(a, g.type));
		mb.add(make_kind(b, g.type));
		ma.placeAllOres(&a.mg, 4242, ORE_NMIN, ORE_NMAX);
		mb.placeAllOres(&b.mg, 4242, ORE_NMIN, ORE_NMAX);
		EXPECT_EQ(a.hash(), b.hash());
		EXPECT_EQ(a.hash(), g.hash) << std::hex << a.hash();
		// The same manager over the same chunk again (its noise maps now
		// reused) gives the same nodes.
		OreChunk again;
		ma.placeAllOres(&again.mg, 4242, ORE_NMIN, ORE_NMAX);
		EXPECT_EQ(again.hash(), a.hash());
	}
}

TEST(Ore, PlacementRulesOfTheManager)
{
	struct Case
	{
		const char *name;
		// The first ore's y range; the second ore is a fixed scatter.
		s16 y_min, y_max;
		s16 clust_size;
		size_t expect_ran;
	};
	// The chunk spans y 0..15.
	const Case cases[] = {
		{"range misses the chunk", 40, 60, 3, 1},
		{"span of clust_size nodes is skipped", 13, 30, 3, 1},
		{"span of clust_size + 1 nodes runs", 12, 30, 3, 2},
		{"whole chunk", -10, 30, 3, 2},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		// The second ore must land the same whether the first ran or not:
		// each occupied slot consumes one block seed.
		OreChunk with, alone;
		OreManager m_with(nullptr), m_alone(nullptr);
		OreScatter *first = with.ore<OreScatter>(tc.y_min, tc.y_max);
		first->clust_size = tc.clust_size;
		first->wherein_content = {with.dirt};
		first->ore_content = with.sand;
		m_with.add(first);
		m_with.add(with.ore<OreScatter>());

		OreScatter *stand_in = alone.ore<OreScatter>(500, 600);
		stand_in->name = "out of range";
		m_alone.add(stand_in);
		m_alone.add(alone.ore<OreScatter>());

		EXPECT_EQ(m_with.placeAllOres(&with.mg, 99, ORE_NMIN, ORE_NMAX), tc.expect_ran);
		m_alone.placeAllOres(&alone.mg, 99, ORE_NMIN, ORE_NMAX);
		// Compare the coal only: the first ore puts sand into dirt.
		for (s32 i = 0; i < with.vm->m_area.getVolume(); i++) {
			ASSERT_EQ(with.vm->m_nodes[i].getContent() == with.coal,
					alone.vm->m_nodes[i].getContent() == alone.coal)
					<< i;
		}
		EXPECT_EQ(with.count(with.sand) > 0, tc.expect_ran == 2);
	}
}

TEST(Ore, ScatterClustersFollowTheirDraws)
{
	struct Case
	{
		const char *name;
		u32 scarcity;
		s16 num_ores;
	};
	const Case cases[] = {
		// One node per cluster, no per-node draws: every cluster position
		// drawn is an ore.
		{"size 1", 64, 1},
		// No candidates.
		{"size 1, no ores", 64, 0},
		// Fewer nodes than the scarcity: no clusters at all.
		{"scarcity above the volume", 16 * 16 * 16 + 1, 1},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		OreChunk c;
		c.fillBox(c.vm->m_area.MinEdge, c.vm->m_area.MaxEdge, c.stone);
		OreScatter *o = c.ore<OreScatter>();
		o->clust_size = 1;
		o->clust_scarcity = tc.scarcity;
		o->clust_num_ores = tc.num_ores;
		o->generate(c.vm.get(), 1, 555, ORE_NMIN, ORE_NMAX, nullptr);

		std::set<std::tuple<s32, s32, s32>> expected;
		const u32 nclusters = 16 * 16 * 16 >= tc.scarcity ? 16 * 16 * 16 / tc.scarcity : 0;
		PcgRandom pr(555);
		for (u32 i = 0; i < nclusters; i++) {
			const s32 x = pr.range(0, 15), y = pr.range(0, 15), z = pr.range(0, 15);
			if (tc.num_ores >= 1)
				expected.insert({x, y, z});
		}
		EXPECT_EQ(c.count(c.coal), expected.size());
		for (const auto &[x, y, z] : expected)
			EXPECT_EQ(c.c(v3s16(x, y, z)), c.coal);
	}
}

TEST(Ore, SheetColumnsOfOneHeight)
{
	OreChunk c;
	c.fillBox(c.vm->m_area.MinEdge, c.vm->m_area.MaxEdge, c.stone);
	OreSheet *o = c.ore<OreSheet>();
	o->column_height_min = 2;
	o->column_height_max = 2;
	o->noise_threshold = -10.0f;
	o->generate(c.vm.get(), 1, 5, ORE_NMIN, ORE_NMAX, nullptr);
	for (s32 z = 0; z <= 15; z++)
	for (s32 x = 0; x <= 15; x++) {
		std::vector<s32> ys;
		for (s32 y = -1; y <= 16; y++)
			if (c.c(v3s16(x, y, z)) == c.coal)
				ys.push_back(y);
		ASSERT_EQ(ys.size(), 2u) << x << "," << z;
		EXPECT_EQ(ys[1], ys[0] + 1);
	}
	delete o;
}

TEST(Ore, PuffWithBottomAboveTop)
{
	for (bool additive : {false, true}) {
		SCOPED_TRACE(additive);
		OreChunk c;
		c.fillBox(c.vm->m_area.MinEdge, c.vm->m_area.MaxEdge, c.stone);
		OrePuff *o = c.ore<OrePuff>();
		// Constant noises: strong main noise, bottom 3 above the start,
		// top 3 below it.
		o->noise_params = NoiseParams(5, 1, v3f(8, 8, 8), 1, 0, 0.6f, 2.0f);
		o->np_puff_top = NoiseParams(-3, 1, v3f(8, 8, 8), 1, 0, 0.6f, 2.0f);
		o->np_puff_bottom = NoiseParams(-3, 1, v3f(8, 8, 8), 1, 0, 0.6f, 2.0f);
		o->flags = additive ? ORE_FLAG_PUFF_ADDITIVE : 0;
		o->generate(c.vm.get(), 1, 10, ORE_NMIN, ORE_NMAX, nullptr);
		const s32 ystart = PcgRandom(10 + 4234).range(0, 15);
		if (!additive) {
			EXPECT_EQ(c.count(c.coal), 0u);
		} else {
			// ystart - 3 .. ystart + 3, clipped to the area.
			const s32 lo = std::max(ystart - 3, 0), hi = std::min(ystart + 3, 15);
			EXPECT_EQ(c.count(c.coal), (u32)(hi - lo + 1) * 16 * 16);
			EXPECT_EQ(c.c(v3s16(4, ystart, 4)), c.coal);
		}
		delete o;
	}
}

TEST(Ore, StratumOfScarcityOneFillsItsSpan)
{
	OreChunk c;
	OreStratum *o = c.ore<OreStratum>();
	o->clust_scarcity = 1;
	o->flags = 0;
	// Clipped by the manager to y 3..6: stone there becomes coal, dirt
	// above it and everything outside stays.
	o->y_min = 3;
	o->y_max = 9;
	OreManager mgr(nullptr);
	mgr.add(o);
	mgr.placeAllOres(&c.mg, 1, ORE_NMIN, ORE_NMAX);
	EXPECT_EQ(c.count(c.coal), 16u * 16u * 5u);
	EXPECT_EQ(c.c(v3s16(0, 3, 0)), c.coal);
	EXPECT_EQ(c.c(v3s16(15, 7, 15)), c.coal);
	EXPECT_EQ(c.c(v3s16(15, 2, 15)), c.stone);
	EXPECT_EQ(c.c(v3s16(15, 8, 15)), c.dirt);
}

TEST(Ore, BiomeFilter)
{
	std::vector<biome_t> biomemap(16 * 16);
	// Biome 2 in the columns with x < 8.
	for (u32 i = 0; i < biomemap.size(); i++)
		biomemap[i] = (i % 16) < 8 ? 2 : 1;

	struct Case
	{
		const char *name;
		std::unordered_set<biome_t> biomes;
		bool with_map;
		bool only_left_half;
	};
	const Case cases[] = {
		{"empty biome set", {}, true, false},
		{"no biome map", {2}, false, false},
		{"biome 2 only", {2}, true, true},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		OreChunk c;
		c.fillBox(c.vm->m_area.MinEdge, c.vm->m_area.MaxEdge, c.stone);
		OreStratum *o = c.ore<OreStratum>();
		o->flags = 0;
		o->clust_scarcity = 1;
		o->biomes = tc.biomes;
		o->generate(c.vm.get(), 1, 1, ORE_NMIN, ORE_NMAX, tc.with_map ? biomemap.data() : nullptr);
		EXPECT_EQ(c.count(c.coal), 16u * 16u * (tc.only_left_half ? 8u : 16u));
		EXPECT_EQ(c.c(v3s16(3, 3, 3)), c.coal);
		EXPECT_EQ(c.c(v3s16(12, 3, 3)) == c.coal, !tc.only_left_half);
		delete o;
	}
}

TEST(Ore, FieldsThatEmptyADrawRangeThrow)
{
	struct Case
	{
		const char *name;
		std::function<Ore *(OreChunk &)> make;
	};
	const Case cases[] = {
		{"scatter cluster wider than the area",
				[](OreChunk &c) {
					Ore *o = c.ore<OreScatter>();
					o->clust_size = 17;
					o->clust_scarcity = 1;
					return o;
				}},
		{"scatter of negative size",
				[](OreChunk &c) {
					Ore *o = c.ore<OreScatter>();
					o->clust_size = -2;
					return o;
				}},
		{"blob wider than the area",
				[](OreChunk &c) {
					Ore *o = c.ore<OreBlob>();
					o->clust_size = 17;
					o->clust_scarcity = 1;
					return o;
				}},
		{"sheet with its height range reversed",
				[](OreChunk &c) {
					OreSheet *o = c.ore<OreSheet>();
					o->column_height_min = 4;
					o->column_height_max = 2;
					o->noise_threshold = -10.0f;
					return o;
				}},
		{"stratum with a scarcity read as negative",
				[](OreChunk &c) {
					OreStratum *o = c.ore<OreStratum>();
					o->flags = 0;
					o->clust_scarcity = 0x80000000u;
					return o;
				}},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		OreChunk c;
		std::unique_ptr<Ore> o(tc.make(c));
		try {
			o->generate(c.vm.get(), 1, 1, ORE_NMIN, ORE_NMAX, nullptr);
			ADD_FAILURE() << "no exception";
		} catch (const PrngException &e) {
			EXPECT_STREQ(e.what(), "Invalid range (max < min)");
		}
	}
}

TEST(Ore, NoiseMapsFollowTheAreaSize)
{
	// Areas of other X and Z extents one after another (as scripts hand
	// them in) must give what a fresh ore gives, not reuse a map of the
	// wrong size.
	for (OreType type : {ORE_SHEET, ORE_PUFF, ORE_VEIN, ORE_STRATUM}) {
		SCOPED_TRACE(type);
		OreChunk used, fresh;
		std::unique_ptr<Ore> ore(make_kind(used, type));
		ore->generate(used.vm.get(), 3, 8, v3s16(0, 0, 0), v3s16(3, 15, 3), nullptr);

		OreChunk a, b;
		ore->generate(a.vm.get(), 3, 8, ORE_NMIN, ORE_NMAX, nullptr);
		std::unique_ptr<Ore> other(make_kind(fresh, type));
		other->generate(b.vm.get(), 3, 8, ORE_NMIN, ORE_NMAX, nullptr);
		EXPECT_EQ(a.hash(), b.hash());
	}
}

TEST(OreManager, CloneCopiesOresWithoutNoiseMaps)
{
	OreChunk c;
	OreManager mgr(nullptr);
	OreSheet *sheet = static_cast<OreSheet *>(make_kind(c, ORE_SHEET));
	sheet->name = "sheet";
	// Names resolve to ids once the nodes are registered; an unknown
	// wherein name is left out.
	sheet->ore_content = CONTENT_IGNORE;
	sheet->wherein_content.clear();
	sheet->m_node_names = {"test:coal", "test:stone", "test:nothing", "test:dirt"};
	sheet->m_list_sizes = {3};
	c.game.ndef()->setNodeRegistrationComplete(true);
	c.ndef->pendNodeResolve(sheet);
	EXPECT_EQ(sheet->ore_content, c.coal);
	EXPECT_EQ(sheet->wherein_content, (std::vector<content_t>{c.stone, c.dirt}));
	sheet->biomes = {3};
	mgr.add(sheet);
	mgr.placeAllOres(&c.mg, 1, ORE_NMIN, ORE_NMAX);
	ASSERT_NE(sheet->noise_map, nullptr);

	std::unique_ptr<OreManager> copy(mgr.clone());
	EXPECT_STREQ(copy->getObjectTitle(), "ore");
	ASSERT_EQ(copy->getNumObjects(), 1u);
	auto *s2 = static_cast<OreSheet *>(copy->getByName("sheet"));
	ASSERT_NE(s2, nullptr);
	EXPECT_NE(s2, sheet);
	EXPECT_EQ(s2->noise_map, nullptr);
	EXPECT_EQ(s2->column_height_max, 3);
	EXPECT_EQ(s2->biomes, sheet->biomes);
	EXPECT_EQ(s2->handle, sheet->handle);

	mgr.clear();
	EXPECT_EQ(mgr.getNumObjects(), 0u);
	EXPECT_EQ(copy->getNumObjects(), 1u);
}
