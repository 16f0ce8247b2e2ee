// The engine's camera: a left-handed perspective projection (depth -1..1)
// from field of view, aspect and near and far distances.
#pragma once

#include "engine/scene/ICameraSceneNode.h"

namespace engine
{
namespace scene
{

class CCameraSceneNode : public ICameraSceneNode
{
public:
	// The aspect ratio is the driver's render target's when it has a
	// height, else 4:3.
	CCameraSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &lookat = core::vector3d<f32>(0, 0, 100));

	void setProjectionMatrix(const core::matrix4 &projection, bool isOrthogonal = false) override;
	const core::matrix4 &getProjectionMatrix() const override { return ViewArea.getProjectionMatrix(); }
	const core::matrix4 &getViewMatrix() const override { return ViewArea.getViewMatrix(); }
	void setViewMatrixAffector(const core::matrix4 &affector) override { Affector = affector; }
	const core::matrix4 &getViewMatrixAffector() const override { return Affector; }
	// The camera consumes no events.
	bool OnEvent(const SEvent &event) override { return false; }
	void setTarget(const core::vector3d<f32> &pos) override;
	void setRotation(const core::vector3d<f32> &rotation) override;
	const core::vector3d<f32> &getTarget() const override { return Target; }
	void setUpVector(const core::vector3d<f32> &pos) override { UpVector = pos; }
	const core::vector3d<f32> &getUpVector() const override { return UpVector; }
	f32 getNearValue() const override { return ZNear; }
	f32 getFarValue() const override { return ZFar; }
	f32 getAspectRatio() const override { return Aspect; }
	f32 getFOV() const override { return Fovy; }
	// These two also set the frustum's far-near distance.
	void setNearValue(f32 zn) override;
	void setFarValue(f32 zf) override;
	void setAspectRatio(f32 aspect) override;
	void setFOV(f32 fovy) override;

	// Registers for the camera pass only while it is the active camera,
	// visible or not.
	void OnRegisterSceneNode() override;
	// Rebuilds the matrices and hands projection and view to the driver.
	void render() override;
	const SViewFrustum *getViewFrustum() const override { return &ViewArea; }
	const core::aabbox3d<f32> &getBoundingBox() const override { return BoundingBox; }
	void setInputReceiverEnabled(bool enabled) override { InputReceiverEnabled = enabled; }
	bool isInputReceiverEnabled() const override { return InputReceiverEnabled; }
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_CAMERA; }
	void bindTargetAndRotation(bool bound) override { TargetAndRotationAreBound = bound; }
	void updateMatrices() override;
	bool getTargetAndRotationBinding() const override { return TargetAndRotationAreBound; }
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

	void recalculateProjectionMatrix();
	void recalculateViewArea();

private:
	core::aabbox3d<f32> BoundingBox;
	core::vector3d<f32> Target;
	core::vector3d<f32> UpVector{0, 1, 0};
	f32 Fovy = 1.2566371f;
	f32 Aspect = 1.3333334f;
	f32 ZNear = 1.0f;
	f32 ZFar = 3000.0f;
	SViewFrustum ViewArea;
	core::matrix4 Affector;
	bool InputReceiverEnabled = true;
	bool TargetAndRotationAreBound = false;
};

} // namespace scene
} // namespace engine
