#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/math/random.h"
#include "mapgen/biome.h"
#include "mapgen/caves.h"
#include "mapgen/mapgen.h"
#include "tests/mapgen/ground_voxels.h"

using vxtest::GroundVoxels;

namespace
{

// A noise that is `value` everywhere.
NoiseParams constant_cave_noise(float value)
{
	return NoiseParams(value, 1, v3f(10, 10, 10), 1, 0, 0.6f, 2.0f);
}

// One column y = 5 .. -1 (the chunk is y 0..5, the layer below is carved
// too), written top first: '.' air, 's' stone, 'b' brick (not ground),
// 'w' water, 'r' river water, 'd' dirt, 'a' sand, 'g' gravel.
struct Column : GroundVoxels
{
	Column() : GroundVoxels(v3s16(0, -2, 0), v3s16(0, 6, 0)) {}

	content_t of(char ch) const
	{
		switch (ch) {
		case 's': return stone;
		case 'b': return brick;
		case 'w': return water;
		case 'r': return river_water;
		case 'd': return dirt;
		case 'a': return sand;
		case 'g': return gravel;
		default: return CONTENT_AIR;
		}
	}
	char name(content_t c) const
	{
		const std::string s = ".sbwrdag";
		for (char ch : s)
			if (of(ch) == c)
				return ch;
		return '?';
	}
	void set(const char *col)
	{
		for (int i = 0; i < 7; i++)
			at(v3s16(0, 5 - i, 0)) = MapNode(of(col[i]));
	}
	std::string get()
	{
		std::string out;
		for (int i = 0; i < 7; i++)
			out += name(c(v3s16(0, 5 - i, 0)));
		return out;
	}
};

} // namespace

TEST(CavesNoiseIntersection, ColumnRules)
{
	struct Case
	{
		const char *name;
		const char *before;
		const char *after;
		// The biome: top, filler and stone nodes and the depths.
		char top, filler, stone;
		s16 depth_top, depth_filler;
	};
	// Noise that carves every ground node: only the non-ground brick stays
	// and takes the tunnel floors.
	const Case cases[] = {
		{"mouth under air gets top then filler", "..sbbbb", "...daab", 'd', 'a', 'b', 1, 2},
		{"depths 0 close the column at the floor", "..sbbbb", "...bbbb", 'd', 'a', 'b', 0, 0},
		{"under river water the riverbed", "rrsbbbb", "rr.ggbb", 'd', 'a', 'b', 1, 2},
		{"water is never carved and opens the column", "wwsbbbb", "ww.daab", 'd', 'a', 'b', 1, 2},
		// A top node left over a tunnel becomes stone; the layer below
		// the chunk is carved as well.
		{"top over a tunnel becomes stone", "bssssss", "g......", 'b', 'a', 'g', 1, 2},
		{"a closed tunnel gets no floor", "bsbbbbb", "g.bbbbb", 'b', 'a', 'g', 1, 2},
		{"non-ground is never carved", "bbbbbbb", "bbbbbbb", 'd', 'a', 'g', 1, 2},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		Column g;
		g.set(tc.before);
		BiomeManager bmgr(nullptr);
		Biome *b = static_cast<Biome *>(bmgr.getRaw(0));
		b->node_top = g.of(tc.top);
		b->node_filler = g.of(tc.filler);
		b->node_stone = g.of(tc.stone);
		b->node_water = g.water;
		b->node_water_top = g.water;
		b->node_river_water = g.river_water;
		b->node_riverbed = g.gravel;
		b->depth_top = tc.depth_top;
		b->depth_filler = tc.depth_filler;
		b->depth_riverbed = 2;

		const NoiseParams np = constant_cave_noise(0.0f);
		CavesNoiseIntersection caves(g.ndef, &bmgr, nullptr, v3s16(1, 6, 1), &np, &np, 7,
				0.5f);
		// An id without a biome counts as the default biome.
		const biome_t biomemap[1] = {999};
		caves.generateCaves(g.vm.get(), v3s16(0, 0, 0), v3s16(0, 5, 0), biomemap);
		EXPECT_EQ(g.get(), tc.after);
		// Outside the chunk and the layer below, nothing changes.
		EXPECT_EQ(g.c(v3s16(0, -2, 0)), CONTENT_AIR);
	}
}

