#include "client/mesh/mesh_utilities.h"

#include <cmath>
#include <cstring>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/SSkinMeshBuffer.h"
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

scene::SMesh *createCubeMesh(v3f scale)
{
	struct CubeCorner
	{
		v3f pos;
		v2f uv;
	};
	static const CubeCorner k_cube_faces[6][4] = {
		{{{-0.5f, 0.5f, -0.5f}, {0, 1}}, {{-0.5f, 0.5f, 0.5f}, {0, 0}},
			{{0.5f, 0.5f, 0.5f}, {1, 0}}, {{0.5f, 0.5f, -0.5f}, {1, 1}}},
		{{{-0.5f, -0.5f, -0.5f}, {0, 0}}, {{0.5f, -0.5f, -0.5f}, {1, 0}},
			{{0.5f, -0.5f, 0.5f}, {1, 1}}, {{-0.5f, -0.5f, 0.5f}, {0, 1}}},
		{{{0.5f, -0.5f, -0.5f}, {0, 1}}, {{0.5f, 0.5f, -0.5f}, {0, 0}},
			{{0.5f, 0.5f, 0.5f}, {1, 0}}, {{0.5f, -0.5f, 0.5f}, {1, 1}}},
		{{{-0.5f, -0.5f, -0.5f}, {1, 1}}, {{-0.5f, -0.5f, 0.5f}, {0, 1}},
			{{-0.5f, 0.5f, 0.5f}, {0, 0}}, {{-0.5f, 0.5f, -0.5f}, {1, 0}}},
		{{{-0.5f, -0.5f, 0.5f}, {1, 1}}, {{0.5f, -0.5f, 0.5f}, {0, 1}},
			{{0.5f, 0.5f, 0.5f}, {0, 0}}, {{-0.5f, 0.5f, 0.5f}, {1, 0}}},
		{{{-0.5f, -0.5f, -0.5f}, {0, 1}}, {{-0.5f, 0.5f, -0.5f}, {0, 0}},
			{{0.5f, 0.5f, -0.5f}, {1, 0}}, {{0.5f, -0.5f, -0.5f}, {1, 1}}},
	};
	static const v3f k_cube_normals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0},
		{0, 0, 1}, {0, 0, -1}};
	static const u16 k_cube_indices[6] = {0, 1, 2, 2, 3, 0};
	auto *mesh = new scene::SMesh();
	for (int face = 0; face < 6; face++) {
		video::S3DVertex quad[4];
		for (int j = 0; j < 4; j++)
			quad[j] = video::S3DVertex(k_cube_faces[face][j].pos, k_cube_normals[face],
					video::SColor(0xFFFFFFFF), k_cube_faces[face][j].uv);
		auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
		buf->append(quad, 4, k_cube_indices, 6);
		buf->Material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
		for (video::SMaterialLayer &layer : buf->Material.Layers) {
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
			layer.MagFilter = video::ETMAGF_NEAREST;
		}
		mesh->addMeshBuffer(buf);
		buf->drop();
	}
	scaleMesh(mesh, scale);
	return mesh;
}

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

