// Lighting of whole blocks and block ranges, where voxelalgorithms.h
// relights around single changed nodes:
// - update_block_border_lighting reconciles the light across the faces
//   between a block just read from the database and its loaded neighbours;
// - blit_back_with_light writes a voxel manipulator back into the map and
//   relights every block it covers from scratch;
// - repair_block_light relights one block from scratch.
//
// A block's lighting-complete bits say which faces have had their light
// reconciled with the neighbour on that side: spreading clears a bit when
// light could not cross into an unloaded neighbour, and the border pass
// sets it again once both sides agree.
//
// Nothing is loaded here except the block above a range, whose bottom
// tells where sunlight enters. Blocks that are not loaded are skipped, and
// sunlight stops at the first one below a range.
#pragma once

#include <map>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/voxel.h"

class Map;
class MapBlock;
class MMVManip;
class NodeDefManager;

namespace voxalgo
{

class LightQueue;

// The faces of a block by light direction, in block-relative coordinates.
extern const VoxelArea block_borders[6];
// Six boxes covering the outer shell of a block, each node once.
extern const VoxelArea block_pad[6];

// One column of a block that sunlight (or shadow) still has to travel
// down.
struct SunlightPropagationUnit
{
	// x and z inside the block.
	v2s16 column;
	// Whether the column receives sunlight from above.
	bool sunlit;
};

struct SunlightPropagationData
{
	std::vector<SunlightPropagationUnit> units;
	// The block the units enter next.
	v3s16 target_block_pos;
};

// Reconciles the light of the block's faces with its loaded neighbours,
// both banks; records every block it changes.
void update_block_border_lighting(Map *map, MapBlock *block,
		std::map<v3s16, MapBlock *> &modified_blocks);

// Carries the units one block down through the target block, writing day
// light 15 (or taking it away) and queueing the nodes in the day bank's
// queues. Units that went through the whole block stay for the block
// below. True when a node was written or a unit stayed; an unloaded target
// empties the units and gives false.
bool propagate_block_sunlight(Map *map, const NodeDefManager *ndef,
		SunlightPropagationData *data, LightQueue *unlight, LightQueue *relight);

// Unspreads the queued lights, collects every light of the blocks between
// the two positions and spreads all of it, both banks.
void finish_bulk_light_update(Map *map, v3s16 minblock, v3s16 maxblock,
		LightQueue unlight[2], LightQueue relight[2],
		std::map<v3s16, MapBlock *> *modified_blocks);

// Writes the manipulator back (already generated blocks too) and relights
// the blocks it covers from scratch. An empty manipulator writes nothing.
void blit_back_with_light(Map *map, MMVManip *vm,
		std::map<v3s16, MapBlock *> *modified_blocks);

// Relights one block from scratch; nothing happens for a null block.
void repair_block_light(Map *map, MapBlock *block,
		std::map<v3s16, MapBlock *> *modified_blocks);

} // namespace voxalgo
