// Whether opaque nodes hide a map block from a camera: the server skips
// sending hidden blocks and the client skips drawing them. Rays are sampled
// with a step that grows by 5 % per sample; far rays are sampled only near
// the camera and in a window before their end.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/map/ray_samples.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

// The per-sample code is small; a call per sample would keep the ray's
// state in memory.
#if defined(__GNUC__)
#define VX_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VX_INLINE_LAMBDA
#endif

namespace
{

// Twice a block's diagonal in world units (10 * 16 * sqrt(3) * 2).
constexpr f32 FAR_WINDOW = 554.24f;
// One block diagonal: rays to a block's centre stop before entering it.
constexpr f32 BLOCK_DIAGONAL = 277.12f;
constexpr f32 FIRST_SAMPLE = 10.0f;
constexpr f32 FIRST_STEP = 12.0f;
constexpr f32 STEP_GROWTH = 1.05f;
// Every caller asks for two opaque samples on a ray.
constexpr u32 OPAQUE_NEEDED = 2;

// The centre and the eight corners, aimed slightly outside the block (half
// its size plus one).
constexpr std::array<v3s16, 9> dir9 = {{
	{0, 0, 0},
	{9, 9, 9}, {9, 9, -9}, {9, -9, 9}, {9, -9, -9},
	{-9, 9, 9}, {-9, 9, -9}, {-9, -9, 9}, {-9, -9, -9},
}};

// One question's rays: successive samples of a ray mostly fall in the block
// of the one before, and the rays to one block's centre and corners leave
// the camera through the same blocks.
using RayBlocks = OcclusionBlocks<32>;

// The offsets of the samples near the camera, made once by the same float
// operations a ray would use (each step 5 % longer than the one before). A
// ray reads them from the table: made one from the other, each sample
// waited for the two sums before it.
class NearOffsets
{
public:
	static constexpr size_t COUNT = 256;

	static f32 at(size_t i) { return s_table.at[i]; }
	// How many of the offsets lie below the far checks' window, the
	// limit of every far check's samples near the camera.
	static size_t belowFarWindow() { return s_table.below_far_window; }
	// The step that led to the last offset: beyond the table (past any ray
	// between two nodes), the same sums go on from there.
	static f32 lastStep() { return s_table.last_step; }

private:
	struct Table
	{
		Table()
		{
			f32 offset = FIRST_SAMPLE, step = FIRST_STEP;
			for (size_t i = 0; i < COUNT; i++) {
				at[i] = offset;
				if (i + 1 < COUNT) {
					step *= STEP_GROWTH;
					offset += step;
				}
			}
			last_step = step;
			below_far_window = 0;
			while (below_far_window < COUNT && at[below_far_window] < FAR_WINDOW)
				below_far_window++;
		}
		std::array<f32, COUNT> at;
		// The step that led to the last offset.
		f32 last_step;
		size_t below_far_window;
	};
	static const Table s_table;
};

const NearOffsets::Table NearOffsets::s_table;

// One ray of Map::isOccluded, its blocks found through the cache.
template <typename Blocks>
bool ray_occluded(Blocks &blocks, v3s16 camera_pos,
		v3s16 target_pos, f32 end_margin, u32 opaque_needed, bool far_check)
{
	v3f direction((f32)(target_pos.X - camera_pos.X) * BS,
			(f32)(target_pos.Y - camera_pos.Y) * BS, (f32)(target_pos.Z - camera_pos.Z) * BS);
	const f32 distance = direction.getLength();
	if (distance > 0)
		direction /= distance;
	const v3f origin((f32)camera_pos.X * BS, (f32)camera_pos.Y * BS, (f32)camera_pos.Z * BS);
	const f32 end = distance + end_margin;
	const RaySamples points(origin, direction);

	// Each sample looks its block up in the shared cache, though most
	// fall in the block of the one before: whether a sample crossed into
	// another block is a branch the processor cannot foresee (one sample
	// in four or five), and a wrong guess costs more than the lookup of a
	// slot the samples before brought into the cache.
	typename Blocks::Entry last{};
	// Where a sample's word of the bits holds no opaque node, it reads
	// this one instead: no branch, and no cache line of the block's bits
	// for the air that most samples fall in.
	static constexpr u64 clear_word = 0;
	// Whether the sample in node is opaque; an unloaded block has none.
	// Inlined into both loops, so the ray's state stays in registers.
	const auto sample = [&](u64 node) VX_INLINE_LAMBDA {
		last = blocks.get(node & Blocks::BLOCK_FIELDS);
		const u32 word = Blocks::opaqueWord(node);
		const u64 *source = ((last.occupied >> word) & 1) ? last.bits + word : &clear_word;
		return ((*source >> Blocks::opaqueBit(node)) & 1) != 0;
	};
	const auto loaded = [&] { return last.bits != nullptr; };

	// Near the camera: unloaded space is ignored, one opaque node is not
	// enough.
	const f32 limit = far_check ? FAR_WINDOW : end;
	u32 count = 0;
	// The nodes of a batch of samples are worked out before any of them is
	// looked at. One sample in four crosses into another block, a branch
	// the processor cannot foresee: taken one by one, each such sample
	// restarted the float work of the next from the beginning (some fifty
	// cycles of dependent operations); now the next node is already made.
	// A near check's limit is the ray's own end, but most rays end at
	// their second opaque sample long before it: where the table's offsets
	// pass the limit is found batch by batch as the ray gets there, not by
	// a search on every ray first. A far check's limit is always the same.
	constexpr size_t BATCH = 8;
	static_assert(NearOffsets::COUNT % BATCH == 0);
	u64 nodes[BATCH];
	const size_t table_end = far_check ? NearOffsets::belowFarWindow() : NearOffsets::COUNT;
	size_t in_table = 0;
	for (size_t i = 0; i < table_end; i += BATCH) {
		size_t n = std::min(BATCH, table_end - i);
		if (!far_check && !(NearOffsets::at(i + BATCH - 1) < limit)) {
			n = 0;
			while (n < BATCH && NearOffsets::at(i + n) < limit)
				n++;
		}
		for (size_t j = 0; j < BATCH; j++)
			nodes[j] = points.key(NearOffsets::at(i + j));
		for (size_t j = 0; j < n; j++) {
			if (sample(nodes[j]) && ++count >= opaque_needed)
				return true;
		}
		in_table = i + n;
		if (n < BATCH)
			break;
	}
	// The first offset at or past the limit.
	f32 offset = in_table < NearOffsets::COUNT ? NearOffsets::at(in_table) : 0.0f;
	if (in_table == NearOffsets::COUNT) {
		f32 step = NearOffsets::lastStep();
		offset = NearOffsets::at(NearOffsets::COUNT - 1);
		for (;;) {
			step *= STEP_GROWTH;
			offset += step;
			if (!(offset < limit))
				break;
			if (sample(points.key(offset)) && ++count >= opaque_needed)
				return true;
		}
	}
	if (!far_check || end <= offset)
		return false;

	// Before the far end: one opaque or unloaded sample hides the target.
	f32 offset2 = std::max(end - FAR_WINDOW, offset);
	f32 step = FIRST_STEP;
	while (end > offset2) {
		if (sample(points.key(offset2)) || !loaded())
			return true;
		step *= STEP_GROWTH;
		offset2 += step;
	}
	return false;
}

} // namespace

