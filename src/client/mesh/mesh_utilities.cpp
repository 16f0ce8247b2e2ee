#include "client/mesh/mesh_utilities.h"

#include <cmath>
#include <cstring>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IVertexBuffer.h"

namespace
{

// Every vertex type starts with position, normal and colour.
constexpr size_t k_vertex_color_offset = 2 * sizeof(v3f);

template <typename F>
void for_each_buffer(scene::IMesh *mesh, F f)
{
	if (!mesh)
		return;
	const u32 count = mesh->getMeshBufferCount();
	for (u32 j = 0; j < count; j++)
		if (scene::IMeshBuffer *buf = mesh->getMeshBuffer(j))
			f(buf);
}

void store_color(scene::IVertexBuffer *vb, u32 i, video::SColor color)
{
	u8 *vertex = static_cast<u8 *>(vb->getData()) + (size_t)i * vb->getElementSize();
	std::memcpy(vertex + k_vertex_color_offset, &color, sizeof(color));
}

core::aabbox3d<f32> union_of_buffer_boxes(scene::IMesh *mesh)
{
	core::aabbox3d<f32> box(0, 0, 0, 0, 0, 0);
	bool first = true;
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) {
		const core::aabbox3d<f32> &b = buf->getBoundingBox();
		if (first) {
			box = b;
			first = false;
		} else {
			box.addInternalPoint(b.MaxEdge);
			box.addInternalPoint(b.MinEdge);
		}
	});
	return box;
}

// axis_u, axis_v: 0 x, 1 y, 2 z.
void rotate_mesh_in_plane(scene::IMesh *mesh, f64 degrees, int axis_u, int axis_v)
{
	// The angle goes through single precision as a stored node rotation
	// does, so meshes turn the same wherever the angle came from.
	const f32 radians = (f32)((f64)(f32)degrees * 0.017453292519943295);
	const f32 c = std::cos(radians);
	const f32 s = std::sin(radians);
	auto turn = [&](v3f &p) {
		f32 *a[3] = {&p.X, &p.Y, &p.Z};
		const f32 u = *a[axis_u], v = *a[axis_v];
		*a[axis_u] = c * u - s * v;
		*a[axis_v] = s * u + c * v;
	};
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) {
		scene::IVertexBuffer *vb = buf->getVertexBuffer();
		const u32 count = vb->getCount();
		for (u32 i = 0; i < count; i++) {
			turn(vb->getPosition(i));
			turn(vb->getNormal(i));
		}
		vb->setDirty();
	});
}

} // namespace

void scaleMesh(scene::IMesh *mesh, v3f scale)
{
	if (!mesh)
		return;
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) {
		scene::IVertexBuffer *vb = buf->getVertexBuffer();
		const u32 count = vb->getCount();
		for (u32 i = 0; i < count; i++)
			vb->getPosition(i) *= scale;
		vb->setDirty();
		buf->recalculateBoundingBox();
	});
	mesh->setBoundingBox(union_of_buffer_boxes(mesh));
}

void setMeshBufferColor(scene::IMeshBuffer *buf, video::SColor color)
{
	scene::IVertexBuffer *vb = buf->getVertexBuffer();
	const u32 count = vb->getCount();
	for (u32 i = 0; i < count; i++)
		store_color(vb, i, color);
	vb->setDirty();
}

void setMeshColor(scene::IMesh *mesh, video::SColor color)
{
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) { setMeshBufferColor(buf, color); });
}

void setMeshColorByNormal(scene::IMesh *mesh, const v3f &normal, video::SColor color)
{
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) {
		scene::IVertexBuffer *vb = buf->getVertexBuffer();
		const u32 count = vb->getCount();
		for (u32 i = 0; i < count; i++) {
			const v3f &n = vb->getNormal(i);
			if (n.X == normal.X && n.Y == normal.Y && n.Z == normal.Z)
				store_color(vb, i, color);
		}
		vb->setDirty();
	});
}

void rotateMeshXYby(scene::IMesh *mesh, f64 degrees)
{
	rotate_mesh_in_plane(mesh, degrees, 0, 1);
}

