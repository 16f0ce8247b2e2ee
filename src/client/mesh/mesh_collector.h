// Gathers the triangles that node geometry emits, face by face, into
// pre-mesh buffers: one list per tile layer (base and overlay), and within
// a list one buffer per distinct layer material. No buffer holds more than
// 65535 vertices, so 16-bit indices address every buffer. The collector
// also moves every vertex by a fixed offset and tracks the radius of a
// bounding sphere around a given centre.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include "base/system/types.h"
#include "engine/video/S3DVertex.h"
#include "world/nodes/tile.h"

// The most vertices one buffer (and one append) may hold.
constexpr u32 MESH_BUFFER_MAX_VERTICES = 65535;

// The axis a triangle faces, in the order the finished mesh groups its
// triangles by: +x, -x, +y, -y, +z, -z; FACING_UNKNOWN where the code that
// made the triangle did not say, and the mesh works it out.
constexpr u8 FACING_UNKNOWN = 0xFF;

struct PreMeshBuffer
{
	// The material of every triangle in the buffer: a copy of the first
	// layer appended to it.
	TileLayer layer;
	std::vector<u16> indices;
	std::vector<video::S3DVertex> vertices;
	// Per triangle, its facing as its maker knew it: a cube face's is
	// known without looking at its vertices. Only read while it holds one
	// entry per triangle.
	std::vector<u8> facing;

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
	// Hands the buffers' arrays to the next collector of the same thread
	// (up to a few MiB): what takes the triangles away copies them.
	~MeshCollector();
	MeshCollector(MeshCollector &&) = default;
	MeshCollector &operator=(MeshCollector &&) = default;

	// Appends the triangles once under each non-empty layer of the tile.
	void append(const TileSpec &tile, const video::S3DVertex *vertices, u32 numVertices,
			const u16 *indices, u32 numIndices);
	// Appends under one layer into list layernum (0 or 1). More than
	// MESH_BUFFER_MAX_VERTICES vertices throw std::invalid_argument and
	// leave the collector as it was.
	void append(const TileLayer &layer, const video::S3DVertex *vertices, u32 numVertices,
			const u16 *indices, u32 numIndices, u8 layernum);

	// The buffer append(layer, ..., layernum) puts numVertices more
	// vertices into. hint (1 + an index into the list, 0 for none) names
	// the buffer found for the same layer before and is kept up to date:
	// while that one has room it is still the first that fits, as buffers
	// only fill up.
	PreMeshBuffer &bufferFor(const TileLayer &layer, u8 layernum, u32 numVertices, u32 &hint)
	{
		std::vector<PreMeshBuffer> &buffers = m_prebuffers[layernum];
		if (hint && buffers[hint - 1].vertices.size() + numVertices <= MESH_BUFFER_MAX_VERTICES)
			return buffers[hint - 1];
		PreMeshBuffer &b = findBuffer(layer, layernum, numVertices);
		hint = (u32)(&b - buffers.data()) + 1;
		return b;
	}
	// What append does with one quad, into a buffer from bufferFor; both
	// its triangles face facing, where the caller knows it.
	void appendQuad(PreMeshBuffer &p, const video::S3DVertex *vertices, const u16 *indices,
			u16 texture_layer_idx, u8 facing = FACING_UNKNOWN)
	{
		const v3f positions[4] = {vertices[0].Pos, vertices[1].Pos, vertices[2].Pos,
			vertices[3].Pos};
		const v3f offset = m_offset;
		for (u32 i = 0; i < 4; i++)
			p.vertices.emplace_back(vertices[i].Pos + offset, vertices[i].Normal,
					vertices[i].Color, vertices[i].TCoords, texture_layer_idx);
		appendQuadRest(p, positions, indices, facing);
	}
	// The same for a quad whose vertices share one normal, from their
	// parts: what a cube face writes, with no vertices of its own first.
	void appendQuad(PreMeshBuffer &p, const v3f (&positions)[4], const v3f &normal,
			const v2f *uv, const video::SColor *colors, const u16 *indices,
			u16 texture_layer_idx, u8 facing)
	{
		std::vector<video::S3DVertex> &v = p.vertices;
		// One check for the four: past it, the appends never grow.
		if (v.capacity() - v.size() < 4)
			v.reserve(std::max<size_t>(v.capacity() * 2, 1024));
		const v3f offset = m_offset;
		for (u32 i = 0; i < 4; i++)
			v.emplace_back(positions[i] + offset, normal, colors[i], uv[i], texture_layer_idx);
		appendQuadRest(p, positions, indices, facing);
	}

	std::array<std::vector<PreMeshBuffer>, MAX_TILE_LAYERS> m_prebuffers;
	f32 m_bounding_radius_sq = 0.0f;
	v3f m_center;
	v3f m_offset;

private:
	PreMeshBuffer &findBuffer(const TileLayer &layer, u8 layernum, u32 numVertices);
	// A quad's indices, facing and share of the bounding radius, once its
	// vertices (at positions, before the offset) are in.
	void appendQuadRest(PreMeshBuffer &p, const v3f (&positions)[4], const u16 *indices,
			u8 facing)
	{
		// Kept in locals: the stores into the arrays could alias members,
		// which would then be reloaded and stored back per vertex.
		const v3f center = m_center;
		f32 radius_sq = m_bounding_radius_sq;
		for (const v3f &pos : positions)
			radius_sq = std::max(radius_sq, (pos - center).getLengthSQ());
		m_bounding_radius_sq = radius_sq;
		const u16 b = (u16)(p.vertices.size() - 4);
		const u16 quad[6] = {(u16)(b + indices[0]), (u16)(b + indices[1]),
			(u16)(b + indices[2]), (u16)(b + indices[3]), (u16)(b + indices[4]),
			(u16)(b + indices[5])};
		if (p.indices.capacity() - p.indices.size() < 6)
			p.indices.reserve(std::max<size_t>(p.indices.capacity() * 2, 1536));
		for (u16 i : quad)
			p.indices.push_back(i);
		p.facing.push_back(facing);
		p.facing.push_back(facing);
	}
};
