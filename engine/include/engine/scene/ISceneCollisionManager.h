// Picking: the ray through a screen position.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/line3d.h"
#include "engine/core/vector2d.h"

namespace engine
{
namespace scene
{

class ICameraSceneNode;

class ISceneCollisionManager : public virtual IReferenceCounted
{
public:
	// From the camera (null: the active one) to its far plane through the
	// viewport position pos; start = end = (0,0,0) without a camera.
	virtual core::line3d<f32> getRayFromScreenCoordinates(const core::vector2d<s32> &pos,
			const ICameraSceneNode *camera = nullptr) = 0;
};

} // namespace scene
} // namespace engine
