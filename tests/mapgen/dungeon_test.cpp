#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mapgen/caves.h"
#include "mapgen/dungeon.h"
#include "mapgen/mapgen.h"
#include "tests/mapgen/ground_voxels.h"

using vxtest::GroundVoxels;

namespace
{

// A chunk of 48 nodes per side with its one-block margin, all stone, and
// a brick slab, a water pool, flowing water and an air pocket inside it.
const v3s16 NMIN(0, 0, 0), NMAX(47, 47, 47);

struct DungeonChunk : GroundVoxels
{
	DungeonChunk() : GroundVoxels(NMIN - v3s16(16, 16, 16), NMAX + v3s16(16, 16, 16))
	{
		fillBox(vm->m_area.MinEdge, vm->m_area.MaxEdge, stone);
		fillBox(v3s16(0, 20, 0), v3s16(47, 20, 47), brick);
		fillBox(v3s16(10, 25, 10), v3s16(30, 26, 30), water);
		fillBox(v3s16(10, 30, 10), v3s16(30, 30, 30), flowing);
		fillBox(v3s16(5, 35, 5), v3s16(40, 38, 40), CONTENT_AIR);
		cobble = ground("test:cobble");
		mossy = ground("test:mossy");
		stair = game.node("test:stair");
	}

	DungeonParams params() const
	{
		DungeonParams dp;
		dp.wall_node = cobble;
		dp.alt_wall_node = CONTENT_IGNORE;
		dp.stair_node = stair;
		dp.alt_wall_noise = NoiseParams(-0.4f, 1, v3f(40, 40, 40), 32474, 6, 1.1f, 2.0f);
		dp.dungeon_count = 4;
		dp.ground_only = true;
		dp.room_count = 8;
		dp.room_min_size = v3s16(5, 5, 5);
		dp.room_max_size = v3s16(12, 6, 12);
		dp.large_room_min_size = v3s16(12, 6, 12);
		dp.large_room_max_size = v3s16(16, 16, 16);
		dp.large_room_odds = 4;
		dp.passage_size = v3s16(2, 3, 2);
		dp.corridor_min_length = 1;
		dp.corridor_max_length = 13;
		dp.allow_diagonal = true;
		return dp;
	}

	content_t cobble, mossy, stair;
};

} // namespace

TEST(DungeonGen, ReproducibleAndPinned)
{
	// A change of this value changes the dungeons of existing worlds.
	const u64 golden = 0x4cc573ca4c1a87ddULL;
	u64 hashes[2];
	for (u64 &h : hashes) {
		DungeonChunk g;
		const DungeonParams dp = g.params();
		GenerateNotifier notify(1u << GENNOTIFY_DUNGEON, nullptr, nullptr);
		DungeonGen gen(g.ndef, &notify, &dp);
		gen.generate(g.vm.get(), 0xdeadbeef, NMIN, NMAX);
		h = g.hash();
		EXPECT_GT(g.count(g.cobble), 0u);
		EXPECT_GT(g.count(g.stair), 0u);
		std::map<std::string, std::vector<v3s16>> events;
		notify.getEvents(events);
		EXPECT_FALSE(events["dungeon"].empty());
	}
	EXPECT_EQ(hashes[0], hashes[1]);
	EXPECT_EQ(hashes[0], golden) << std::hex << hashes[0];
}

TEST(DungeonGen, GroundOnlyPreservesWhatIsNotGround)
{
	for (u32 seed : {1u, 77u, 123456u, 0xfffffffeu}) {
		SCOPED_TRACE(seed);
		DungeonChunk before, g;
		const DungeonParams dp = g.params();
		DungeonGen gen(g.ndef, nullptr, &dp);
		gen.generate(g.vm.get(), seed, NMIN, NMAX);

		u32 changed = 0;
		for (s32 i = 0; i < g.vm->m_area.getVolume(); i++) {
			const content_t was = before.vm->m_nodes[i].getContent();
			const content_t now = g.vm->m_nodes[i].getContent();
			changed += was != now;
			// Brick, water and air inside the chunk stay what they were
			// (room insides may turn them into air, nothing else), while
			// flowing water is not protected.
			if (was == g.brick || was == g.water) {
				EXPECT_TRUE(now == was || now == CONTENT_AIR) << i;
			}
			if (was == CONTENT_AIR) {
				const VoxelArea chunk(NMIN, NMAX);
				v3s16 p = g.vm->m_area.MinEdge;
				const v3s32 &e = g.vm->m_area.getExtent();
				p += v3s16(i % e.X, (i / e.X) % e.Y, i / (e.X * e.Y));
				if (chunk.contains(p)) {
					EXPECT_EQ(now, CONTENT_AIR) << p.X << "," << p.Y << "," << p.Z;
				}
			}
			// Stairs replace only walls, and face one of four ways.
			if (now == g.stair) {
				EXPECT_TRUE(was == g.stone || was == g.flowing);
				EXPECT_LE(g.vm->m_nodes[i].param2, 3);
			}
		}
		EXPECT_GT(changed, 0u);
	}
}

