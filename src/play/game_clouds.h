// The game's clouds each frame: shown only while the sky wants them, moved
// with the wind, lit by the sky's cloud colour, and - with fog on - the
// sky darkened while the eye is inside a cloud, so the frame's fog closes in.
#pragma once

#include "base/system/types.h"
#include "engine/core/vector3d.h"

class Clouds;
class Sky;

// camera_position: the eye in world units, not shifted by the camera
// offset. Returns whether the eye is inside a cloud with fog on (the sky
// then reports it until its next update, and the clouds stay hidden for
// this frame).
bool step_game_clouds(Clouds *clouds, Sky &sky, const v3f &camera_position, f32 dtime,
		bool fog_enabled);
