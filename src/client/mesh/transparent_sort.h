// Alpha-blended geometry must be drawn back to front. A block mesh keeps
// the triangles of its alpha-blended buffers, builds a binary space
// partitioning tree over them once, and from it lists the triangles back
// to front for any viewpoint without comparing triangles.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/S3DVertex.h"

namespace engine::video
{
class IVideoDriver;
}

struct MeshTriangle
{
	// The buffer whose vertices the triangle uses; it keeps no indices of
	// its own. Not owned.
	scene::CMeshBuffer<video::S3DVertex> *buffer;
	u16 indices[3];
	v3f centroid;
	// |(b - a) x (c - a)|^2 / 4 of the corners a, b, c.
	f32 area_sq;

	static MeshTriangle make(scene::CMeshBuffer<video::S3DVertex> *buffer, u16 i0, u16 i1,
			u16 i2);
};

class MapBlockBspTree
{
public:
	struct TreeNode
	{
		// The splitting plane: (x - origin) . normal = 0, normal not unit.
		v3f normal;
		v3f origin;
		// The triangles on the plane, or all that are left at a leaf.
		std::vector<s32> triangle_refs;
		// Subtrees on the positive and negative side; -1 for none.
		s32 front_ref;
		s32 back_ref;
	};

	// Builds the tree over every triangle of a mesh cell of side nodes per
	// axis; the list must outlive the tree.
	void buildTree(const std::vector<MeshTriangle> *triangles, u16 side);

	// Appends triangle indices farthest first for a viewpoint in mesh
	// coordinates; triangles seen exactly edge-on are left out.
	void traverse(v3f viewpoint, std::vector<s32> &output) const
	{
		traverse(root, viewpoint, output);
	}

	s32 getRoot() const { return root; }
	const std::vector<TreeNode> &getNodes() const { return nodes; }

	// The subtree of list, split first by the given plane; -1 for an
	// empty list. Exposed for the tests of the splitting rules.
	s32 buildTree(v3f normal, v3f origin, f32 delta, const std::vector<s32> &list, u32 depth);

private:
	void traverse(s32 node, v3f viewpoint, std::vector<s32> &output) const;
	// The plane of the largest triangle of list (nearest the list's mean
	// among equals): where axis-aligned steps have become too fine.
	void planeFromTriangles(const std::vector<s32> &list, v3f &normal, v3f &origin) const;

	const std::vector<MeshTriangle> *triangles = nullptr;
	std::vector<TreeNode> nodes;
	s32 root = -1;
};

// A draw range over an engine buffer's vertices: its own triangles, with
// the buffer's material and vertices.
class PartialMeshBuffer
{
public:
	PartialMeshBuffer(scene::IMeshBuffer *buffer, std::vector<u16> &&indices);
	~PartialMeshBuffer();
	PartialMeshBuffer(const PartialMeshBuffer &) = delete;
	PartialMeshBuffer &operator=(const PartialMeshBuffer &) = delete;
	PartialMeshBuffer(PartialMeshBuffer &&other) noexcept;
	PartialMeshBuffer &operator=(PartialMeshBuffer &&other) noexcept;

	scene::IMeshBuffer *getBuffer() const { return m_buffer; }
	const std::vector<u16> &getIndices() const { return m_indices->Data; }
	u32 getPrimitiveCount() const;

	// Draws the range; the caller has set the material and transform.
	void draw(video::IVideoDriver *driver) const;

private:
	scene::IMeshBuffer *m_buffer;
	scene::CIndexBuffer<u16> *m_indices;
};

// Draw ranges for triangles listed back to front (indices into triangles).
// Ungrouped, a new range starts at every change of buffer, keeping the
// order exact; grouped, each buffer gets one range of its own triangles in
// order, and the buffer whose nearest triangle is farthest comes first.
std::vector<PartialMeshBuffer> make_sorted_ranges(const std::vector<MeshTriangle> &triangles,
		const std::vector<s32> &order, bool group_by_buffers);
// Draw ranges in the triangles' own order, one per run of a buffer.
std::vector<PartialMeshBuffer> make_consolidated_ranges(
		const std::vector<MeshTriangle> &triangles);
