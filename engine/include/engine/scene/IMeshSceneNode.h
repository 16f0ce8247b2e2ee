// A node that draws one static mesh.
#pragma once

#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace scene
{

class IMesh;

class IMeshSceneNode : public ISceneNode
{
public:
	using ISceneNode::ISceneNode;

	// Borrowed; null when the node has no mesh.
	virtual IMesh *getMesh() = 0;
};

} // namespace scene
} // namespace engine
