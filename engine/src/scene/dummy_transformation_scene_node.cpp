// The node moved by a free matrix.
#include "engine/scene/IDummyTransformationSceneNode.h"

#include "engine/os/logger.h"

namespace engine
{
namespace scene
{

CDummyTransformationSceneNode::CDummyTransformationSceneNode(ISceneNode *parent,
		ISceneManager *mgr, s32 id) :
	IDummyTransformationSceneNode(parent, mgr, id)
{
	setAutomaticCulling(CULL_OFF);
}

ISceneNode *CDummyTransformationSceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	CDummyTransformationSceneNode *copy = new CDummyTransformationSceneNode(newParent, newManager, ID);
	copy->cloneMembers(this, newManager);
	copy->RelativeTransformationMatrix = RelativeTransformationMatrix;
	copy->Box = Box;
	if (copy->getParent())
		copy->drop();
	return copy;
}

const core::vector3d<f32> &CDummyTransformationSceneNode::getScale() const
{
	os::Printer::log("CDummyTransformationSceneNode::getScale() does not contain the relative transformation.",
			ELL_DEBUG);
	return RelativeScale;
}

void CDummyTransformationSceneNode::setScale(const core::vector3d<f32> &scale)
{
	os::Printer::log("CDummyTransformationSceneNode::setScale() does not affect the relative transformation.",
			ELL_DEBUG);
	RelativeScale = scale;
}

core::vector3d<f32> CDummyTransformationSceneNode::getRotation() const
{
	os::Printer::log("CDummyTransformationSceneNode::getRotation() does not contain the relative transformation.",
			ELL_DEBUG);
	return RelativeRotation;
}

void CDummyTransformationSceneNode::setRotation(const core::vector3d<f32> &rotation)
{
	os::Printer::log("CDummyTransformationSceneNode::setRotation() does not affect the relative transformation.",
			ELL_DEBUG);
	RelativeRotation = rotation;
}

const core::vector3d<f32> &CDummyTransformationSceneNode::getPosition() const
{
	os::Printer::log("CDummyTransformationSceneNode::getPosition() does not contain the relative transformation.",
			ELL_DEBUG);
	return RelativeTranslation;
}

void CDummyTransformationSceneNode::setPosition(const core::vector3d<f32> &position)
{
	os::Printer::log("CDummyTransformationSceneNode::setPosition() does not affect the relative transformation.",
			ELL_DEBUG);
	RelativeTranslation = position;
}

} // namespace scene
} // namespace engine
