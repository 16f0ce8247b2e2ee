// The light update after node changes: both light banks are recomputed
// around the changed nodes instead of relighting whole blocks. Light that
// came from removed or dimmed sources is taken away first (unspreading),
// then the remaining and new sources spread again; sunlight follows a
// column rule. Every block whose nodes change is entered into the caller's
// collection of modified blocks.
//
// Nodes are addressed by block and position inside the block, so that
// steps between neighbours inside a block need no map lookup. Blocks that
// are not loaded are never loaded here: light stops at them, and the face
// toward them loses its lighting-complete bit, so that the border is
// reconciled when the neighbour arrives.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/light.h"
#include "world/nodes/mapnode.h"

class Map;
class MapBlock;
class NodeDefManager;

namespace voxalgo
{

// The six directions of the light code: index d and 5 - d are opposite.
//   0 +x, 1 +y, 2 +z, 3 -z, 4 -y, 5 -x
extern const v3s16 neighbor_dirs[6];
// "No direction": a node queued for its own sake, not by a neighbour.
constexpr u8 NO_DIRECTION = 6;

// One queued node.
struct ChangingLight
{
	// Inside the block, 0 to 15 on each axis.
	v3s16 rel_pos;
	v3s16 block_pos;
	// Loaded; not owned.
	MapBlock *block = nullptr;
	// The direction the light (or its removal) travelled from the node
	// that queued this one, or NO_DIRECTION.
	u8 from_dir = NO_DIRECTION;
};

// A bucket queue by light level: nodes leave it brightest level first, and
// last in, first out within a level. Buckets keep their capacity when
// emptied, so a steady stream of updates allocates nothing after warm-up.
class LightQueue
{
public:
	static constexpr u8 LEVELS = 16;

	// Every bucket reserves reserve entries.
	explicit LightQueue(size_t reserve);

	// level 0 to 15.
	void push(u8 level, v3s16 rel_pos, v3s16 block_pos, MapBlock *block, u8 from_dir)
	{
		buckets[level].push_back({rel_pos, block_pos, block, from_dir});
	}
	// False when the queue is exhausted.
	bool pop(ChangingLight &light, u8 &level);
	// Empties every bucket and starts the next pop from the top.
	void clear();

	std::vector<ChangingLight> buckets[LEVELS];
	// Where the next pop starts looking.
	u8 top_level = LEVELS - 1;
};

// Removes the light that the nodes of from_nodes supplied (their own level
// is 0 already) and queues into light_sources the nodes that must be lit
// again from what remains.
void unspread_light(Map *map, const NodeDefManager *nodemgr, LightBank bank,
		LightQueue &from_nodes, LightQueue &light_sources,
		std::map<v3s16, MapBlock *> &modified_blocks);

// Gives every node queued in buckets 0 to top the level of its bucket, so
// that spreading afterwards never lowers a node it has not reached yet.
void set_queued_light(const NodeDefManager *nodemgr, LightBank bank,
		const LightQueue &queue, u8 top = LightQueue::LEVELS - 1);

// Spreads the light of every queued node to its neighbours, one level less
// per node.
void spread_light(Map *map, const NodeDefManager *nodemgr, LightBank bank,
		LightQueue &light_sources, std::map<v3s16, MapBlock *> &modified_blocks);

// Relights both banks around the listed positions, given with the nodes
// that were there before, in the order they changed; the map already holds
// the new nodes.
void update_lighting_nodes(Map *map, const std::vector<std::pair<v3s16, MapNode>> &oldnodes,
		std::map<v3s16, MapBlock *> &modified_blocks);

} // namespace voxalgo