TEST(CavernsNoise, TaperLimitAndNearReport)
{
	struct Case
	{
		const char *name;
		float noise, limit, taper, threshold;
		bool ground;
		// The highest carved y (-2: nothing) and the report.
		s16 top_carved;
		bool near;
	};
	// A stone column from y = -1 to 15.
	const Case cases[] = {
		// Taper 1 at y <= 6, 0.75 at 7, 0.5 at 8, 0.25 at 9, none from 10.
		{"fades out towards the limit", 1.0f, 10, 4, 0.5f, true, 7, true},
		{"full size only below limit - taper", 1.0f, 10, 4, 0.99f, true, 6, true},
		{"nothing above the limit", 1.0f, -5, 4, 0.1f, true, -2, false},
		{"near but not over the threshold", 1.0f, 100, 4, 1.05f, true, -2, true},
		{"far from the threshold", 1.0f, 100, 4, 1.2f, true, -2, false},
		{"near even where nothing is ground", 1.0f, 100, 4, 0.5f, false, -2, true},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		GroundVoxels g(v3s16(0, -2, 0), v3s16(0, 16, 0));
		g.fillBox(v3s16(0, -2, 0), v3s16(0, 16, 0), tc.ground ? g.stone : g.brick);
		const NoiseParams np = constant_cave_noise(tc.noise);
		CavernsNoise caverns(g.ndef, v3s16(1, 16, 1), &np, 3, tc.limit, tc.taper,
				tc.threshold);
		EXPECT_EQ(caverns.generateCaverns(g.vm.get(), v3s16(0, 0, 0), v3s16(0, 15, 0)),
				tc.near);
		for (s16 y = -2; y <= 16; y++) {
			const bool carved = y >= -1 && y <= tc.top_carved;
			EXPECT_EQ(g.c(v3s16(0, y, 0)) == CONTENT_AIR, carved) << "y " << y;
		}
	}
}

namespace
{

// A chunk of 40 nodes per side with a 16-node margin, stone below y = 20
// and a brick floor at y = -30 that no cave may cut.
const v3s16 CMIN(0, -40, 0), CMAX(39, -1, 39);

struct CaveChunk : GroundVoxels
{
	CaveChunk(s16 y_offset = 0) :
		GroundVoxels(CMIN - v3s16(16, 16, 16) + v3s16(0, y_offset, 0),
				CMAX + v3s16(16, 16, 16) + v3s16(0, y_offset, 0), CONTENT_AIR),
		nmin(CMIN + v3s16(0, y_offset, 0)), nmax(CMAX + v3s16(0, y_offset, 0))
	{
		fillBox(vm->m_area.MinEdge, vm->m_area.MaxEdge, stone);
		fillBox(v3s16(-16, nmin.Y + 10, -16), v3s16(55, nmin.Y + 10, 55), brick);
	}
	v3s16 nmin, nmax;
};

struct CaveRun
{
	u64 hash;
	u32 changed = 0, water = 0, lava = 0, unflagged = 0, brick_lost = 0;
};

// Carves `count` caves into a fresh chunk and summarises what changed.
template <typename F>
CaveRun carve(F make, s16 y_offset = 0)
{
	CaveChunk before(y_offset), g(y_offset);
	make(g);
	CaveRun r;
	r.hash = g.hash();
	for (s32 i = 0; i < g.vm->m_area.getVolume(); i++) {
		const MapNode &a = before.vm->m_nodes[i], &b = g.vm->m_nodes[i];
		if (a.getContent() == g.brick && b.getContent() != g.brick)
			r.brick_lost++;
		if (a == b)
			continue;
		r.changed++;
		r.water += b.getContent() == g.water;
		r.lava += b.getContent() == g.lava;
		r.unflagged += !(g.vm->m_voxel_flags[i] & VOXELMARK_CAVE);
	}
	return r;
}

} // namespace

TEST(CavesRandomWalk, SmallAndLargeCavesArePinned)
{
	// A change of these values changes the caves of existing worlds.
	struct Case
	{
		const char *name;
		bool large;
		bool v6;
		u64 hash;
	};
	const Case cases[] = {
		{"small", false, false, 0x81bc8c6b0711b369ULL},
		{"large", true, false, 0x2d26e2771b8ea133ULL},
		{"v6 small", false, true, 0x3a35cc58963c0209ULL},
		{"v6 large", true, true, 0x73db8cffbbc007a4ULL},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		auto make = [&](CaveChunk &g) {
			PseudoRandom ps(12345), ps2(999);
			for (int i = 0; i < 3; i++) {
				if (tc.v6) {
					CavesV6 cave(g.ndef, nullptr, 1, g.water, g.lava);
					cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, &ps2, tc.large, 0,
							nullptr);
				} else {
					CavesRandomWalk cave(g.ndef, nullptr, 77, 1, g.water, g.lava, 0.5f,
							nullptr);
					cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, tc.large, 0, nullptr);
				}
			}
		};
		const CaveRun a = carve(make), b = carve(make);
		EXPECT_EQ(a.hash, b.hash);
		EXPECT_EQ(a.hash, tc.hash) << std::hex << a.hash;
		EXPECT_GT(a.changed, 0u);
		EXPECT_EQ(a.brick_lost, 0u) << "non-ground nodes must stay";
		if (!tc.large) {
			// Small caves: air only, and every carved node marked.
			EXPECT_EQ(a.water + a.lava, 0u);
			EXPECT_EQ(a.unflagged, 0u);
		}
	}
}

