// The unit of the world: one voxel, a content id with two parameter bytes.
//
// Map blocks, voxel manipulators and schematics are arrays of MapNode. What
// a node means comes from the definition of its content id: how param2 is
// read as a rotation or a level, which neighbours a connected node joins and
// which boxes the node occupies. Every such query looks the definition up by
// id in the node definition manager, where an unregistered id answers as the
// "unknown" node.
//
// Nodes travel one at a time (node-change messages) and in bulk (inside map
// blocks) in forms that depend on the serialisation version.
#pragma once

#include <iosfwd>
#include <vector>

#include "base/encoding/pointer.h"
#include "base/system/types.h"
#include "world/common/content_ids.h"
#include "world/nodes/light.h"

class NodeDefManager;
struct NodeBox;

// A turn about the vertical axis. ROTATE_RAND is resolved by the caller.
enum Rotation
{
	ROTATE_0 = 0,
	ROTATE_90 = 1,
	ROTATE_180 = 2,
	ROTATE_270 = 3,
	ROTATE_RAND = 4,
};

// The level of a liquid source; flowing liquids have 1 to 7.
constexpr u8 LIQUID_LEVEL_SOURCE = 8;
constexpr u8 LIQUID_LEVEL_MAX = 7;
constexpr u8 LIQUID_LEVEL_MASK = 0x07;
// param2 bits of a "leveled" node's level; the top bit is the node's own.
constexpr u8 LEVELED_MASK = 0x7F;

// Neighbour bits of connected node boxes, in the order getNeighbors tests
// them, and the offset of each neighbour.
constexpr u8 NEIGHBOR_TOP = 1; // y + 1
constexpr u8 NEIGHBOR_BOTTOM = 2; // y - 1
constexpr u8 NEIGHBOR_FRONT = 4; // z - 1
constexpr u8 NEIGHBOR_LEFT = 8; // x - 1
constexpr u8 NEIGHBOR_BACK = 16; // z + 1
constexpr u8 NEIGHBOR_RIGHT = 32; // x + 1
extern const v3s16 connected_neighbor_offsets[6];

// Facedir of each wallmounted value 0 to 7.
extern const u8 wallmounted_to_facedir[8];
// The facedir after turning facedir [fd] by [rotation].
extern const u8 rotate_facedir[24][4];

struct MapNode
{
	// Left uninitialised, so large node buffers cost nothing to create;
	// every other constructor sets all three fields.
	MapNode() = default;
	constexpr MapNode(content_t content, u8 a_param1 = 0, u8 a_param2 = 0) :
		param0(content), param1(a_param1), param2(a_param2)
	{}

	bool operator==(const MapNode &other) const
	{
		return param0 == other.param0 && param1 == other.param1 &&
				param2 == other.param2;
	}
	bool operator!=(const MapNode &other) const { return !(*this == other); }

	content_t getContent() const { return param0; }
	void setContent(content_t c) { param0 = c; }
	u8 getParam1() const { return param1; }
	void setParam1(u8 p) { param1 = p; }
	u8 getParam2() const { return param2; }
	void setParam2(u8 p) { param2 = p; }

	/*
		Light; flags are the content's lighting flags byte.
	*/

	// The stored level of the bank: its nibble of param1, or 0 when the
	// node does not store light.
	u8 getLightRaw(LightBank bank, u8 flags) const
	{
		if (!(flags & LIGHTFLAG_STORES_LIGHT))
			return 0;
		return bank == LIGHTBANK_DAY ? (param1 & 0x0F) : (param1 >> 4);
	}
	// The level of the bank: the brighter of the stored level and the light
	// the node emits.
	u8 getLight(LightBank bank, u8 flags) const
	{
		const u8 source = flags & LIGHTFLAG_SOURCE_MASK;
		const u8 stored = getLightRaw(bank, flags);
		return stored > source ? stored : source;
	}
	// Writes one bank, keeping the other; a node that does not store light
	// keeps param1 as it is.
	void setLight(LightBank bank, u8 level, u8 flags)
	{
		if (!(flags & LIGHTFLAG_STORES_LIGHT))
			return;
		if (bank == LIGHTBANK_DAY)
			param1 = (param1 & 0xF0) | (level & 0x0F);
		else
			param1 = (param1 & 0x0F) | ((level & 0x0F) << 4);
	}

