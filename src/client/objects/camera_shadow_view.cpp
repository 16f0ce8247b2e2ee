#include "client/objects/camera_shadow_view.h"

#include "client/objects/camera.h"
#include "engine/scene/ICameraSceneNode.h"

ShadowCameraView shadow_camera_view(const Camera &camera)
{
	ShadowCameraView view;
	view.position = camera.getPosition();
	view.direction = camera.getDirection();
	view.offset = camera.getOffset();
	view.fov_x = camera.getFovX();
	view.fov_y = camera.getFovY();
	if (const scene::ICameraSceneNode *node = camera.getCameraNode()) {
		view.near_value = node->getNearValue();
		view.up = node->getUpVector();
	}
	return view;
}
