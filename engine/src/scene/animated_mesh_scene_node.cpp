// The animated mesh node: tracks, bones, skinning and drawing.
#include "engine/scene/AnimatedMeshSceneNode.h"

#include <algorithm>

#include "engine/core/array.h"
#include "engine/os/logger.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

namespace
{
SkinnedMesh *asSkinned(IAnimatedMesh *mesh)
{
	if (!mesh || mesh->getMeshType() != EMK_SKINNED)
		return nullptr;
	return dynamic_cast<SkinnedMesh *>(mesh);
}

// The statistics belong to the driver, which hands them out read-only to
// everyone else; the nodes that skin count themselves in.
video::SFrameStats &frameStatsOf(video::IVideoDriver *driver)
{
	return const_cast<video::SFrameStats &>(driver->getFrameStats());
}
} // namespace

AnimatedMeshSceneNode::AnimatedMeshSceneNode(IAnimatedMesh *mesh, ISceneNode *parent,
		ISceneManager *mgr, s32 id, const core::vector3d<f32> &position,
		const core::vector3d<f32> &rotation, const core::vector3d<f32> &scale) :
	IAnimatedMeshSceneNode(parent, mgr, id, position, rotation, scale)
{
	setMesh(mesh);
}

AnimatedMeshSceneNode::~AnimatedMeshSceneNode()
{
	releaseJointNodes();
	if (Mesh)
		Mesh->drop();
}

void AnimatedMeshSceneNode::releaseJointNodes()
{
	for (BoneSceneNode *bone : JointNodes)
		if (bone)
			bone->drop();
	JointNodes.clear();
}

void AnimatedMeshSceneNode::copyMaterials()
{
	Materials.clear();
	if (!Mesh)
		return;
	for (u32 i = 0; i < Mesh->getMeshBufferCount(); ++i) {
		const IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
		Materials.push_back(buffer ? buffer->getMaterial() : video::SMaterial());
	}
}

void AnimatedMeshSceneNode::setMesh(IAnimatedMesh *mesh)
{
	if (!mesh)
		return;
	if (mesh != Mesh) {
		mesh->grab();
		if (Mesh)
			Mesh->drop();
		Mesh = mesh;
	}
	Box = Mesh->getBoundingBox();
	copyMaterials();
	if (JointsCreated) {
		JointsCreated = false;
		if (asSkinned(Mesh)) {
			checkJoints();
		} else {
			// Bones of the old skeleton have nothing left to follow.
			for (BoneSceneNode *bone : JointNodes)
				if (bone)
					bone->remove();
			releaseJointNodes();
			JointMatrices.clear();
			PreviousPose.clear();
		}
	}
	Tracks.clear();
}

void AnimatedMeshSceneNode::checkJoints()
{
	if (JointsCreated)
		return;
	for (BoneSceneNode *bone : JointNodes)
		if (bone)
			bone->remove();
	addJoints();
	JointsCreated = true;
}

void AnimatedMeshSceneNode::addJoints()
{
	releaseJointNodes();
	SkinnedMesh *skinned = asSkinned(Mesh);
	const size_t count = skinned ? skinned->getJointCount() : 0;
	JointNodes.assign(count, nullptr);
	JointMatrices.assign(count, core::matrix4());
	PreviousPose.assign(count, std::nullopt);
	for (size_t j = 0; j < count; ++j) {
		const SkinnedMesh::SJoint *joint = skinned->Joints[j];
		ISceneNode *parent = this;
		if (joint->parent) {
			// Parents come first: the parent's bone exists already.
			parent = JointNodes.at(*joint->parent);
			if (!parent)
				parent = this;
		}
		BoneSceneNode *bone;
		if (const core::matrix4 *matrix = std::get_if<core::matrix4>(&joint->localTransform))
			bone = new BoneSceneNode(parent, SceneManager, 0, static_cast<u32>(j), joint->name,
					core::Transform(), *matrix);
		else
			bone = new BoneSceneNode(parent, SceneManager, 0, static_cast<u32>(j), joint->name,
					std::get<core::Transform>(joint->localTransform));
		JointNodes[j] = bone; // the list keeps the creation reference
	}
}