TEST(CavesRandomWalk, LargeCaveLiquids)
{
	struct Case
	{
		const char *name;
		float flooded;
		// Chunk offset in y: 0 is y -40..-1, straddling water level 1
		// within the 16-node margin; -400 lies far below it.
		s16 y_offset;
		// The default biome's cave liquids; empty: no biome generator.
		std::vector<char> biome_liquid;
		// -1: either.
		int expect_water;
		bool expect_lava;
	};
	const Case cases[] = {
		{"never flooded", 0.0f, 0, {}, 0, false},
		{"flooded near water level: water", 1.0f, 0, {}, 1, false},
		// Lava where the noise is below 0.4, water elsewhere.
		{"flooded deep: the liquid noise", 1.0f, -400, {}, -1, true},
		{"flooded deep but not 256 below water level: water", 1.0f, -200, {}, 1, false},
		{"biome liquid lava", 1.0f, -400, {'l'}, 0, true},
		{"biome liquid air: not flooded", 1.0f, -400, {'a'}, 0, false},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		BiomeManager bmgr(nullptr);
		BiomeParamsOriginal bparams;
		std::unique_ptr<BiomeGenOriginal> bgen;
		u32 air_below_water_level = 0;
		auto make = [&](CaveChunk &g) {
			Biome *b = static_cast<Biome *>(bmgr.getRaw(0));
			b->node_cave_liquid.clear();
			for (char ch : tc.biome_liquid)
				b->node_cave_liquid.push_back(ch == 'l' ? g.lava : CONTENT_AIR);
			if (!tc.biome_liquid.empty()) {
				bgen = std::make_unique<BiomeGenOriginal>(&bmgr, &bparams,
						g.nmax - g.nmin + v3s16(1, 1, 1));
				bgen->calcBiomeNoise(g.nmin);
			}
			PseudoRandom ps(4321);
			for (int i = 0; i < 4; i++) {
				CavesRandomWalk cave(g.ndef, nullptr, 77, 1, g.water, g.lava, tc.flooded,
						bgen.get());
				cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, true, 100, nullptr);
			}
			if (tc.y_offset == 0 && tc.expect_water == 1) {
				for (s32 y = g.vm->m_area.MinEdge.Y; y <= 1; y++)
				for (s32 x = -16; x <= 55; x++)
					air_below_water_level += g.c(v3s16(x, y, 20)) == CONTENT_AIR;
			}
		};
		const CaveRun r = carve(make, tc.y_offset);
		EXPECT_GT(r.changed, 0u);
		if (tc.expect_water >= 0) {
			EXPECT_EQ(r.water > 0, tc.expect_water == 1);
		}
		EXPECT_EQ(r.lava > 0, tc.expect_lava);
		// Straddling water level, the flooded caves hold water up to it.
		EXPECT_EQ(air_below_water_level, 0u);
	}
}

TEST(CavesRandomWalk, PiecesAboveTheSurface)
{
	// A heightmap far below the chunk puts every piece above the surface:
	// the random-walk caves drop each piece and the route point stays;
	// v6 walks them anyway (same draws, route point moving) and carves
	// nothing.
	for (bool v6 : {false, true}) {
		SCOPED_TRACE(v6 ? "v6" : "biome-based");
		s32 state_buried = 0, state_exposed = 0;
		std::map<std::string, std::vector<v3s16>> events;
		for (bool exposed : {false, true}) {
			std::vector<s16> heightmap(40 * 40, exposed ? -1000 : 1000);
			// Outside the heightmap's columns water level is the surface.
			const int water_level = exposed ? -1000 : 1000;
			CaveChunk g;
			GenerateNotifier notify((1u << GENNOTIFY_CAVE_BEGIN) | (1u << GENNOTIFY_CAVE_END),
					nullptr, nullptr);
			PseudoRandom ps(777), ps2(3);
			if (v6) {
				CavesV6 cave(g.ndef, &notify, water_level, g.water, g.lava);
				cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, &ps2, false, 100,
						heightmap.data());
			} else {
				CavesRandomWalk cave(g.ndef, &notify, 77, water_level, g.water, g.lava, 0,
						nullptr);
				cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, false, 100, heightmap.data());
			}
			(exposed ? state_exposed : state_buried) = ps.getState();
			if (exposed) {
				EXPECT_EQ(g.count(CONTENT_AIR), 0u);
				notify.getEvents(events);
			} else {
				EXPECT_GT(g.count(CONTENT_AIR), 0u);
			}
		}
		ASSERT_EQ(events["cave_begin"].size(), 1u);
		ASSERT_EQ(events["cave_end"].size(), 1u);
		if (v6) {
			EXPECT_EQ(state_exposed, state_buried);
			EXPECT_NE(events["cave_begin"][0], events["cave_end"][0]);
		} else {
			EXPECT_EQ(events["cave_begin"][0], events["cave_end"][0]);
		}
	}
}

