// The map block: 16 × 16 × 16 nodes at a block position with everything
// that lives inside them (node metadata, node timers, stored objects). It is
// the unit in which the world is loaded, generated, saved, sent and
// unloaded.
//
// A block remembers how urgently it must be saved and why (markModified),
// keeps uniform contents as a single node on the server, caches whether it
// is all air, steps its node timers and enforces the per-block object limit.
// Its byte forms, on disk and on the wire, are in mapblock_serialize.cpp.
//
// A block has no lock: the map that owns it serialises all access.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/math/constants.h"
#include "base/system/types.h"
#include "world/block/nodemetadata.h"
#include "world/block/nodetimer.h"
#include "world/block/staticobject.h"
#include "world/nodes/light.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/occluder_rule.h"

class IGameDef;
class IMapBlockMesh;
class NameIdMapping;
class NodeDefManager;
class VoxelManipulator;

// How urgently a block must be saved.
enum ModifiedState : u16
{
	MOD_STATE_CLEAN = 0,
	// Save before unloading.
	MOD_STATE_WRITE_AT_UNLOAD = 2,
	// Save at the next save of the map.
	MOD_STATE_WRITE_NEEDED = 4,
};

// Why a block was modified; getModifiedReasonString names them.
enum ModifiedReason : u32
{
	MOD_REASON_REALLOCATE = 1 << 0,
	MOD_REASON_SET_IS_UNDERGROUND = 1 << 1,
	MOD_REASON_SET_LIGHTING_COMPLETE = 1 << 2,
	MOD_REASON_SET_GENERATED = 1 << 3,
	MOD_REASON_SET_NODE = 1 << 4,
	MOD_REASON_SET_TIMESTAMP = 1 << 5,
	MOD_REASON_REPORT_META_CHANGE = 1 << 6,
	MOD_REASON_CLEAR_ALL_OBJECTS = 1 << 7,
	MOD_REASON_BLOCK_EXPIRED = 1 << 8,
	MOD_REASON_ADD_ACTIVE_OBJECT_RAW = 1 << 9,
	MOD_REASON_REMOVE_OBJECTS_REMOVE = 1 << 10,
	MOD_REASON_REMOVE_OBJECTS_DEACTIVATE = 1 << 11,
	MOD_REASON_TOO_MANY_OBJECTS = 1 << 12,
	MOD_REASON_STATIC_DATA_ADDED = 1 << 13,
	MOD_REASON_STATIC_DATA_REMOVED = 1 << 14,
	MOD_REASON_STATIC_DATA_CHANGED = 1 << 15,
	MOD_REASON_EXPIRE_IS_AIR = 1 << 16,
	MOD_REASON_VMANIP = 1 << 17,
	// The reason given when none is known; saveStaticObject with it leaves
	// the block's state alone.
	MOD_REASON_UNKNOWN = 1 << 18,
	MOD_REASON_NODE_TIMER = 1 << 19,
};

// The game time of a block that was never stamped.
constexpr u32 BLOCK_TIMESTAMP_UNDEFINED = 0xFFFFFFFF;

// Every direction of both light banks complete.
constexpr u16 LIGHTING_COMPLETE_ALL = 0xFFFF;

// The newest map format; the only one stored on disk.
constexpr u8 SER_FMT_VER_HIGHEST_WRITE = 29;
// The oldest map format written, for old clients.
constexpr u8 SER_FMT_VER_LOWEST_WRITE = 24;
// The oldest map format read here; older blocks need the legacy reader.
constexpr u8 SER_FMT_VER_LOWEST_READ_HERE = 22;

class MapBlock
{
public:
	static constexpr u32 nodecount = MAP_BLOCKSIZE * MAP_BLOCKSIZE * MAP_BLOCKSIZE;

	// All CONTENT_IGNORE, not generated, clean.
	MapBlock(v3s16 pos, IGameDef *gamedef);
	~MapBlock();
	MapBlock(const MapBlock &) = delete;
	MapBlock &operator=(const MapBlock &) = delete;

	v3s16 getBlockPos() const { return m_pos; }
	v3s16 getOriginNode() const { return m_origin_node; }

	/*
		Nodes, by block-relative position (0 to 15)
	*/

	MapNode getNodeNoCheck(s16 x, s16 y, s16 z) const
	{
		return m_is_mono_block ? data[0] : data[z * 256 + y * 16 + x];
	}
	MapNode getNodeNoCheck(v3s16 p) const { return getNodeNoCheck(p.X, p.Y, p.Z); }
	// CONTENT_IGNORE outside the block.
	MapNode getNodeNoEx(v3s16 p) const
	{
		if (p.X < 0 || p.X >= MAP_BLOCKSIZE || p.Y < 0 || p.Y >= MAP_BLOCKSIZE ||
				p.Z < 0 || p.Z >= MAP_BLOCKSIZE)
			return MapNode(CONTENT_IGNORE);
		return getNodeNoCheck(p);
	}
	// Marks the block WRITE_NEEDED; the caller expires the all-air cache.
	void setNode(v3s16 p, MapNode n);

