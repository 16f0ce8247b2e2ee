// The scene manager as the nodes see it: the driver they draw with, the
// camera that is active, and the pass lists they register in.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/scene/scene_node_enums.h"

namespace engine
{
namespace video
{
class IVideoDriver;
}

namespace scene
{

class ISceneNode;
class ICameraSceneNode;

class ISceneManager : public virtual IReferenceCounted
{
public:
	// Borrowed; null when the manager has no driver.
	virtual video::IVideoDriver *getVideoDriver() = 0;
	// Borrowed; null when no camera is active.
	virtual ICameraSceneNode *getActiveCamera() const = 0;
	// True when the node was appended to the pass's list (not culled, a
	// known pass, a camera not already listed).
	virtual bool registerNodeForRendering(ISceneNode *node,
			E_SCENE_NODE_RENDER_PASS pass = RENDER_PASS_AUTOMATIC) = 0;
};

} // namespace scene
} // namespace engine