TEST(CavesRandomWalk, LiquidSourcesFallBackToAliasesThenAir)
{
	// Ignore ids are looked up by alias; a game without the aliases gets
	// air, so a flooded cave never writes ignore.
	CaveChunk g;
	CavesV6 cave(g.ndef, nullptr, 1, CONTENT_IGNORE, CONTENT_IGNORE);
	PseudoRandom ps(5), ps2(6);
	cave.makeCave(g.vm.get(), g.nmin, g.nmax, &ps, &ps2, true, 100, nullptr);
	EXPECT_EQ(g.count(CONTENT_IGNORE), 0u);
	EXPECT_GT(g.count(CONTENT_AIR), 0u);
}

TEST(CavesNoise, TunnelsAndCavernsArePinned)
{
	// A change of this value changes the caves of existing worlds.
	const u64 golden = 0x9eb5a7d1671a4fb5ULL;
	u64 hashes[2];
	for (u64 &h : hashes) {
		CaveChunk before, g;
		// Water over the chunk's top layers: opened, never carved.
		g.fillBox(v3s16(-16, -3, -16), v3s16(55, 15, 55), g.water);
		before.fillBox(v3s16(-16, -3, -16), v3s16(55, 15, 55), before.water);
		const v3s16 csize = g.nmax - g.nmin + v3s16(1, 1, 1);

		BiomeManager bmgr(nullptr);
		Biome *b = static_cast<Biome *>(bmgr.getRaw(0));
		b->node_top = g.dirt;
		b->node_filler = g.sand;
		b->node_stone = g.stone;
		b->node_water = g.water;
		b->node_water_top = g.water;
		b->node_river_water = g.river_water;
		b->node_riverbed = g.gravel;
		b->depth_top = 1;
		b->depth_filler = 3;
		BiomeParamsOriginal bparams;
		BiomeGenOriginal bgen(&bmgr, &bparams, csize);
		bgen.calcBiomeNoise(g.nmin);
		std::vector<s16> heights(csize.X * csize.Z, -4);
		const biome_t *biomemap = bgen.getBiomes(heights.data(), g.nmin);

		const NoiseParams np_cave1(0, 12, v3f(61, 61, 61), 52534, 3, 0.5f, 2.0f);
		const NoiseParams np_cave2(0, 12, v3f(67, 67, 67), 10325, 3, 0.5f, 2.0f);
		CavesNoiseIntersection caves(g.ndef, &bmgr, &bgen, csize, &np_cave1, &np_cave2,
				7777, 0.09f);
		caves.generateCaves(g.vm.get(), g.nmin, g.nmax, biomemap);

		const NoiseParams np_cavern(0, 1, v3f(38, 12, 38), 723, 3, 0.63f, 2.0f);
		CavernsNoise caverns(g.ndef, csize, &np_cavern, 7777, -10, 8, 0.6f);
		EXPECT_TRUE(caverns.generateCaverns(g.vm.get(), g.nmin, g.nmax));

		h = g.hash();
		u32 carved = 0;
		for (s32 i = 0; i < g.vm->m_area.getVolume(); i++) {
			const content_t was = before.vm->m_nodes[i].getContent();
			const content_t now = g.vm->m_nodes[i].getContent();
			if (was == g.brick || was == g.water) {
				ASSERT_EQ(now, was) << i;
			}
			carved += was == g.stone && now == CONTENT_AIR;
		}
		EXPECT_GT(carved, 0u);
	}
	EXPECT_EQ(hashes[0], hashes[1]);
	EXPECT_EQ(hashes[0], golden) << std::hex << hashes[0];
}
