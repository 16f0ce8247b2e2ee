// A vertex buffer of one of the three vertex records. The accessors reach
// into the i-th vertex whatever its record, and do not check i.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/scene/HWBuffer.h"
#include "engine/video/S3DVertex.h"

namespace engine
{
namespace scene
{

class WeightBuffer;

class IVertexBuffer : public HWBuffer, public virtual IReferenceCounted
{
public:
	virtual video::E_VERTEX_TYPE getType() const = 0;
	using HWBuffer::getData;
	virtual void *getData() = 0;
	virtual const core::vector3d<f32> &getPosition(u32 i) const = 0;
	virtual core::vector3d<f32> &getPosition(u32 i) = 0;
	virtual const core::vector3d<f32> &getNormal(u32 i) const = 0;
	virtual core::vector3d<f32> &getNormal(u32 i) = 0;
	virtual const core::vector2d<f32> &getTCoords(u32 i) const = 0;
	virtual core::vector2d<f32> &getTCoords(u32 i) = 0;
	// The weights the driver skins with on the card: null without weights
	// and once the buffer is skinned on the processor.
	virtual WeightBuffer *getWeightBuffer() const = 0;
	// Switches to skinning on the processor (see CVertexBuffer).
	virtual void useSwSkinning() = 0;
};

} // namespace scene
} // namespace engine
