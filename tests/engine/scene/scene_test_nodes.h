// Scene nodes and a scene manager for the scene graph tests: a node that
// counts its constructions and destructions (to audit reference counts
// through every tree operation), and a manager that records what
// registers for which pass.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/scene_culling.h"
#include "engine/video/null_driver.h"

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

// A scene manager that records registrations instead of drawing them, with
// a camera of the test's choosing (not held); culls with the engine's
// culling test when asked.
class RecordingSceneManager : public CSceneManager
{
public:
	explicit RecordingSceneManager(video::IVideoDriver *driver = nullptr) :
		CSceneManager(driver, nullptr), Driver(driver)
	{
	}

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

// The null driver with what the scene tests look at recorded: the
// materials set and the buffers drawn, in order, and the joint matrices it
// was handed. EMT_TRANSPARENT_ALPHA_CHANNEL materials need the transparent
// pass.
class RecordingDriver : public video::CNullDriver
{
public:
	explicit RecordingDriver(u32 jointLimit = 0) :
		CNullDriver(nullptr, core::dimension2d<u32>(800, 600)), JointLimit(jointLimit)
	{
	}

	bool needsTransparentRenderPass(const video::SMaterial &material) const override
	{
		return material.MaterialType == video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	}
	void setMaterial(const video::SMaterial &material) override
	{
		Materials.push_back(material);
		CNullDriver::setMaterial(material);
	}
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override
	{
		DrawnBuffers.push_back(mb);
		DrawnWithMaterialType.push_back(Materials.empty() ? -1 : Materials.back().MaterialType);
		CNullDriver::drawMeshBuffer(mb);
	}
	void draw3DBox(const core::aabbox3d<f32> &box, video::SColor color) override
	{
		Boxes.push_back(color.color);
		CNullDriver::draw3DBox(box, color);
	}
	u32 getMaxJointTransforms() const override { return JointLimit; }
	void setJointTransforms(const core::array<core::matrix4> &transforms) override
	{
		JointTransforms.clear();
		for (u32 i = 0; i < transforms.size(); ++i)
			JointTransforms.push_back(transforms[i]);
	}

	void beginFrame()
	{
		beginScene(video::ECBF_NONE, video::SColor(0), 1.f, 0, video::SExposedVideoData());
		Materials.clear();
		DrawnBuffers.clear();
		DrawnWithMaterialType.clear();
		Boxes.clear();
	}

	u32 JointLimit;
	std::vector<video::SMaterial> Materials;
	std::vector<const scene::IMeshBuffer *> DrawnBuffers;
	std::vector<s32> DrawnWithMaterialType;
	std::vector<u32> Boxes;
	std::vector<core::matrix4> JointTransforms;
};

// A node that registers for a chosen pass and writes "name:pass" to a
// shared log each time it is rendered.
class PassLogNode : public CountingNode
{
public:
	PassLogNode(ISceneNode *parent, ISceneManager *mgr, NodeCensus *census, std::string name,
			E_SCENE_NODE_RENDER_PASS pass, std::vector<std::string> *log) :
		CountingNode(parent, mgr, census),
		Label(std::move(name)), Pass(pass), Log(log)
	{
	}
	void OnRegisterSceneNode() override
	{
		if (IsVisible)
			for (int i = 0; i < RegisterTimes; ++i)
				SceneManager->registerNodeForRendering(this, Pass);
		ISceneNode::OnRegisterSceneNode();
	}
	void render() override
	{
		CountingNode::render();
		Log->push_back(Label + ":" + std::to_string(SceneManager->getSceneNodeRenderPass()));
		DebugSeen.push_back(isDebugDataVisible());
	}
	video::SMaterial &getMaterial(u32 i) override { return i < Materials.size() ? Materials[i] : ISceneNode::getMaterial(i); }
	u32 getMaterialCount() const override { return static_cast<u32>(Materials.size()); }

	std::string Label;
	E_SCENE_NODE_RENDER_PASS Pass;
	std::vector<std::string> *Log;
	int RegisterTimes = 1;
	std::vector<video::SMaterial> Materials;
	std::vector<u16> DebugSeen;
};

} // namespace scenetest
