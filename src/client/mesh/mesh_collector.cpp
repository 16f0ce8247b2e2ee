#include "client/mesh/mesh_collector.h"

#include <algorithm>
#include <stdexcept>

bool PreMeshBuffer::append(const PreMeshBuffer &other)
{
	const size_t base = vertices.size();
	if (base + other.vertices.size() > MESH_BUFFER_MAX_VERTICES)
		return false;
	vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
	indices.reserve(indices.size() + other.indices.size());
	for (u16 i : other.indices)
		indices.push_back((u16)(base + i));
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
	buffers.emplace_back(layer);
	// A cell's buffer of one material takes hundreds to thousands of
	// faces: start past the first rounds of growth.
	buffers.back().vertices.reserve(1024);
	buffers.back().indices.reserve(1536);
	return buffers.back();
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
	for (u32 i = 0; i < numVertices; i++) {
		const video::S3DVertex &v = vertices[i];
		p.vertices.emplace_back(v.Pos + m_offset, v.Normal, v.Color, v.TCoords,
				layer.texture_layer_idx);
		m_bounding_radius_sq = std::max(m_bounding_radius_sq,
				(v.Pos - m_center).getLengthSQ());
	}
	for (u32 i = 0; i < numIndices; i++)
		p.indices.push_back((u16)(base + indices[i]));
}