TEST(DungeonGen, NothingWhereNothingFitsOrNothingIsAsked)
{
	struct Case
	{
		const char *name;
		u16 dungeon_count;
		// Fill the manipulator with ignore, so that no first room fits.
		bool all_ignore;
		// A manipulator too small for the padding of the first room.
		bool tiny;
	};
	const Case cases[] = {
		{"dungeon_count 0", 0, false, false},
		{"no place in 100 attempts", 3, true, false},
		{"manipulator smaller than the padding", 3, false, true},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		DungeonChunk g;
		std::unique_ptr<GroundVoxels> tiny;
		if (tc.all_ignore)
			g.fillBox(g.vm->m_area.MinEdge, g.vm->m_area.MaxEdge, CONTENT_IGNORE);
		// Cave marks survive when nothing at all is done.
		g.flags(v3s16(3, 3, 3)) = VOXELMARK_CAVE;
		MMVManip *vm = g.vm.get();
		if (tc.tiny) {
			tiny = std::make_unique<GroundVoxels>(v3s16(0, 0, 0), v3s16(19, 19, 19),
					g.stone);
			vm = tiny->vm.get();
		}
		// Nothing at all is done without dungeons; otherwise the marks are
		// cleared and set, but no node changes.
		const bool flags_too = tc.dungeon_count == 0;
		const u64 before = tc.tiny ? tiny->hash(flags_too) : g.hash(flags_too);
		DungeonParams dp = g.params();
		dp.dungeon_count = tc.dungeon_count;
		dp.wall_node = tc.tiny ? tiny->stone : g.cobble;
		DungeonGen gen(g.ndef, nullptr, &dp);
		gen.generate(vm, 42, NMIN, NMAX);
		EXPECT_EQ(tc.tiny ? tiny->hash(flags_too) : g.hash(flags_too), before);
	}
}

TEST(DungeonGen, AlternativeWalls)
{
	struct Case
	{
		const char *name;
		bool alt_enabled;
		float noise_offset;
		bool all_swapped;
	};
	// A noise of 0 octaves is its offset everywhere.
	const Case cases[] = {
		{"no alternative node", false, 1.0f, false},
		{"positive noise swaps every wall", true, 1.0f, true},
		{"negative noise swaps none", true, -1.0f, false},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		DungeonChunk g;
		DungeonParams dp = g.params();
		dp.alt_wall_node = tc.alt_enabled ? g.mossy : CONTENT_IGNORE;
		dp.alt_wall_noise = NoiseParams(tc.noise_offset, 1, v3f(10, 10, 10), 1, 0, 0.6f, 2.0f);
		// Walls inside the chunk only: the margin is left as it is.
		DungeonGen gen(g.ndef, nullptr, &dp);
		gen.generate(g.vm.get(), 9, NMIN, NMAX);
		u32 walls_in_chunk = 0, mossy = 0;
		const VoxelArea chunk(NMIN, NMAX);
		for (s32 z = NMIN.Z; z <= NMAX.Z; z++)
		for (s32 y = NMIN.Y; y <= NMAX.Y; y++)
		for (s32 x = NMIN.X; x <= NMAX.X; x++) {
			const content_t c = g.c(v3s16(x, y, z));
			walls_in_chunk += c == g.cobble;
			mossy += c == g.mossy;
		}
		EXPECT_EQ(g.count(g.mossy), mossy) << "swapped outside the chunk";
		if (tc.all_swapped) {
			EXPECT_EQ(walls_in_chunk, 0u);
			EXPECT_GT(mossy, 0u);
		} else {
			EXPECT_EQ(mossy, 0u);
			EXPECT_GT(walls_in_chunk, 0u);
		}
	}
}
