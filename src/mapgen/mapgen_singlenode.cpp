#include "mapgen/mapgen_singlenode.h"

#include "world/common/content_ids.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"

MapgenSinglenode::MapgenSinglenode(MapgenParams *params, EmergeParams *emerge) :
	Mapgen(MAPGEN_SINGLENODE, params, emerge)
{
	c_node = ndef->getId("mapgen_singlenode");
	if (c_node == CONTENT_IGNORE)
		c_node = CONTENT_AIR;
	set_light = (ndef->getLightingFlags(c_node) & LIGHTFLAG_SUNLIGHT_PROPAGATES) ? 15 : 0;
}

void MapgenSinglenode::makeChunk(BlockMakeData *data)
{
	generating = true;
	vm = data->vmanip.get();
	ndef = data->nodedef;

	const v3s16 node_min = data->blockpos_min * MAP_BLOCKSIZE;
	const v3s16 node_max = (data->blockpos_max + v3s16(1, 1, 1)) * MAP_BLOCKSIZE -
			v3s16(1, 1, 1);

	blockseed = getBlockSeed2(node_min, seed);

	// Only what nothing has filled yet: neighbours loaded into the chunk
	// and nodes written meanwhile stay.
	const MapNode fill(c_node);
	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 y = node_min.Y; y <= node_max.Y; y++) {
		u32 i = vm->m_area.index(node_min.X, y, z);
		for (s16 x = node_min.X; x <= node_max.X; x++, i++) {
			if (vm->m_nodes[i].getContent() == CONTENT_IGNORE)
				vm->m_nodes[i] = fill;
		}
	}

	if (ndef->get(c_node).liquidtype != LIQUID_NONE)
		updateLiquid(&data->transforming_liquid, node_min, node_max);

	if ((flags & MG_LIGHT) && set_light == 15)
		setLighting(15, node_min, node_max);

	generating = false;
}
