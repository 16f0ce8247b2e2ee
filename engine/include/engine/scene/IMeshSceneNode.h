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

	// Null is ignored: the node keeps its mesh.
	virtual void setMesh(IMesh *mesh) = 0;
	// Borrowed; null when the node has no mesh.
	virtual IMesh *getMesh() = 0;
	// Shared: draw with, and hand out, the mesh buffers' own materials;
	// otherwise the node's copies, made afresh whenever this changes.
	virtual void setSharedMaterials(bool shared) = 0;
	virtual bool isSharedMaterials() const = 0;
};

} // namespace scene
} // namespace engine
