// Boxes of node positions and dense node buffers over them.
//
// VoxelArea is an axis-aligned box of node positions, both corners
// included, with the index arithmetic of a flat array over it: x varies
// fastest, then y, then z. VoxelManipulator keeps one MapNode and one flag
// byte per position of its area and grows on demand; map blocks copy their
// nodes into it and back, the map generators and the light code work in it
// directly through m_area.index().
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

class NodeDefManager;

class VoxelArea
{
public:
	// The empty box: MinEdge (1,1,1), MaxEdge (0,0,0).
	VoxelArea() = default;
	VoxelArea(const v3s16 &min_edge, const v3s16 &max_edge) :
		MinEdge(min_edge), MaxEdge(max_edge)
	{
		cacheExtent();
	}

	// Grows to the union of both boxes; an empty box takes the other one.
	void addArea(const VoxelArea &a);
	// Grows by d on every side.
	void pad(const v3s16 &d);
	// The overlap of two boxes that overlap.
	VoxelArea intersect(const VoxelArea &a) const;

	VoxelArea operator+(const v3s16 &off) const { return {MinEdge + off, MaxEdge + off}; }
	VoxelArea operator-(const v3s16 &off) const { return {MinEdge - off, MaxEdge - off}; }
	bool operator==(const VoxelArea &o) const
	{
		return MinEdge == o.MinEdge && MaxEdge == o.MaxEdge;
	}

	const v3s32 &getExtent() const { return m_cache_extent; }
	// Only a zero extent counts: a box whose maximum lies more than one
	// below its minimum has a negative extent instead.
	bool hasEmptyExtent() const
	{
		return m_cache_extent.X == 0 || m_cache_extent.Y == 0 || m_cache_extent.Z == 0;
	}
	s32 getVolume() const
	{
		return (s32)((s64)m_cache_extent.X * m_cache_extent.Y * m_cache_extent.Z);
	}

	bool contains(const VoxelArea &a) const;
	bool contains(v3s16 p) const
	{
		return p.X >= MinEdge.X && p.X <= MaxEdge.X &&
				p.Y >= MinEdge.Y && p.Y <= MaxEdge.Y &&
				p.Z >= MinEdge.Z && p.Z <= MaxEdge.Z;
	}

	u32 index(s16 x, s16 y, s16 z) const
	{
		return (u32)((z - MinEdge.Z) * m_cache_extent.Y * m_cache_extent.X +
				(y - MinEdge.Y) * m_cache_extent.X + (x - MinEdge.X));
	}
	u32 index(v3s16 p) const { return index(p.X, p.Y, p.Z); }

	// Move an index by a number of steps along one axis or a vector.
	static void add_x(const v3s32 &extent, u32 &i, s16 a) { i += a; }
	static void add_y(const v3s32 &extent, u32 &i, s16 a) { i += a * extent.X; }
	static void add_z(const v3s32 &extent, u32 &i, s16 a) { i += a * extent.X * extent.Y; }
	static void add_p(const v3s32 &extent, u32 &i, v3s16 a)
	{
		i += a.Z * extent.X * extent.Y + a.Y * extent.X + a.X;
	}

	// Appends the boxes that cover this box minus a, which must lie inside
	// it: beyond and before a in z, above and below in y, left and right in
	// x, each only when it is not empty.
	void diff(const VoxelArea &a, std::vector<VoxelArea> &result) const;

	// Change the corners only through the operations above, which keep the
	// cached extent right.
	v3s16 MinEdge = v3s16(1, 1, 1);
	v3s16 MaxEdge = v3s16(0, 0, 0);

private:
	void cacheExtent()
	{
		m_cache_extent = v3s32(MaxEdge.X - MinEdge.X + 1, MaxEdge.Y - MinEdge.Y + 1,
				MaxEdge.Z - MinEdge.Z + 1);
	}

	v3s32 m_cache_extent = v3s32(0, 0, 0);
};

// The voxel holds no node: it was added to the area but never filled. The
// other bits are free for algorithms to mark voxels with.
constexpr u8 VOXELFLAG_INEXISTENT = 1 << 0;

enum VoxelPrintMode
{
	VOXELPRINT_NONE = 0,
	VOXELPRINT_CONTENT = 1,
	VOXELPRINT_LIQUID = 2,
	VOXELPRINT_DAYLIGHT = 3,
};

// The arrays of a manipulator handed on to the next one. A thread that
// lays out one area after another of the same size keeps them: fresh
// arrays of megabytes come from the kernel page by page on first touch,
// which cost more than copying the nodes in.
struct VoxelBuffers
{
	std::unique_ptr<MapNode[]> nodes;
	std::unique_ptr<u8[]> flags;
	// How many voxels both arrays hold.
	u64 volume = 0;
};

class VoxelManipulator
{
public:
	// 150 million voxels: 600 MB of nodes and 150 MB of flags.
	static constexpr u64 MAX_VOLUME = 150000000;

	VoxelManipulator() = default;
	virtual ~VoxelManipulator() = default;
	VoxelManipulator(const VoxelManipulator &) = delete;
	VoxelManipulator &operator=(const VoxelManipulator &) = delete;

	// Grows the buffers to cover the area, keeping every voxel in place; new
	// voxels are flagged VOXELFLAG_INEXISTENT. Past MAX_VOLUME it throws
	// BaseException and leaves everything as it was.
	void addArea(const VoxelArea &area);

	// Copies a box of nodes in; the copied voxels get flag byte 0. A uniform
	// source holds one node that fills the whole box. The rows of a
	// non-uniform source are read back to back, so the box must span the
	// source's whole y extent (callers copy whole map blocks).
	void copyFrom(const MapNode *src, bool src_is_uniform, const VoxelArea &src_area,
			v3s16 from_pos, v3s16 to_pos, const v3s16 &size);
	// Copies a box out, leaving the destination alone where this holds
	// CONTENT_IGNORE.
	void copyTo(MapNode *dst, const VoxelArea &dst_area, v3s16 dst_pos,
			v3s16 from_pos, const v3s16 &size) const;

	// The area must lie inside m_area.
	void setFlags(const VoxelArea &area, u8 flags);
	void clearFlags(const VoxelArea &area, u8 flags);

	// Grows the area to hold p, then returns its node; throws
	// InvalidPositionException when the voxel holds no node.
	MapNode getNode(v3s16 p);
	// CONTENT_IGNORE outside the area or where no node is held.
	MapNode getNodeNoExNoEmerge(v3s16 p) const;
	bool exists(v3s16 p) const
	{
		return m_area.contains(p) &&
				!(m_voxel_flags[m_area.index(p)] & VOXELFLAG_INEXISTENT);
	}

	// Frees the buffers; the area becomes empty.
	void clear();

	// Arrays for an empty manipulator's first addArea to use instead of
	// allocating, when they are large enough.
	void reuseBuffers(VoxelBuffers buffers);
	// Takes the arrays away (with any given to reuseBuffers and not used);
	// the area becomes empty.
	VoxelBuffers releaseBuffers();

	// A debug dump: one line per y, top first, z slices side by side.
	void print(std::ostream &o, const NodeDefManager *nodemgr,
			VoxelPrintMode mode = VOXELPRINT_CONTENT) const;

	VoxelArea m_area;
	// One node and one flag byte per voxel, in m_area index order; absent
	// while the area is empty. Nodes of voxels flagged VOXELFLAG_INEXISTENT
	// are undefined.
	std::unique_ptr<MapNode[]> m_nodes;
	std::unique_ptr<u8[]> m_voxel_flags;

private:
	VoxelBuffers m_spare;
};
