// The animated mesh: skin mesh buffers deformed by a hierarchy of joints
// that named animation tracks move over time. Loaders build it through
// SkinnedMeshBuilder; afterwards animation only reads it. What changes per
// frame (joint transforms and matrices) belongs to the caller, apart from
// the vertices that skinning on the processor rewrites.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/core/aabbox3d.h"
#include "engine/core/matrix4.h"
#include "engine/core/quaternion.h"
#include "engine/core/transform.h"
#include "engine/core/vector3d.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/SSkinMeshBuffer.h"

namespace engine
{
namespace scene
{

class SkinnedMesh : public IAnimatedMesh
{
public:
	// Joint, track and weight joint indices are 16-bit.
	static constexpr u32 MAX_JOINTS = 65536;
	static constexpr u32 MAX_TRACKS = 65536;

	// Which loader built the mesh; informational only.
	enum class SourceFormat : u8
	{
		B3D = 0,
		X = 1,
		GLTF = 2,
		OTHER = 3,
	};

	// The keys of one part of a joint's pose. After cleanup the times
	// strictly increase.
	template <class T>
	struct Channel
	{
		struct Frame
		{
			f32 time;
			T value;
		};
		std::vector<Frame> frames;
		// False: a step channel, holding each key's value until the next.
		bool interpolate = true;

		bool empty() const { return frames.empty(); }
		void pushBack(f32 time, const T &value) { frames.push_back({time, value}); }

		// The value at a frame; empty without keys.
		std::optional<T> get(f32 frame) const;

		// Drops keys whose time or value is not finite, keys that go back
		// in time or repeat a time, and the inner keys of runs of equal
		// values. One pass: a file's keys are never sorted here.
		void cleanup();

		static T interpolateValue(const T &from, const T &to, f32 u);
	};

	struct Keys
	{
		Channel<core::vector3d<f32>> position;
		Channel<core::quaternion> rotation;
		Channel<core::vector3d<f32>> scale;

		// Overwrites the parts of t that have keys.
		void updateTransform(f32 frame, core::Transform &t) const;
		bool empty() const { return position.empty() && rotation.empty() && scale.empty(); }
		void cleanup();
	};

	struct Animation
	{
		struct JointKeys
		{
			u16 joint = 0;
			Keys keys;
		};
		std::vector<JointKeys> keys;
		// The track's length in frames.
		f32 lastFrame = 0;
		std::string name;
	};

	// One playing track: which, at what frame, and how far it has faded
	// in from the previous pose (1 or more: not blending).
	struct AnimationProgress
	{
		u16 track = 0;
		f32 frame = 0;
		f32 blend = 1;
	};

	using JointTransform = std::variant<core::Transform, core::matrix4>;

	struct SJoint
	{
		std::optional<std::string> name;
		// The rest transform relative to the parent.
		JointTransform localTransform = core::Transform();
		// Buffers that follow this joint rigidly, without weights.
		std::vector<u32> attachedBuffers;
		// The vertices this joint moves, in its bind space.
		core::aabbox3d<f32> jointBox;
		std::optional<core::matrix4> inverseBindMatrix;
		u16 index = 0;
		std::optional<u16> parent;

		core::matrix4 getLocalMatrix() const;
	};

	explicit SkinnedMesh(SourceFormat format = SourceFormat::OTHER) : Format(format) {}
	~SkinnedMesh() override;

	u32 getMeshBufferCount() const override { return static_cast<u32>(Buffers.size()); }
	IMeshBuffer *getMeshBuffer(u32 i) const override
	{
		return i < Buffers.size() ? Buffers[i] : nullptr;
	}
	// The first buffer with an equal material, or null.
	IMeshBuffer *getMeshBuffer(const video::SMaterial &material) const override;
	u32 getTextureSlot(u32 i) const override { return TextureSlots.at(i); }
	const core::aabbox3d<f32> &getBoundingBox() const override { return BoundingBox; }
	void setBoundingBox(const core::aabbox3d<f32> &box) override { BoundingBox = box; }
	void setHardwareMappingHint(E_HARDWARE_MAPPING hint,
			E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) override;
	void setDirty(E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) override;
	E_MESH_KIND getMeshType() const override { return EMK_SKINNED; }

