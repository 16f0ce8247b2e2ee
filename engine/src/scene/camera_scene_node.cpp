// The camera: projection, view matrix, frustum and the target binding.
#include "engine/scene/CCameraSceneNode.h"

#include <cmath>

#include "engine/core/float_division.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

namespace
{
constexpr f64 k_camera_radians_to_degrees = 57.29577951308232;
constexpr f64 k_camera_degrees_to_radians = 0.017453292519943295;
} // namespace

CCameraSceneNode::CCameraSceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id,
		const core::vector3d<f32> &position, const core::vector3d<f32> &lookat) :
	ICameraSceneNode(parent, mgr, id, position),
	Target(lookat)
{
	video::IVideoDriver *driver = mgr ? mgr->getVideoDriver() : nullptr;
	if (driver) {
		const core::dimension2d<u32> &size = driver->getCurrentRenderTargetSize();
		if (size.Height != 0)
			Aspect = static_cast<f32>(size.Width) / static_cast<f32>(size.Height);
	}
	recalculateProjectionMatrix();
	ViewArea.setFarNearDistance(ZFar - ZNear);
	recalculateViewArea();
}

void CCameraSceneNode::setProjectionMatrix(const core::matrix4 &projection, bool isOrthogonal)
{
	IsOrthogonal = isOrthogonal;
	ViewArea.getProjectionMatrix() = projection;
}

void CCameraSceneNode::setTarget(const core::vector3d<f32> &pos)
{
	Target = pos;
	if (!TargetAndRotationAreBound)
		return;
	const core::vector3d<f32> v = Target - getAbsolutePosition();
	const f64 x = v.X, y = v.Y, z = v.Z;
	f32 yaw = static_cast<f32>(std::atan2(x, z) * k_camera_radians_to_degrees);
	f32 pitch = static_cast<f32>(std::atan2(std::sqrt(x * x + z * z), y) * k_camera_radians_to_degrees - 90);
	if (yaw < 0)
		yaw += 360;
	if (pitch < 0)
		pitch += 360;
	if (yaw >= 360)
		yaw -= 360;
	if (pitch >= 360)
		pitch -= 360;
	RelativeRotation.set(pitch, yaw, 0);
}

void CCameraSceneNode::setRotation(const core::vector3d<f32> &rotation)
{
	if (TargetAndRotationAreBound) {
		const f64 rx = rotation.X * k_camera_degrees_to_radians;
		const f64 ry = rotation.Y * k_camera_degrees_to_radians;
		const f64 rz = rotation.Z * k_camera_degrees_to_radians;
		const f64 sx = std::sin(rx), cx = std::cos(rx);
		const f64 sy = std::sin(ry), cy = std::cos(ry);
		const f64 sz = std::sin(rz), cz = std::cos(rz);
		// (0,0,1) turned about X, then Y, then Z.
		const core::vector3d<f32> forward(static_cast<f32>(cx * sy * cz + sx * sz),
				static_cast<f32>(cx * sy * sz - sx * cz), static_cast<f32>(cx * cy));
		Target = getAbsolutePosition() + forward;
	}
	ISceneNode::setRotation(rotation);
}

void CCameraSceneNode::setNearValue(f32 zn)
{
	ZNear = zn;
	recalculateProjectionMatrix();
	ViewArea.setFarNearDistance(ZFar - ZNear);
}

void CCameraSceneNode::setFarValue(f32 zf)
{
	ZFar = zf;
	recalculateProjectionMatrix();
	ViewArea.setFarNearDistance(ZFar - ZNear);
}

void CCameraSceneNode::setAspectRatio(f32 aspect)
{
	Aspect = aspect;
	recalculateProjectionMatrix();
}

void CCameraSceneNode::setFOV(f32 fovy)
{
	Fovy = fovy;
	recalculateProjectionMatrix();
}

void CCameraSceneNode::recalculateProjectionMatrix()
{
	// A zero field of view or aspect, or far equal to near, gives the
	// infinities and NaNs of the formulas rather than a trap.
	const f64 h = core::divideIEEE(1.0, std::tan(static_cast<f64>(Fovy) * 0.5));
	const f64 w = core::divideIEEE(h, static_cast<f64>(Aspect));
	core::matrix4 &m = ViewArea.getProjectionMatrix();
	for (u32 i = 0; i < 16; ++i)
		m[i] = 0;
	m[0] = static_cast<f32>(w);
	m[5] = static_cast<f32>(h);
	m[10] = core::divideIEEE(ZFar + ZNear, ZFar - ZNear);
	m[11] = 1;
	m[14] = core::divideIEEE((ZNear + ZNear) * ZFar, ZNear - ZFar);
	IsOrthogonal = false;
}

void CCameraSceneNode::OnRegisterSceneNode()
{
	if (SceneManager && SceneManager->getActiveCamera() == this)
		SceneManager->registerNodeForRendering(this, RENDER_PASS_CAMERA);
	ISceneNode::OnRegisterSceneNode();
}

void CCameraSceneNode::render()
{
	updateMatrices();
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (driver) {
		driver->setTransform(video::ETS_PROJECTION, ViewArea.getProjectionMatrix());
		driver->setTransform(video::ETS_VIEW, ViewArea.getViewMatrix());
	}
}

void CCameraSceneNode::updateMatrices()
{
	const core::vector3d<f32> pos = getAbsolutePosition();
	core::vector3d<f32> direction = Target - pos;
	direction.normalize();
	core::vector3d<f32> up = UpVector;
	up.normalize();
	// Looking along the up vector leaves the view's sideways axis
	// undefined: lean the up vector.
	const f32 dp = direction.dotProduct(up);
	if (std::fabs(std::fabs(dp) - 1.f) <= 0.000001f)
		up.X += 0.5f;

	core::matrix4 lookAt;
	lookAt.buildCameraLookAtMatrixLH(pos, Target, up);
	ViewArea.getViewMatrix().setbyproduct_nocheck(lookAt, Affector);
	recalculateViewArea();
}

void CCameraSceneNode::recalculateViewArea()
{
	ViewArea.cameraPosition = getAbsolutePosition();
	core::matrix4 m;
	m.setbyproduct_nocheck(ViewArea.getProjectionMatrix(), ViewArea.getViewMatrix());
	ViewArea.setFrom(m, false);
}

ISceneNode *CCameraSceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	CCameraSceneNode *copy = new CCameraSceneNode(newParent, newManager, ID, RelativeTranslation, Target);
	copy->cloneMembers(this, newManager);
	copy->IsOrthogonal = IsOrthogonal;
	copy->Target = Target;
	copy->UpVector = UpVector;
	copy->Fovy = Fovy;
	copy->Aspect = Aspect;
	copy->ZNear = ZNear;
	copy->ZFar = ZFar;
	copy->ViewArea = ViewArea;
	copy->Affector = Affector;
	copy->InputReceiverEnabled = InputReceiverEnabled;
	copy->TargetAndRotationAreBound = TargetAndRotationAreBound;
	if (copy->getParent())
		copy->drop();
	return copy;
}

} // namespace scene
} // namespace engine
