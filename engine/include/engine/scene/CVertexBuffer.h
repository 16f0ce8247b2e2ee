// The vertex buffer of one vertex record type, with the weights a skinned
// mesh attaches to it.
#pragma once

#include <vector>

#include "engine/scene/IVertexBuffer.h"
#include "engine/scene/WeightBuffer.h"
#include "engine/video/S3DVertex.h"

namespace engine
{
namespace scene
{

template <class T>
constexpr video::E_VERTEX_TYPE vertexTypeOf();
template <>
constexpr video::E_VERTEX_TYPE vertexTypeOf<video::S3DVertex>() { return video::EVT_STANDARD; }
template <>
constexpr video::E_VERTEX_TYPE vertexTypeOf<video::S3DVertex2TCoords>() { return video::EVT_2TCOORDS; }
template <>
constexpr video::E_VERTEX_TYPE vertexTypeOf<video::S3DVertexTangents>() { return video::EVT_TANGENTS; }

template <class T>
class CVertexBuffer final : public IVertexBuffer
{
public:
	CVertexBuffer() = default;
	~CVertexBuffer() override
	{
		if (Weights)
			Weights->drop();
	}

	Kind getBufferType() const override { return Kind::Vertex; }
	u32 getElementSize() const override { return sizeof(T); }
	u32 getCount() const override { return static_cast<u32>(Data.size()); }
	const void *getData() const override { return Data.data(); }
	void *getData() override { return Data.data(); }
	video::E_VERTEX_TYPE getType() const override { return vertexTypeOf<T>(); }

	const core::vector3d<f32> &getPosition(u32 i) const override { return Data[i].Pos; }
	core::vector3d<f32> &getPosition(u32 i) override { return Data[i].Pos; }
	const core::vector3d<f32> &getNormal(u32 i) const override { return Data[i].Normal; }
	core::vector3d<f32> &getNormal(u32 i) override { return Data[i].Normal; }
	const core::vector2d<f32> &getTCoords(u32 i) const override { return Data[i].TCoords; }
	core::vector2d<f32> &getTCoords(u32 i) override { return Data[i].TCoords; }

	WeightBuffer *getWeightBuffer() const override
	{
		return SwSkinning ? nullptr : Weights;
	}

	// Once: with weights attached, the buffer streams its vertices (they
	// change every frame) and its current positions and normals become
	// the rest pose skinning starts from. From then on getWeightBuffer is
	// null, telling the driver not to skin on the card.
	void useSwSkinning() override
	{
		if (!Weights || SwSkinning)
			return;
		SwSkinning = true;
		setHardwareMappingHint(EHM_STREAM);
		Weights->updateStaticPose(this);
	}
	bool usesSwSkinning() const { return SwSkinning; }

	// The attached weights whatever the skinning path: what software
	// skinning reads.
	WeightBuffer *getAttachedWeightBuffer() const { return Weights; }
	// Takes over the caller's reference; drops the weights held before.
	void attachWeightBuffer(WeightBuffer *weights)
	{
		if (Weights)
			Weights->drop();
		Weights = weights;
	}
	// Hands the held reference to the caller; the buffer then has none.
	WeightBuffer *releaseWeightBuffer()
	{
		WeightBuffer *w = Weights;
		Weights = nullptr;
		return w;
	}

	std::vector<T> Data;

private:
	WeightBuffer *Weights = nullptr;
	bool SwSkinning = false;
};

} // namespace scene
} // namespace engine
