// The grouping node.
#include "engine/scene/CEmptySceneNode.h"

#include "engine/scene/ISceneManager.h"

namespace engine
{
namespace scene
{

CEmptySceneNode::CEmptySceneNode(ISceneNode *parent, ISceneManager *mgr, s32 id) :
	ISceneNode(parent, mgr, id)
{
	setAutomaticCulling(CULL_OFF);
}

void CEmptySceneNode::OnRegisterSceneNode()
{
	if (IsVisible && SceneManager)
		SceneManager->registerNodeForRendering(this, RENDER_PASS_AUTOMATIC);
	ISceneNode::OnRegisterSceneNode();
}

ISceneNode *CEmptySceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	CEmptySceneNode *copy = new CEmptySceneNode(newParent, newManager, ID);
	copy->cloneMembers(this, newManager);
	copy->Box = Box;
	if (copy->getParent())
		copy->drop();
	return copy;
}

} // namespace scene
} // namespace engine
