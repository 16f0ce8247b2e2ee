// A mesh: a list of mesh buffers with a bounding box of its own.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/aabbox3d.h"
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

class IMeshBuffer;

// What getMeshType answers; callers test for EMK_SKINNED before treating
// a mesh as skinned.
enum E_MESH_KIND : u32
{
	EMK_SKINNED = 1,
	EMK_STATIC = 2,
};

class IMesh : public virtual IReferenceCounted
{
public:
	virtual u32 getMeshBufferCount() const = 0;
	// Borrowed; i must be below the count.
	virtual IMeshBuffer *getMeshBuffer(u32 i) const = 0;
	// The last buffer whose material equals the given one, or null.
	virtual IMeshBuffer *getMeshBuffer(const video::SMaterial &material) const = 0;
	// Which texture slot buffer i draws with.
	virtual u32 getTextureSlot(u32 i) const { return i; }
	virtual const core::aabbox3d<f32> &getBoundingBox() const = 0;
	virtual void setBoundingBox(const core::aabbox3d<f32> &box) = 0;
	// For every buffer, as IMeshBuffer does for one.
	virtual void setHardwareMappingHint(E_HARDWARE_MAPPING hint,
			E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) = 0;
	virtual void setDirty(E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) = 0;
	virtual E_MESH_KIND getMeshType() const { return EMK_STATIC; }
};

} // namespace scene
} // namespace engine
