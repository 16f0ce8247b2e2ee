#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "tests/support/test_map.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel.h"
#include "world/nodes/voxel_line_iterator.h"

namespace
{

// Blocks (-1, 0, 0) to (4, 0, 0) loaded with air; the camera node sits in
// the first, the target block is (3, 0, 0).
struct OcclusionWorld
{
	OcclusionWorld() : map(&game), nodes(game)
	{
		map.makeBlocks(v3s16(-1, 0, 0), v3s16(4, 0, 0), MapNode(CONTENT_AIR));
	}

	// Fills node x columns from..to across the whole block height and depth.
	void wall(s16 from, s16 to, content_t c)
	{
		for (s16 x = from; x <= to; x++)
		for (s16 y = 0; y < 16; y++)
		for (s16 z = 0; z < 16; z++)
			map.setNode(v3s16(x, y, z), MapNode(c));
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::TestNodes nodes;
	const v3s16 camera{-8, 8, 8};
	const v3s16 target{48, 0, 0};
};

} // namespace

TEST(BlockOcclusion, OpaqueWallsHideTransparentOnesDoNot)
{
	const struct
	{
		const char *what;
		s16 from, to;
		bool stone;
		bool occluded;
	} cases[] = {
		{"open air", 1, 0, true, false},
		{"a block of stone", 8, 23, true, true},
		{"a block of glass", 8, 23, false, false},
		// One opaque sample on a ray is never enough.
		{"one node of stone", 16, 16, true, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		OcclusionWorld w;
		w.wall(c.from, c.to, c.stone ? w.nodes.stone : w.nodes.glass);
		EXPECT_EQ(w.map.isBlockOccluded(w.target, w.camera, false), c.occluded);
	}
}

TEST(BlockOcclusion, ACameraInsideTheBlockAlwaysSeesIt)
{
	OcclusionWorld w;
	w.wall(-16, 63, w.nodes.stone);
	// Every ray ends within 18 units: one sample at most.
	EXPECT_FALSE(w.map.isBlockOccluded(v3s16(0, 0, 0), v3s16(5, 5, 5), false));
	// The same stone hides a block from a camera two blocks away.
	EXPECT_TRUE(w.map.isBlockOccluded(w.target, w.camera, false));
}

TEST(BlockOcclusion, FarChecksTreatUnloadedSpaceNearTheEndAsOpaque)
{
	OcclusionWorld w;
	const v3s16 far_block(40 * 16, 0, 0);
	EXPECT_FALSE(w.map.isBlockOccluded(far_block, w.camera, false));
	EXPECT_TRUE(w.map.isBlockOccluded(far_block, w.camera, true));
	// Loaded, open space on the whole way: visible either way.
	EXPECT_FALSE(w.map.isBlockOccluded(w.target, w.camera, true));
}

TEST(BlockOcclusion, ARayOfLengthZeroSamplesTheCameraNode)
{
	OcclusionWorld w;
	const v3s16 p(2, 2, 2);
	EXPECT_FALSE(w.map.isOccluded(p, p, 100, 2, false));
	w.map.setNode(p, MapNode(w.nodes.stone));
	EXPECT_TRUE(w.map.isOccluded(p, p, 100, 2, false));
	EXPECT_FALSE(w.map.isOccluded(p, p, -1, 2, false));
}

// Rays read a block through what they learnt of it before; every way a
// block or the node definitions change must show in the next verdict.
TEST(BlockOcclusion, AWallMadeOpaqueAfterRaysCrossedItHides)
{
	using Change = std::function<void(OcclusionWorld &, MapBlock &)>;
	const struct
	{
		const char *how;
		Change change;
	} cases[] = {
		{"nodes set", [](OcclusionWorld &w, MapBlock &) { w.wall(16, 31, w.nodes.stone); }},
		{"copied from a voxel manipulator",
				[](OcclusionWorld &w, MapBlock &b) {
					VoxelManipulator vm;
					vm.addArea(VoxelArea(v3s16(16, 0, 0), v3s16(31, 15, 15)));
					b.copyTo(vm);
					for (s32 i = 0; i < vm.m_area.getVolume(); i++)
						vm.m_nodes[i] = MapNode(w.nodes.stone);
					b.copyFrom(vm);
				}},
		{"read from bytes",
				[](OcclusionWorld &w, MapBlock &b) {
					MapBlock stone(b.getBlockPos(), &w.game);
					vxtest::fill(stone, MapNode(w.nodes.stone));
					std::stringstream ss(std::ios::binary | std::ios::in | std::ios::out);
					stone.serialize(ss, SER_FMT_VER_HIGHEST_WRITE, false, 0);
					b.deSerialize(ss, SER_FMT_VER_HIGHEST_WRITE, false);
				}},
		{"glass redefined to keep light out",
				[](OcclusionWorld &w, MapBlock &) {
					ContentFeatures f;
					f.name = "test:glass";
					w.game.node(std::move(f));
				}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.how);
		OcclusionWorld w;
		w.wall(16, 31, w.nodes.glass);
		MapBlock *wall = w.map.getBlockNoCreateNoEx(v3s16(1, 0, 0));
		ASSERT_NE(wall, nullptr);
		ASSERT_FALSE(w.map.isBlockOccluded(w.target, w.camera, false));
		c.change(w, *wall);
		EXPECT_TRUE(w.map.isBlockOccluded(w.target, w.camera, false));
	}
}

// The server keeps one table of crossed blocks for all its walks: forgotten
// between them, it must answer from the map as it is now, whichever map.
TEST(BlockOcclusion, AWalkTableForgottenBetweenWalksAnswersFromTheMapAsItIsNow)
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes(game);
	const v3s16 camera{-8, 8, 8}, target{48, 0, 0};
	// The block between camera and target not loaded: near the camera,
	// rays pass unloaded space.
	vxtest::TestMap holed(&game);
	holed.makeBlocks(v3s16(-1, 0, 0), v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	holed.makeBlocks(v3s16(2, 0, 0), v3s16(4, 0, 0), MapNode(CONTENT_AIR));
	vxtest::TestMap stone(&game);
	stone.makeBlocks(v3s16(-1, 0, 0), v3s16(4, 0, 0), MapNode(nodes.stone));

	WalkOcclusionBlocks walk(holed, holed.getNodeDefManager());
	EXPECT_FALSE(holed.isBlockOccluded(target, camera, false, walk));
	holed.makeBlock(v3s16(1, 0, 0), MapNode(nodes.stone));
	walk.forget(holed, holed.getNodeDefManager());
	EXPECT_TRUE(holed.isBlockOccluded(target, camera, false, walk));

	walk.forget(stone, stone.getNodeDefManager());
	EXPECT_TRUE(stone.isBlockOccluded(target, camera, false, walk));
	// Every block of the first map is remembered in the table too.
	vxtest::TestMap air(&game);
	air.makeBlocks(v3s16(-1, 0, 0), v3s16(4, 0, 0), MapNode(CONTENT_AIR));
	walk.forget(air, air.getNodeDefManager());
	EXPECT_FALSE(air.isBlockOccluded(target, camera, false, walk));

	// The table counts its rounds in 16 bits: the server forgets it every
	// step, so the count comes round to a value its slots were filled in
	// within the hour. Slots filled while the block between was missing
	// must not answer for it once it is there.
	vxtest::TestMap later(&game);
	later.makeBlocks(v3s16(-1, 0, 0), v3s16(0, 0, 0), MapNode(CONTENT_AIR));
	later.makeBlocks(v3s16(2, 0, 0), v3s16(4, 0, 0), MapNode(CONTENT_AIR));
	walk.forget(later, later.getNodeDefManager());
	EXPECT_FALSE(later.isBlockOccluded(target, camera, false, walk));
	later.makeBlock(v3s16(1, 0, 0), MapNode(nodes.stone));
	for (u32 round = 0; round < 0x10000; round++)
		walk.forget(later, later.getNodeDefManager());
	EXPECT_TRUE(later.isBlockOccluded(target, camera, false, walk));
}

namespace
{

// A ray as first written: every sample converted on its own by
// world_to_node and looked up in the map. The map's rays must sample the
// same nodes, so they give the same verdict on any terrain.
bool reference_ray(Map &map, v3s16 cam, v3s16 target, f32 end_margin, u32 needed,
		bool far_check)
{
	const NodeDefManager *ndef = map.getNodeDefManager();
	v3f dir((f32)(target.X - cam.X) * BS, (f32)(target.Y - cam.Y) * BS,
			(f32)(target.Z - cam.Z) * BS);
	const f32 distance = dir.getLength();
	if (distance > 0)
		dir /= distance;
	const v3f origin((f32)cam.X * BS, (f32)cam.Y * BS, (f32)cam.Z * BS);
	const f32 end = distance + end_margin;
	const auto sample = [&](f32 offset, bool *loaded) {
		const MapNode n = map.getNode(voxalgo::world_to_node(origin + dir * offset), loaded);
		return !(ndef->getLightingFlags(n) & LIGHTFLAG_PROPAGATES);
	};
	const f32 limit = far_check ? 554.24f : end;
	f32 offset = 10.0f, step = 12.0f;
	u32 count = 0;
	while (offset < limit) {
		bool loaded;
		if (sample(offset, &loaded) && loaded && ++count >= needed)
			return true;
		step *= 1.05f;
		offset += step;
	}
	if (!far_check || end <= offset)
		return false;
	f32 offset2 = std::max(end - 554.24f, offset);
	step = 12.0f;
	while (end > offset2) {
		bool loaded;
		if (sample(offset2, &loaded) || !loaded)
			return true;
		step *= 1.05f;
		offset2 += step;
	}
	return false;
}

} // namespace

// Rays along the axes and the diagonals (through the corners of blocks and
// nodes), at negative coordinates, at the map's ±31,000 edge and out to
// the end of the 16-bit range, over blocks of stone with random holes: the verdict of each
// of 240,000 rays against the reference above.
TEST(BlockOcclusion, RaysSampleTheNodesOfTheReferenceRay)
{
	const struct
	{
		const char *where;
		v3s16 block_min, block_max;
		// Targets out to the end of the 16-bit range, beyond the map.
		bool targets_past_edge;
	} regions[] = {
		{"around the origin", v3s16(-3, -3, -3), v3s16(2, 2, 2), false},
		{"at the positive edge", v3s16(1932, 1932, -3), v3s16(1937, 1937, 1), false},
		{"at the negative edge", v3s16(-1937, -1937, -1937), v3s16(-1932, -1932, -1932), false},
		{"towards the end of the 16-bit range", v3s16(1932, 1932, 1932),
				v3s16(1937, 1937, 1937), true},
	};
	const struct
	{
		const char *shape;
		int axes; // 0: any direction, 1: along one axis, 3: a diagonal
	} shapes[] = {{"any direction", 0}, {"along an axis", 1}, {"a diagonal", 3}};

	for (const auto &r : regions) {
		SCOPED_TRACE(r.where);
		vxtest::MapGameDef game;
		vxtest::TestMap map(&game);
		vxtest::TestNodes nodes(game);
		map.makeBlocks(r.block_min, r.block_max, MapNode(nodes.stone));
		const v3s16 lo = r.block_min * MAP_BLOCKSIZE;
		const v3s16 hi = r.block_max * MAP_BLOCKSIZE + v3s16(15, 15, 15);
		std::mt19937 rng(11);
		// Mostly air with stone and glass, so rays run long and count
		// their opaque samples.
		std::uniform_int_distribution<int> kind(0, 9);
		for (s32 z = lo.Z; z <= hi.Z; z++)
		for (s32 y = lo.Y; y <= hi.Y; y++)
		for (s32 x = lo.X; x <= hi.X; x++) {
			const int k = kind(rng);
			if (k < 8)
				map.setNode(v3s16(x, y, z), MapNode(k < 7 ? CONTENT_AIR : nodes.glass));
		}
		// Points inside the loaded blocks and a block beyond them, so rays
		// also cross unloaded space.
		const auto coord = [&](s16 a, s16 b) {
			return (s16)std::clamp<s32>(
					std::uniform_int_distribution<s32>(a - 16, b + 16)(rng), -32768, 32767);
		};
		const auto point = [&] {
			return v3s16(coord(lo.X, hi.X), coord(lo.Y, hi.Y), coord(lo.Z, hi.Z));
		};
		for (const auto &s : shapes) {
			SCOPED_TRACE(s.shape);
			int mismatches = 0;
			for (int i = 0; i < 10000 && mismatches < 5; i++) {
				const v3s16 cam = point();
				v3s16 target = point();
				if (r.targets_past_edge) {
					std::uniform_int_distribution<s32> past(hi.X, 32767);
					target = v3s16(past(rng), past(rng), past(rng));
				}
				if (s.axes == 1) {
					const int keep = i % 3;
					if (keep != 0) target.X = cam.X;
					if (keep != 1) target.Y = cam.Y;
					if (keep != 2) target.Z = cam.Z;
				} else if (s.axes == 3) {
					// Corner to corner of blocks, or node corner to corner.
					const s32 len = std::uniform_int_distribution<s32>(-60, 60)(rng);
					const v3s16 sign(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
					const auto along = [&](s16 c, s16 sg) {
						return (s16)std::clamp<s32>(c + sg * len, -32768, 32767);
					};
					target = v3s16(along(cam.X, sign.X), along(cam.Y, sign.Y),
							along(cam.Z, sign.Z));
				}
				// The last runs the near samples on far past the end of the
				// 16-bit range.
				const f32 margins[] = {-277.12f, -1.0f, 0.0f, 100.0f, 3000.0f, 1e8f};
				const f32 margin = margins[i % 6];
				const u32 needed = 1 + (i / 5) % 2;
				for (bool far : {false, true}) {
					const bool want = reference_ray(map, cam, target, margin, needed, far);
					const bool got = map.isOccluded(cam, target, margin, needed, far);
					if (want != got) {
						ADD_FAILURE() << "camera " << cam << " target " << target << " margin "
									<< margin << " needed " << needed << " far " << far;
						mismatches++;
					}
				}
			}
		}
	}
}

namespace
{

// A block's verdict as first written: the nearest-face ray where it
// applies, then the centre and the eight corners, each a reference ray.
bool reference_block(Map &map, v3s16 block_min, v3s16 cam, bool far_check)
{
	const v3s16 block_max = block_min + v3s16(15, 15, 15);
	int inside = 0;
	v3s16 check;
	const auto nearest = [&](s16 lo, s16 hi, s16 c, s16 &out) {
		if (lo <= c && c <= hi) {
			out = c;
			inside++;
		} else {
			out = c <= lo ? lo : hi;
		}
	};
	nearest(block_min.X, block_max.X, cam.X, check.X);
	nearest(block_min.Y, block_max.Y, cam.Y, check.Y);
	nearest(block_min.Z, block_max.Z, cam.Z, check.Z);
	if ((inside == 1 || inside == 2) && !reference_ray(map, cam, check, -1.0f, 2, far_check))
		return false;
	const v3s16 offsets[] = {{0, 0, 0}, {9, 9, 9}, {9, 9, -9}, {9, -9, 9}, {9, -9, -9},
			{-9, 9, 9}, {-9, 9, -9}, {-9, -9, 9}, {-9, -9, -9}};
	for (const v3s16 &d : offsets) {
		if (!reference_ray(map, cam, block_min + v3s16(8, 8, 8) + d, -277.12f, 2, far_check))
			return false;
	}
	return true;
}

} // namespace

// Whole blocks against the reference above, on terrain of mixed blocks,
// blocks of one node throughout (air, stone) and unloaded holes, near the
// origin and at both edges of the map, from cameras anywhere, inside the
// target block and on its faces, edges and corners; near and far checks,
// each question asked alone and through one walk's block cache. The mixed
// blocks hold nodes scattered through them, so that nearly every word of
// their opacity bits (four rows of one layer) has an opaque one, or a few
// boxes of stone in air, which leave most words empty: there rays answer
// from the block's mask of occupied words.
TEST(BlockOcclusion, BlocksGetTheVerdictsOfTheReferenceRays)
{
	const struct
	{
		const char *where;
		v3s16 block_min, block_max;
	} regions[] = {
		{"around the origin", v3s16(-4, -2, -4), v3s16(3, 1, 3)},
		{"at the positive edge", v3s16(1930, 1934, 1930), v3s16(1937, 1937, 1937)},
		{"at the negative edge", v3s16(-1937, -1937, -1937), v3s16(-1930, -1934, -1930)},
	};
	for (const bool boxes : {false, true})
	for (const auto &r : regions) {
		SCOPED_TRACE(r.where);
		SCOPED_TRACE(boxes ? "boxes in air" : "scattered nodes");
		vxtest::MapGameDef game;
		vxtest::TestMap map(&game);
		vxtest::TestNodes nodes(game);
		std::mt19937 rng(23);
		std::uniform_int_distribution<int> percent(0, 99);
		for (s16 bz = r.block_min.Z; bz <= r.block_max.Z; bz++)
		for (s16 by = r.block_min.Y; by <= r.block_max.Y; by++)
		for (s16 bx = r.block_min.X; bx <= r.block_max.X; bx++) {
			const int kind = percent(rng);
			if (kind < 10)
				continue; // unloaded
			if (kind < 35) {
				MapBlock *b = map.makeBlock(v3s16(bx, by, bz),
						MapNode(kind < 25 ? CONTENT_AIR : nodes.stone));
				b->tryShrinkNodes();
				ASSERT_TRUE(b->isMonoBlock());
				continue;
			}
			// Mostly air, so that rays run long before their second
			// opaque sample.
			MapBlock *b = map.makeBlock(v3s16(bx, by, bz), MapNode(CONTENT_AIR));
			if (boxes) {
				// Up to three boxes of 2 to 7 nodes a side, anywhere in the
				// block: across the borders of the bits' words or inside one.
				std::uniform_int_distribution<int> count(1, 3), side(2, 7), at(0, 15);
				for (int n = count(rng); n > 0; n--) {
					const v3s16 from(at(rng), at(rng), at(rng));
					const v3s16 size(side(rng), side(rng), side(rng));
					for (s16 z = from.Z; z < std::min(16, from.Z + size.Z); z++)
					for (s16 y = from.Y; y < std::min(16, from.Y + size.Y); y++)
					for (s16 x = from.X; x < std::min(16, from.X + size.X); x++)
						b->setNode(v3s16(x, y, z), MapNode(nodes.stone));
				}
				continue;
			}
			for (s16 z = 0; z < 16; z++)
			for (s16 y = 0; y < 16; y++)
			for (s16 x = 0; x < 16; x++) {
				const int k = percent(rng);
				if (k >= 85)
					b->setNode(v3s16(x, y, z), MapNode(k < 95 ? nodes.stone : nodes.glass));
			}
		}
		const v3s16 lo = r.block_min * MAP_BLOCKSIZE;
		const v3s16 hi = r.block_max * MAP_BLOCKSIZE + v3s16(15, 15, 15);
		const auto in = [&](s32 a, s32 b) {
			return (s16)std::clamp<s32>(std::uniform_int_distribution<s32>(a, b)(rng),
					-32768, 32767);
		};
		// Target blocks in the region, a block beyond it, or far beyond
		// it, where far checks meet unloaded space.
		const auto target_block = [&](int i) {
			const s16 margin = i % 4 == 0 ? 12 : 1;
			const auto c = [&](s16 a, s16 b) {
				return (s16)std::clamp<s32>(in(a - margin, b + margin), -1937, 1937);
			};
			return v3s16(c(r.block_min.X, r.block_max.X), c(r.block_min.Y, r.block_max.Y),
					c(r.block_min.Z, r.block_max.Z));
		};
		// A camera anywhere about the region, or placed about the target
		// block axis by axis: inside, on a face, one node beside it.
		const auto camera = [&](int i, v3s16 min) {
			if (i % 3 == 0)
				return v3s16(in(lo.X - 16, hi.X + 16), in(lo.Y - 16, hi.Y + 16),
						in(lo.Z - 16, hi.Z + 16));
			const auto axis = [&](s16 a, s16 l, s16 h) {
				switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
				case 0: return (s16)(a);
				case 1: return (s16)(a + 15);
				case 2: return (s16)std::max<s32>(a - 1, -32768);
				case 3: return (s16)std::min<s32>(a + 16, 32767);
				case 4: return in(a, a + 15);
				default: return in(l - 16, h + 16);
				}
			};
			return v3s16(axis(min.X, lo.X, hi.X), axis(min.Y, lo.Y, hi.Y),
					axis(min.Z, lo.Z, hi.Z));
		};

		int mismatches = 0, hidden = 0, questions = 0;
		for (int c = 0; c < 150 && mismatches < 5; c++) {
			const v3s16 min = target_block(c) * MAP_BLOCKSIZE;
			const v3s16 cam = camera(c, min);
			// One walk's cache per camera, over many blocks.
			std::vector<v3s16> blocks{min};
			for (int t = 0; t < 12; t++)
				blocks.push_back(target_block(c + t) * MAP_BLOCKSIZE);
			for (bool far : {false, true}) {
				WalkOcclusionBlocks walk(map, map.getNodeDefManager());
				for (v3s16 b : blocks) {
					const bool want = reference_block(map, b, cam, far);
					const bool alone = map.isBlockOccluded(b, cam, far);
					const bool walked = map.isBlockOccluded(b, cam, far, walk);
					questions++;
					hidden += want;
					if (alone != want || walked != want) {
						ADD_FAILURE() << "block " << b << " camera " << cam << " far " << far
									<< ": want " << want << " alone " << alone << " walked "
									<< walked;
						mismatches++;
					}
				}
			}
		}
		// Both verdicts must be common, or the comparison proves little.
		EXPECT_GT(hidden, questions / 10);
		EXPECT_LT(hidden, questions * 9 / 10);
	}
}
