// The minimap's summary of one map block: what the minimap draws of each
// of its 16 x 16 columns. The mesh workers make one per block of a mesh
// cell from their copy of the cell, so the minimap's own thread only merges
// finished summaries.
#pragma once

#include "base/system/types.h"
#include "base/math/constants.h"
#include "world/common/content_ids.h"
#include "world/nodes/mapnode.h"

class NodeDefManager;
class VoxelManipulator;

struct MinimapColumn
{
	// The topmost node that is not airlike, or air when the column has none.
	MapNode top_node{CONTENT_AIR};
	// The height of top_node inside its block, 0 to 15.
	u16 height = 0;
	// Airlike nodes in the whole column, 0 to 16.
	u16 air_count = 0;
};

struct MinimapMapblock
{
	// The column at (x, z) is columns[z * 16 + x].
	MinimapColumn columns[MAP_BLOCKSIZE * MAP_BLOCKSIZE];

	// Summarises the block whose lowest node is pos; voxels that hold no
	// node read as CONTENT_IGNORE.
	void getMinimapNodes(const VoxelManipulator *vmanip, const NodeDefManager *ndef,
			const v3s16 &pos);
};
