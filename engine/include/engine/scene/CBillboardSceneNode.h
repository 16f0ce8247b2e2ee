// The billboard: four vertices rebuilt in world space from the camera that
// draws or asks, inside a box safe for any view.
#pragma once

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IBillboardSceneNode.h"

namespace engine
{
namespace scene
{

class CBillboardSceneNode : public IBillboardSceneNode
{
public:
	CBillboardSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
			const core::vector3d<f32> &position, const core::dimension2d<f32> &size,
			video::SColor colorTop = video::SColor(0xFFFFFFFF),
			video::SColor colorBottom = video::SColor(0xFFFFFFFF));
	~CBillboardSceneNode() override;

	void OnRegisterSceneNode() override;
	// Faces the active camera; nothing without a driver or a camera.
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override { return BBoxSafe; }
	void setSize(const core::dimension2d<f32> &size) override;
	void setSize(f32 height, f32 bottomEdgeWidth, f32 topEdgeWidth) override;
	const core::dimension2d<f32> &getSize() const override { return Size; }
	void getSize(f32 &height, f32 &bottomEdgeWidth, f32 &topEdgeWidth) const override;
	video::SMaterial &getMaterial(u32 i) override;
	u32 getMaterialCount() const override { return 1; }
	void setColor(const video::SColor &overallColor) override;
	void setColor(const video::SColor &topColor, const video::SColor &bottomColor) override;
	void getColor(video::SColor &topColor, video::SColor &bottomColor) const override;
	const core::aabbox3d<f32> &getTransformedBillboardBoundingBox(const ICameraSceneNode *camera) override;
	u32 getMeshBufferCount() const override { return Buffer ? 1 : 0; }
	IMeshBuffer *getMeshBuffer(u32 i) const override { return i == 0 ? Buffer : nullptr; }
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_BILLBOARD; }
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

private:
	void updateMesh(const ICameraSceneNode *camera);
	void updateSafeBox();

	core::dimension2d<f32> Size;
	f32 TopEdgeWidth = 0;
	core::aabbox3d<f32> BBoxSafe;
	CMeshBuffer<video::S3DVertex> *Buffer;
};

} // namespace scene
} // namespace engine
