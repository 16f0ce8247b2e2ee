#include "world/block/mapblock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "world/block/mapblock_mesh.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"
#include "world/nodes/voxel.h"

namespace
{

// Texts of the reason bits, from bit 0 up.
const char *const modified_reason_strings[] = {
	"reallocate or initial",
	"setIsUnderground",
	"setLightingComplete",
	"setGenerated",
	"setNode",
	"setTimestamp",
	"reportMetadataChange",
	"clearAllObjects",
	"Timestamp expired (step)",
	"addActiveObjectRaw",
	"removeRemovedObjects: remove",
	"removeRemovedObjects: deactivate",
	"objects cleared due to overflow",
	"deactivateFarObjects: static data moved in",
	"deactivateFarObjects: static data moved out",
	"deactivateFarObjects: static data changed",
	"finishBlockMake: expireIsAir",
	"MMVManip::blitBackAll",
	"unknown",
	"node timer set or removed",
};

// Fewer objects per block are never enforced, whatever the setting says.
constexpr u16 MIN_OBJECTS_PER_BLOCK = 256;

const VoxelArea BLOCK_AREA(v3s16(0, 0, 0), v3s16(MAP_BLOCKSIZE - 1, MAP_BLOCKSIZE - 1,
		MAP_BLOCKSIZE - 1));
const v3s16 BLOCK_SIZE(MAP_BLOCKSIZE, MAP_BLOCKSIZE, MAP_BLOCKSIZE);

std::unique_ptr<MapNode[]> filled_nodes(u32 count, MapNode n)
{
	auto nodes = std::make_unique_for_overwrite<MapNode[]>(count);
	std::fill_n(nodes.get(), count, n);
	return nodes;
}

} // namespace

MapBlock::MapBlock(v3s16 pos, IGameDef *gamedef) :
	m_pos(pos),
	m_origin_node(pos * MAP_BLOCKSIZE),
	data(filled_nodes(nodecount, MapNode(CONTENT_IGNORE))),
	m_gamedef(gamedef)
{
	renewChangeStamp();
}

