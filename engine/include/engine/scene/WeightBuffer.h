// The skinning data of one vertex buffer: up to four (joint, weight) pairs
// per vertex, the list of vertices some joint moves, and their rest pose.
// The driver uploads the weight records unchanged as a per-vertex stream
// for skinning on the card; skin() does the same work on the processor for
// the moved vertices only, from the compact rest pose.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/IReferenceCounted.h"
#include "engine/core/matrix4.h"
#include "engine/core/vector3d.h"
#include "engine/scene/HWBuffer.h"
#include "engine/types.h"

namespace engine
{
namespace scene
{

class IVertexBuffer;

class WeightBuffer final : public HWBuffer, public virtual IReferenceCounted
{
public:
	static constexpr u32 MAX_WEIGHTS_PER_VERTEX = 4;

	// One vertex's pairs, also the 24-byte record of the card's stream. A
	// weight of 0 marks an unused slot.
	struct VertexWeights
	{
		u16 JointIds[MAX_WEIGHTS_PER_VERTEX] = {};
		f32 Weights[MAX_WEIGHTS_PER_VERTEX] = {};

		// Keeps the four largest weights: the new pair takes the slot of
		// the smallest (the lowest such slot on ties) unless that one is
		// larger than it.
		void addWeight(u16 joint, f32 weight);

		// Blends position (as a point) and normal (as a direction) over
		// the pairs' matrices. Slots with a weight within 1e-6 of zero,
		// and slots naming a joint beyond skinMatrices, do not count;
		// with nothing counted both stay as they are. The position is
		// not divided by the total weight; the normal is normalised.
		void skinVertex(core::vector3d<f32> &position, core::vector3d<f32> &normal,
				const std::vector<core::matrix4> &skinMatrices) const;
	};

	// vertexCount zeroed records; the static mapping hint.
	explicit WeightBuffer(u32 vertexCount);

	Kind getBufferType() const override { return Kind::Weight; }
	u32 getElementSize() const override { return sizeof(VertexWeights); }
	u32 getCount() const override { return static_cast<u32>(Weights.size()); }
	const void *getData() const override { return Weights.data(); }

	// Throws std::out_of_range("vector") for a vertex at or past the count.
	void addWeight(u32 vertex, u16 joint, f32 weight);
	const VertexWeights &getWeights(u32 vertex) const { return Weights.at(vertex); }

	// Run once all weights are in: lists the vertices whose weights sum
	// to more than 1e-6 in magnitude (clearing the others' weights) and
	// scales each listed vertex's weights to sum 1.
	void finalize();
	// Empty until finalize.
	const std::optional<std::vector<u32>> &getAnimatedVertices() const
	{
		return AnimatedVertices;
	}

	void skinVertex(u32 vertex, core::vector3d<f32> &position, core::vector3d<f32> &normal,
			const std::vector<core::matrix4> &skinMatrices) const
	{
		Weights[vertex].skinVertex(position, normal, skinMatrices);
	}

	// Rewrites the positions and normals of the moved vertices from the
	// rest pose, and marks the vertices changed. Vertices past the end of
	// the vertex buffer or of the rest pose are left alone.
	void skin(IVertexBuffer *vertices, const std::vector<core::matrix4> &skinMatrices);

	// Saves the moved vertices' positions and normals as the rest pose.
	// The pose's size is fixed by the first call.
	void updateStaticPose(const IVertexBuffer *vertices);
	// Writes the rest pose back; nothing before a pose was saved.
	void resetToStaticPose(IVertexBuffer *vertices) const;
	bool hasStaticPose() const { return StaticPose.has_value(); }

private:
	struct PoseEntry
	{
		core::vector3d<f32> Position;
		core::vector3d<f32> Normal;
	};

	// The number of pose entries that name a vertex of the list.
	size_t poseEntriesInUse() const;

	std::vector<VertexWeights> Weights;
	std::optional<std::vector<u32>> AnimatedVertices;
	std::optional<std::vector<PoseEntry>> StaticPose;
};

static_assert(sizeof(WeightBuffer::VertexWeights) == 24);
static_assert(offsetof(WeightBuffer::VertexWeights, Weights) == 8);

} // namespace scene
} // namespace engine
