// Finishing a skinned mesh: checking what a model file put in, ordering the
// joints parents first, weights into weight buffers, rest pose, inverse
// bind matrices and boxes.
#include "engine/scene/SkinnedMeshBuilder.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/os/logger.h"

namespace engine
{
namespace scene
{

namespace
{
[[noreturn]] void throwBadIndex(const std::string &what)
{
	throw std::out_of_range("skinned mesh: " + what);
}
} // namespace

SkinnedMeshBuilder::SkinnedMeshBuilder(SkinnedMesh::SourceFormat format) :
	Mesh(new SkinnedMesh(format))
{}

SkinnedMeshBuilder::~SkinnedMeshBuilder()
{
	if (Mesh)
		Mesh->drop();
}

SSkinMeshBuffer *SkinnedMeshBuilder::addMeshBuffer()
{
	SSkinMeshBuffer *b = new SSkinMeshBuffer(video::EVT_STANDARD);
	Mesh->TextureSlots.push_back(Mesh->getMeshBufferCount());
	Mesh->Buffers.push_back(b);
	return b;
}

u32 SkinnedMeshBuilder::addMeshBuffer(SSkinMeshBuffer *buffer)
{
	Mesh->TextureSlots.push_back(Mesh->getMeshBufferCount());
	Mesh->Buffers.push_back(buffer);
	return Mesh->getMeshBufferCount() - 1;
}

SkinnedMesh::SJoint *SkinnedMeshBuilder::addJoint(SkinnedMesh::SJoint *parent)
{
	if (Mesh->Joints.size() >= SkinnedMesh::MAX_JOINTS)
		throw std::length_error("skinned mesh: more than " +
				std::to_string(SkinnedMesh::MAX_JOINTS) + " joints");
	SkinnedMesh::SJoint *joint = new SkinnedMesh::SJoint();
	if (parent)
		joint->parent = parent->index;
	joint->index = static_cast<u16>(Mesh->Joints.size());
	Mesh->Joints.push_back(joint);
	return joint;
}

void SkinnedMeshBuilder::addWeight(const SkinnedMesh::SJoint *joint, u16 buffer, u32 vertex,
		f32 strength)
{
	// NaN fails the comparison; an infinite weight would turn the whole
	// vertex into NaN when the weights are normalised.
	if (!joint || !(strength > 0) || !std::isfinite(strength))
		return;
	Weights.push_back({joint->index, buffer, vertex, strength});
}

void SkinnedMeshBuilder::validate() const
{
	const SkinnedMesh &m = *Mesh;
	const size_t jointCount = m.Joints.size();
	const size_t bufferCount = m.Buffers.size();
	if (jointCount > SkinnedMesh::MAX_JOINTS)
		throw std::length_error("skinned mesh: " + std::to_string(jointCount) +
				" joints, more than " + std::to_string(SkinnedMesh::MAX_JOINTS));
	if (m.Animations.size() > SkinnedMesh::MAX_TRACKS)
		throw std::length_error("skinned mesh: " + std::to_string(m.Animations.size()) +
				" tracks, more than " + std::to_string(SkinnedMesh::MAX_TRACKS));
	for (size_t b = 0; b < bufferCount; ++b)
		if (!m.Buffers[b])
			throwBadIndex("mesh buffer " + std::to_string(b) + " is missing");

	for (size_t j = 0; j < jointCount; ++j) {
		const SkinnedMesh::SJoint *joint = m.Joints[j];
		if (joint->parent && *joint->parent >= jointCount)
			throwBadIndex("joint " + std::to_string(j) + " names parent " +
					std::to_string(*joint->parent) + " of " + std::to_string(jointCount) +
					" joints");
		for (u32 b : joint->attachedBuffers)
			if (b >= bufferCount)
				throwBadIndex("joint " + std::to_string(j) + " attaches mesh buffer " +
						std::to_string(b) + " of " + std::to_string(bufferCount));
	}
	for (const Weight &w : Weights) {
		if (w.joint >= jointCount)
			throwBadIndex("weight names joint " + std::to_string(w.joint) + " of " +
					std::to_string(jointCount));
		if (w.buffer >= bufferCount)
			throwBadIndex("weight names mesh buffer " + std::to_string(w.buffer) + " of " +
					std::to_string(bufferCount));
		const u32 vertices = m.Buffers[w.buffer]->getVertexCount();
		if (w.vertex >= vertices)
			throwBadIndex("weight names vertex " + std::to_string(w.vertex) +
					" of mesh buffer " + std::to_string(w.buffer) + ", which has " +
					std::to_string(vertices));
	}
	for (size_t t = 0; t < m.Animations.size(); ++t)
		for (const SkinnedMesh::Animation::JointKeys &jk : m.Animations[t].keys)
			if (jk.joint >= jointCount)
				throwBadIndex("track " + std::to_string(t) + " has keys for joint " +
						std::to_string(jk.joint) + " of " + std::to_string(jointCount));
}

std::vector<u32> SkinnedMeshBuilder::orderJoints() const
{
	const std::vector<SkinnedMesh::SJoint *> &joints = Mesh->Joints;
	const u32 n = static_cast<u32>(joints.size());
	// Children as one flat array (counting sort by parent), so that a
	// large skeleton costs two passes and no allocation per joint.
	std::vector<u32> firstChild(n + 1, 0);
	for (const SkinnedMesh::SJoint *j : joints)
		if (j->parent)
			++firstChild[*j->parent + 1];
	for (u32 i = 0; i < n; ++i)
		firstChild[i + 1] += firstChild[i];
	std::vector<u32> children(firstChild[n]);
	std::vector<u32> fill(firstChild.begin(), firstChild.end() - 1);
	std::vector<u32> order;
	order.reserve(n);
	for (u32 i = 0; i < n; ++i) {
		if (joints[i]->parent)
			children[fill[*joints[i]->parent]++] = i;
		else
			order.push_back(i);
	}
	for (u32 i = 0; i < n; ++i) {
		// Joints no root reaches sit on a cycle of parents (or hang off
		// one): the breadth-first walk runs out before it sees them.
		if (i >= order.size())
			throw std::runtime_error("joint hierarchy must be acyclic");
		const u32 j = order[i];
		order.insert(order.end(), children.begin() + firstChild[j],
				children.begin() + firstChild[j + 1]);
	}
	std::vector<u32> newIndex(n);
	for (u32 pos = 0; pos < n; ++pos)
		newIndex[order[pos]] = pos;
	return newIndex;
}

void SkinnedMeshBuilder::applyJointOrder(const std::vector<u32> &newIndex)
{
	std::vector<SkinnedMesh::SJoint *> &joints = Mesh->Joints;
	std::vector<SkinnedMesh::SJoint *> sorted(joints.size());
	for (size_t old = 0; old < joints.size(); ++old) {
		SkinnedMesh::SJoint *j = joints[old];
		const u16 pos = static_cast<u16>(newIndex[old]);
		if (j->parent)
			j->parent = static_cast<u16>(newIndex[*j->parent]);
		j->index = pos;
		sorted[pos] = j;
	}
	joints.swap(sorted);
	for (Weight &w : Weights)
		w.joint = static_cast<u16>(newIndex[w.joint]);
	for (SkinnedMesh::Animation &a : Mesh->Animations)
		for (SkinnedMesh::Animation::JointKeys &jk : a.keys)
			jk.joint = static_cast<u16>(newIndex[jk.joint]);
}

SkinnedMesh *SkinnedMeshBuilder::finalize() &&
{
	SkinnedMesh &m = *Mesh;
	os::Printer::log("Skinned Mesh - finalize", ELL_DEBUG);

	// Everything that can fail is decided before anything changes.
	validate();
	const std::vector<u32> newIndex = orderJoints();

	for (size_t t = 0; t < m.Animations.size(); ++t)
		if (!m.Animations[t].name.empty())
			m.TrackNames[m.Animations[t].name] = static_cast<u16>(t);

	applyJointOrder(newIndex);

	for (const Weight &w : Weights) {
		SSkinMeshBuffer *b = m.Buffers[w.buffer];
		if (!b->getWeights())
			b->addWeightBuffer();
		b->getWeights()->addWeight(w.vertex, w.joint, w.strength);
	}

	m.prepareForSkinning();

	std::vector<core::matrix4> globals(m.Joints.size());
	for (size_t j = 0; j < m.Joints.size(); ++j)
		globals[j] = m.Joints[j]->getLocalMatrix();
	m.calculateGlobalMatrices(globals);

	for (size_t j = 0; j < m.Joints.size(); ++j) {
		SkinnedMesh::SJoint *joint = m.Joints[j];
		if (!joint->inverseBindMatrix) {
			// A singular rest matrix cannot be undone: it stays itself.
			core::matrix4 inverse;
			joint->inverseBindMatrix = globals[j].getInverse(inverse) ? inverse : globals[j];
		}
		for (u32 b : joint->attachedBuffers)
			m.Buffers[b]->Transformation = globals[j];
	}

	for (SSkinMeshBuffer *b : m.Buffers) {
		b->getVertexBuffer()->setHardwareMappingHint(EHM_STATIC);
		b->getIndexBuffer()->setHardwareMappingHint(EHM_STATIC);
		if (WeightBuffer *w = b->getWeights())
			w->finalize();
	}

	m.calculateStaticBoundingBox();
	m.calculateJointBoundingBoxes();
	m.calculateBufferBoundingBoxes();
	m.BoundingBox = m.calculateBoundingBox(globals);

	SkinnedMesh *done = Mesh;
	Mesh = nullptr;
	return done;
}

} // namespace scene
} // namespace engine
