// The mesh buffer of a skinned mesh: it holds one of the three vertex
// records and can switch to tangents, carries a transformation for rigid
// animation, and hangs its weights on its vertex buffer. All three vertex
// buffers live as long as it does; only the one the vertex type selects
// holds vertices and is ever handed out.
#pragma once

#include "engine/core/matrix4.h"
#include "engine/scene/CVertexBuffer.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

class SSkinMeshBuffer final : public IMeshBuffer
{
public:
	explicit SSkinMeshBuffer(video::E_VERTEX_TYPE type = video::EVT_STANDARD);
	~SSkinMeshBuffer() override;

	video::SMaterial &getMaterial() override { return Material; }
	const video::SMaterial &getMaterial() const override { return Material; }
	const IVertexBuffer *getVertexBuffer() const override;
	IVertexBuffer *getVertexBuffer() override;
	const IIndexBuffer *getIndexBuffer() const override { return Indices; }
	IIndexBuffer *getIndexBuffer() override { return Indices; }

	const core::aabbox3d<f32> &getBoundingBox() const override { return BoundingBox; }
	void setBoundingBox(const core::aabbox3d<f32> &box) override { BoundingBox = box; }
	// Fits the box to the vertices on the first call only; later calls
	// keep it (setBoundingBox still replaces it).
	void recalculateBoundingBox() override;
	// The builder fills the vertex buffers directly: always false.
	bool append(const void *, u32, const u16 *, u32) override { return false; }
	void setPrimitiveType(E_PRIMITIVE_TYPE type) override { PrimitiveType = type; }
	E_PRIMITIVE_TYPE getPrimitiveType() const override { return PrimitiveType; }

	video::E_VERTEX_TYPE getVertexType() const { return VertexType; }

	// Fresh zeroed weights for the current vertices, replacing any held.
	void addWeightBuffer();
	// The current vertex buffer's weights, also after it switched to
	// skinning on the processor; null without weights.
	WeightBuffer *getWeights() const;

	// Moves the vertices into the tangent record (zero tangents and
	// binormals, second coordinates dropped); nothing for tangents.
	void convertToTangents();

	CVertexBuffer<video::S3DVertexTangents> *const VerticesTangents;
	CVertexBuffer<video::S3DVertex2TCoords> *const Vertices2TCoords;
	CVertexBuffer<video::S3DVertex> *const VerticesStandard;
	CIndexBuffer<u16> *const Indices;
	// Applied when the buffer is drawn (rigid animation, rigid parts).
	core::matrix4 Transformation;
	video::SMaterial Material;

private:
	video::E_VERTEX_TYPE VertexType;
	core::aabbox3d<f32> BoundingBox;
	E_PRIMITIVE_TYPE PrimitiveType = EPT_TRIANGLES;
	bool BoundingBoxNeedsRecalculation = true;
};

} // namespace scene
} // namespace engine