	// A uniform block keeps one node for all 4096; only the server shrinks
	// blocks.
	bool isMonoBlock() const { return m_is_mono_block; }
	void expandNodesIfNeeded();
	void tryShrinkNodes();

	bool isAllAir()
	{
		if (m_is_air_expired)
			actuallyUpdateIsAir();
		return m_is_air;
	}
	void actuallyUpdateIsAir();
	void expireIsAirCache() { m_is_air_expired = true; }

	/*
		Modification state
	*/

	void markModified(ModifiedState state, u32 reason);
	void markClean()
	{
		m_modified = MOD_STATE_CLEAN;
		m_modified_reason = 0;
	}
	u16 getModified() const { return m_modified; }
	// Changes whenever the block may have changed in any way (every
	// markModified, a voxel manipulator's write, a read): no two states of
	// any blocks of the process share a stamp, so a copy made under one
	// stamp is current exactly while the block keeps it.
	u64 getChangeStamp() const { return m_change_stamp; }
	// For writes that may have replaced any node: renews the change stamp
	// and the node-content stamp below.
	void renewChangeStamp();
	// Changes only when a node's content may have changed (a set node of
	// another content, a voxel manipulator's write, a read), not for light,
	// param2, metadata, timers or objects: what depends on the contents
	// alone holds while it stays.
	u64 getContentStamp() const { return m_content_stamp; }

	// One bit per node (bit i % 64 of word i / 64 for the node at index
	// i = z * 256 + y * 16 + x: opaqueWord, opaqueBit), set where the node
	// lets no light through: what occlusion rays ask of every sample, in
	// 512 bytes instead of the 16 KiB of nodes, so that the rays of many
	// clients through one area stay in the cache. occupied has bit w set
	// where word w has any bit set: most samples fall in air, which a ray
	// then answers from occupied alone without reading the words. Made on
	// first use and remade when the block's content stamp or the
	// definitions' lighting generation moves on; words is null for a mono
	// block, whose one node is read as cheaply. One thread at a time, like
	// every other read of the block through its map. Under
	// OccluderRule::ViewBlocking the bits are set where
	// NodeDefManager::isOccluder says so for that rule.
	struct OpaqueBits
	{
		const u64 *words;
		u64 occupied;
	};
	OpaqueBits getOpaqueBits(const NodeDefManager *ndef,
			OccluderRule rule = OccluderRule::LightBlocking) const;
	// Where the node at rel (0 to 15 on each axis) has its bit.
	static u32 opaqueWord(v3s16 rel)
	{
		return ((u32)rel.Z * 256 + (u32)rel.Y * 16 + (u32)rel.X) >> 6;
	}
	static u32 opaqueBit(v3s16 rel)
	{
		return ((u32)rel.Z * 256 + (u32)rel.Y * 16 + (u32)rel.X) & 63;
	}
	// For a mono block, whether its one node is an occluder under rule.
	bool monoNodeOccludes(const NodeDefManager *ndef, OccluderRule rule) const;
	u32 getModifiedReason() const { return m_modified_reason; }
	// The texts of the reason bits, joined by ", ".
	std::string getModifiedReasonString() const;

	/*
		Flags
	*/

