#include "client/mesh/mesh_collector.h"

#include <algorithm>
#include <stdexcept>

namespace
{

// Arrays left by this thread's finished collectors for its next ones: a
// cell's buffers would otherwise grow from nothing each time, and the
// pages the last cell gave back be faulted in again.
struct SpareArrays
{
	std::vector<MeshArray<video::S3DVertex>> vertices;
	std::vector<MeshArray<u16>> indices;
	std::vector<MeshArray<u8>> facing;
	size_t bytes = 0;

	template <typename T>
	void give(MeshArray<T> &v, std::vector<MeshArray<T>> &into)
	{
		const size_t size = v.capacity() * sizeof(T);
		if (size == 0 || bytes + size > k_spare_bytes)
			return;
		v.clear();
		into.push_back(std::move(v));
		bytes += size;
	}
	template <typename T>
	bool take(MeshArray<T> &v, std::vector<MeshArray<T>> &from)
	{
		if (from.empty())
			return false;
		v = std::move(from.back());
		from.pop_back();
		bytes -= v.capacity() * sizeof(T);
		return true;
	}

	// Room for a few cells of terrain.
	static constexpr size_t k_spare_bytes = 6u << 20;
};

thread_local SpareArrays t_spare_arrays;

} // namespace

MeshCollector::~MeshCollector()
{
	SpareArrays &spare = t_spare_arrays;
	for (std::vector<PreMeshBuffer> &list : m_prebuffers)
		for (PreMeshBuffer &p : list) {
			spare.give(p.vertices, spare.vertices);
			spare.give(p.indices, spare.indices);
			spare.give(p.facing, spare.facing);
		}
}

bool PreMeshBuffer::append(const PreMeshBuffer &other)
{
	const size_t base = vertices.size();
	if (base + other.vertices.size() > MESH_BUFFER_MAX_VERTICES)
		return false;
	vertices.append(other.vertices.data(), other.vertices.size());
	if (facing.size() * 3 == indices.size() && other.facing.size() * 3 == other.indices.size())
		facing.append(other.facing.data(), other.facing.size());
	else
		facing.clear();
	u16 *out = indices.extend(other.indices.size());
	for (u16 i : other.indices)
		*out++ = (u16)(base + i);
	return true;
}

void MeshCollector::append(const TileSpec &tile, const video::S3DVertex *vertices,
		u32 numVertices, const u16 *indices, u32 numIndices)
{
	for (u8 layernum = 0; layernum < MAX_TILE_LAYERS; layernum++) {
		const TileLayer &layer = tile.layers[layernum];
		if (layer.empty())
			continue;
		append(layer, vertices, numVertices, indices, numIndices, layernum);
	}
}

PreMeshBuffer &MeshCollector::findBuffer(const TileLayer &layer, u8 layernum, u32 numVertices)
{
	std::vector<PreMeshBuffer> &buffers = m_prebuffers[layernum];
	// First fit: a full buffer is passed over, never split.
	for (PreMeshBuffer &b : buffers)
		if (b.layer.sameMaterial(layer) &&
				b.vertices.size() + numVertices <= MESH_BUFFER_MAX_VERTICES)
			return b;
	PreMeshBuffer &b = buffers.emplace_back(layer);
	// A cell's buffer of one material takes hundreds to thousands of
	// faces: start with arrays a finished collector left, or past the
	// first rounds of growth.
	SpareArrays &spare = t_spare_arrays;
	if (!spare.take(b.vertices, spare.vertices))
		b.vertices.reserve(1024);
	if (!spare.take(b.indices, spare.indices))
		b.indices.reserve(1536);
	if (!spare.take(b.facing, spare.facing))
		b.facing.reserve(512);
	return b;
}

void MeshCollector::append(const TileLayer &layer, const video::S3DVertex *vertices,
		u32 numVertices, const u16 *indices, u32 numIndices, u8 layernum)
{
	if (numVertices > MESH_BUFFER_MAX_VERTICES)
		throw std::invalid_argument("Mesh can't contain more than 65536 vertices");
	if (layernum >= MAX_TILE_LAYERS)
		throw std::invalid_argument("Mesh layer number out of range");

	PreMeshBuffer &p = findBuffer(layer, layernum, numVertices);
	// No reserve here: reserving the exact size on every small append
	// would defeat the vectors' geometric growth.
	const u32 base = (u32)p.vertices.size();
	video::S3DVertex *out = p.vertices.extend(numVertices);
	for (u32 i = 0; i < numVertices; i++) {
		const video::S3DVertex &v = vertices[i];
		out[i] = video::S3DVertex(v.Pos + m_offset, v.Normal, v.Color, v.TCoords,
				layer.texture_layer_idx);
		m_bounding_radius_sq = std::max(m_bounding_radius_sq,
				(v.Pos - m_center).getLengthSQ());
	}
	u16 *out_indices = p.indices.extend(numIndices);
	for (u32 i = 0; i < numIndices; i++)
		out_indices[i] = (u16)(base + indices[i]);
	p.facing.resize(p.facing.size() + numIndices / 3, FACING_UNKNOWN);
}
