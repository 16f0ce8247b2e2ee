#include "client/mesh/transparent_sort.h"

#include <limits>
#include <utility>

#include "engine/video/IVideoDriver.h"

MeshTriangle MeshTriangle::make(scene::CMeshBuffer<video::S3DVertex> *buffer, u16 i0, u16 i1,
		u16 i2)
{
	const std::vector<video::S3DVertex> &v = buffer->Vertices->Data;
	const v3f a = v[i0].Pos, b = v[i1].Pos, c = v[i2].Pos;
	MeshTriangle t;
	t.buffer = buffer;
	t.indices[0] = i0;
	t.indices[1] = i1;
	t.indices[2] = i2;
	t.centroid = (a + b + c) / 3.0f;
	t.area_sq = (b - a).crossProduct(c - a).getLengthSQ() / 4.0f;
	return t;
}

void MapBlockBspTree::buildTree(const std::vector<MeshTriangle> *triangles_, u16 side)
{
	triangles = triangles_;
	nodes.clear();
	root = -1;
	if (!triangles || triangles->empty())
		return;
	std::vector<s32> all(triangles->size());
	for (size_t i = 0; i < all.size(); i++)
		all[i] = (s32)i;
	const f32 mid = (side + 1) * 0.5f * 10.0f;
	root = buildTree(v3f(1, 0, 0), v3f(mid, mid, mid), side * 0.25f * 10.0f, all, 0);
}

void MapBlockBspTree::planeFromTriangles(const std::vector<s32> &list, v3f &normal,
		v3f &origin) const
{
	const std::vector<MeshTriangle> &tris = *triangles;
	v3f mean(0, 0, 0);
	for (s32 i : list)
		mean += tris[i].centroid;
	mean /= (f32)list.size();
	s32 best = list[0];
	f32 best_dist = tris[best].centroid.getDistanceFromSQ(mean);
	for (s32 i : list) {
		const f32 dist = tris[i].centroid.getDistanceFromSQ(mean);
		if (tris[i].area_sq > tris[best].area_sq ||
				(tris[i].area_sq == tris[best].area_sq && dist < best_dist)) {
			best = i;
			best_dist = dist;
		}
	}
	const MeshTriangle &t = tris[best];
	const std::vector<video::S3DVertex> &v = t.buffer->Vertices->Data;
	const v3f a = v[t.indices[0]].Pos, b = v[t.indices[1]].Pos, c = v[t.indices[2]].Pos;
	normal = (b - a).crossProduct(c - a);
	origin = t.centroid;
}

s32 MapBlockBspTree::buildTree(v3f normal, v3f origin, f32 delta, const std::vector<s32> &list,
		u32 depth)
{
	if (list.empty())
		return -1;
	if ((f64)delta < 0.01 || list.size() == 1) {
		nodes.push_back(TreeNode{normal, origin, list, -1, -1});
		return (s32)nodes.size() - 1;
	}

	std::vector<s32> front_list, back_list, node_list;
	for (s32 i : list) {
		const f32 s = ((*triangles)[i].centroid - origin).dotProduct(normal);
		if (s > 0)
			front_list.push_back(i);
		else if (s == 0)
			node_list.push_back(i);
		else // also NaN
			back_list.push_back(i);
	}

	const f32 next_delta = depth % 3 == 2 ? delta / 2 : delta;
	const v3f next_axis(normal.Z, normal.X, normal.Y);

	s32 front_index = -1;
	if (!front_list.empty()) {
		v3f n, o;
		if (next_delta < 5) {
			planeFromTriangles(front_list, n, o);
		} else {
			n = next_axis;
			o = origin + normal * delta;
		}
		front_index = buildTree(n, o, next_delta, front_list, depth + 1);
		if (back_list.empty() && node_list.empty())
			return front_index;
	}

	s32 back_index = -1;
	if (!back_list.empty()) {
		v3f n, o;
		if (next_delta < 5) {
			planeFromTriangles(back_list, n, o);
		} else {
			n = next_axis;
			o = origin - normal * delta;
		}
		back_index = buildTree(n, o, next_delta, back_list, depth + 1);
		if (front_list.empty() && node_list.empty())
			return back_index;
	}

	nodes.push_back(TreeNode{normal, origin, std::move(node_list), front_index, back_index});
	return (s32)nodes.size() - 1;
}

