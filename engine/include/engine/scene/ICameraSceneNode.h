// A camera: a view matrix from its position, a look-at target and an up
// vector, a projection matrix, and the view frustum of both.
#pragma once

#include "engine/event.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/SViewFrustum.h"

namespace engine
{
namespace scene
{

class ICameraSceneNode : public ISceneNode, public IEventReceiver
{
public:
	using ISceneNode::ISceneNode;

	// isOrthogonal records what kind of projection mat is; the frustum
	// follows at the next updateMatrices.
	virtual void setProjectionMatrix(const core::matrix4 &mat, bool isOrthogonal = false) = 0;
	virtual const core::matrix4 &getProjectionMatrix() const = 0;
	virtual const core::matrix4 &getViewMatrix() const = 0;
	// Multiplied on the right of every view matrix built.
	virtual void setViewMatrixAffector(const core::matrix4 &affector) = 0;
	virtual const core::matrix4 &getViewMatrixAffector() const = 0;
	bool OnEvent(const SEvent &event) override = 0;
	virtual void setTarget(const core::vector3d<f32> &pos) = 0;
	virtual const core::vector3d<f32> &getTarget() const = 0;
	virtual void setUpVector(const core::vector3d<f32> &pos) = 0;
	virtual const core::vector3d<f32> &getUpVector() const = 0;
	virtual f32 getNearValue() const = 0;
	virtual f32 getFarValue() const = 0;
	virtual f32 getAspectRatio() const = 0;
	// Vertical, in radians.
	virtual f32 getFOV() const = 0;
	virtual void setNearValue(f32 zn) = 0;
	virtual void setFarValue(f32 zf) = 0;
	virtual void setAspectRatio(f32 aspect) = 0;
	virtual void setFOV(f32 fovy) = 0;
	virtual const SViewFrustum *getViewFrustum() const = 0;
	virtual void setInputReceiverEnabled(bool enabled) = 0;
	virtual bool isInputReceiverEnabled() const = 0;
	virtual bool isOrthogonal() const { return IsOrthogonal; }
	// Bound, setTarget turns the node to face the target and setRotation
	// moves the target in front of it.
	virtual void bindTargetAndRotation(bool bound) = 0;
	// Rebuilds the view matrix and the frustum.
	virtual void updateMatrices() = 0;
	virtual bool getTargetAndRotationBinding() const = 0;

protected:
	bool IsOrthogonal = false;
};

} // namespace scene
} // namespace engine
