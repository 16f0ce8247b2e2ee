// Joint weights: keeping each vertex's four strongest joints, normalising
// them, and skinning on the processor from the saved rest pose.
#include "engine/scene/WeightBuffer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/scene/IVertexBuffer.h"

namespace engine
{
namespace scene
{

namespace
{
// Weights and sums within this of zero (or of one) count as exactly that.
constexpr f32 k_weight_epsilon = 1e-6f;
} // namespace

void WeightBuffer::VertexWeights::addWeight(u16 joint, f32 weight)
{
	u32 smallest = 0;
	for (u32 i = 1; i < MAX_WEIGHTS_PER_VERTEX; ++i)
		if (Weights[i] < Weights[smallest])
			smallest = i;
	if (Weights[smallest] > weight)
		return;
	Weights[smallest] = weight;
	JointIds[smallest] = joint;
}

void WeightBuffer::VertexWeights::skinVertex(core::vector3d<f32> &position,
		core::vector3d<f32> &normal, const std::vector<core::matrix4> &skinMatrices) const
{
	f32 total = 0;
	core::vector3d<f32> p(0, 0, 0), n(0, 0, 0);
	for (u32 i = 0; i < MAX_WEIGHTS_PER_VERTEX; ++i) {
		const f32 w = Weights[i];
		// A joint the matrices do not reach cannot move the vertex: its
		// id came from a file and was never checked against the skeleton.
		if (!(std::fabs(w) > k_weight_epsilon) || JointIds[i] >= skinMatrices.size())
			continue;
		const core::matrix4 &m = skinMatrices[JointIds[i]];
		core::vector3d<f32> moved;
		m.transformVect(moved, position);
		p += moved * w;
		core::vector3d<f32> turned = normal;
		m.rotateVect(turned);
		n += turned * w;
		total += w;
	}
	if (std::fabs(total) <= k_weight_epsilon)
		return;
	position = p;
	normal = n.normalize();
}

WeightBuffer::WeightBuffer(u32 vertexCount) : Weights(vertexCount)
{
	MappingHint = EHM_STATIC;
}

void WeightBuffer::addWeight(u32 vertex, u16 joint, f32 weight)
{
	if (vertex >= Weights.size())
		throw std::out_of_range("vector");
	Weights[vertex].addWeight(joint, weight);
}

void WeightBuffer::finalize()
{
	AnimatedVertices.emplace();
	std::vector<u32> &list = *AnimatedVertices;
	for (u32 v = 0; v < Weights.size(); ++v) {
		f32 *w = Weights[v].Weights;
		const f32 sum = ((w[0] + w[1]) + w[2]) + w[3];
		if (std::fabs(sum) <= k_weight_epsilon) {
			std::fill(w, w + MAX_WEIGHTS_PER_VERTEX, 0.0f);
			continue;
		}
		list.push_back(v);
		if (std::fabs(sum - 1.0f) > k_weight_epsilon)
			for (u32 i = 0; i < MAX_WEIGHTS_PER_VERTEX; ++i)
				w[i] /= sum;
	}
	list.shrink_to_fit();
}

size_t WeightBuffer::poseEntriesInUse() const
{
	if (!AnimatedVertices || !StaticPose)
		return 0;
	// finalize may have run again after the pose's size was fixed.
	return std::min(AnimatedVertices->size(), StaticPose->size());
}

void WeightBuffer::skin(IVertexBuffer *vertices, const std::vector<core::matrix4> &skinMatrices)
{
	const size_t n = poseEntriesInUse();
	const u32 count = vertices->getCount();
	const std::vector<u32> *list = AnimatedVertices ? &*AnimatedVertices : nullptr;
	for (size_t i = 0; i < n; ++i) {
		const u32 v = (*list)[i];
		if (v >= count)
			continue;
		core::vector3d<f32> pos = (*StaticPose)[i].Position;
		core::vector3d<f32> normal = (*StaticPose)[i].Normal;
		Weights[v].skinVertex(pos, normal, skinMatrices);
		vertices->getPosition(v) = pos;
		vertices->getNormal(v) = normal;
	}
	if (list && !list->empty())
		vertices->setDirty();
}

void WeightBuffer::updateStaticPose(const IVertexBuffer *vertices)
{
	const size_t listed = AnimatedVertices ? AnimatedVertices->size() : 0;
	if (!StaticPose)
		StaticPose.emplace(listed);
	const size_t n = poseEntriesInUse();
	const u32 count = vertices->getCount();
	for (size_t i = 0; i < n; ++i) {
		const u32 v = (*AnimatedVertices)[i];
		if (v >= count)
			continue;
		(*StaticPose)[i].Position = vertices->getPosition(v);
		(*StaticPose)[i].Normal = vertices->getNormal(v);
	}
}

void WeightBuffer::resetToStaticPose(IVertexBuffer *vertices) const
{
	const size_t n = poseEntriesInUse();
	if (n == 0)
		return;
	const u32 count = vertices->getCount();
	for (size_t i = 0; i < n; ++i) {
		const u32 v = (*AnimatedVertices)[i];
		if (v >= count)
			continue;
		vertices->getPosition(v) = (*StaticPose)[i].Position;
		vertices->getNormal(v) = (*StaticPose)[i].Normal;
	}
	vertices->setDirty();
}

} // namespace scene
} // namespace engine
