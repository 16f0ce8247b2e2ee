#include "server/world/active_block_list.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/math/constants.h"
#include "world/map/mapsector.h"

namespace
{

// A quarter turn is added to half the field of view, so that blocks at the
// edge of the screen and those a turning player is about to see are in.
constexpr f32 CONE_WIDENING = 0.785398163f;

s16 clamp_radius(s16 r)
{
	return std::clamp<s16>(r, 0, ActiveBlockList::MAX_RADIUS);
}

// Adds the blocks within Chebyshev radius r of center, map edge included.
void fill_cube(v3s16 center, s16 r, std::vector<v3s16> &out)
{
	for (s16 x = -r; x <= r; x++)
	for (s16 y = -r; y <= r; y++)
	for (s16 z = -r; z <= r; z++) {
		const v3s16 p(center.X + x, center.Y + y, center.Z + z);
		if (!blockpos_over_max_limit(p))
			out.push_back(p);
	}
}

// Adds the blocks beyond near_r and within far_r whose centre lies inside
// the viewer's cone.
void fill_cone(const ActiveBlockViewer &v, s16 near_r, s16 far_r, std::vector<v3s16> &out)
{
	const f32 half_angle = std::min(v.fov * 0.5f + CONE_WIDENING, 3.14159265f);
	const f32 cos_half = std::cos(half_angle);
	const f32 half_block = MAP_BLOCKSIZE * 0.5f - 0.5f;
	for (s16 x = -far_r; x <= far_r; x++)
	for (s16 y = -far_r; y <= far_r; y++)
	for (s16 z = -far_r; z <= far_r; z++) {
		if (std::max({std::abs(x), std::abs(y), std::abs(z)}) <= near_r)
			continue;
		const v3s16 p(v.block.X + x, v.block.Y + y, v.block.Z + z);
		if (blockpos_over_max_limit(p))
			continue;
		const v3f center(p.X * MAP_BLOCKSIZE + half_block, p.Y * MAP_BLOCKSIZE + half_block,
				p.Z * MAP_BLOCKSIZE + half_block);
		const v3f to = center - v.eye;
		const f32 len = to.getLength();
		if (len <= 0.0f || to.dotProduct(v.look_dir) >= cos_half * len)
			out.push_back(p);
	}
}

} // namespace

void ActiveBlockList::update(const std::vector<ActiveBlockViewer> &viewers, s16 near_radius,
		s16 object_radius, std::set<v3s16> &blocks_removed, std::set<v3s16> &blocks_added)
{
	near_radius = clamp_radius(near_radius);
	object_radius = clamp_radius(object_radius);

	// Many viewers name hundreds of thousands of blocks, most of them more
	// than once: they are gathered in flat lists, sorted once, and the sets
	// made from the sorted runs, rather than a tree insertion each.
	std::vector<v3s16> near_blocks, cone_blocks;
	for (const ActiveBlockViewer &v : viewers) {
		fill_cube(v.block, near_radius, near_blocks);
		if (object_radius > near_radius)
			fill_cone(v, near_radius, object_radius, cone_blocks);
	}
	for (const v3s16 &p : m_forceloaded_list) {
		if (!blockpos_over_max_limit(p))
			near_blocks.push_back(p);
	}
	auto sort_unique = [](std::vector<v3s16> &v) {
		std::sort(v.begin(), v.end());
		v.erase(std::unique(v.begin(), v.end()), v.end());
	};
	sort_unique(near_blocks);
	cone_blocks.insert(cone_blocks.end(), near_blocks.begin(), near_blocks.end());
	sort_unique(cone_blocks);
	// Sorted input: each element goes in at the end, no search.
	std::set<v3s16> abm_list(near_blocks.begin(), near_blocks.end());
	std::set<v3s16> list(cone_blocks.begin(), cone_blocks.end());

	// Both sets are ordered: one merge walk finds what left and joined.
	std::set_difference(m_list.begin(), m_list.end(), cone_blocks.begin(), cone_blocks.end(),
			std::inserter(blocks_removed, blocks_removed.end()));
	std::set_difference(cone_blocks.begin(), cone_blocks.end(), m_list.begin(), m_list.end(),
			std::inserter(blocks_added, blocks_added.end()));

	m_list = std::move(list);
	m_abm_list = std::move(abm_list);
}