	u32 getTrackCount() const override { return static_cast<u32>(Animations.size()); }
	std::optional<u16> getTrackNumber(const std::string &name) const override;
	f32 getMaxFrameNumber(u16 track) const override { return Animations.at(track).lastFrame; }
	// Above maxJoints joints every buffer skins on the processor.
	void prepareForAnimation(u16 maxJoints) override;
	bool needsHwSkinning() const override { return HasWeights && !SoftwareSkinning; }

	u32 getJointCount() const { return static_cast<u32>(Joints.size()); }
	// An empty name for an index out of range.
	const std::optional<std::string> &getJointName(u32 i) const;
	std::optional<u32> getJointNumber(const std::string &name) const;

	// One transform per joint for the playing tracks, listed in priority
	// order: the first entry that animates a joint decides it. previous
	// holds each joint's pose of the caller's last frame (empty: no
	// blending). Entries naming a track the mesh lacks are skipped: they
	// come from server messages.
	std::vector<JointTransform> animateMesh(const std::vector<AnimationProgress> &progress,
			const std::vector<std::optional<core::Transform>> &previous) const;
	// Local matrices to global ones, in place (parents come first).
	void calculateGlobalMatrices(std::vector<core::matrix4> &matrices) const;
	std::vector<core::matrix4> calculateSkinMatrices(const std::vector<core::matrix4> &globals) const;
	// Rigidly attached buffers take their joint's global matrix.
	void rigidAnimation(const std::vector<core::matrix4> &globals);
	// Skinning on the processor from the saved rest pose.
	void skinMesh(const std::vector<core::matrix4> &globals);
	// The posed box: static parts, joint boxes and rigid buffers moved.
	core::aabbox3d<f32> calculateBoundingBox(const std::vector<core::matrix4> &globals) const;

	void updateStaticPose();
	void resetAnimation();
	void convertMeshToTangents();

	// Building steps, run by SkinnedMeshBuilder::finalize.
	void prepareForSkinning();
	void calculateStaticBoundingBox();
	void calculateJointBoundingBoxes();
	void calculateBufferBoundingBoxes();
	void recalculateBaseBoundingBoxes();
	bool checkForWeights() const;
	bool checkForKeys() const;

	bool hasAnimation() const { return HasAnimation; }
	bool hasWeights() const { return HasWeights; }
	bool usesSoftwareSkinning() const { return SoftwareSkinning; }
	SourceFormat getSourceFormat() const { return Format; }

	// The mesh holds one reference on each buffer.
	std::vector<SSkinMeshBuffer *> Buffers;
	std::vector<u32> TextureSlots;
	// Owned; after building, every parent precedes its children.
	std::vector<SJoint *> Joints;
	std::vector<Animation> Animations;
	std::unordered_map<std::string, u16> TrackNames;
	// The vertices no joint moves.
	core::aabbox3d<f32> StaticPartsBox;
	core::aabbox3d<f32> BoundingBox;

private:
	bool HasAnimation = false;
	bool HasWeights = false;
	bool PreparedForSkinning = false;
	bool SoftwareSkinning = false;
	SourceFormat Format;
};

template <>
core::vector3d<f32> SkinnedMesh::Channel<core::vector3d<f32>>::interpolateValue(
		const core::vector3d<f32> &from, const core::vector3d<f32> &to, f32 u);
template <>
core::quaternion SkinnedMesh::Channel<core::quaternion>::interpolateValue(
		const core::quaternion &from, const core::quaternion &to, f32 u);
extern template struct SkinnedMesh::Channel<core::vector3d<f32>>;
extern template struct SkinnedMesh::Channel<core::quaternion>;

// A normal, tangent and binormal from a triangle's corners and their
// texture coordinates.
void calculateTangents(core::vector3d<f32> &normal, core::vector3d<f32> &tangent,
		core::vector3d<f32> &binormal, const core::vector3d<f32> &p1,
		const core::vector3d<f32> &p2, const core::vector3d<f32> &p3,
		const core::vector2d<f32> &t1, const core::vector2d<f32> &t2,
		const core::vector2d<f32> &t3);

} // namespace scene
} // namespace engine