void colorizeMeshBuffer(scene::IMeshBuffer *buf, video::SColor color, f32 ambient,
		const v3f &light_dir)
{
	scene::IVertexBuffer *vb = buf->getVertexBuffer();
	const u32 count = vb->getCount();
	for (u32 i = 0; i < count; i++) {
		store_color(vb, i, color);
		v3f &n = vb->getNormal(i);
		// A NaN component counts as a normal too: it shades to full
		// colour rather than keeping an unlit one by accident.
		if (n.X == 0.0f && n.Y == 0.0f && n.Z == 0.0f)
			continue;
		const f64 len_sq = (f64)n.X * n.X + (f64)n.Y * n.Y + (f64)n.Z * n.Z;
		if (len_sq != 0.0) {
			const f64 inv = 1.0 / std::sqrt(len_sq);
			n = v3f((f32)(n.X * inv), (f32)(n.Y * inv), (f32)(n.Z * inv));
		}
		f32 shade = std::fabs(n.X * -light_dir.X + n.Y * -light_dir.Y + n.Z * -light_dir.Z) +
				ambient;
		if (shade > 1.0f)
			shade = 1.0f;
		auto channel = [shade](u32 c) -> u32 {
			const f32 v = std::floor(shade * (f32)c + 0.5f);
			// NaN falls to 0 here, never to an undefined conversion.
			return v >= 255.0f ? 255u : v > 0.0f ? (u32)v : 0u;
		};
		store_color(vb, i, video::SColor(color.getAlpha(), channel(color.getRed()),
				channel(color.getGreen()), channel(color.getBlue())));
	}
	vb->setDirty();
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
	// A skinned buffer is drawn through its transformation: the copy
	// keeps where its vertices appear, not where they were modelled.
	if (const auto *skinned = dynamic_cast<const scene::SSkinMeshBuffer *>(buf)) {
		const core::matrix4 &m = skinned->Transformation;
		for (Vertex &v : copy->Vertices->Data) {
			m.transformVect(v.Pos);
			m.rotateVect(v.Normal);
			const f64 len_sq = (f64)v.Normal.X * v.Normal.X + (f64)v.Normal.Y * v.Normal.Y +
					(f64)v.Normal.Z * v.Normal.Z;
			if (len_sq != 0.0) {
				const f64 inv = 1.0 / std::sqrt(len_sq);
				v.Normal = v3f((f32)(v.Normal.X * inv), (f32)(v.Normal.Y * inv),
						(f32)(v.Normal.Z * inv));
			}
		}
		copy->Vertices->setDirty();
		copy->recalculateBoundingBox();
	}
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

void setMaterialFilters(video::SMaterialLayer &tex, bool bilinear, bool trilinear,
		bool anisotropic)
{
	tex.MinFilter = trilinear ? video::ETMINF_LINEAR_MIPMAP_LINEAR
			: bilinear       ? video::ETMINF_LINEAR_MIPMAP_NEAREST
					 : video::ETMINF_NEAREST_MIPMAP_NEAREST;
	tex.MagFilter = (bilinear || trilinear) ? video::ETMAGF_LINEAR : video::ETMAGF_NEAREST;
	tex.Anisotropy = anisotropic ? 0xFF : 0;
}

scene::SMesh *convertNodeboxesToMesh(const std::vector<aabb3f> &boxes, const f32 *uv_coords,
		f32 expand)
{
	scene::CMeshBuffer<video::S3DVertex> *faces[6];
	for (auto *&buf : faces) {
		buf = new scene::CMeshBuffer<video::S3DVertex>();
		for (video::SMaterialLayer &layer : buf->Material.Layers) {
			layer.MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
			layer.MagFilter = video::ETMAGF_NEAREST;
		}
	}
	static const v3f k_face_normals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0},
		{0, 0, 1}, {0, 0, -1}};
	static const u16 k_face_indices[6] = {0, 1, 2, 2, 3, 0};
	for (size_t b = 0; b < boxes.size(); b++) {
		aabb3f box = boxes[b];
		box.repair();
		box.MinEdge -= v3f(expand, expand, expand);
		box.MaxEdge += v3f(expand, expand, expand);
		const v3f &a = box.MinEdge, &z = box.MaxEdge;
		const f32 tx1 = a.X / 10 + 0.5f, ty1 = a.Y / 10 + 0.5f, tz1 = a.Z / 10 + 0.5f;
		const f32 tx2 = z.X / 10 + 0.5f, ty2 = z.Y / 10 + 0.5f, tz2 = z.Z / 10 + 0.5f;
		const f32 node_uv[24] = {
			tx1, 1 - tz2, tx2, 1 - tz1,
			tx1, tz1, tx2, tz2,
			tz1, 1 - ty2, tz2, 1 - ty1,
			1 - tz2, 1 - ty2, 1 - tz1, 1 - ty1,
			1 - tx2, 1 - ty2, 1 - tx1, 1 - ty1,
			tx1, 1 - ty2, tx2, 1 - ty1,
		};
		const f32 *uv = uv_coords ? uv_coords + 24 * b : node_uv;
		const v3f corners[6][4] = {
			{{a.X, z.Y, z.Z}, {z.X, z.Y, z.Z}, {z.X, z.Y, a.Z}, {a.X, z.Y, a.Z}},
			{{a.X, a.Y, a.Z}, {z.X, a.Y, a.Z}, {z.X, a.Y, z.Z}, {a.X, a.Y, z.Z}},
			{{z.X, z.Y, a.Z}, {z.X, z.Y, z.Z}, {z.X, a.Y, z.Z}, {z.X, a.Y, a.Z}},
			{{a.X, z.Y, z.Z}, {a.X, z.Y, a.Z}, {a.X, a.Y, a.Z}, {a.X, a.Y, z.Z}},
			{{z.X, z.Y, z.Z}, {a.X, z.Y, z.Z}, {a.X, a.Y, z.Z}, {z.X, a.Y, z.Z}},
			{{a.X, z.Y, a.Z}, {z.X, z.Y, a.Z}, {z.X, a.Y, a.Z}, {a.X, a.Y, a.Z}},
		};
		for (int face = 0; face < 6; face++) {
			const f32 *r = uv + 4 * face;
			const v2f tc[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
			video::S3DVertex quad[4];
			for (int j = 0; j < 4; j++)
				quad[j] = video::S3DVertex(corners[face][j], k_face_normals[face],
						video::SColor(0xFFFFFFFF), tc[j]);
			faces[face]->append(quad, 4, k_face_indices, 6);
		}
	}
	auto *mesh = new scene::SMesh();
	for (auto *buf : faces) {
		mesh->addMeshBuffer(buf);
		buf->drop();
	}
	return mesh;
}