namespace
{
u64 next_change_stamp()
{
	static std::atomic<u64> next_stamp{1};
	return next_stamp.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void MapBlock::renewChangeStamp()
{
	m_change_stamp = next_change_stamp();
	m_content_stamp = m_change_stamp;
}

MapBlock::~MapBlock() = default;

MapBlock::OpaqueBits MapBlock::getOpaqueBits(const NodeDefManager *ndef, OccluderRule rule) const
{
	if (m_is_mono_block)
		return {nullptr, 0};
	const u32 generation = ndef->getOccluderGeneration();
	if (m_opaque_bits && m_opaque_stamp == m_content_stamp && m_opaque_defs == ndef &&
			m_opaque_generation == generation && m_opaque_rule == rule)
		return {m_opaque_bits.get(), m_opaque_occupied};
	constexpr u32 words = nodecount / 64;
	if (!m_opaque_bits)
		m_opaque_bits = std::make_unique<u64[]>(words);
	u64 *bits = m_opaque_bits.get();
	// Runs of one content are the rule: its answer is asked once a run.
	content_t last = CONTENT_IGNORE;
	bool last_occludes = ndef->isOccluder(last, rule);
	for (u32 w = 0; w < words; w++) {
		u64 word = 0;
		const MapNode *nodes = &data[w * 64];
		for (u32 b = 0; b < 64; b++) {
			const content_t c = nodes[b].getContent();
			if (c != last) {
				last = c;
				last_occludes = ndef->isOccluder(c, rule);
			}
			word |= (u64)last_occludes << b;
		}
		bits[w] = word;
	}
	u64 occupied = 0;
	for (u32 w = 0; w < words; w++)
		occupied |= (u64)(bits[w] != 0) << w;
	m_opaque_occupied = occupied;
	m_opaque_stamp = m_content_stamp;
	m_opaque_defs = ndef;
	m_opaque_generation = generation;
	m_opaque_rule = rule;
	return {bits, occupied};
}

bool MapBlock::monoNodeOccludes(const NodeDefManager *ndef, OccluderRule rule) const
{
	return ndef->isOccluder(m_is_mono_block ? m_mono_content : data[0].getContent(), rule);
}

void MapBlock::setNode(v3s16 p, MapNode n)
{
	expandNodesIfNeeded();
	MapNode &old = data[p.Z * 256 + p.Y * 16 + p.X];
	// Light updates rewrite nodes of the same content by the thousand.
	const bool content_changed = old.getContent() != n.getContent();
	old = n;
	markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	if (content_changed)
		m_content_stamp = m_change_stamp;
}

void MapBlock::expandNodesIfNeeded()
{
	if (!m_is_mono_block)
		return;
	data = filled_nodes(nodecount, data[0]);
	m_is_mono_block = false;
}

void MapBlock::tryShrinkNodes()
{
	if (m_is_mono_block || m_gamedef->isClient())
		return;
	const MapNode first = data[0];
	for (u32 i = 1; i < nodecount; i++) {
		if (data[i] != first)
			return;
	}
	data = filled_nodes(1, first);
	m_is_mono_block = true;
	m_mono_content = first.getContent();
	m_is_air = first.getContent() == CONTENT_AIR;
	m_is_air_expired = false;
}

void MapBlock::actuallyUpdateIsAir()
{
	m_is_air_expired = false;
	const u32 count = m_is_mono_block ? 1 : nodecount;
	for (u32 i = 0; i < count; i++) {
		if (data[i].getContent() != CONTENT_AIR) {
			m_is_air = false;
			return;
		}
	}
	m_is_air = true;
}

void MapBlock::markModified(ModifiedState state, u32 reason)
{
	m_change_stamp = next_change_stamp();
	if (m_modified < state) {
		m_modified = state;
		m_modified_reason = reason;
		m_disk_timestamp = m_timestamp;
	} else if (m_modified == state) {
		m_modified_reason |= reason;
	}
	if (state == MOD_STATE_WRITE_NEEDED)
		m_contents.clear();
}

std::string MapBlock::getModifiedReasonString() const
{
	std::string reason;
	for (u32 bit = 0; bit < std::size(modified_reason_strings); bit++) {
		if (m_modified_reason & (1u << bit)) {
			reason += modified_reason_strings[bit];
			reason += ", ";
		}
	}
	if (reason.size() > 2)
		reason.resize(reason.size() - 2);
	return reason;
}

void MapBlock::setLightingComplete(LightBank bank, u8 direction, bool is_complete)
{
	const u16 bit = 1 << (direction + (bank == LIGHTBANK_NIGHT ? 6 : 0));
	const u16 updated = is_complete ? (m_lighting_complete | bit) :
			(m_lighting_complete & ~bit);
	if (updated == m_lighting_complete)
		return;
	m_lighting_complete = updated;
	markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_LIGHTING_COMPLETE);
}

void MapBlock::copyTo(VoxelManipulator &dst) const
{
	dst.copyFrom(data.get(), m_is_mono_block, BLOCK_AREA, v3s16(0, 0, 0),
			m_origin_node, BLOCK_SIZE);
}

void MapBlock::copyFrom(const VoxelManipulator &src)
{
	expandNodesIfNeeded();
	src.copyTo(data.get(), BLOCK_AREA, v3s16(0, 0, 0), m_origin_node, BLOCK_SIZE);
	tryShrinkNodes();
	renewChangeStamp();
}

void MapBlock::step(f32 dtime, const TimerCallback &on_timer)
{
	const std::vector<NodeTimer> expired = m_node_timers.step(dtime);
	for (const NodeTimer &t : expired) {
		const MapNode n = getNodeNoEx(t.position);
		if (on_timer(t.position + m_origin_node, n, t)) {
			m_node_timers.remove(t.position);
			m_node_timers.insert(NodeTimer(t.timeout, 0.0f, t.position));
		}
		// The callback may have unloaded or replaced the block.
		if (isOrphan())
			return;
	}
}

u16 MapBlock::maxStoredObjects()
{
	u16 limit = MIN_OBJECTS_PER_BLOCK;
	if (g_settings)
		g_settings->getU16NoEx("max_objects_per_block", limit);
	return std::max(limit, MIN_OBJECTS_PER_BLOCK);
}

bool MapBlock::onObjectsActivation()
{
	const size_t count = m_static_objects.getStoredSize();
	if (count == 0)
		return false;

	verbosestream << "MapBlock::onObjectsActivation(): activating " << count
			<< " objects in block " << m_pos << std::endl;

	if (count > maxStoredObjects()) {
		errorstream << "suspiciously large amount of objects detected: " << count
				<< " in " << m_pos << "; removing all of them." << std::endl;
		m_static_objects.clearStored();
		markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_TOO_MANY_OBJECTS);
		return false;
	}
	return true;
}

