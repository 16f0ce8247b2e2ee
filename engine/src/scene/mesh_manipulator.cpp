// Normals from triangles, and static copies of meshes.
#include "engine/scene/IMeshManipulator.h"

#include <cmath>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{
namespace
{

class CMeshManipulator final : public IMeshManipulator
{
public:
	void recalculateNormals(IMesh *mesh, bool smooth, bool angleWeighted) const override;
	void recalculateNormals(IMeshBuffer *buffer, bool smooth, bool angleWeighted) const override;
	SMesh *createMeshCopy(IMesh *mesh) const override;
};

// The corner angles of a triangle at p, q and r, in radians. A zero-length
// side has no angle: its corners weigh nothing instead of turning the sum
// into NaN.
core::vector3d<f32> getTriangleCornerAngles(const core::vector3d<f32> &p,
		const core::vector3d<f32> &q, const core::vector3d<f32> &r)
{
	const f32 a = (q - r).getLengthSQ();
	const f32 b = (p - r).getLengthSQ();
	const f32 c = (p - q).getLengthSQ();
	if (a == 0.f || b == 0.f || c == 0.f)
		return core::vector3d<f32>(0.f, 0.f, 0.f);
	const f32 sa = std::sqrt(a), sb = std::sqrt(b), sc = std::sqrt(c);
	auto clampedAcos = [](f32 x) { return std::acos(std::fmin(1.f, std::fmax(-1.f, x))); };
	return core::vector3d<f32>(clampedAcos((b + c - a) / (2.f * sb * sc)),
			clampedAcos((a + c - b) / (2.f * sa * sc)),
			clampedAcos((a + b - c) / (2.f * sa * sb)));
}

template <class Index>
void recalculateNormalsOfIndices(IVertexBuffer *vb, const Index *idx, u32 indexCount,
		bool smooth, bool angleWeighted)
{
	const u32 vertexCount = vb->getCount();
	if (smooth)
		for (u32 i = 0; i < vertexCount; ++i)
			vb->getNormal(i).set(0.f, 0.f, 0.f);
	for (u32 i = 0; i + 2 < indexCount; i += 3) {
		const u32 i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
		// Indices past the vertices are a broken buffer; skip the
		// triangle rather than write outside it.
		if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
			continue;
		const core::vector3d<f32> &p = vb->getPosition(i0);
		const core::vector3d<f32> &q = vb->getPosition(i1);
		const core::vector3d<f32> &r = vb->getPosition(i2);
		core::vector3d<f32> n = (q - p).crossProduct(r - p);
		n.normalize();
		if (!smooth) {
			vb->getNormal(i0) = n;
			vb->getNormal(i1) = n;
			vb->getNormal(i2) = n;
			continue;
		}
		core::vector3d<f32> w(1.f, 1.f, 1.f);
		if (angleWeighted)
			w = getTriangleCornerAngles(p, q, r);
		vb->getNormal(i0) += n * w.X;
		vb->getNormal(i1) += n * w.Y;
		vb->getNormal(i2) += n * w.Z;
	}
	if (smooth)
		for (u32 i = 0; i < vertexCount; ++i)
			vb->getNormal(i).normalize();
}

template <class Vertex>
IMeshBuffer *copyMeshBufferAs(const IMeshBuffer *source)
{
	auto *copy = new CMeshBuffer<Vertex>();
	copy->Material = source->getMaterial();
	const IVertexBuffer *vb = source->getVertexBuffer();
	const auto *vertices = static_cast<const Vertex *>(vb->getData());
	copy->Vertices->Data.assign(vertices, vertices + vb->getCount());
	const IIndexBuffer *ib = source->getIndexBuffer();
	if (ib->getType() == video::EIT_16BIT) {
		const auto *indices = static_cast<const u16 *>(ib->getData());
		copy->Indices->Data.assign(indices, indices + ib->getCount());
	} else {
		// Our buffers hold 16-bit indices; wider ones that fit are kept.
		const auto *indices = static_cast<const u32 *>(ib->getData());
		for (u32 i = 0; i < ib->getCount(); ++i)
			copy->Indices->Data.push_back(static_cast<u16>(indices[i]));
	}
	return copy;
}

void CMeshManipulator::recalculateNormals(IMeshBuffer *buffer, bool smooth,
		bool angleWeighted) const
{
	if (!buffer)
		return;
	IVertexBuffer *vb = buffer->getVertexBuffer();
	IIndexBuffer *ib = buffer->getIndexBuffer();
	if (ib->getType() == video::EIT_16BIT)
		recalculateNormalsOfIndices(vb, static_cast<const u16 *>(ib->getData()),
				ib->getCount(), smooth, angleWeighted);
	else
		recalculateNormalsOfIndices(vb, static_cast<const u32 *>(ib->getData()),
				ib->getCount(), smooth, angleWeighted);
}

void CMeshManipulator::recalculateNormals(IMesh *mesh, bool smooth, bool angleWeighted) const
{
	if (!mesh)
		return;
	SkinnedMesh *skinned = mesh->getMeshType() == EMK_SKINNED ?
			static_cast<SkinnedMesh *>(mesh) : nullptr;
	if (skinned)
		skinned->resetAnimation();
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
		recalculateNormals(mesh->getMeshBuffer(i), smooth, angleWeighted);
	if (skinned)
		skinned->updateStaticPose();
}

SMesh *CMeshManipulator::createMeshCopy(IMesh *mesh) const
{
	if (!mesh)
		return nullptr;
	SMesh *copy = new SMesh();
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i) {
		const IMeshBuffer *source = mesh->getMeshBuffer(i);
		IMeshBuffer *buffer = nullptr;
		switch (source->getVertexBuffer()->getType()) {
		case video::EVT_STANDARD:
			buffer = copyMeshBufferAs<video::S3DVertex>(source);
			break;
		case video::EVT_2TCOORDS:
			buffer = copyMeshBufferAs<video::S3DVertex2TCoords>(source);
			break;
		case video::EVT_TANGENTS:
			buffer = copyMeshBufferAs<video::S3DVertexTangents>(source);
			break;
		default:
			continue;
		}
		copy->addMeshBuffer(buffer);
		buffer->drop();
	}
	copy->setBoundingBox(mesh->getBoundingBox());
	return copy;
}

} // namespace

IMeshManipulator *createMeshManipulator()
{
	return new CMeshManipulator();
}

} // namespace scene
} // namespace engine
