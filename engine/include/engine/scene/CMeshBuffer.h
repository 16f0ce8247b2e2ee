// The mesh buffer of one vertex record type: what map-block, item, sky and
// particle meshes and the static model loaders build.
#pragma once

#include "engine/scene/CVertexBuffer.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

// Logs the warning of a refused append (engine/src/scene).
void warnMeshBufferTooLarge(u32 heldVertices, u32 addedVertices);

template <class T>
class CMeshBuffer final : public IMeshBuffer
{
public:
	CMeshBuffer() : Vertices(new CVertexBuffer<T>()), Indices(new CIndexBuffer<u16>()) {}
	~CMeshBuffer() override
	{
		Vertices->drop();
		Indices->drop();
	}

	video::SMaterial &getMaterial() override { return Material; }
	const video::SMaterial &getMaterial() const override { return Material; }
	const IVertexBuffer *getVertexBuffer() const override { return Vertices; }
	IVertexBuffer *getVertexBuffer() override { return Vertices; }
	const IIndexBuffer *getIndexBuffer() const override { return Indices; }
	IIndexBuffer *getIndexBuffer() override { return Indices; }

	const core::aabbox3d<f32> &getBoundingBox() const override { return BoundingBox; }
	void setBoundingBox(const core::aabbox3d<f32> &box) override { BoundingBox = box; }

	// Fits the box to the vertices; the zero box without vertices.
	void recalculateBoundingBox() override
	{
		const std::vector<T> &v = Vertices->Data;
		if (v.empty()) {
			BoundingBox.reset(0, 0, 0);
			return;
		}
		BoundingBox.reset(v[0].Pos);
		for (size_t i = 1; i < v.size(); ++i)
			BoundingBox.addInternalPoint(v[i].Pos);
	}

	// The box grows over the new positions without being reset first (a
	// fresh buffer's zero box keeps the origin inside). The new indices
	// are shifted by the vertices held before. When the total would pass
	// what 16-bit indices address, the shifted indices would point at the
	// wrong vertices: nothing is appended, one warning is logged, and the
	// result is false. Appending the buffer's own vertices does nothing
	// (false). Change counters are the caller's business.
	bool append(const void *vertices, u32 numVertices, const u16 *indices,
			u32 numIndices) override
	{
		std::vector<T> &v = Vertices->Data;
		if (vertices == v.data())
			return false;
		const u32 oldV = static_cast<u32>(v.size());
		if (static_cast<u64>(oldV) + numVertices > MAX_VERTICES_PER_MESH_BUFFER) {
			warnMeshBufferTooLarge(oldV, numVertices);
			return false;
		}
		const T *add = static_cast<const T *>(vertices);
		v.insert(v.end(), add, add + numVertices);
		for (u32 i = oldV; i < v.size(); ++i)
			BoundingBox.addInternalPoint(v[i].Pos);

		std::vector<u16> &idx = Indices->Data;
		const size_t oldI = idx.size();
		idx.insert(idx.end(), indices, indices + numIndices);
		if (oldV != 0)
			for (size_t i = oldI; i < idx.size(); ++i)
				idx[i] = static_cast<u16>(idx[i] + oldV);
		return true;
	}

	void setPrimitiveType(E_PRIMITIVE_TYPE type) override { PrimitiveType = type; }
	E_PRIMITIVE_TYPE getPrimitiveType() const override { return PrimitiveType; }

	video::SMaterial Material;
	// Owned references, held for the buffer's whole life.
	CVertexBuffer<T> *const Vertices;
	CIndexBuffer<u16> *const Indices;
	core::aabbox3d<f32> BoundingBox;
	E_PRIMITIVE_TYPE PrimitiveType = EPT_TRIANGLES;
};

} // namespace scene
} // namespace engine
