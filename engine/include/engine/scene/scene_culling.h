// Whether a node is left out of a frame: the tests its automatic culling
// bits ask for, against the active camera's frustum and the driver's
// occlusion results. The scene manager runs it for every node that
// registers for a culled pass.
#pragma once

#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace video
{
class IVideoDriver;
}

namespace scene
{

class ICameraSceneNode;

// True when the node is not to be drawn. Without a camera nothing is
// culled; the tests run occlusion, box, sphere, then frustum box, and the
// first that culls decides. NaN coordinates fail every comparison, always
// the same way: the box test culls such a node, the sphere and frustum-box
// tests keep it.
bool isNodeCulled(const ISceneNode *node, const ICameraSceneNode *camera,
		const video::IVideoDriver *driver);

} // namespace scene
} // namespace engine
