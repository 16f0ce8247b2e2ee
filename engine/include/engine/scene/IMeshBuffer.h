// One drawable batch: a material, a vertex buffer, a 16-bit index buffer,
// a bounding box and a primitive type. The driver draws it by handing the
// two buffers, the primitive count and the type to its buffer drawing.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/aabbox3d.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/buffer_kinds.h"
#include "engine/types.h"

namespace engine
{
namespace video
{
class SMaterial;
}

namespace scene
{

// 16-bit indices address this many vertices at most.
constexpr u32 MAX_VERTICES_PER_MESH_BUFFER = 65536;

class IMeshBuffer : public virtual IReferenceCounted
{
public:
	virtual video::SMaterial &getMaterial() = 0;
	virtual const video::SMaterial &getMaterial() const = 0;
	virtual const IVertexBuffer *getVertexBuffer() const = 0;
	virtual IVertexBuffer *getVertexBuffer() = 0;
	virtual const IIndexBuffer *getIndexBuffer() const = 0;
	virtual IIndexBuffer *getIndexBuffer() = 0;
	virtual const core::aabbox3d<f32> &getBoundingBox() const = 0;
	virtual void setBoundingBox(const core::aabbox3d<f32> &box) = 0;
	virtual void recalculateBoundingBox() = 0;
	// Appends vertices of the buffer's own record type and indices that
	// count from the first of them; true when they were appended.
	virtual bool append(const void *vertices, u32 numVertices, const u16 *indices,
			u32 numIndices) = 0;
	virtual void setPrimitiveType(E_PRIMITIVE_TYPE type) = 0;
	virtual E_PRIMITIVE_TYPE getPrimitiveType() const = 0;

	u32 getVertexCount() const { return getVertexBuffer()->getCount(); }
	u32 getIndexCount() const { return getIndexBuffer()->getCount(); }
	u32 getPrimitiveCount() const
	{
		return getPrimitiveCountOf(getPrimitiveType(), getIndexCount());
	}

	// EBT_VERTEX and EBT_VERTEX_AND_INDEX reach the vertex buffer,
	// EBT_INDEX and EBT_VERTEX_AND_INDEX the index buffer (after it).
	void setHardwareMappingHint(E_HARDWARE_MAPPING hint, E_BUFFER_TYPE buffer)
	{
		if (buffer == EBT_VERTEX || buffer == EBT_VERTEX_AND_INDEX)
			getVertexBuffer()->setHardwareMappingHint(hint);
		if (buffer == EBT_INDEX || buffer == EBT_VERTEX_AND_INDEX)
			getIndexBuffer()->setHardwareMappingHint(hint);
	}
	void setDirty(E_BUFFER_TYPE buffer)
	{
		if (buffer == EBT_VERTEX || buffer == EBT_VERTEX_AND_INDEX)
			getVertexBuffer()->setDirty();
		if (buffer == EBT_INDEX || buffer == EBT_VERTEX_AND_INDEX)
			getIndexBuffer()->setDirty();
	}
};

} // namespace scene
} // namespace engine