void rotateMeshXZby(scene::IMesh *mesh, f64 degrees)
{
	rotate_mesh_in_plane(mesh, degrees, 0, 2);
}

void rotateMeshYZby(scene::IMesh *mesh, f64 degrees)
{
	rotate_mesh_in_plane(mesh, degrees, 1, 2);
}

void rotateMeshBy6dFacedir(scene::IMesh *mesh, u8 facedir)
{
	switch (facedir % 4) {
	case 1: rotateMeshXZby(mesh, -90); break;
	case 2: rotateMeshXZby(mesh, 180); break;
	case 3: rotateMeshXZby(mesh, 90); break;
	default: break;
	}
	switch (facedir / 4) {
	case 1: rotateMeshYZby(mesh, 90); break;
	case 2: rotateMeshYZby(mesh, -90); break;
	case 3: rotateMeshXYby(mesh, -90); break;
	case 4: rotateMeshXYby(mesh, 90); break;
	case 5: rotateMeshXYby(mesh, -180); break;
	default: break;
	}
}

void recalculateBoundingBox(scene::IMesh *mesh)
{
	if (!mesh)
		return;
	for_each_buffer(mesh, [](scene::IMeshBuffer *buf) { buf->recalculateBoundingBox(); });
	mesh->setBoundingBox(union_of_buffer_boxes(mesh));
}

bool checkMeshNormals(scene::IMesh *mesh)
{
	bool sound = true;
	for_each_buffer(mesh, [&](scene::IMeshBuffer *buf) {
		const scene::IVertexBuffer *vb = buf->getVertexBuffer();
		if (vb->getCount() == 0)
			return;
		const f32 length = vb->getNormal(0).getLength();
		if (!(length >= 1e-10f) || !std::isfinite(length))
			sound = false;
	});
	return sound;
}

namespace
{

template <typename Vertex>
scene::IMeshBuffer *copy_buffer_of(scene::IMeshBuffer *buf)
{
	const scene::IVertexBuffer *vb = buf->getVertexBuffer();
	const scene::IIndexBuffer *ib = buf->getIndexBuffer();
	auto *copy = new scene::CMeshBuffer<Vertex>();
	const auto *vertices = static_cast<const Vertex *>(vb->getData());
	const auto *indices = static_cast<const u16 *>(ib->getData());
	// Straight into the arrays: a model buffer may hold as many vertices
	// as 16-bit indices reach, which append's limit would refuse.
	copy->Vertices->Data.assign(vertices, vertices + vb->getCount());
	copy->Indices->Data.assign(indices, indices + ib->getCount());
	copy->Material = buf->getMaterial();
	copy->setPrimitiveType(buf->getPrimitiveType());
	copy->setBoundingBox(buf->getBoundingBox());
	return copy;
}

} // namespace

scene::IMeshBuffer *cloneMeshBuffer(scene::IMeshBuffer *buf)
{
	if (!buf || buf->getIndexBuffer()->getType() != video::EIT_16BIT)
		return nullptr;
	switch (buf->getVertexBuffer()->getType()) {
	case video::EVT_STANDARD:
		return copy_buffer_of<video::S3DVertex>(buf);
	case video::EVT_2TCOORDS:
		return copy_buffer_of<video::S3DVertex2TCoords>(buf);
	case video::EVT_TANGENTS:
		return copy_buffer_of<video::S3DVertexTangents>(buf);
	default:
		return nullptr;
	}
}

scene::SMesh *cloneStaticMesh(scene::IMesh *src_mesh)
{
	auto *dst = new scene::SMesh();
	if (!src_mesh)
		return dst;
	const u32 count = src_mesh->getMeshBufferCount();
	for (u32 j = 0; j < count; j++) {
		scene::IMeshBuffer *copy = cloneMeshBuffer(src_mesh->getMeshBuffer(j));
		if (!copy)
			continue;
		dst->addMeshBuffer(copy);
		dst->TextureSlots.back() = src_mesh->getTextureSlot(j);
		copy->drop();
	}
	dst->setBoundingBox(src_mesh->getBoundingBox());
	return dst;
}
