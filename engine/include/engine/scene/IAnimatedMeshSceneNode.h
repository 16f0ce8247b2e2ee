// A node that plays the tracks of an animated mesh: what the driver's
// occlusion queries need of it. AnimatedMeshSceneNode is the one kind.
#pragma once

#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace scene
{

class IAnimatedMesh;

class IAnimatedMeshSceneNode : public ISceneNode
{
public:
	using ISceneNode::ISceneNode;

	// Borrowed; null when the node has no mesh.
	virtual IAnimatedMesh *getMesh() = 0;
};

} // namespace scene
} // namespace engine
