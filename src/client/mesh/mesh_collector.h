// Gathers the triangles that node geometry emits, face by face, into
// pre-mesh buffers: one list per tile layer (base and overlay), and within
// a list one buffer per distinct layer material. No buffer holds more than
// 65535 vertices, so 16-bit indices address every buffer. The collector
// also moves every vertex by a fixed offset and tracks the radius of a
// bounding sphere around a given centre.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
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

// A growing array of plain records (vertices, indices) that the
// collector writes through a pointer: room for a whole face is made with
// one check, and its elements are then stored as they are, without the
// size check and bookkeeping std::vector does per element.
template <typename T>
class MeshArray
{
	static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
	using value_type = T;
	using iterator = T *;
	using const_iterator = const T *;

	MeshArray() = default;
	MeshArray(std::initializer_list<T> values) { append(values.begin(), values.size()); }
	MeshArray(const MeshArray &other) { append(other.data(), other.size()); }
	MeshArray(MeshArray &&other) noexcept :
		m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
	{
		other.m_data = nullptr;
		other.m_size = other.m_capacity = 0;
	}
	MeshArray &operator=(MeshArray other) noexcept
	{
		std::swap(m_data, other.m_data);
		std::swap(m_size, other.m_size);
		std::swap(m_capacity, other.m_capacity);
		return *this;
	}
	~MeshArray() { std::free(m_data); }

	size_t size() const { return m_size; }
	size_t capacity() const { return m_capacity; }
	bool empty() const { return m_size == 0; }
	T *data() { return m_data; }
	const T *data() const { return m_data; }
	T *begin() { return m_data; }
	T *end() { return m_data + m_size; }
	const T *begin() const { return m_data; }
	const T *end() const { return m_data + m_size; }
	T &operator[](size_t i) { return m_data[i]; }
	const T &operator[](size_t i) const { return m_data[i]; }
	bool operator==(const MeshArray &other) const
	{
		return m_size == other.m_size &&
				std::equal(begin(), end(), other.begin());
	}

	void clear() { m_size = 0; }
	void reserve(size_t n)
	{
		if (n > m_capacity)
			reallocate(n);
	}
	// n more elements at the end, left for the caller to write in full.
	T *extend(size_t n)
	{
		if (m_capacity - m_size < n)
			reallocate(std::max(m_size + n, std::max<size_t>(m_capacity * 2, 64)));
		T *at = m_data + m_size;
		m_size += n;
		return at;
	}
	void push_back(const T &value) { *extend(1) = value; }
	void append(const T *values, size_t n)
	{
		if (n)
			std::memcpy(static_cast<void *>(extend(n)), values, n * sizeof(T));
	}
	// Every element from size on becomes value.
	void resize(size_t n, const T &value = T())
	{
		if (n > m_size) {
			const size_t added = n - m_size;
			std::fill_n(extend(added), added, value);
		}
		m_size = n;
	}
	void assign(size_t n, const T &value)
	{
		m_size = 0;
		resize(n, value);
	}

private:
	void reallocate(size_t capacity)
	{
		void *p = std::realloc(static_cast<void *>(m_data), capacity * sizeof(T));
		if (!p)
			throw std::bad_alloc();
		m_data = static_cast<T *>(p);
		m_capacity = capacity;
	}

	T *m_data = nullptr;
	size_t m_size = 0;
	size_t m_capacity = 0;
};

struct PreMeshBuffer
{
	// The material of every triangle in the buffer: a copy of the first
	// layer appended to it.
	TileLayer layer;
	MeshArray<u16> indices;
	MeshArray<video::S3DVertex> vertices;
	// Per triangle, its facing as its maker knew it: a cube face's is
	// known without looking at its vertices. Only read while it holds one
	// entry per triangle.
	MeshArray<u8> facing;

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
		video::S3DVertex *out = p.vertices.extend(4);
		for (u32 i = 0; i < 4; i++)
			out[i] = video::S3DVertex(positions[i] + offset, vertices[i].Normal,
					vertices[i].Color, vertices[i].TCoords, texture_layer_idx);
		appendQuadRest(p, positions, indices, facing);
	}
	// The same for a quad whose vertices share one normal, from their
	// parts: what a cube face writes, with no vertices of its own first.
	// Inlined into the cube code, where most faces come from: its
	// arguments then stay in registers instead of going through memory.
	// radius_sq is the greatest squared distance of the four positions
	// from the centre, which the caller may know more cheaply than the
	// four distances.
	[[gnu::always_inline]] void appendQuad(PreMeshBuffer &p, const v3f (&positions)[4], const v3f &normal,
			const v2f *uv, const video::SColor *colors, const u16 *indices,
			u16 texture_layer_idx, u8 facing, f32 radius_sq)
	{
		const v3f offset = m_offset;
		const v3f n = normal;
		video::S3DVertex *out = p.vertices.extend(4);
		for (u32 i = 0; i < 4; i++)
			out[i] = video::S3DVertex(positions[i] + offset, n, colors[i], uv[i],
					texture_layer_idx);
		m_bounding_radius_sq = std::max(m_bounding_radius_sq, radius_sq);
		appendQuadIndices(p, indices, facing);
	}

	std::array<std::vector<PreMeshBuffer>, MAX_TILE_LAYERS> m_prebuffers;
	f32 m_bounding_radius_sq = 0.0f;
	v3f m_center;
	v3f m_offset;

private:
	PreMeshBuffer &findBuffer(const TileLayer &layer, u8 layernum, u32 numVertices);
	// A quad's indices, facing and share of the bounding radius, once its
	// vertices (at positions, before the offset) are in.
	[[gnu::always_inline]] void appendQuadRest(PreMeshBuffer &p, const v3f (&positions)[4],
			const u16 *indices, u8 facing)
	{
		// Kept in locals: the stores into the arrays could alias members,
		// which would then be reloaded and stored back per vertex.
		const v3f center = m_center;
		f32 radius_sq = m_bounding_radius_sq;
		for (const v3f &pos : positions)
			radius_sq = std::max(radius_sq, (pos - center).getLengthSQ());
		m_bounding_radius_sq = radius_sq;
		appendQuadIndices(p, indices, facing);
	}
	[[gnu::always_inline]] static void appendQuadIndices(PreMeshBuffer &p, const u16 *indices,
			u8 facing)
	{
		const u16 b = (u16)(p.vertices.size() - 4);
		u16 *out = p.indices.extend(6);
		for (u32 i = 0; i < 6; i++)
			out[i] = (u16)(b + indices[i]);
		u8 *f = p.facing.extend(2);
		f[0] = facing;
		f[1] = facing;
	}
};
