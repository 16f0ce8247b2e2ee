#include "server/world/reflowscan.h"

#include "base/math/constants.h"
#include "world/block/mapblock.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr int CENTER_BLOCK = 13;

bool is_liquid(const ContentFeatures &f)
{
	return f.liquidtype != LIQUID_NONE;
}

} // namespace

ReflowScan::ReflowScan(Map *map, const NodeDefManager *ndef) :
	m_scan_map(map), m_scan_ndef(ndef)
{}

void ReflowScan::scan(MapBlock *block, UniqueQueue<v3s16> *liquid_queue)
{
	m_center_block_pos = block->getBlockPos();
	m_node_origin = block->getOriginNode();
	m_queue = liquid_queue;

	for (MapBlock *&b : m_block_cache)
		b = nullptr;
	m_block_cache[CENTER_BLOCK] = block;
	m_fetched_bits = 1u << CENTER_BLOCK;

	for (int z = 0; z < MAP_BLOCKSIZE; z++)
	for (int x = 0; x < MAP_BLOCKSIZE; x++)
		scanColumn(x, z);

	// Liquid held back at the border of the new block, in the neighbours'
	// columns next to it.
	for (int i = 0; i < MAP_BLOCKSIZE; i++) {
		scanColumn(i, -1);
		scanColumn(i, MAP_BLOCKSIZE);
		scanColumn(-1, i);
		scanColumn(MAP_BLOCKSIZE, i);
	}
}

MapBlock *ReflowScan::lookupBlock(int x, int y, int z)
{
	const int bx = (x + MAP_BLOCKSIZE) / MAP_BLOCKSIZE;
	const int by = (y + MAP_BLOCKSIZE) / MAP_BLOCKSIZE;
	const int bz = (z + MAP_BLOCKSIZE) / MAP_BLOCKSIZE;
	const int idx = bx + by * 9 + bz * 3;
	if (!(m_fetched_bits & (1u << idx))) {
		m_fetched_bits |= 1u << idx;
		const v3s16 pos = m_center_block_pos + v3s16(bx - 1, by - 1, bz - 1);
		m_block_cache[idx] = m_scan_map->getBlockNoCreateNoEx(pos);
	}
	return m_block_cache[idx];
}

bool ReflowScan::isLiquidFlowableTo(int x, int y, int z)
{
	MapBlock *block = lookupBlock(x, y, z);
	if (!block)
		return false;
	const MapNode n = block->getNodeNoCheck((x + MAP_BLOCKSIZE) & 15,
			(y + MAP_BLOCKSIZE) & 15, (z + MAP_BLOCKSIZE) & 15);
	if (n.getContent() == CONTENT_IGNORE)
		return false;
	// Flowing liquid of a lower level is no target here.
	return m_scan_ndef->get(n).floodable;
}

bool ReflowScan::isLiquidHorizontallyFlowable(int x, int y, int z)
{
	return isLiquidFlowableTo(x - 1, y, z) || isLiquidFlowableTo(x + 1, y, z) ||
			isLiquidFlowableTo(x, y, z - 1) || isLiquidFlowableTo(x, y, z + 1);
}

void ReflowScan::scanColumn(int x, int z)
{
	MapBlock *block = lookupBlock(x, 0, z);
	if (!block)
		return;
	const int rx = (x + MAP_BLOCKSIZE) & 15;
	const int rz = (z + MAP_BLOCKSIZE) & 15;

	bool was_ignore;
	bool was_liquid;
	if (MapBlock *above = lookupBlock(x, MAP_BLOCKSIZE, z)) {
		const MapNode n = above->getNodeNoCheck(rx, 0, rz);
		was_ignore = n.getContent() == CONTENT_IGNORE;
		was_liquid = is_liquid(m_scan_ndef->get(n));
	} else {
		was_ignore = true;
		was_liquid = false;
	}
	bool was_tested = false;
	bool was_queued = false;

	// Nothing could be queued in an all-air column under a non-liquid.
	if (!was_liquid && block->isAllAir()) {
		was_ignore = false;
	} else {
		for (int y = MAP_BLOCKSIZE - 1; y >= 0; y--) {
			const MapNode n = block->getNodeNoCheck(rx, y, rz);
			const ContentFeatures &f = m_scan_ndef->get(n);
			const bool is_ignore = n.getContent() == CONTENT_IGNORE;
			const bool liquid = is_liquid(f);

			if (is_ignore || was_ignore || liquid == was_liquid) {
				// No boundary between liquid and non-liquid here.
				was_tested = false;
				was_queued = false;
			} else if (liquid) {
				// The top node of a liquid column.
				if (f.liquidtype == LIQUID_FLOWING ||
						isLiquidHorizontallyFlowable(x, y, z)) {
					m_queue->push_back(m_node_origin + v3s16(x, y, z));
					was_queued = true;
				} else {
					was_queued = false;
				}
				was_tested = true;
			} else {
				// The first non-liquid node below a liquid column: the lowest
				// liquid node may flow down, or sideways unless it was tested
				// as the column's top already.
				if (!was_queued && (f.floodable ||
						(!was_tested && isLiquidHorizontallyFlowable(x, y + 1, z))))
					m_queue->push_back(m_node_origin + v3s16(x, y + 1, z));
			}
			was_liquid = liquid;
			was_ignore = is_ignore;
		}
	}

	// The node below the column, in the block below.
	MapBlock *below = lookupBlock(x, -1, z);
	if (!below)
		return;
	const MapNode n = below->getNodeNoCheck(rx, MAP_BLOCKSIZE - 1, rz);
	const ContentFeatures &f = m_scan_ndef->get(n);
	const bool is_ignore = n.getContent() == CONTENT_IGNORE;
	const bool liquid = is_liquid(f);
	if (is_ignore || was_ignore || liquid == was_liquid)
		return;
	if (liquid) {
		if (f.liquidtype == LIQUID_FLOWING || isLiquidHorizontallyFlowable(x, -1, z))
			m_queue->push_back(m_node_origin + v3s16(x, -1, z));
	} else if (!was_queued && (f.floodable ||
			(!was_tested && isLiquidHorizontallyFlowable(x, 0, z)))) {
		m_queue->push_back(m_node_origin + v3s16(x, 0, z));
	}
}
