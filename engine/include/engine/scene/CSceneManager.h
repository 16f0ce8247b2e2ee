// The scene manager and, in the same object, the root of its scene graph.
#pragma once

#include <functional>
#include <vector>

#include "engine/io/path.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"

namespace engine
{
namespace gui
{
class ICursorControl;
}

namespace scene
{

class CSceneManager : public ISceneManager, public ISceneNode
{
public:
	// Without a cache the manager makes its own.
	CSceneManager(video::IVideoDriver *driver, gui::ICursorControl *cursorControl,
			IMeshCache *cache = nullptr);
	~CSceneManager() override;

	IAnimatedMesh *getMesh(io::IReadFile *file) override;
	IMeshCache *getMeshCache() override { return MeshCache; }
	video::IVideoDriver *getVideoDriver() override { return Driver; }
	AnimatedMeshSceneNode *addAnimatedMeshSceneNode(IAnimatedMesh *mesh, ISceneNode *parent = nullptr,
			s32 id = -1, const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1),
			bool alsoAddIfMeshPointerZero = false) override;
	IMeshSceneNode *addMeshSceneNode(IMesh *mesh, ISceneNode *parent = nullptr, s32 id = -1,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1),
			bool alsoAddIfMeshPointerZero = false) override;
	ICameraSceneNode *addCameraSceneNode(ISceneNode *parent = nullptr,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &lookat = core::vector3d<f32>(0, 0, 100), s32 id = -1,
			bool makeActive = true) override;
	IBillboardSceneNode *addBillboardSceneNode(ISceneNode *parent = nullptr,
			const core::dimension2d<f32> &size = core::dimension2d<f32>(10.0f, 10.0f),
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0), s32 id = -1,
			video::SColor colorTop = video::SColor(0xFFFFFFFF),
			video::SColor colorBottom = video::SColor(0xFFFFFFFF)) override;
	ISceneNode *addEmptySceneNode(ISceneNode *parent = nullptr, s32 id = -1) override;
	IDummyTransformationSceneNode *addDummyTransformationSceneNode(ISceneNode *parent = nullptr,
			s32 id = -1) override;
	ISceneNode *getRootSceneNode() override { return this; }
	ISceneNode *getSceneNodeFromId(s32 id, ISceneNode *start = nullptr) override;
	ISceneNode *getSceneNodeFromName(const c8 *name, ISceneNode *start = nullptr) override;
	ISceneNode *getSceneNodeFromType(ESCENE_NODE_TYPE type, ISceneNode *start = nullptr) override;
	void getSceneNodesFromType(ESCENE_NODE_TYPE type, core::array<ISceneNode *> &out,
			ISceneNode *start = nullptr) override;
	ICameraSceneNode *getActiveCamera() const override { return ActiveCamera; }
	void setActiveCamera(ICameraSceneNode *camera) override;
	bool registerNodeForRendering(ISceneNode *node,
			E_SCENE_NODE_RENDER_PASS pass = RENDER_PASS_AUTOMATIC) override;
	void clearAllRegisteredNodesForRendering() override;
	void drawAll() override;
	void addExternalMeshLoader(IMeshLoader *loader) override;
	u32 getMeshLoaderCount() const override { return static_cast<u32>(MeshLoaderList.size()); }
	IMeshLoader *getMeshLoader(u32 index) const override;
	ISceneCollisionManager *getSceneCollisionManager() override { return CollisionManager; }
	IMeshManipulator *getMeshManipulator() override;
	void addToDeletionQueue(ISceneNode *node) override;
	bool postEventFromUser(const SEvent &event) override;
	void clear() override { removeAll(); }
	E_SCENE_NODE_RENDER_PASS getSceneNodeRenderPass() const override { return CurrentRenderPass; }
	void setGlobalDebugData(u16 setBits, u16 unsetBits) override;
	ISceneManager *createNewSceneManager(bool cloneContent = false) override;
	SkinnedMesh *createSkinnedMesh() override;
	E_SCENE_NODE_RENDER_PASS getCurrentRenderPass() const override { return CurrentRenderPass; }
	void setCurrentRenderPass(E_SCENE_NODE_RENDER_PASS pass) override { CurrentRenderPass = pass; }
	bool isCulled(const ISceneNode *node) const override;

	// The root node.
	void render() override {}
	const core::aabbox3d<f32> &getBoundingBox() const override;
	// Detaches every node from the root and lets the active camera go.
	void removeAll() override;
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_SCENE_MANAGER; }

	// Tries the loaders that take the name, the latest added first, each
	// reading the file from its start.
	IAnimatedMesh *getUncachedMesh(io::IReadFile *file, const io::path &filename,
			const io::path &cachename);

private:
	struct DefaultNodeEntry
	{
		DefaultNodeEntry(ISceneNode *n);
		bool operator<(const DefaultNodeEntry &other) const { return Key < other.Key; }
		ISceneNode *Node;
		u64 Key;
	};
	struct TransparentNodeEntry
	{
		TransparentNodeEntry(ISceneNode *n, const core::vector3d<f32> &camera);
		// Far first. A NaN distance is stored as infinity (the farthest), so
		// the order stays strict and weak.
		bool operator<(const TransparentNodeEntry &other) const { return Distance > other.Distance; }
		ISceneNode *Node;
		f32 Distance;
	};

	template <class List>
	void drawPass(E_SCENE_NODE_RENDER_PASS pass, List &list);
	ISceneNode *findNode(ISceneNode *start, const std::function<bool(ISceneNode *)> &matches);

	video::IVideoDriver *Driver;
	gui::ICursorControl *CursorControl;
	ISceneCollisionManager *CollisionManager;
	std::vector<ISceneNode *> CameraList;
	std::vector<ISceneNode *> SkyBoxList;
	std::vector<DefaultNodeEntry> SolidNodeList;
	std::vector<TransparentNodeEntry> TransparentNodeList;
	std::vector<TransparentNodeEntry> TransparentEffectNodeList;
	std::vector<ISceneNode *> FinalNodeList;
	std::vector<IMeshLoader *> MeshLoaderList;
	std::vector<ISceneNode *> DeletionList;
	ICameraSceneNode *ActiveCamera = nullptr;
	core::vector3d<f32> CamWorldPos;
	IMeshCache *MeshCache;
	u16 DebugDataMask = 0;
	u16 DebugDataBits = 0;
	E_SCENE_NODE_RENDER_PASS CurrentRenderPass = RENDER_PASS_NONE;
};

// The device's scene manager, owned by the caller.
ISceneManager *createSceneManager(video::IVideoDriver *driver, gui::ICursorControl *cursorControl);

} // namespace scene
} // namespace engine