void AnimatedMeshSceneNode::animateJoints()
{
	SkinnedMesh *skinned = asSkinned(Mesh);
	if (!skinned)
		return;
	checkJoints();

	struct TrackProgress
	{
		SkinnedMesh::AnimationProgress progress;
		u32 priority;
	};
	std::vector<TrackProgress> playing;
	playing.reserve(Tracks.size());
	const u32 trackCount = skinned->getTrackCount();
	for (const auto &[track, spec] : Tracks) {
		// Track numbers come from server messages: those the mesh lacks
		// stay stored and play once a mesh has them.
		if (track >= trackCount)
			continue;
		const f32 blend = spec.blend > 0 ? spec.blend_progress / spec.blend : 1.0f;
		playing.push_back({{track, spec.frame, blend}, spec.priority});
	}
	std::sort(playing.begin(), playing.end(),
			[](const TrackProgress &a, const TrackProgress &b) { return a.priority > b.priority; });
	std::vector<SkinnedMesh::AnimationProgress> progress;
	progress.reserve(playing.size());
	for (const TrackProgress &p : playing)
		progress.push_back(p.progress);

	if (skinned->hasAnimation())
		updateJointSceneNodes(skinned->animateMesh(progress, PreviousPose));
	copyOldTransforms();
}

void AnimatedMeshSceneNode::updateJointSceneNodes(
		const std::vector<std::variant<core::Transform, core::matrix4>> &transforms)
{
	const size_t count = std::min(transforms.size(), JointNodes.size());
	for (size_t j = 0; j < count; ++j) {
		BoneSceneNode *bone = JointNodes[j];
		if (!bone)
			continue;
		if (const core::matrix4 *matrix = std::get_if<core::matrix4>(&transforms[j])) {
			bone->Matrix = *matrix;
		} else if (const core::Transform *t = std::get_if<core::Transform>(&transforms[j])) {
			bone->setPosition(t->translation);
			bone->Rotation = t->rotation;
			bone->setScale(t->scale);
			bone->Matrix.reset();
		}
	}
}

void AnimatedMeshSceneNode::copyOldTransforms()
{
	PreviousPose.resize(JointNodes.size());
	for (size_t j = 0; j < JointNodes.size(); ++j) {
		const BoneSceneNode *bone = JointNodes[j];
		if (!bone || bone->Matrix)
			PreviousPose[j].reset();
		else
			PreviousPose[j] = core::Transform{bone->getPosition(), bone->Rotation, bone->getScale()};
	}
}

void AnimatedMeshSceneNode::OnAnimate(u32 timeMs)
{
	if (LastTimeMs == 0)
		LastTimeMs = timeMs;
	const f32 dtime = static_cast<f32>(timeMs - LastTimeMs) / 1000.0f;
	Tracks.advance(dtime);
	LastTimeMs = timeMs;
	animateJoints();
	if (OnAnimateCallback)
		OnAnimateCallback(dtime);
	ISceneNode::OnAnimate(timeMs);

	if (SkinnedMesh *skinned = asSkinned(Mesh)) {
		const size_t count = skinned->getJointCount();
		JointMatrices.resize(count);
		for (size_t j = 0; j < count; ++j) {
			const BoneSceneNode *bone = j < JointNodes.size() ? JointNodes[j] : nullptr;
			// A joint whose bone was removed keeps its rest pose.
			JointMatrices[j] = bone ? bone->getRelativeTransformation() : skinned->Joints[j]->getLocalMatrix();
		}
		skinned->calculateGlobalMatrices(JointMatrices);
		Box = skinned->calculateBoundingBox(JointMatrices);
	} else if (Mesh) {
		Box = Mesh->getBoundingBox();
	}
}

