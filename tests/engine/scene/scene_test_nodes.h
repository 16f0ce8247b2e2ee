// Scene nodes and a scene manager for the scene graph tests: a node that
// counts its constructions and destructions (to audit reference counts
// through every tree operation), and a manager that records what
// registers for which pass.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/scene_culling.h"

namespace scenetest
{
using namespace engine;
using namespace engine::scene;
using v3 = core::vector3d<f32>;

struct NodeCensus
{
	int created = 0;
	int destroyed = 0;
	int alive() const { return created - destroyed; }
};

class CountingNode : public ISceneNode
{
public:
	CountingNode(ISceneNode *parent, ISceneManager *mgr, NodeCensus *census, s32 id = -1,
			const v3 &position = v3(0, 0, 0), const v3 &rotation = v3(0, 0, 0),
			const v3 &scale = v3(1, 1, 1)) :
		ISceneNode(parent, mgr, id, position, rotation, scale),
		Census(census)
	{
		++Census->created;
	}
	~CountingNode() override { ++Census->destroyed; }

	void OnAnimate(u32 timeMs) override
	{
		++Animations;
		if (OnAnimateHook)
			OnAnimateHook(this);
		ISceneNode::OnAnimate(timeMs);
	}
	void render() override { ++Renders; }
	const core::aabbox3d<f32> &getBoundingBox() const override { return Box; }

	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override
	{
		if (!newParent)
			newParent = Parent;
		if (!newManager)
			newManager = SceneManager;
		CountingNode *copy = new CountingNode(newParent, newManager, Census, ID);
		copy->cloneMembers(this, newManager);
		copy->Box = Box;
		if (copy->getParent())
			copy->drop();
		return copy;
	}

	// Builds a node under parent and gives the creation reference to it,
	// as the scene manager's factories do.
	static CountingNode *under(ISceneNode *parent, NodeCensus *census, s32 id = -1)
	{
		CountingNode *node = new CountingNode(parent, parent->getSceneManager(), census, id);
		node->drop();
		return node;
	}

	bool isChildOf(const ISceneNode *parent) const
	{
		for (const ISceneNode *child : parent->getChildren())
			if (child == this)
				return true;
		return false;
	}

	NodeCensus *Census;
	core::aabbox3d<f32> Box{v3(-1, -1, -1), v3(1, 1, 1)};
	int Animations = 0;
	int Renders = 0;
	std::function<void(CountingNode *)> OnAnimateHook;
};

// Records registrations; culls with the engine's culling test when asked.
class RecordingSceneManager : public ISceneManager
{
public:
	explicit RecordingSceneManager(video::IVideoDriver *driver = nullptr) : Driver(driver) {}

	video::IVideoDriver *getVideoDriver() override { return Driver; }
	ICameraSceneNode *getActiveCamera() const override { return Camera; }
	bool registerNodeForRendering(ISceneNode *node, E_SCENE_NODE_RENDER_PASS pass) override
	{
		if (Cull && isNodeCulled(node, Camera, Driver))
			return false;
		Registered.emplace_back(node, pass);
		return true;
	}

	video::IVideoDriver *Driver;
	ICameraSceneNode *Camera = nullptr;
	bool Cull = false;
	std::vector<std::pair<ISceneNode *, E_SCENE_NODE_RENDER_PASS>> Registered;
};

} // namespace scenetest
