// A node that only groups its children: it draws nothing and is never
// culled.
#pragma once

#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace scene
{

class CEmptySceneNode : public ISceneNode
{
public:
	CEmptySceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id = -1);

	void OnRegisterSceneNode() override;
	void render() override {}
	const core::aabbox3d<f32> &getBoundingBox() const override { return Box; }
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_EMPTY; }
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

private:
	core::aabbox3d<f32> Box;
};

} // namespace scene
} // namespace engine
