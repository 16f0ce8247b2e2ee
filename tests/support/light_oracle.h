// Light levels computed from scratch, to check the incremental light code
// against: sunlight columns from the top of a box, light sources, and one
// level less per step through nodes that let light pass. Nothing outside
// the box counts, as nothing outside the loaded blocks counts for the map.
//
//   auto day = vxtest::expected_light(box, get_node, ndef, LIGHTBANK_DAY,
//           [](v3s16 top) { return true; });   // open sky over every column
//   EXPECT_EQ(day[box.index(p)], node.getLight(LIGHTBANK_DAY, flags));
//
// The result is what MapNode::getLight should answer for each node: the
// stored level of nodes that store light, the emitted light of the others.
// Nodes that let sunlight through are taken to store light, as every node
// of paramtype "light" does.
#pragma once

#include <functional>
#include <vector>

#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/nodes/light.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel.h"

namespace vxtest
{

// sunlight_enters(p): whether sunlight falls into the top node p of a
// column from above the box.
inline std::vector<u8> expected_light(const VoxelArea &area,
		const std::function<MapNode(v3s16)> &get_node, const NodeDefManager *ndef,
		LightBank bank, const std::function<bool(v3s16)> &sunlight_enters)
{
	const s32 volume = area.getVolume();
	std::vector<u8> flags(volume);
	for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
	for (s16 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++)
	for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++)
		flags[area.index(x, y, z)] = ndef->getLightingFlags(get_node(v3s16(x, y, z)));

	// What each node carries on: its own light, sunlight, or the best of
	// its neighbours less one where light passes through it.
	std::vector<u8> carried(volume);
	for (s32 i = 0; i < volume; i++)
		carried[i] = flags[i] & LIGHTFLAG_SOURCE_MASK;

	if (bank == LIGHTBANK_DAY) {
		const u8 sun = LIGHTFLAG_PROPAGATES | LIGHTFLAG_SUNLIGHT_PROPAGATES;
		for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
		for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++) {
			bool lit = sunlight_enters(v3s16(x, area.MaxEdge.Y, z));
			for (s16 y = area.MaxEdge.Y; y >= area.MinEdge.Y && lit; y--) {
				const s32 i = area.index(x, y, z);
				lit = (flags[i] & sun) == sun;
				if (lit)
					carried[i] = LIGHT_SUNLIGHT;
			}
		}
	}

	// Spread level by level from the brightest down.
	std::vector<std::vector<v3s16>> buckets(16);
	for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
	for (s16 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++)
	for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++) {
		const u8 c = carried[area.index(x, y, z)];
		if (c > 1)
			buckets[c].push_back(v3s16(x, y, z));
	}
	static const v3s16 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
			{0, 0, 1}, {0, 0, -1}};
	for (int level = 15; level > 1; level--) {
		for (size_t k = 0; k < buckets[level].size(); k++) {
			const v3s16 p = buckets[level][k];
			if (carried[area.index(p)] != level)
				continue;
			for (const v3s16 &d : dirs) {
				const v3s16 q = p + d;
				if (!area.contains(q))
					continue;
				const s32 j = area.index(q);
				if (!(flags[j] & LIGHTFLAG_PROPAGATES) || carried[j] >= level - 1)
					continue;
				carried[j] = level - 1;
				buckets[level - 1].push_back(q);
			}
		}
	}

	std::vector<u8> expected(volume);
	for (s32 i = 0; i < volume; i++) {
		expected[i] = (flags[i] & LIGHTFLAG_STORES_LIGHT) ?
				carried[i] : (flags[i] & LIGHTFLAG_SOURCE_MASK);
	}
	return expected;
}

// The same over loaded blocks of a map: sunlight enters a column unless
// the block at its top is flagged underground.
inline std::vector<u8> expected_light(Map &map, const VoxelArea &area, LightBank bank)
{
	return expected_light(
			area, [&](v3s16 p) { return map.getNode(p); }, map.getNodeDefManager(), bank,
			[&](v3s16 top) {
				MapBlock *block = map.getBlockNoCreateNoEx(getNodeBlockPos(top));
				return block && !block->isUnderground();
			});
}

// Writes the given light of both banks (indexed by the area) into every
// node of the area that stores light.
inline void write_light(Map &map, const VoxelArea &area, const std::vector<u8> &day,
		const std::vector<u8> &night)
{
	const NodeDefManager *ndef = map.getNodeDefManager();
	for (s16 z = area.MinEdge.Z; z <= area.MaxEdge.Z; z++)
	for (s16 y = area.MinEdge.Y; y <= area.MaxEdge.Y; y++)
	for (s16 x = area.MinEdge.X; x <= area.MaxEdge.X; x++) {
		const v3s16 p(x, y, z);
		MapNode n = map.getNode(p);
		const u8 f = ndef->getLightingFlags(n);
		n.setLight(LIGHTBANK_DAY, day[area.index(p)], f);
		n.setLight(LIGHTBANK_NIGHT, night[area.index(p)], f);
		map.setNode(p, n);
	}
}

// Writes the from-scratch light of both banks into every node of the area
// that stores light, as block lighting would leave it.
inline void write_expected_light(Map &map, const VoxelArea &area)
{
	write_light(map, area, expected_light(map, area, LIGHTBANK_DAY),
			expected_light(map, area, LIGHTBANK_NIGHT));
}

} // namespace vxtest
