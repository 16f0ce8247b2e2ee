// Gathers the triangles that node geometry emits, face by face, into
// pre-mesh buffers: one list per tile layer (base and overlay), and within
// a list one buffer per distinct layer material. No buffer holds more than
// 65535 vertices, so 16-bit indices address every buffer. The collector
// also moves every vertex by a fixed offset and tracks the radius of a
// bounding sphere around a given centre.
#pragma once

#include <array>
#include <vector>

#include "base/system/types.h"
#include "engine/video/S3DVertex.h"
#include "world/nodes/tile.h"

// The most vertices one buffer (and one append) may hold.
constexpr u32 MESH_BUFFER_MAX_VERTICES = 65535;

struct PreMeshBuffer
{
	// The material of every triangle in the buffer: a copy of the first
	// layer appended to it.
	TileLayer layer;
	std::vector<u16> indices;
	std::vector<video::S3DVertex> vertices;

	PreMeshBuffer() = default;
	explicit PreMeshBuffer(const TileLayer &layer_) : layer(layer_) {}

	// Appends other's triangles behind this buffer's when the sum of
	// vertices fits; otherwise changes nothing and answers false.
	bool append(const PreMeshBuffer &other);
};

class MeshCollector
{
public:
	MeshCollector(const v3f &center, v3f offset = v3f(0, 0, 0)) :
		m_center(center), m_offset(offset)
	{}

	// Appends the triangles once under each non-empty layer of the tile.
	void append(const TileSpec &tile, const video::S3DVertex *vertices, u32 numVertices,
			const u16 *indices, u32 numIndices);
	// Appends under one layer into list layernum (0 or 1). More than
	// MESH_BUFFER_MAX_VERTICES vertices throw std::invalid_argument and
	// leave the collector as it was.
	void append(const TileLayer &layer, const video::S3DVertex *vertices, u32 numVertices,
			const u16 *indices, u32 numIndices, u8 layernum);

	std::array<std::vector<PreMeshBuffer>, MAX_TILE_LAYERS> m_prebuffers;
	f32 m_bounding_radius_sq = 0.0f;
	v3f m_center;
	v3f m_offset;

private:
	PreMeshBuffer &findBuffer(const TileLayer &layer, u8 layernum, u32 numVertices);
};