void AnimatedMeshSceneNode::OnRegisterSceneNode()
{
	if (!IsVisible || !Mesh)
		return;
	PassCount = 0;
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (driver) {
		u32 solid = 0, transparent = 0;
		const u32 count = ReadOnlyMaterials ? Mesh->getMeshBufferCount() : static_cast<u32>(Materials.size());
		for (u32 i = 0; i < count && !(solid && transparent); ++i) {
			const video::SMaterial *material;
			if (ReadOnlyMaterials) {
				const IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
				if (!buffer)
					continue;
				material = &buffer->getMaterial();
			} else {
				material = &Materials[i];
			}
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

void AnimatedMeshSceneNode::render()
{
	video::IVideoDriver *driver = SceneManager ? SceneManager->getVideoDriver() : nullptr;
	if (!driver || !Mesh)
		return;
	const bool transparentPass = SceneManager->getSceneNodeRenderPass() == RENDER_PASS_TRANSPARENT;
	++PassCount;

	SkinnedMesh *skinned = asSkinned(Mesh);
	if (skinned) {
		// A clone, or a node drawn before its first OnAnimate, has no
		// matrices yet: the rest pose stands in.
		if (JointMatrices.size() != skinned->getJointCount()) {
			JointMatrices.resize(skinned->getJointCount());
			for (size_t j = 0; j < JointMatrices.size(); ++j)
				JointMatrices[j] = skinned->Joints[j]->getLocalMatrix();
			skinned->calculateGlobalMatrices(JointMatrices);
		}
		skinned->rigidAnimation(JointMatrices);
		if (skinned->usesSoftwareSkinning()) {
			skinned->skinMesh(JointMatrices);
			++frameStatsOf(driver).SWSkinnedMeshes;
		} else if (skinned->hasWeights()) {
			const std::vector<core::matrix4> skin = skinned->calculateSkinMatrices(JointMatrices);
			core::array<core::matrix4> transforms(static_cast<u32>(skin.size()));
			for (const core::matrix4 &m : skin)
				transforms.push_back(m);
			driver->setJointTransforms(transforms);
			++frameStatsOf(driver).HWSkinnedMeshes;
		}
	}

	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);
	const auto bufferWorld = [&](u32 i) {
		if (RenderFromIdentity)
			return core::IdentityMatrix;
		if (skinned && i < skinned->Buffers.size())
			return AbsoluteTransformation * skinned->Buffers[i]->Transformation;
		return AbsoluteTransformation;
	};

	const u32 bufferCount = Mesh->getMeshBufferCount();
	for (u32 i = 0; i < bufferCount; ++i) {
		IMeshBuffer *buffer = Mesh->getMeshBuffer(i);
		if (!buffer)
			continue;
		const video::SMaterial &copy = i < Materials.size() ? Materials[i] : buffer->getMaterial();
		if (driver->needsTransparentRenderPass(copy) != transparentPass)
			continue;
		driver->setTransform(video::ETS_WORLD, bufferWorld(i));
		driver->setMaterial(ReadOnlyMaterials ? buffer->getMaterial() : copy);
		driver->drawMeshBuffer(buffer);
	}
	driver->setTransform(video::ETS_WORLD, AbsoluteTransformation);

	if (!DebugDataVisible || PassCount != 1)
		return;
	video::SMaterial debug;
	debug.AntiAliasing = 0;
	driver->setMaterial(debug);
	if (DebugDataVisible & DEBUG_NORMALS) {
		for (u32 i = 0; i < bufferCount; ++i) {
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i)) {
				driver->setTransform(video::ETS_WORLD, bufferWorld(i));
				driver->drawMeshBufferNormals(buffer, 1.0f, video::SColor(0xFF22DDDD));
			}
		}
	}
	debug.DepthFunc = video::ECFN_DISABLED;
	driver->setMaterial(debug);
	if (DebugDataVisible & DEBUG_BBOX_BUFFERS) {
		for (u32 i = 0; i < bufferCount; ++i) {
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i)) {
				if (skinned && i < skinned->Buffers.size())
					driver->setTransform(video::ETS_WORLD,
							AbsoluteTransformation * skinned->Buffers[i]->Transformation);
				driver->draw3DBox(buffer->getBoundingBox(), video::SColor(0xFFBE8080));
			}
		}
	}
	if (DebugDataVisible & DEBUG_BBOX)
		driver->draw3DBox(Box, video::SColor(0xFFFFFFFF));
	if ((DebugDataVisible & DEBUG_SKELETON) && skinned) {
		for (size_t j = 0; j < skinned->Joints.size() && j < JointMatrices.size(); ++j) {
			const std::optional<u16> parent = skinned->Joints[j]->parent;
			if (parent && *parent < JointMatrices.size())
				driver->draw3DLine(JointMatrices[*parent].getTranslation(), JointMatrices[j].getTranslation(),
						video::SColor(0xFF3342FF));
		}
	}
	if (DebugDataVisible & DEBUG_MESH_WIRE_OVERLAY) {
		debug.Wireframe = true;
		driver->setMaterial(debug);
		for (u32 i = 0; i < bufferCount; ++i) {
			if (const IMeshBuffer *buffer = Mesh->getMeshBuffer(i)) {
				driver->setTransform(video::ETS_WORLD, bufferWorld(i));
				driver->drawMeshBuffer(buffer);
			}
		}
	}
}

