// The node of an animated mesh: it plays any number of tracks at once,
// mirrors the joints into bone nodes every frame (where the application
// may adjust them), and skins the mesh on the processor or hands the joint
// matrices to the driver.
#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "engine/core/transform.h"
#include "engine/scene/BoneSceneNode.h"
#include "engine/scene/IAnimatedMeshSceneNode.h"
#include "engine/scene/track_anim_spec.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

class AnimatedMeshSceneNode : public IAnimatedMeshSceneNode
{
public:
	AnimatedMeshSceneNode(IAnimatedMesh *mesh, ISceneNode *parent, ISceneManager *mgr, s32 id,
			const core::vector3d<f32> &position = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &rotation = core::vector3d<f32>(0, 0, 0),
			const core::vector3d<f32> &scale = core::vector3d<f32>(1, 1, 1));
	~AnimatedMeshSceneNode() override;

	// Null changes nothing. Otherwise the tracks stop, the materials are
	// copied afresh and bones in use are rebuilt for the new mesh.
	void setMesh(IAnimatedMesh *mesh);
	IAnimatedMesh *getMesh() override { return Mesh; }

	// The playing tracks by track number. Numbers the mesh lacks are kept
	// (a later mesh may have them) and skipped while animating.
	AnimSpec &getTracks() { return Tracks; }
	const AnimSpec &getTracks() const { return Tracks; }
	void advanceAnimations(f32 dtime) { Tracks.advance(dtime); }

	void OnAnimate(u32 timeMs) override;
	void OnRegisterSceneNode() override;
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override { return Box; }
	bool removeChild(ISceneNode *child) override;
	video::SMaterial &getMaterial(u32 i) override;
	u32 getMaterialCount() const override { return static_cast<u32>(Materials.size()); }
	ESCENE_NODE_TYPE getType() const override { return NODE_TYPE_ANIMATED_MESH; }
	// Shares the source's bone nodes.
	ISceneNode *clone(ISceneNode *newParent = nullptr, ISceneManager *newManager = nullptr) override;

	void animateJoints();
	// Null, with a warning, for a mesh that is not skinned; with a debug
	// line for a name no joint has.
	BoneSceneNode *getJointNode(const c8 *name);
	BoneSceneNode *getJointNode(u32 index);
	u32 getJointCount() const;

	void setReadOnlyMaterials(bool readonly) { ReadOnlyMaterials = readonly; }
	bool isReadOnlyMaterials() const { return ReadOnlyMaterials; }
	void setRenderFromIdentity(bool on) { RenderFromIdentity = on; }
	// Called once per OnAnimate with the seconds since the last one.
	void setOnAnimateCallback(const std::function<void(f32)> &callback) { OnAnimateCallback = callback; }

	// The joint matrices of the last OnAnimate, in mesh space.
	const std::vector<core::matrix4> &getJointMatrices() const { return JointMatrices; }

private:
	void addJoints();
	void checkJoints();
	void releaseJointNodes();
	void updateJointSceneNodes(const std::vector<std::variant<core::Transform, core::matrix4>> &transforms);
	void copyOldTransforms();
	void copyMaterials();

	std::vector<video::SMaterial> Materials;
	core::aabbox3d<f32> Box;
	IAnimatedMesh *Mesh = nullptr;
	u32 LastTimeMs = 0;
	AnimSpec Tracks;
	bool JointsCreated = false;
	bool ReadOnlyMaterials = false;
	bool RenderFromIdentity = false;
	u32 PassCount = 0;
	std::function<void(f32)> OnAnimateCallback;
	// One entry per joint; a bone node removed by the application leaves
	// its entry null until the bones are made again.
	std::vector<BoneSceneNode *> JointNodes;
	std::vector<core::matrix4> JointMatrices;
	std::vector<std::optional<core::Transform>> PreviousPose;
};

} // namespace scene
} // namespace engine
