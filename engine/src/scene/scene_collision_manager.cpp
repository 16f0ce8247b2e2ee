// Picking rays.
#include "engine/scene/scene_collision_manager.h"

#include "engine/core/float_division.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

CSceneCollisionManager::CSceneCollisionManager(ISceneManager *sceneManager, video::IVideoDriver *driver) :
	SceneManager(sceneManager), Driver(driver)
{
	if (Driver)
		Driver->grab();
}

CSceneCollisionManager::~CSceneCollisionManager()
{
	if (Driver)
		Driver->drop();
}

core::line3d<f32> CSceneCollisionManager::getRayFromScreenCoordinates(const core::vector2d<s32> &pos,
		const ICameraSceneNode *camera)
{
	core::line3d<f32> ray(0, 0, 0, 0, 0, 0);
	if (!SceneManager)
		return ray;
	if (!camera)
		camera = SceneManager->getActiveCamera();
	if (!camera)
		return ray;

	const SViewFrustum *f = camera->getViewFrustum();
	const core::vector3d<f32> farLeftUp = f->getFarLeftUp();
	const core::vector3d<f32> leftToRight = f->getFarRightUp() - farLeftUp;
	const core::vector3d<f32> upToDown = f->getFarLeftDown() - farLeftUp;

	u32 width = 0, height = 0;
	if (Driver) {
		const core::rect<s32> &viewPort = Driver->getViewPort();
		width = static_cast<u32>(viewPort.LowerRightCorner.X - viewPort.UpperLeftCorner.X);
		height = static_cast<u32>(viewPort.LowerRightCorner.Y - viewPort.UpperLeftCorner.Y);
	}
	// An empty viewport gives infinite or NaN offsets, not a trap.
	const f32 dx = core::divideIEEE(static_cast<f32>(pos.X), static_cast<f32>(width));
	const f32 dy = core::divideIEEE(static_cast<f32>(pos.Y), static_cast<f32>(height));

	if (camera->isOrthogonal())
		ray.start = f->cameraPosition + leftToRight * (dx - 0.5f) + upToDown * (dy - 0.5f);
	else
		ray.start = f->cameraPosition;
	ray.end = farLeftUp + leftToRight * dx + upToDown * dy;
	return ray;
}

} // namespace scene
} // namespace engine
