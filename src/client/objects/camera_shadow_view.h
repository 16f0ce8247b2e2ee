// The camera as the shadow light's fit reads it.
#pragma once

#include "client/render/directional_light.h"

class Camera;

ShadowCameraView shadow_camera_view(const Camera &camera);
