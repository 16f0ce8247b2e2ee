// Whether opaque nodes hide a map block from a camera: the server skips
// sending hidden blocks and the client skips drawing them. Rays are sampled
// with a step that grows by 5 % per sample; far rays are sampled only near
// the camera and in a window before their end.
#include <array>
#include <cmath>

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel_line_iterator.h"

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

} // namespace

bool Map::isOccluded(v3s16 camera_pos, v3s16 target_pos, f32 end_margin, u32 opaque_needed,
		bool far_check)
{
	v3f direction((f32)(target_pos.X - camera_pos.X) * BS,
			(f32)(target_pos.Y - camera_pos.Y) * BS, (f32)(target_pos.Z - camera_pos.Z) * BS);
	const f32 distance = direction.getLength();
	if (distance > 0)
		direction /= distance;
	const v3f origin((f32)camera_pos.X * BS, (f32)camera_pos.Y * BS, (f32)camera_pos.Z * BS);
	const f32 end = distance + end_margin;

	// Successive samples mostly fall in the block of the previous one: the
	// ray keeps that block and looks the map up only when it crosses into
	// another (an unloaded one is remembered as such too).
	v3s16 cached_pos;
	MapBlock *cached_block = nullptr;
	bool have_cached = false;
	// Whether the sample at offset is loaded and lets no light through.
	const auto sample = [&](f32 offset, bool *loaded) {
		const v3s16 node = voxalgo::world_to_node(origin + direction * offset);
		const v3s16 block_pos = getNodeBlockPos(node);
		if (!have_cached || block_pos != cached_pos) {
			cached_pos = block_pos;
			cached_block = getBlockNoCreateNoEx(block_pos);
			have_cached = true;
		}
		*loaded = cached_block != nullptr;
		const MapNode n = cached_block
				? cached_block->getNodeNoCheck(getNodeRelativePos(node))
				: MapNode(CONTENT_IGNORE);
		return !(m_node_defs->getLightingFlags(n) & LIGHTFLAG_PROPAGATES);
	};

	// Near the camera: unloaded space is ignored, one opaque node is not
	// enough.
	const f32 limit = far_check ? FAR_WINDOW : end;
	f32 offset = FIRST_SAMPLE, step = FIRST_STEP;
	u32 count = 0;
	while (offset < limit) {
		bool loaded;
		if (sample(offset, &loaded) && loaded && ++count >= opaque_needed)
			return true;
		step *= STEP_GROWTH;
		offset += step;
	}
	if (!far_check || end <= offset)
		return false;

	// Before the far end: one opaque or unloaded sample hides the target.
	f32 offset2 = std::max(end - FAR_WINDOW, offset);
	step = FIRST_STEP;
	while (end > offset2) {
		bool loaded;
		if (sample(offset2, &loaded) || !loaded)
			return true;
		step *= STEP_GROWTH;
		offset2 += step;
	}
	return false;
}

bool Map::isBlockOccluded(v3s16 block_min_node, v3s16 camera_pos, bool far_check)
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
		if (!isOccluded(camera_pos, check, -1.0f, OPAQUE_NEEDED, far_check))
			return false;
	}

	const v3s16 centre = block_min_node +
			v3s16(MAP_BLOCKSIZE / 2, MAP_BLOCKSIZE / 2, MAP_BLOCKSIZE / 2);
	for (const v3s16 &d : dir9) {
		if (!isOccluded(camera_pos, centre + d, -BLOCK_DIAGONAL, OPAQUE_NEEDED, far_check))
			return false;
	}
	return true;
}