bool AnimatedMeshSceneNode::removeChild(ISceneNode *child)
{
	if (!child || child->getParent() != this)
		return false;
	BoneSceneNode *released = nullptr;
	if (JointsCreated) {
		for (BoneSceneNode *&bone : JointNodes) {
			if (bone == child) {
				released = bone;
				bone = nullptr;
				break;
			}
		}
	}
	ISceneNode::removeChild(child);
	if (released)
		released->drop();
	return true;
}

video::SMaterial &AnimatedMeshSceneNode::getMaterial(u32 i)
{
	if (i < Materials.size())
		return Materials[i];
	return ISceneNode::getMaterial(i);
}

u32 AnimatedMeshSceneNode::getJointCount() const
{
	const SkinnedMesh *skinned = asSkinned(Mesh);
	return skinned ? skinned->getJointCount() : 0;
}

BoneSceneNode *AnimatedMeshSceneNode::getJointNode(const c8 *name)
{
	SkinnedMesh *skinned = asSkinned(Mesh);
	if (!skinned) {
		os::Printer::log("No mesh, or mesh not of skinned mesh type", ELL_WARNING);
		return nullptr;
	}
	checkJoints();
	const std::optional<u32> number = name ? skinned->getJointNumber(name) : std::nullopt;
	if (!number) {
		os::Printer::log("Joint with specified name not found in skinned mesh", name ? name : "", ELL_DEBUG);
		return nullptr;
	}
	if (*number >= JointNodes.size()) {
		os::Printer::log("Joint was found in mesh, but is not loaded into node", name, ELL_WARNING);
		return nullptr;
	}
	return JointNodes[*number];
}

BoneSceneNode *AnimatedMeshSceneNode::getJointNode(u32 index)
{
	if (!asSkinned(Mesh)) {
		os::Printer::log("No mesh, or mesh not of skinned mesh type", ELL_WARNING);
		return nullptr;
	}
	checkJoints();
	if (index >= JointNodes.size()) {
		os::Printer::log("Joint not loaded into node", ELL_WARNING);
		return nullptr;
	}
	return JointNodes[index];
}

ISceneNode *AnimatedMeshSceneNode::clone(ISceneNode *newParent, ISceneManager *newManager)
{
	if (!newParent)
		newParent = Parent;
	if (!newManager)
		newManager = SceneManager;
	AnimatedMeshSceneNode *copy = new AnimatedMeshSceneNode(Mesh, nullptr, newManager, ID,
			RelativeTranslation, RelativeRotation, RelativeScale);
	if (newParent) {
		copy->setParent(newParent);
		copy->drop();
	}
	copy->cloneMembers(this, newManager);
	copy->Materials = Materials;
	copy->Box = Box;
	copy->JointsCreated = JointsCreated;
	copy->ReadOnlyMaterials = ReadOnlyMaterials;
	copy->PassCount = PassCount;
	copy->releaseJointNodes();
	copy->JointNodes = JointNodes;
	for (BoneSceneNode *bone : copy->JointNodes)
		if (bone)
			bone->grab();
	// One matrix per joint from the start, so a frame drawn before the
	// clone's first animation reads none past the end.
	copy->JointMatrices = JointMatrices;
	copy->JointMatrices.resize(getJointCount());
	copy->PreviousPose = PreviousPose;
	copy->Tracks = Tracks;
	copy->RenderFromIdentity = RenderFromIdentity;
	return copy;
}

} // namespace scene
} // namespace engine