void MapBlockBspTree::traverse(s32 node, v3f viewpoint, std::vector<s32> &output) const
{
	if (node < 0)
		return;
	const TreeNode &n = nodes[node];
	const f32 d = (viewpoint - n.origin).dotProduct(n.normal);
	const s32 first = d > 0 ? n.back_ref : n.front_ref;
	const s32 second = d > 0 ? n.front_ref : n.back_ref;
	traverse(first, viewpoint, output);
	// Triangles on a plane the viewpoint lies in are seen edge-on.
	if (d != 0)
		output.insert(output.end(), n.triangle_refs.begin(), n.triangle_refs.end());
	traverse(second, viewpoint, output);
}

PartialMeshBuffer::PartialMeshBuffer(scene::IMeshBuffer *buffer, std::vector<u16> &&indices) :
	m_buffer(buffer), m_indices(new scene::CIndexBuffer<u16>())
{
	m_indices->Data = std::move(indices);
	m_indices->setHardwareMappingHint(scene::EHM_STATIC);
}

PartialMeshBuffer::~PartialMeshBuffer()
{
	if (m_indices)
		m_indices->drop();
}

PartialMeshBuffer::PartialMeshBuffer(PartialMeshBuffer &&other) noexcept :
	m_buffer(other.m_buffer), m_indices(std::exchange(other.m_indices, nullptr))
{
}

PartialMeshBuffer &PartialMeshBuffer::operator=(PartialMeshBuffer &&other) noexcept
{
	if (this != &other) {
		if (m_indices)
			m_indices->drop();
		m_buffer = other.m_buffer;
		m_indices = std::exchange(other.m_indices, nullptr);
	}
	return *this;
}

u32 PartialMeshBuffer::getPrimitiveCount() const
{
	return scene::getPrimitiveCountOf(m_buffer->getPrimitiveType(), m_indices->getCount());
}

void PartialMeshBuffer::draw(video::IVideoDriver *driver) const
{
	driver->drawBuffers(m_buffer->getVertexBuffer(), m_indices, getPrimitiveCount(),
			m_buffer->getPrimitiveType());
}

static void append_triangle_indices(std::vector<u16> &range, const MeshTriangle &t)
{
	range.insert(range.end(), t.indices, t.indices + 3);
}

// One range per run of triangles of one buffer, in the given order.
template <class Order>
static std::vector<PartialMeshBuffer> ranges_by_runs(const std::vector<MeshTriangle> &triangles,
		const Order &order)
{
	std::vector<PartialMeshBuffer> result;
	scene::IMeshBuffer *current = nullptr;
	std::vector<u16> range;
	for (s32 i : order) {
		const MeshTriangle &t = triangles[i];
		if (t.buffer != current) {
			if (!range.empty())
				result.emplace_back(current, std::move(range));
			range = {};
			current = t.buffer;
		}
		append_triangle_indices(range, t);
	}
	if (!range.empty())
		result.emplace_back(current, std::move(range));
	return result;
}

std::vector<PartialMeshBuffer> make_sorted_ranges(const std::vector<MeshTriangle> &triangles,
		const std::vector<s32> &order, bool group_by_buffers)
{
	if (!group_by_buffers)
		return ranges_by_runs(triangles, order);

	// Buffers in the order their nearest triangles are met walking from
	// the viewer; drawn in reverse.
	std::vector<std::pair<scene::IMeshBuffer *, std::vector<u16>>> ranges;
	auto range_of = [&ranges](scene::IMeshBuffer *b) -> std::vector<u16> * {
		for (auto &r : ranges)
			if (r.first == b)
				return &r.second;
		return nullptr;
	};
	for (auto it = order.rbegin(); it != order.rend(); ++it) {
		scene::IMeshBuffer *b = triangles[*it].buffer;
		if (!range_of(b))
			ranges.emplace_back(b, std::vector<u16>());
	}
	for (s32 i : order)
		append_triangle_indices(*range_of(triangles[i].buffer), triangles[i]);
	std::vector<PartialMeshBuffer> result;
	for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
		result.emplace_back(it->first, std::move(it->second));
	return result;
}

std::vector<PartialMeshBuffer> make_consolidated_ranges(
		const std::vector<MeshTriangle> &triangles)
{
	std::vector<s32> order(triangles.size());
	for (size_t i = 0; i < order.size(); i++)
		order[i] = (s32)i;
	return ranges_by_runs(triangles, order);
}
