// The scene manager: the root of the scene graph, the node factories, mesh
// loading through the loaders and the mesh cache, the active camera, and
// the frame: animate, register with culling, draw pass by pass.
#pragma once

#include <string>

#include "engine/IReferenceCounted.h"
#include "engine/core/array.h"
#include "engine/core/dimension2d.h"
#include "engine/core/vector3d.h"
#include "engine/event.h"
#include "engine/scene/scene_node_enums.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace io
{
class IReadFile;
}
namespace video
{
class IVideoDriver;
}

namespace scene
{

class AnimatedMeshSceneNode;
class IAnimatedMesh;
class IBillboardSceneNode;
class ICameraSceneNode;
class IDummyTransformationSceneNode;
class IMesh;
class IMeshCache;
class IMeshLoader;
class IMeshManipulator;
class IMeshSceneNode;
class ISceneCollisionManager;
class ISceneNode;
class SkinnedMesh;

class ISceneManager : public virtual IReferenceCounted
{
public:
	// The cached mesh of the file's name, or one freshly loaded (owned by
	// the cache); null when no loader reads it.
	virtual IAnimatedMesh *getMesh(io::IReadFile *file) = 0;
	virtual IMeshCache *getMeshCache() = 0;
	// Borrowed; null when the manager has no driver.
	virtual video::IVideoDriver *getVideoDriver() = 0;

	// Factories: a null parent is the root; the node belongs to its parent
	// and the pointer is borrowed.
	virtual AnimatedMeshSceneNode *addAnimatedMeshSceneNode(IAnimatedMesh *mesh,
			ISceneNode *parent = nullptr, s32 id = -1,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1),
			bool alsoAddIfMeshPointerZero = false) = 0;
	virtual IMeshSceneNode *addMeshSceneNode(IMesh *mesh, ISceneNode *parent = nullptr, s32 id = -1,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1),
			bool alsoAddIfMeshPointerZero = false) = 0;
	virtual ICameraSceneNode *addCameraSceneNode(ISceneNode *parent = nullptr,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &lookat = core::vector3d<f32>(0, 0, 100), s32 id = -1,
			bool makeActive = true) = 0;
	virtual IBillboardSceneNode *addBillboardSceneNode(ISceneNode *parent = nullptr,
			const core::dimension2d<f32> &size = core::dimension2d<f32>(10.0f, 10.0f),
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0), s32 id = -1,
			video::SColor colorTop = video::SColor(0xFFFFFFFF),
			video::SColor colorBottom = video::SColor(0xFFFFFFFF)) = 0;
	virtual ISceneNode *addEmptySceneNode(ISceneNode *parent = nullptr, s32 id = -1) = 0;
	virtual IDummyTransformationSceneNode *addDummyTransformationSceneNode(
			ISceneNode *parent = nullptr, s32 id = -1) = 0;

	virtual ISceneNode *getRootSceneNode() = 0;
	// Depth first from start (null: the root), start itself first.
	virtual ISceneNode *getSceneNodeFromId(s32 id, ISceneNode *start = nullptr) = 0;
	// Unnamed nodes never match, not even "".
	virtual ISceneNode *getSceneNodeFromName(const c8 *name, ISceneNode *start = nullptr) = 0;
	virtual ISceneNode *getSceneNodeFromType(ESCENE_NODE_TYPE type, ISceneNode *start = nullptr) = 0;
	// Appends every match; out is not cleared first.
	virtual void getSceneNodesFromType(ESCENE_NODE_TYPE type, core::array<ISceneNode *> &out,
			ISceneNode *start = nullptr) = 0;

	// Borrowed; null when no camera is active.
	virtual ICameraSceneNode *getActiveCamera() const = 0;
	virtual void setActiveCamera(ICameraSceneNode *camera) = 0;
	// True when the node was appended to the pass's list (not culled, a
	// known pass, a camera not already listed).
	virtual bool registerNodeForRendering(ISceneNode *node,
			E_SCENE_NODE_RENDER_PASS pass = RENDER_PASS_AUTOMATIC) = 0;
	virtual void clearAllRegisteredNodesForRendering() = 0;
	virtual void drawAll() = 0;

	// Asked before every loader added earlier; null is ignored.
	virtual void addExternalMeshLoader(IMeshLoader *loader) = 0;
	virtual u32 getMeshLoaderCount() const = 0;
	// Null past the count.
	virtual IMeshLoader *getMeshLoader(u32 index) const = 0;
	virtual ISceneCollisionManager *getSceneCollisionManager() = 0;
	virtual IMeshManipulator *getMeshManipulator() = 0;
	// The node leaves its parent at the end of the next drawAll.
	virtual void addToDeletionQueue(ISceneNode *node) = 0;
	// The active camera's answer; false without one.
	virtual bool postEventFromUser(const SEvent &event) = 0;
	virtual void clear() = 0;
	virtual E_SCENE_NODE_RENDER_PASS getSceneNodeRenderPass() const = 0;
	// The debug flags of every node drawn become (own & ~unsetBits) |
	// setBits.
	virtual void setGlobalDebugData(u16 setBits, u16 unsetBits) = 0;
	// Shares driver, cursor control and mesh cache; with cloneContent a
	// copy of the whole scene. Owned by the caller.
	virtual ISceneManager *createNewSceneManager(bool cloneContent = false) = 0;
	// An empty skinned mesh owned by the caller.
	virtual SkinnedMesh *createSkinnedMesh() = 0;
	virtual E_SCENE_NODE_RENDER_PASS getCurrentRenderPass() const = 0;
	virtual void setCurrentRenderPass(E_SCENE_NODE_RENDER_PASS pass) = 0;
	virtual bool isCulled(const ISceneNode *node) const = 0;
};

} // namespace scene
} // namespace engine
