// Normals recomputed from the triangles, and static copies of meshes.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/SMesh.h"

namespace engine
{
namespace scene
{

class IMeshManipulator : public virtual IReferenceCounted
{
public:
	// Reads the buffer as a triangle list. Flat: each vertex takes the
	// normal of the last triangle using it. Smooth: the normalised sum of
	// the face normals around it, weighted by the corner angles with
	// angleWeighted; a vertex no triangle uses gets a zero normal.
	virtual void recalculateNormals(IMesh *mesh, bool smooth = false,
			bool angleWeighted = false) const = 0;
	virtual void recalculateNormals(IMeshBuffer *buffer, bool smooth = false,
			bool angleWeighted = false) const = 0;
	// A new static mesh (owned by the caller) with copies of the buffers'
	// materials, vertices and indices and the source's box; null for null.
	virtual SMesh *createMeshCopy(IMesh *mesh) const = 0;
};

// The manipulator the video driver hands out (the caller drops it).
IMeshManipulator *createMeshManipulator();

} // namespace scene
} // namespace engine
