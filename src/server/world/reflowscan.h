// Liquids move only while their nodes wait in the server map's queue of
// transforming liquids. A block read from the database may hold liquid
// that stood still when the block was saved, or that could not flow into a
// neighbour block that was not loaded then. ReflowScan looks at a freshly
// loaded block and the columns around it and queues exactly the liquid
// nodes that may have to move again: the top node of every liquid column
// that is flowing or can spread sideways, and the lowest liquid node above
// a node that liquid can flow into.
#pragma once

#include "base/math/container.h"
#include "base/system/types.h"

class Map;
class MapBlock;
class NodeDefManager;

class ReflowScan
{
public:
	ReflowScan(Map *map, const NodeDefManager *ndef);
	// Queues absolute node positions; a position already waiting is not
	// queued again.
	void scan(MapBlock *block, UniqueQueue<v3s16> *liquid_queue);

private:
	// Coordinates below are relative to the scanned block's corner and run
	// from -16 to 31 on each axis: the block and its 26 neighbours.
	MapBlock *lookupBlock(int x, int y, int z);
	bool isLiquidFlowableTo(int x, int y, int z);
	bool isLiquidHorizontallyFlowable(int x, int y, int z);
	// x and z from -1 to 16: the scanned block's layer and the columns of
	// its four horizontal neighbours next to it.
	void scanColumn(int x, int z);

	Map *m_scan_map;
	const NodeDefManager *m_scan_ndef;
	v3s16 m_center_block_pos;
	// The scanned block's corner node.
	v3s16 m_node_origin;
	UniqueQueue<v3s16> *m_queue = nullptr;
	// The scanned block (entry 13) and its neighbours: entry bx + 9 by + 3 bz
	// for offsets bx - 1, by - 1, bz - 1. Each is looked up at most once per
	// scan, found or not; bit i of m_fetched_bits says entry i was.
	MapBlock *m_block_cache[27] = {};
	u32 m_fetched_bits = 0;
};
