// A node that plays the tracks of an animated mesh.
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
