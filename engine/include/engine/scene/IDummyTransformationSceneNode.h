// A node whose relative transform is a free matrix instead of position,
// rotation and scale.
#pragma once

#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace scene
{

class IDummyTransformationSceneNode : public ISceneNode
{
public:
	using ISceneNode::ISceneNode;

	// Writable: the next updateAbsolutePosition applies it.
	virtual core::matrix4 &getRelativeTransformationMatrix() = 0;
};

// The position, rotation and scale accessors still store and return their
// fields, but say at debug level that those do not move the node.
class CDummyTransformationSceneNode : public IDummyTransformationSceneNode
{
public:
	CDummyTransformationSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id = -1);

	core::matrix4 &getRelativeTransformationMatrix() override { return RelativeTransformationMatrix; }
	core::matrix4 getRelativeTransformation() const override { return RelativeTransformationMatrix; }
	const core::aabbox3d<f32> &getBoundingBox() const override { return Box; }
	void render() override {}
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_DUMMY_TRANSFORMATION; }
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

	const core::vector3d<f32> &getScale() const override;
	void setScale(const core::vector3d<f32> &scale) override;
	core::vector3d<f32> getRotation() const override;
	void setRotation(const core::vector3d<f32> &rotation) override;
	const core::vector3d<f32> &getPosition() const override;
	void setPosition(const core::vector3d<f32> &position) override;

private:
	core::matrix4 RelativeTransformationMatrix;
	core::aabbox3d<f32> Box;
};

} // namespace scene
} // namespace engine