	// direction 0 to 5 as the light code numbers them.
	void setLightingComplete(LightBank bank, u8 direction, bool is_complete);
	u16 getLightingComplete() const { return m_lighting_complete; }
	void setGenerated(bool b)
	{
		markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_GENERATED);
		m_generated = b;
	}
	bool isGenerated() const { return m_generated; }
	void setIsUnderground(bool b)
	{
		m_is_underground = b;
		markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_IS_UNDERGROUND);
	}
	bool isUnderground() const { return m_is_underground; }

	void setTimestamp(u32 time)
	{
		m_timestamp = time;
		markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	}
	void setTimestampQuiet(u32 time) { m_timestamp = time; }
	u32 getTimestamp() const { return m_timestamp; }
	u32 getDiskTimestamp() const { return m_disk_timestamp; }

	void clearUsageTimer() { m_usage_timer = 0.0f; }
	void addUsageTime(f32 dtime) { m_usage_timer += dtime; }
	f32 getUsageTime() const { return m_usage_timer; }

	// Users that keep a pointer to the block; the map keeps it loaded while
	// any exists.
	void grabRef() { m_refcount++; }
	void dropRef() { m_refcount--; }
	u16 refCount() const { return m_refcount; }

	void setOrphan() { m_orphan = true; }
	bool isOrphan() const { return m_orphan; }

	/*
		Voxel manipulators
	*/

	void copyTo(VoxelManipulator &dst) const;
	// Neither marks the block nor expires its all-air cache.
	void copyFrom(const VoxelManipulator &src);

	/*
		Node timers and stored objects
	*/

	// Gets the world position, the node and a copy of the timer; true
	// re-arms the timer.
	using TimerCallback = std::function<bool(v3s16, MapNode, NodeTimer)>;
	// Runs the timers that expire within dtime. A callback that orphans
	// the block stops the timers still waiting in this step.
	void step(f32 dtime, const TimerCallback &on_timer);

	// True when the stored objects are to be activated; a block holding
	// more than the object limit loses them all instead.
	bool onObjectsActivation();
	// False, storing nothing, when the block holds the object limit.
	bool saveStaticObject(u16 id, const StaticObject &obj, u32 reason);
	void storeActiveObject(u16 id);
	// Removes every object; returns how many there were.
	u32 clearObjects();

	/*
		Byte forms (mapblock_serialize.cpp)
	*/

	// version 24 to 29; the disk form carries block-local ids with their
	// names, timers and objects. compression_level goes to the compressor.
	void serialize(std::ostream &os, u8 version, bool disk, int compression_level);
	void serializeNetworkSpecific(std::ostream &os);
	// Any version up to 29; a reader that throws leaves the block partly
	// filled, for the caller to discard. A peer's block is bounded: what
	// the compressed parts may inflate to (inflate_limit; with it a
	// separately compressed node stream to the nodes' fixed size) and the
	// slots its metadata's inventories may ask for together
	// (inventory_slots). 0: no bound. Past one DataLimitError.
	void deSerialize(std::istream &is, u8 version, bool disk, u64 inflate_limit = 0,
			u64 inventory_slots = 0);
	void deSerializeNetworkSpecific(std::istream &is);
	// The decompressed content of a version 29 record.
	void deSerializeUncompressed(std::istream &is, u8 version, bool disk,
			u64 inventory_slots = 0);
	void deSerialize_pre29(std::istream &is, u8 version, bool disk, u64 inflate_limit,
			u64 inventory_slots);

	// Turns the block-local ids of a stored block into the running game's
	// ids, giving names without a definition fresh ids from the game.
	static void correctBlockNodeIds(const NameIdMapping *nimap, MapNode *nodes,
			IGameDef *gamedef);

	/*
		Fields the map, the environment and the client reach directly
	*/

	// Client only: the drawable mesh, owned by the block.
	std::unique_ptr<IMapBlockMesh> m_mesh;
	// Client only: faces of the block that are fully opaque.
	u8 m_solid_sides = 0;

	// Distinct contents, at most 64, cached by the environment's block
	// modifier pass; emptied whenever the block is marked WRITE_NEEDED.
	std::vector<content_t> m_contents;
	// The block held too many contents for the cache; never cleared.
	bool m_contents_overflow = false;

	NodeMetadataList m_node_metadata;
	StaticObjectList m_static_objects;
	NodeTimerList m_node_timers;

	// The object limit: max_objects_per_block, at least 256.
	static u16 maxStoredObjects();

private:
	// Readers: the flags and lighting of every format from 22 on, a trace
	// line per section, and the end of a disk read whose mapping names
	// exactly one node.
	void deSerializeHeader(std::istream &is, u8 version);
	void traceRead(const char *section) const;
	void afterSingleContentRead(const NameIdMapping &nimap);
	// Formats 0 to 21 (mapblock_legacy.cpp), after the all-air cache is
	// expired and the nodes are expanded.
	void deSerialize_pre22(std::istream &is, u8 version, bool disk);

	bool m_orphan = false;
	v3s16 m_pos;
	v3s16 m_origin_node;
	u16 m_refcount = 0;
	// 4096 nodes, or one while m_is_mono_block.
	std::unique_ptr<MapNode[]> data;
	IGameDef *m_gamedef;
	f32 m_usage_timer = 0.0f;
	bool m_is_mono_block = false;
	// data[0]'s content while m_is_mono_block, beside the flag: occlusion
	// rays ask it of every mono block they cross, and the one node lives
	// in an allocation of its own, a cache miss of its own.
	content_t m_mono_content = CONTENT_IGNORE;
	bool m_is_air = false;
	bool m_is_air_expired = true;
	u16 m_modified = MOD_STATE_CLEAN;
	u32 m_modified_reason = 0;
	u64 m_change_stamp = 0;
	u64 m_content_stamp = 0;
	u32 m_timestamp = BLOCK_TIMESTAMP_UNDEFINED;
	u32 m_disk_timestamp = BLOCK_TIMESTAMP_UNDEFINED;
	u16 m_lighting_complete = LIGHTING_COMPLETE_ALL;
	bool m_generated = false;
	bool m_is_underground = false;

	// What getOpaqueBits made, and from which state.
	mutable std::unique_ptr<u64[]> m_opaque_bits;
	mutable u64 m_opaque_occupied = 0;
	mutable u64 m_opaque_stamp = 0;
	mutable const NodeDefManager *m_opaque_defs = nullptr;
	mutable u32 m_opaque_generation = 0;
	mutable OccluderRule m_opaque_rule = OccluderRule::LightBlocking;
};

// A one-line diagnostic summary of a block (or "NULL").
std::string analyze_block(MapBlock *block);
