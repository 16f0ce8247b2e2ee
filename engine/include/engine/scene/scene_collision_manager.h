// The picking ray through the camera's frustum.
#pragma once

#include "engine/scene/ISceneCollisionManager.h"

namespace engine
{
namespace video
{
class IVideoDriver;
}

namespace scene
{

class ISceneManager;

class CSceneCollisionManager : public ISceneCollisionManager
{
public:
	// The scene manager is not held; the driver is.
	CSceneCollisionManager(ISceneManager *sceneManager, video::IVideoDriver *driver);
	~CSceneCollisionManager() override;

	core::line3d<f32> getRayFromScreenCoordinates(const core::vector2d<s32> &pos,
			const ICameraSceneNode *camera = nullptr) override;

private:
	ISceneManager *SceneManager;
	video::IVideoDriver *Driver;
};

} // namespace scene
} // namespace engine
