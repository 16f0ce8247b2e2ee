// What the map drawing needs of the player's camera: where the scene's
// origin lies in the world (the camera offset) and the four side planes
// of the view frustum. The game's camera implements it; the map only
// borrows it while it draws.
#pragma once

#include <array>

#include "base/system/types.h"
#include "engine/core/plane3d.h"

namespace engine::scene
{
class ICameraSceneNode;
}

class MapCameraView
{
public:
	virtual ~MapCameraView() = default;

	// In nodes; a scene-node position plus this offset x 10 is the world
	// position.
	virtual v3s16 getOffset() const = 0;
	// Left, right, bottom and top planes of the view frustum, normals
	// pointing out of it, in scene coordinates (relative to the offset).
	// The near and far planes are left out: the view range limits depth.
	virtual std::array<core::plane3d<f32>, 4> getFrustumCullPlanes() const = 0;
};

// The four side planes of a camera scene node's current view frustum.
std::array<core::plane3d<f32>, 4> frustum_side_planes(
		const engine::scene::ICameraSceneNode &camera);
