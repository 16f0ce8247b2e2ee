// The static mesh node.
#include "engine/scene/CMeshSceneNode.h"

#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

CMeshSceneNode::CMeshSceneNode(IMesh *mesh, ISceneNode *parent, ISceneManager *mgr, s32 id,
		const core::vector3d<f32> &position, const core::vector3d<f32> &rotation,
		const core::vector3d<f32> &scale) :
	IMeshSceneNode(parent, mgr, id, position, rotation, scale)
{
	if (mesh) {
		mesh->grab();
		Mesh = mesh;
		copyMaterials();
	}
}

CMeshSceneNode::~CMeshSceneNode()
{
	if (Mesh)
		Mesh->drop();
}

void CMeshSceneNode::setMesh(IMesh *mesh)
{
	if (!mesh)
		return;
	mesh->grab();
	if (Mesh)
		Mesh->drop();
	Mesh = mesh;
	copyMaterials();
}

void CMeshSceneNode::setSharedMaterials(bool shared)
{
	if (shared == SharedMaterials)
		return;
	SharedMaterials = shared;
	copyMaterials();
}

void CMeshSceneNode::copyMaterials()
{
	Materials.clear();
	if (!Mesh || SharedMaterials)
		return;
	video::SMaterial last;
	for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i) {
		if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i))
			last = buffer->getMaterial();
		Materials.push_back(last);
	}
}

const video::SMaterial *CMeshSceneNode::drawingMaterial(u32 i) const
{
	if (SharedMaterials) {
		const IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
		return buffer ? &buffer->getMaterial() : nullptr;
	}
	// A buffer the mesh gained after the copies were made has no copy:
	// it is drawn with its own material.
	if (i < Materials.size())
		return &Materials[i];
	const IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
	return buffer ? &buffer->getMaterial() : nullptr;
}

void CMeshSceneNode::OnRegisterSceneNode()
{
	if (!IsVisible || !Mesh)
		return;
	PassCount = 0;
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (driver && SceneManager) {
		u32 solid = 0, transparent = 0;
		const u32 count = SharedMaterials ? Mesh->getMeshBufferCount() : static_cast<u32>(Materials.size());
		for (u32 i = 0; i < count && !(solid && transparent); ++i) {
			const video::SMaterial *material = drawingMaterial(i);
			if (!material)
				continue;
			if (driver->needsTransparentRenderPass(*material))
				++transparent;
			else
				++solid;
		}
		if (solid)
			SceneManager->registerNodeForRendering(this, RENDER_PASS_SOLID);
		if (transparent)
			SceneManager->registerNodeForRendering(this, RENDER_PASS_TRANSPARENT);
	}
	ISceneNode::OnRegisterSceneNode();
}

void CMeshSceneNode::render()
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (!driver || !Mesh)
		return;
	const bool transparentPass = SceneManager->getSceneNodeRenderPass() == RENDER_PASS_TRANSPARENT;
	++PassCount;
	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
	Box = Mesh->getBoundingBox();

	for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i) {
		IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
		const video::SMaterial *material = buffer ? drawingMaterial(i) : nullptr;
		if (!material || driver->needsTransparentRenderPass(*material) != transparentPass)
			continue;
		driver->setMaterial(*material);
		driver->drawMeshBuffer(buffer);
	}

	if (!DebugDataVisible || PassCount != 1)
		return;
	video::SMaterial debug;
	debug.DepthFunc = video::ECFN_DISABLED;
	debug.AntiAliasing = 0;
	driver->setMaterial(debug);
	if (DebugDataVisible & DEBUG_BBOX_BUFFERS) {
		for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i)
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i))
				driver->draw3DBox(buffer->getBoundingBox(), video::SColor(0xFFBE8080));
	}
	if (DebugDataVisible & DEBUG_BBOX)
		driver->draw3DBox(Box, video::SColor(0xFFFFFFFF));
	if (DebugDataVisible & DEBUG_NORMALS) {
		for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i)
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i))
				driver->drawMeshBufferNormals(buffer, 1.0f, video::SColor(0xFF22DDDD));
	}
	if (DebugDataVisible & DEBUG_MESH_WIRE_OVERLAY) {
		debug.Wireframe = true;
		driver->setMaterial(debug);
		for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i)
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i))
				driver->drawMeshBuffer(buffer);
	}
}

const core::aabbox3d<f32> &CMeshSceneNode::getBoundingBox() const
{
	return Mesh ? Mesh->getBoundingBox() : Box;
}

video::SMaterial &CMeshSceneNode::getMaterial(u32 i)
{
	if (Mesh && SharedMaterials && i < Mesh->getMeshBufferCount()) {
		if (IMeshBuffer *buffer = Mesh->getMeshBuffer(i))
			return buffer->getMaterial();
	}
	if (i < Materials.size())
		return Materials[i];
	return ISceneNode::getMaterial(i);
}

u32 CMeshSceneNode::getMaterialCount() const
{
	if (Mesh && SharedMaterials)
		return Mesh->getMeshBufferCount();
	return static_cast<u32>(Materials.size());
}

ISceneNode *CMeshSceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	CMeshSceneNode *copy = new CMeshSceneNode(Mesh, newParent, newManager, ID, RelativeTranslation,
			RelativeRotation, RelativeScale);
	copy->cloneMembers(this, newManager);
	copy->SharedMaterials = SharedMaterials;
	copy->Materials = Materials;
	if (copy->getParent())
		copy->drop();
	return copy;
}

} // namespace scene
} // namespace engine
