// The scene manager: factories, mesh loading, searches and the frame.
#include "engine/scene/CSceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>

#include "engine/gui/ICursorControl.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/os/timer.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CBillboardSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMeshCache.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/IDummyTransformationSceneNode.h"
#include "engine/scene/CB3DMeshFileLoader.h"
#include "engine/scene/COBJMeshFileLoader.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/gltf_mesh_loader.h"
#include "engine/scene/scene_collision_manager.h"
#include "engine/scene/scene_culling.h"
#include "engine/scene/x_mesh_loader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SMaterial.h"
#include "engine/video/SOverrideMaterial.h"

namespace engine
{
namespace scene
{

CSceneManager::CSceneManager(video::IVideoDriver *driver, gui::ICursorControl *cursorControl,
		IMeshCache *cache) :
	ISceneNode(nullptr, nullptr, -1),
	Driver(driver), CursorControl(cursorControl), MeshCache(cache)
{
	setSceneManager(this);
	if (Driver)
		Driver->grab();
	if (CursorControl)
		CursorControl->grab();
	if (MeshCache)
		MeshCache->grab();
	else
		MeshCache = new CMeshCache();
	CollisionManager = new CSceneCollisionManager(this, Driver);
	// Asked last registered first.
	MeshLoaderList.push_back(new CXMeshFileLoader());
	MeshLoaderList.push_back(new COBJMeshFileLoader(this));
	MeshLoaderList.push_back(new CB3DMeshFileLoader(this));
	MeshLoaderList.push_back(new CGLTFMeshFileLoader());
}

CSceneManager::~CSceneManager()
{
	for (ISceneNode *node : DeletionList) {
		node->remove();
		node->drop();
	}
	DeletionList.clear();
	if (Driver)
		Driver->removeAllHardwareBuffers();
	if (CursorControl)
		CursorControl->drop();
	CollisionManager->drop();
	for (IMeshLoader *loader : MeshLoaderList)
		loader->drop();
	if (ActiveCamera)
		ActiveCamera->drop();
	ActiveCamera = nullptr;
	MeshCache->drop();
	CSceneManager::removeAll();
	if (Driver)
		Driver->drop();
}

const core::aabbox3d<f32> &CSceneManager::getBoundingBox() const
{
	static const core::aabbox3d<f32> s_root_box;
	return s_root_box;
}

void CSceneManager::removeAll()
{
	ISceneNode::removeAll();
	setActiveCamera(nullptr);
	if (Driver)
		Driver->setMaterial(video::SMaterial());
}

IAnimatedMesh *CSceneManager::getMesh(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	const io::path name = file->getFileName();
	if (IAnimatedMesh *cached = MeshCache->getMeshByName(name))
		return cached;
	return getUncachedMesh(file, name, name);
}

IAnimatedMesh *CSceneManager::getUncachedMesh(io::IReadFile *file, const io::path &filename,
		const io::path &cachename)
{
	bool accepted = false;
	for (size_t i = MeshLoaderList.size(); i > 0; --i) {
		IMeshLoader *loader = MeshLoaderList[i - 1];
		if (!loader->isALoadableFileExtension(filename))
			continue;
		accepted = true;
		file->seek(0);
		IAnimatedMesh *mesh = nullptr;
		try {
			mesh = loader->createMesh(file);
		} catch (const std::exception &e) {
			// A loader's fault is one failed load, not the end of the
			// program: the next loader may still read the file.
			os::Printer::log("Mesh loader failed", e.what(), ELL_DEBUG);
			mesh = nullptr;
		}
		if (!mesh)
			continue;
		mesh->prepareForAnimation(static_cast<u16>(
				std::min<u32>(Driver ? Driver->getMaxJointTransforms() : 0, 0xFFFF)));
		MeshCache->addMesh(cachename, mesh);
		mesh->drop();
		os::Printer::log("Loaded mesh", filename, ELL_DEBUG);
		return mesh;
	}
	os::Printer::log(accepted ? "Attempt to load mesh failed"
							  : "Could not load mesh, file format seems to be unsupported",
			filename, ELL_ERROR);
	return nullptr;
}

AnimatedMeshSceneNode *CSceneManager::addAnimatedMeshSceneNode(IAnimatedMesh *mesh,
		ISceneNode *parent, s32 id, const core::vector3d<f32> &position,
		const core::vector3d<f32> &rotation, const core::vector3d<f32> &scale,
		bool alsoAddIfMeshPointerZero)
{
	if (!alsoAddIfMeshPointerZero && !mesh)
		return nullptr;
	if (!parent)
		parent = this;
	AnimatedMeshSceneNode *node =
			new AnimatedMeshSceneNode(mesh, parent, this, id, position, rotation, scale);
	node->drop();
	return node;
}

IMeshSceneNode *CSceneManager::addMeshSceneNode(IMesh *mesh, ISceneNode *parent, s32 id,
		const core::vector3d<f32> &position, const core::vector3d<f32> &rotation,
		const core::vector3d<f32> &scale, bool alsoAddIfMeshPointerZero)
{
	if (!alsoAddIfMeshPointerZero && !mesh)
		return nullptr;
	if (!parent)
		parent = this;
	CMeshSceneNode *node = new CMeshSceneNode(mesh, parent, this, id, position, rotation, scale);
	node->drop();
	return node;
}

ICameraSceneNode *CSceneManager::addCameraSceneNode(ISceneNode *parent,
		const core::vector3d<f32> &position, const core::vector3d<f32> &lookat, s32 id,
		bool makeActive)
{
	if (!parent)
		parent = this;
	CCameraSceneNode *node = new CCameraSceneNode(parent, this, id, position, lookat);
	if (makeActive)
		setActiveCamera(node);
	node->drop();
	return node;
}

IBillboardSceneNode *CSceneManager::addBillboardSceneNode(ISceneNode *parent,
		const core::dimension2d<f32> &size, const core::vector3d<f32> &position, s32 id,
		video::SColor colorTop, video::SColor colorBottom)
{
	if (!parent)
		parent = this;
	CBillboardSceneNode *node =
			new CBillboardSceneNode(parent, this, id, position, size, colorTop, colorBottom);
	node->drop();
	return node;
}

ISceneNode *CSceneManager::addEmptySceneNode(ISceneNode *parent, s32 id)
{
	if (!parent)
		parent = this;
	CEmptySceneNode *node = new CEmptySceneNode(parent, this, id);
	node->drop();
	return node;
}

IDummyTransformationSceneNode *CSceneManager::addDummyTransformationSceneNode(ISceneNode *parent, s32 id)
{
	if (!parent)
		parent = this;
	CDummyTransformationSceneNode *node = new CDummyTransformationSceneNode(parent, this, id);
	node->drop();
	return node;
}

ISceneNode *CSceneManager::findNode(ISceneNode *start, const std::function<bool(ISceneNode *)> &matches)
{
	if (!start)
		start = this;
	if (matches(start))
		return start;
	for (ISceneNode *child : start->getChildren())
		if (ISceneNode *found = findNode(child, matches))
			return found;
	return nullptr;
}

ISceneNode *CSceneManager::getSceneNodeFromId(s32 id, ISceneNode *start)
{
	return findNode(start, [id](ISceneNode *n) { return n->getID() == id; });
}

ISceneNode *CSceneManager::getSceneNodeFromName(const c8 *name, ISceneNode *start)
{
	if (!name)
		return nullptr;
	const size_t length = std::strlen(name);
	return findNode(start, [name, length](ISceneNode *n) {
		const std::optional<std::string> &own = n->getName();
		return own && own->size() == length && std::memcmp(own->data(), name, length) == 0;
	});
}

ISceneNode *CSceneManager::getSceneNodeFromType(ESCENE_NODE_TYPE type, ISceneNode *start)
{
	return findNode(start, [type](ISceneNode *n) { return type == NODE_TYPE_ANY || n->getType() == type; });
}

void CSceneManager::getSceneNodesFromType(ESCENE_NODE_TYPE type, core::array<ISceneNode *> &out,
		ISceneNode *start)
{
	findNode(start, [type, &out](ISceneNode *n) {
		if (type == NODE_TYPE_ANY || n->getType() == type)
			out.push_back(n);
		return false;
	});
}

void CSceneManager::setActiveCamera(ICameraSceneNode *camera)
{
	if (camera)
		camera->grab();
	if (ActiveCamera)
		ActiveCamera->drop();
	ActiveCamera = camera;
}

CSceneManager::DefaultNodeEntry::DefaultNodeEntry(ISceneNode *n) : Node(n), Key(0)
{
	if (n->getMaterialCount() == 0)
		return;
	const video::SMaterial &m = n->getMaterial(0);
	const auto mix = [](u64 h) { return h ^ ((h << 6) + (h >> 2)); };
	u64 h = std::hash<const void *>()(m.getTexture(0));
	h = mix(h) + static_cast<u64>(static_cast<s64>(static_cast<s32>(m.MaterialType)));
	h = mix(h) + static_cast<u64>(m.ColorParam.color);
	Key = mix(h);
}

CSceneManager::TransparentNodeEntry::TransparentNodeEntry(ISceneNode *n,
		const core::vector3d<f32> &camera) :
	Node(n)
{
	const core::vector3d<f32> p = n->getAbsoluteTransformation().getTranslation();
	const f32 dx = p.X - camera.X, dy = p.Y - camera.Y, dz = p.Z - camera.Z;
	Distance = (dx * dx + dy * dy) + dz * dz;
	if (std::isnan(Distance))
		Distance = std::numeric_limits<f32>::infinity();
}

bool CSceneManager::isCulled(const ISceneNode *node) const
{
	return isNodeCulled(node, ActiveCamera, Driver);
}

bool CSceneManager::registerNodeForRendering(ISceneNode *node, E_SCENE_NODE_RENDER_PASS pass)
{
	if (!node)
		return false;
	switch (pass) {
	case RENDER_PASS_CAMERA:
		if (std::find(CameraList.begin(), CameraList.end(), node) != CameraList.end())
			return false;
		CameraList.push_back(node);
		return true;
	case RENDER_PASS_SKY:
		SkyBoxList.push_back(node);
		return true;
	case RENDER_PASS_SOLID:
		if (isCulled(node))
			return false;
		SolidNodeList.emplace_back(node);
		return true;
	case RENDER_PASS_TRANSPARENT:
		if (isCulled(node))
			return false;
		TransparentNodeList.emplace_back(node, CamWorldPos);
		return true;
	case RENDER_PASS_AUTOMATIC: {
		if (isCulled(node))
			return false;
		const u32 count = node->getMaterialCount();
		for (u32 i = 0; i < count && Driver; ++i) {
			if (Driver->needsTransparentRenderPass(node->getMaterial(i))) {
				TransparentNodeList.emplace_back(node, CamWorldPos);
				return true;
			}
		}
		SolidNodeList.emplace_back(node);
		return true;
	}
	case RENDER_PASS_TRANSPARENT_EFFECT:
		if (isCulled(node))
			return false;
		TransparentEffectNodeList.emplace_back(node, CamWorldPos);
		return true;
	case RENDER_PASS_FINAL:
		if (isCulled(node))
			return false;
		FinalNodeList.push_back(node);
		return true;
	default:
		return false;
	}
}

void CSceneManager::clearAllRegisteredNodesForRendering()
{
	CameraList.clear();
	SkyBoxList.clear();
	SolidNodeList.clear();
	TransparentNodeList.clear();
	TransparentEffectNodeList.clear();
	FinalNodeList.clear();
}

namespace
{
ISceneNode *passEntryNode(ISceneNode *node)
{
	return node;
}
template <class Entry>
ISceneNode *passEntryNode(const Entry &entry)
{
	return entry.Node;
}
} // namespace

template <class List>
void CSceneManager::drawPass(E_SCENE_NODE_RENDER_PASS pass, List &list)
{
	CurrentRenderPass = pass;
	video::SOverrideMaterial &override = Driver->getOverrideMaterial();
	override.Enabled = (override.EnablePasses & pass) != 0;
	for (const auto &entry : list) {
		ISceneNode *node = passEntryNode(entry);
		node->setDebugDataVisible((node->isDebugDataVisible() & DebugDataMask) | DebugDataBits);
		node->render();
	}
	list.clear();
}

void CSceneManager::drawAll()
{
	if (!Driver)
		return;
	Driver->setMaterial(video::SMaterial());
	Driver->setTransform(video::ETS_PROJECTION, core::IdentityMatrix);
	Driver->setTransform(video::ETS_VIEW, core::IdentityMatrix);
	Driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	for (u32 i = video::ETS_TEXTURE_0 + 3; i >= video::ETS_TEXTURE_0; --i)
		Driver->setTransform(static_cast<video::E_TRANSFORMATION_STATE>(i), core::IdentityMatrix);
	Driver->setAllowZWriteOnTransparent(true);

	const u32 time = os::Timer::getTime();
	// The root's own walk: its transform, then each child, held while it
	// animates.
	ISceneNode::OnAnimate(time);

	CamWorldPos.set(0, 0, 0);
	if (ActiveCamera) {
		ActiveCamera->render();
		CamWorldPos = ActiveCamera->getAbsolutePosition();
	}

	if (IsVisible) {
		for (ChildList::iterator it = Children.begin(); it != Children.end();) {
			ISceneNode *child = *it;
			++it;
			child->OnRegisterSceneNode();
		}
	}

	drawPass(RENDER_PASS_CAMERA, CameraList);
	std::sort(SolidNodeList.begin(), SolidNodeList.end());
	drawPass(RENDER_PASS_SOLID, SolidNodeList);
	drawPass(RENDER_PASS_SKY, SkyBoxList);
	std::sort(TransparentNodeList.begin(), TransparentNodeList.end());
	drawPass(RENDER_PASS_TRANSPARENT, TransparentNodeList);
	std::sort(TransparentEffectNodeList.begin(), TransparentEffectNodeList.end());
	drawPass(RENDER_PASS_TRANSPARENT_EFFECT, TransparentEffectNodeList);
	drawPass(RENDER_PASS_FINAL, FinalNodeList);

	std::vector<ISceneNode *> deletions;
	deletions.swap(DeletionList);
	for (ISceneNode *node : deletions) {
		node->remove();
		node->drop();
	}
	CurrentRenderPass = RENDER_PASS_NONE;
}

void CSceneManager::addExternalMeshLoader(IMeshLoader *loader)
{
	if (!loader)
		return;
	loader->grab();
	MeshLoaderList.push_back(loader);
}

IMeshLoader *CSceneManager::getMeshLoader(u32 index) const
{
	return index < MeshLoaderList.size() ? MeshLoaderList[index] : nullptr;
}

IMeshManipulator *CSceneManager::getMeshManipulator()
{
	return Driver ? Driver->getMeshManipulator() : nullptr;
}

void CSceneManager::addToDeletionQueue(ISceneNode *node)
{
	if (!node)
		return;
	node->grab();
	DeletionList.push_back(node);
}

bool CSceneManager::postEventFromUser(const SEvent &event)
{
	return ActiveCamera ? ActiveCamera->OnEvent(event) : false;
}

void CSceneManager::setGlobalDebugData(u16 setBits, u16 unsetBits)
{
	DebugDataMask = static_cast<u16>(~unsetBits);
	DebugDataBits = setBits;
}

ISceneManager *CSceneManager::createNewSceneManager(bool cloneContent)
{
	CSceneManager *manager = new CSceneManager(Driver, CursorControl, MeshCache);
	if (cloneContent)
		manager->cloneMembers(this, manager);
	return manager;
}

SkinnedMesh *CSceneManager::createSkinnedMesh()
{
	return new SkinnedMesh();
}

ISceneManager *createSceneManager(video::IVideoDriver *driver, gui::ICursorControl *cursorControl)
{
	return new CSceneManager(driver, cursorControl, nullptr);
}

} // namespace scene
} // namespace engine