bool Map::isOccluded(v3s16 camera_pos, v3s16 target_pos, f32 end_margin, u32 opaque_needed,
		bool far_check)
{
	RayBlocks blocks(*this, m_node_defs);
	return ray_occluded(blocks, camera_pos, target_pos, end_margin, opaque_needed,
			far_check);
}

namespace
{

template <typename Blocks>
bool block_occluded(Blocks &blocks, v3s16 block_min_node,
		v3s16 camera_pos, bool far_check)
{
	const v3s16 block_max_node = block_min_node +
			v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1);

	// The nearest face first, for a camera beside the block on one or two
	// axes: it is the cheapest ray that can show the block.
	int inside_axes = 0;
	v3s16 check;
	for (int a = 0; a < 3; a++) {
		const s16 lo = a == 0 ? block_min_node.X : (a == 1 ? block_min_node.Y : block_min_node.Z);
		const s16 hi = a == 0 ? block_max_node.X : (a == 1 ? block_max_node.Y : block_max_node.Z);
		const s16 cam = a == 0 ? camera_pos.X : (a == 1 ? camera_pos.Y : camera_pos.Z);
		s16 &c = a == 0 ? check.X : (a == 1 ? check.Y : check.Z);
		if (lo <= cam && cam <= hi) {
			c = cam;
			inside_axes++;
		} else {
			c = cam <= lo ? lo : hi;
		}
	}
	if (inside_axes == 1 || inside_axes == 2) {
		if (!ray_occluded(blocks, camera_pos, check, -1.0f, OPAQUE_NEEDED,
					far_check))
			return false;
	}

	const v3s16 centre = block_min_node +
			v3s16(MAP_BLOCKSIZE / 2, MAP_BLOCKSIZE / 2, MAP_BLOCKSIZE / 2);
	for (const v3s16 &d : dir9) {
		if (!ray_occluded(blocks, camera_pos, centre + d, -BLOCK_DIAGONAL,
					OPAQUE_NEEDED, far_check))
			return false;
	}
	return true;
}

} // namespace

bool Map::isBlockOccluded(v3s16 block_min_node, v3s16 camera_pos, bool far_check,
		OccluderRule rule)
{
	RayBlocks blocks(*this, m_node_defs, rule);
	return block_occluded(blocks, block_min_node, camera_pos, far_check);
}

bool Map::isBlockOccluded(v3s16 block_min_node, v3s16 camera_pos, bool far_check,
		WalkOcclusionBlocks &blocks)
{
	return block_occluded(blocks, block_min_node, camera_pos, far_check);
}