bool MapBlock::saveStaticObject(u16 id, const StaticObject &obj, u32 reason)
{
	if (m_static_objects.getStoredSize() >= maxStoredObjects()) {
		warningstream << "MapBlock::saveStaticObject(): Trying to store id = " << id
				<< " statically but block " << m_pos << " already contains "
				<< m_static_objects.getStoredSize() << " objects." << std::endl;
		return false;
	}
	m_static_objects.insert(id, obj);
	if (reason != MOD_REASON_UNKNOWN)
		markModified(MOD_STATE_WRITE_NEEDED, reason);
	return true;
}

void MapBlock::storeActiveObject(u16 id)
{
	if (m_static_objects.storeActiveObject(id))
		markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_REMOVE_OBJECTS_DEACTIVATE);
}

u32 MapBlock::clearObjects()
{
	const u32 total = (u32)m_static_objects.size();
	if (total > 0) {
		m_static_objects.clear();
		markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_CLEAR_ALL_OBJECTS);
	}
	return total;
}

std::string analyze_block(MapBlock *block)
{
	if (!block)
		return "NULL";

	std::string desc;
	char pos[64];
	const v3s16 p = block->getBlockPos();
	std::snprintf(pos, sizeof(pos), "(%2d,%2d,%2d), ", p.X, p.Y, p.Z);
	desc += pos;

	switch (block->getModified()) {
	case MOD_STATE_CLEAN: desc += "CLEAN,           "; break;
	case MOD_STATE_WRITE_AT_UNLOAD: desc += "WRITE_AT_UNLOAD, "; break;
	case MOD_STATE_WRITE_NEEDED: desc += "WRITE_NEEDED,    "; break;
	default:
		desc += "unknown getModified()=" + std::to_string(block->getModified()) + ", ";
	}
	desc += block->isGenerated() ? "is_gen [X], " : "is_gen [ ], ";
	desc += block->isUnderground() ? "is_ug [X], " : "is_ug [ ], ";
	desc += "lighting_complete: " + std::to_string(block->getLightingComplete()) + ", ";

	bool full_ignore = true, some_ignore = false;
	bool full_air = true, some_air = false;
	const u32 count = block->isMonoBlock() ? 1 : MapBlock::nodecount;
	for (u32 i = 0; i < count; i++) {
		const v3s16 rel(i % 16, (i / 16) % 16, i / 256);
		const content_t c = block->getNodeNoCheck(rel).getContent();
		if (c == CONTENT_IGNORE)
			some_ignore = true;
		else
			full_ignore = false;
		if (c == CONTENT_AIR)
			some_air = true;
		else
			full_air = false;
	}

	std::string contents;
	if (full_ignore)
		contents += "IGNORE (full), ";
	else if (some_ignore)
		contents += "IGNORE, ";
	if (full_air)
		contents += "AIR (full), ";
	else if (some_air)
		contents += "AIR, ";
	if (contents.size() >= 2)
		contents.resize(contents.size() - 2);

	desc += "content {" + contents + "}, ";
	desc.resize(desc.size() - 2);
	return desc;
}
