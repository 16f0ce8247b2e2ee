// A quad that always faces the camera, its top edge possibly narrower or
// wider than its bottom edge, coloured top and bottom.
#pragma once

#include "engine/core/dimension2d.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace scene
{

class ICameraSceneNode;
class IMeshBuffer;

class IBillboardSceneNode : public virtual ISceneNode
{
public:
	IBillboardSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
			const core::vector3d<f32> &position) :
		ISceneNode(parent, mgr, id, position)
	{
	}

	// A width or height of (nearly) zero becomes 1; the top edge takes
	// the width.
	virtual void setSize(const core::dimension2d<f32> &size) = 0;
	// Only both widths (nearly) zero are replaced, by 1.
	virtual void setSize(f32 height, f32 bottomEdgeWidth, f32 topEdgeWidth) = 0;
	virtual const core::dimension2d<f32> &getSize() const = 0;
	virtual void getSize(f32 &height, f32 &bottomEdgeWidth, f32 &topEdgeWidth) const = 0;
	virtual void setColor(const video::SColor &overallColor) = 0;
	virtual void setColor(const video::SColor &topColor, const video::SColor &bottomColor) = 0;
	virtual void getColor(video::SColor &topColor, video::SColor &bottomColor) const = 0;
	// The quad as camera sees it, in world space.
	virtual const core::aabbox3d<f32> &getTransformedBillboardBoundingBox(
			const ICameraSceneNode *camera) = 0;
	virtual u32 getMeshBufferCount() const = 0;
	virtual IMeshBuffer *getMeshBuffer(u32 i) const = 0;
};

} // namespace scene
} // namespace engine
