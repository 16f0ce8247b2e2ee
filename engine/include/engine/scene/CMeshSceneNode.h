// The node of a static mesh: the buffers with solid materials are drawn in
// the solid pass, the others in the transparent pass, each with the node's
// copy of its material or with the buffer's own.
#pragma once

#include <vector>

#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

class CMeshSceneNode : public IMeshSceneNode
{
public:
	CMeshSceneNode(IMesh *mesh, ISceneNode *parent, ISceneManager *mgr, s32 id,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1));
	~CMeshSceneNode() override;

	// Registers for the solid pass, the transparent pass or both, as its
	// materials need; nothing (children included) without a mesh.
	void OnRegisterSceneNode() override;
	// Draws the buffers whose material belongs to the current pass; debug
	// overlays only in the first render after registration.
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override;
	video::SMaterial &getMaterial(u32 i) override;
	u32 getMaterialCount() const override;
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_MESH; }
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

	void setMesh(IMesh *mesh) override;
	IMesh *getMesh() override { return Mesh; }
	void setSharedMaterials(bool shared) override;
	bool isSharedMaterials() const override { return SharedMaterials; }

private:
	void copyMaterials();
	// The material buffer i draws with, or null when it has none (a buffer
	// added after the copies were made).
	const video::SMaterial *drawingMaterial(u32 i) const;

	std::vector<video::SMaterial> Materials;
	core::aabbox3d<f32> Box;
	IMesh *Mesh = nullptr;
	s32 PassCount = 0;
	bool SharedMaterials = false;
};

} // namespace scene
} // namespace engine
