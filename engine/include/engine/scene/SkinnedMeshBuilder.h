// How model loaders assemble a skinned mesh: add buffers, joints, weights
// and tracks (writing names, transforms and keys straight into the mesh),
// then finalize. Everything a loader copies in comes from a model file a
// server sent, so finalize checks every index before it changes anything.
#pragma once

#include <vector>

#include "engine/scene/SkinnedMesh.h"

namespace engine
{
namespace scene
{

class SkinnedMeshBuilder
{
public:
	struct Weight
	{
		u16 joint;
		u16 buffer;
		u32 vertex;
		f32 strength;
	};

	explicit SkinnedMeshBuilder(SkinnedMesh::SourceFormat format = SkinnedMesh::SourceFormat::OTHER);
	SkinnedMeshBuilder(const SkinnedMeshBuilder &) = delete;
	SkinnedMeshBuilder &operator=(const SkinnedMeshBuilder &) = delete;
	// Deletes the mesh unless finalize handed it over.
	~SkinnedMeshBuilder();

	// The mesh being built, for the data loaders write directly. Only
	// before finalize.
	SkinnedMesh &getMesh() { return *Mesh; }

	// A new buffer of standard vertices, texture slot = its index.
	SSkinMeshBuffer *addMeshBuffer();
	// Takes over the caller's reference; returns the buffer's index.
	u32 addMeshBuffer(SSkinMeshBuffer *buffer);
	// A joint with default rest pose under parent (a root for null).
	// Throws std::length_error past SkinnedMesh::MAX_JOINTS.
	SkinnedMesh::SJoint *addJoint(SkinnedMesh::SJoint *parent = nullptr);
	// Strengths that are not positive finite numbers record nothing.
	void addWeight(const SkinnedMesh::SJoint *joint, u16 buffer, u32 vertex, f32 strength);

	// Orders the joints parents first, puts the weights into weight
	// buffers, computes rest pose, inverse bind matrices and boxes, and
	// hands the mesh over (an owned reference). Throws, with the mesh
	// untouched and still the builder's: std::out_of_range naming the bad
	// index for a parent, weight, attached buffer or key that names
	// something the mesh lacks, std::length_error past the joint or track
	// limit, std::runtime_error("joint hierarchy must be acyclic").
	SkinnedMesh *finalize() &&;

	const std::vector<Weight> &getWeights() const { return Weights; }

private:
	void validate() const;
	// The new position of every joint: roots first, then breadth first.
	std::vector<u32> orderJoints() const;
	void applyJointOrder(const std::vector<u32> &newIndex);

	SkinnedMesh *Mesh;
	std::vector<Weight> Weights;
};

} // namespace scene
} // namespace engine