	/*
		Rotation
	*/

	// 0 to 23. A wallmounted node answers 0 unless allow_wallmounted.
	u8 getFaceDir(const NodeDefManager *nodemgr, bool allow_wallmounted = false) const;
	// 0 to 7; nodes that are not wallmounted hang from the ceiling (0), or
	// stand on the floor (1) when they are drawn like torches, signs or
	// plants.
	u8 getWallMounted(const NodeDefManager *nodemgr) const;
	v3s16 getWallMountedDir(const NodeDefManager *nodemgr) const;
	// In 1.5° steps, 0 to 239.
	u8 getDegRotate(const NodeDefManager *nodemgr) const;
	// Turns the rotation bits of param2 by rot (0 to 3) about the vertical
	// axis; the colour bits stay. Ceiling and floor values of wallmounted
	// nodes (0, 1, 6, 7) do not change.
	void rotateAlongYAxis(const NodeDefManager *nodemgr, Rotation rot);

	/*
		Levels of liquids and leveled nodes
	*/

	u8 getLevel(const NodeDefManager *nodemgr) const;
	u8 getMaxLevel(const NodeDefManager *nodemgr) const;
	// Sets the level, turning a liquid into air, its flowing or its source
	// form as the level asks; returns the part that did not fit.
	s8 setLevel(const NodeDefManager *nodemgr, s16 level);
	s8 addLevel(const NodeDefManager *nodemgr, s16 add);

	/*
		Connected node boxes and boxes
	*/

	// The mask of neighbours that this node's connected node box joins,
	// given the six neighbouring nodes in the order of
	// connected_neighbor_offsets (CONTENT_IGNORE where nothing is loaded).
	u8 getNeighbors(const NodeDefManager *nodemgr, const MapNode (&neighbors)[6]) const;

	// Append (never clear) the boxes of the definition's node, collision and
	// selection box; the collision box falls back to the node box when its
	// fixed list is empty.
	void getNodeBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
			u8 neighbors = 0) const;
	void getCollisionBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
			u8 neighbors = 0) const;
	void getSelectionBoxes(const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes,
			u8 neighbors = 0) const;

	/*
		Byte forms
	*/

	// Bytes of one node in the single-node form of the version.
	static u32 serializedLength(u8 version);
	// The single-node form of versions 24 to 29 (node-change messages).
	void serialize(u8 *dest, u8 version) const;
	// Reads one node; older forms decode their 8- and 12-bit contents and
	// renumber legacy ids. Fields an old form lacks keep their values.
	void deSerialize(const u8 *source, u8 version);

	// All param0 (u16 each), then all param1, then all param2, for versions
	// 24 to 29. A uniform array holds one node that stands for all count.
	static Buffer<u8> serializeBulk(int version, const MapNode *nodes, u32 count,
			u8 content_width, u8 params_width, bool uniform);
	// Reads count nodes; the array is left alone unless all of them arrive.
	static void deSerializeBulk(std::istream &is, int version, MapNode *nodes,
			u32 count, u8 content_width, u8 params_width);

	u16 param0;
	u8 param1;
	u8 param2;
};

// The boxes of one placed node from a node box of its definition, turned
// by the node's rotation, cut to its level or chosen by its neighbours.
// Appends to boxes, never clears them.
void transformNodeBox(const MapNode &n, const NodeBox &nodebox,
		const NodeDefManager *nodemgr, std::vector<aabb3f> *boxes, u8 neighbors = 0);
