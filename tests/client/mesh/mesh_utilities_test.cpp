// Meshes changed in place: turns in each plane and by 6D facedir, scaling
// with boxes, colours by normal across vertex types, and the normal check.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "client/mesh/mesh_utilities.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/video/S3DVertex.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

template <typename Vertex>
scene::SMesh *mesh_of(const std::vector<Vertex> &vertices)
{
	auto *buf = new scene::CMeshBuffer<Vertex>();
	std::vector<u16> indices;
	for (u16 i = 0; i < vertices.size(); i++)
		indices.push_back(i);
	buf->append(vertices.data(), (u32)vertices.size(), indices.data(), (u32)indices.size());
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buf);
	return mesh;
}

// One vertex at position p with normal n.
scene::SMesh *point_mesh(v3f p, v3f n)
{
	return mesh_of(std::vector<video::S3DVertex>{
			video::S3DVertex(p, n, video::SColor(0xFFFFFFFF), v2f(0, 0))});
}

struct TurnCase
{
	const char *name;
	std::function<void(scene::IMesh *)> turn;
	v3f point, expected;
};

TEST(MeshUtilitiesTest, TurnsMovePositionsAndNormalsAlike)
{
	const TurnCase cases[] = {
		{"XZ by 90", [](scene::IMesh *m) { rotateMeshXZby(m, 90); }, {1, 2, 0}, {0, 2, 1}},
		{"XZ by -90", [](scene::IMesh *m) { rotateMeshXZby(m, -90); }, {1, 2, 0}, {0, 2, -1}},
		{"XY by 90", [](scene::IMesh *m) { rotateMeshXYby(m, 90); }, {1, 0, 3}, {0, 1, 3}},
		{"YZ by 90", [](scene::IMesh *m) { rotateMeshYZby(m, 90); }, {3, 1, 0}, {3, 0, 1}},
		{"XZ by 45", [](scene::IMesh *m) { rotateMeshXZby(m, 45); }, {1, 0, 0},
				{(f32)std::sqrt(0.5), 0, (f32)std::sqrt(0.5)}},
		{"facedir 0 keeps", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 0); }, {1, 2, 3},
				{1, 2, 3}},
		// 24 and above name no axis: only the turn about the vertical.
		{"facedir 24 keeps", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 24); },
				{1, 2, 3}, {1, 2, 3}},
		{"facedir 25 turns about y only", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 25); },
				{1, 2, 3}, {3, 2, -1}},
		// Axis group 2: the top faces -z.
		{"facedir 8 lays the top forward", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 8); },
				{0, 1, 0}, {0, 0, -1}},
		{"facedir 1 turns a quarter", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 1); },
				{1, 0, 0}, {0, 0, -1}},
		{"facedir 20 turns upside down", [](scene::IMesh *m) { rotateMeshBy6dFacedir(m, 20); },
				{1, 1, 0}, {-1, -1, 0}},
	};
	for (const TurnCase &c : cases) {
		SCOPED_TRACE(c.name);
		const v3f unit_normal = c.point.getLength() > 0 ? c.point / c.point.getLength() : c.point;
		scene::SMesh *mesh = point_mesh(c.point, unit_normal);
		c.turn(mesh);
		scene::IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
		const v3f p = vb->getPosition(0);
		const v3f n = vb->getNormal(0);
		const v3f expected_normal = c.expected / c.expected.getLength();
		EXPECT_NEAR(p.X, c.expected.X, 1e-5);
		EXPECT_NEAR(p.Y, c.expected.Y, 1e-5);
		EXPECT_NEAR(p.Z, c.expected.Z, 1e-5);
		EXPECT_NEAR(n.X, expected_normal.X, 1e-5);
		EXPECT_NEAR(n.Y, expected_normal.Y, 1e-5);
		EXPECT_NEAR(n.Z, expected_normal.Z, 1e-5);
		mesh->drop();
	}
}

TEST(MeshUtilitiesTest, ScalingRecomputesBufferAndMeshBoxes)
{
	scene::SMesh *mesh = mesh_of(std::vector<video::S3DVertex>{
			video::S3DVertex(v3f(-1, -1, -1), v3f(0, 1, 0), video::SColor(0), v2f(0, 0)),
			video::S3DVertex(v3f(1, 2, 3), v3f(0, 1, 0), video::SColor(0), v2f(0, 0))});
	scaleMesh(mesh, v3f(2, 3, 0.5f));
	EXPECT_EQ(mesh->getMeshBuffer(0)->getVertexBuffer()->getPosition(1), v3f(2, 6, 1.5f));
	EXPECT_EQ(mesh->getBoundingBox().MinEdge, v3f(-2, -3, -0.5f));
	EXPECT_EQ(mesh->getBoundingBox().MaxEdge, v3f(2, 6, 1.5f));
	// A turn leaves boxes alone until they are recalculated.
	rotateMeshXZby(mesh, 180);
	EXPECT_EQ(mesh->getBoundingBox().MaxEdge, v3f(2, 6, 1.5f));
	recalculateBoundingBox(mesh);
	EXPECT_NEAR(mesh->getBoundingBox().MaxEdge.X, 2.0f, 1e-5);
	EXPECT_NEAR(mesh->getBoundingBox().MinEdge.X, -2.0f, 1e-5);
	EXPECT_NEAR(mesh->getBoundingBox().MinEdge.Z, -1.5f, 1e-5);
	mesh->drop();
	// Null meshes are ignored.
	scaleMesh(nullptr, v3f(2, 2, 2));
	setMeshColor(nullptr, video::SColor(0));
	recalculateBoundingBox(nullptr);
}

TEST(MeshUtilitiesTest, ColoursReachEveryVertexTypeAtItsOwnStride)
{
	const video::SColor red(0xFFFF0000), blue(0xFF0000FF);
	std::vector<video::S3DVertexTangents> vertices;
	for (int i = 0; i < 4; i++)
		vertices.emplace_back(v3f((f32)i, 0, 0), i % 2 ? v3f(0, 1, 0) : v3f(1, 0, 0),
				video::SColor(0), v2f(0, 0), v3f(1, 2, 3), v3f(4, 5, 6));
	scene::SMesh *mesh = mesh_of(vertices);
	setMeshColor(mesh, red);
	setMeshColorByNormal(mesh, v3f(0, 1, 0), blue);
	auto *buf = static_cast<scene::CMeshBuffer<video::S3DVertexTangents> *>(
			mesh->getMeshBuffer(0));
	for (int i = 0; i < 4; i++) {
		const video::S3DVertexTangents &v = buf->Vertices->Data[i];
		EXPECT_EQ(v.Color, i % 2 ? blue : red) << "vertex " << i;
		// The tangents behind the colour are untouched.
		EXPECT_EQ(v.Tangent, v3f(1, 2, 3));
		EXPECT_EQ(v.Binormal, v3f(4, 5, 6));
	}
	mesh->drop();
}

TEST(MeshUtilitiesTest, NormalCheckLooksAtEachBuffersFirstNormal)
{
	struct NormalCase
	{
		const char *name;
		std::vector<v3f> normals;
		bool expected;
	} cases[] = {
		{"sound", {{0, 1, 0}, {1, 0, 0}}, true},
		{"zero first normal", {{0, 0, 0}, {0, 1, 0}}, false},
		{"zero later normal goes unseen", {{0, 1, 0}, {0, 0, 0}}, true},
		{"NaN first normal", {{NAN, 0, 0}}, false},
		{"infinite first normal", {{INFINITY, 0, 0}}, false},
		{"no vertices", {}, true},
	};
	for (const NormalCase &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<video::S3DVertex> vertices;
		for (const v3f &n : c.normals)
			vertices.emplace_back(v3f(0, 0, 0), n, video::SColor(0), v2f(0, 0));
		scene::SMesh *mesh = mesh_of(vertices);
		EXPECT_EQ(checkMeshNormals(mesh), c.expected);
		mesh->drop();
	}
}

std::vector<video::S3DVertex> all_vertices(scene::IMesh *mesh)
{
	std::vector<video::S3DVertex> out;
	for (u32 j = 0; j < mesh->getMeshBufferCount(); j++) {
		auto *buf = static_cast<scene::CMeshBuffer<video::S3DVertex> *>(mesh->getMeshBuffer(j));
		out.insert(out.end(), buf->Vertices->Data.begin(), buf->Vertices->Data.end());
	}
	return out;
}

TEST(MeshUtilitiesTest, NodeBoxesBecomeSixFaceBuffers)
{
	scene::SMesh *straight = convertNodeboxesToMesh({aabb3f(-5, -5, -5, 5, 5, 5)});
	scene::SMesh *swapped = convertNodeboxesToMesh({aabb3f(v3f(5, 5, 5), v3f(-5, -5, -5))});
	scene::SMesh *grown = convertNodeboxesToMesh({aabb3f(-5, -5, -5, 5, 5, 5)}, nullptr, 0.1f);
	ASSERT_EQ(straight->getMeshBufferCount(), 6u);
	const auto a = all_vertices(straight), b = all_vertices(swapped), c = all_vertices(grown);
	ASSERT_EQ(a.size(), 24u);
	ASSERT_EQ(b.size(), a.size());
	for (size_t i = 0; i < a.size(); i++) {
		EXPECT_EQ(a[i].Pos, b[i].Pos);
		EXPECT_EQ(a[i].TCoords, b[i].TCoords);
		EXPECT_EQ(c[i].Pos, a[i].Pos * (5.1f / 5.0f));
	}
	// The up face of the full box covers the whole texture, (0,0) .. (1,1).
	for (int j = 0; j < 4; j++) {
		EXPECT_TRUE(a[j].TCoords.X == 0.0f || a[j].TCoords.X == 1.0f);
		EXPECT_TRUE(a[j].TCoords.Y == 0.0f || a[j].TCoords.Y == 1.0f);
	}
	EXPECT_EQ(a[0].TCoords, v2f(0, 0));
	EXPECT_EQ(a[2].TCoords, v2f(1, 1));
	straight->drop();
	swapped->drop();
	grown->drop();
}

TEST(MeshUtilitiesTest, TurnedScaledCopyAgreesWithAnIndependentReader)
{
	scene::SMesh *slab = convertNodeboxesToMesh({aabb3f(-5, -5, -5, 5, 0, 5)});
	scene::SMesh *copy = cloneStaticMesh(slab);
	scaleMesh(copy, v3f(2, 2, 2));
	rotateMeshXZby(copy, 90);
	recalculateBoundingBox(copy);

	vxtest::TempDir dir;
	const std::string path = dir.file("slab.obj");
	{
		std::ofstream obj(path);
		u32 base = 1;
		for (u32 j = 0; j < copy->getMeshBufferCount(); j++) {
			auto *buf = static_cast<scene::CMeshBuffer<video::S3DVertex> *>(copy->getMeshBuffer(j));
			for (const video::S3DVertex &v : buf->Vertices->Data)
				obj << "v " << v.Pos.X << ' ' << v.Pos.Y << ' ' << v.Pos.Z << '\n'
				    << "vt " << v.TCoords.X << ' ' << v.TCoords.Y << '\n';
			const auto &idx = buf->Indices->Data;
			for (size_t t = 0; t + 2 < idx.size(); t += 3)
				obj << "f " << base + idx[t] << '/' << base + idx[t] << ' ' << base + idx[t + 1]
				    << '/' << base + idx[t + 1] << ' ' << base + idx[t + 2] << '/'
				    << base + idx[t + 2] << '\n';
			base += (u32)buf->Vertices->Data.size();
		}
	}
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/assimp", {"info", path});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	auto field = [&](const std::string &name) {
		std::smatch m;
		return std::regex_search(r.out, m, std::regex(name + R"(\s+([^\n]*))")) ? m[1].str()
				: std::string("<missing>");
	};
	EXPECT_EQ(field("Faces:"), "12");
	EXPECT_EQ(field("Vertices:"), "24");
	EXPECT_EQ(field("Minimum point"), "(-10.000000 -10.000000 -10.000000)");
	EXPECT_EQ(field("Maximum point"), "(10.000000 0.000000 10.000000)");
	// Our own box agrees, and the source slab never moved.
	EXPECT_NEAR(copy->getBoundingBox().MaxEdge.X, 10.0f, 1e-4);
	EXPECT_EQ(all_vertices(slab)[0].Pos, v3f(-5, 0, 5));
	copy->drop();
	slab->drop();
}

TEST(MeshUtilitiesTest, CopiesOfSkinnedBuffersBakeTheirTransformation)
{
	auto *skinned = new scene::SSkinMeshBuffer(video::EVT_STANDARD);
	skinned->VerticesStandard->Data = {
		video::S3DVertex(v3f(1, 0, 0), v3f(0, 2, 0), video::SColor(0), v2f(0, 0)),
		video::S3DVertex(v3f(0, 1, 0), v3f(0, 1, 0), video::SColor(0), v2f(0, 0)),
		video::S3DVertex(v3f(0, 0, 1), v3f(0, 1, 0), video::SColor(0), v2f(0, 0)),
	};
	skinned->Indices->Data = {0, 1, 2};
	skinned->Transformation.setTranslation(v3f(10, 20, 30));
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(skinned);
	skinned->drop();

	scene::SMesh *copy = cloneStaticMesh(mesh);
	ASSERT_EQ(copy->getMeshBufferCount(), 1u);
	const scene::IVertexBuffer *vb = copy->getMeshBuffer(0)->getVertexBuffer();
	EXPECT_EQ(vb->getPosition(0), v3f(11, 20, 30));
	EXPECT_EQ(vb->getPosition(2), v3f(10, 20, 31));
	// Normals are turned, not moved, and come out unit length.
	EXPECT_EQ(vb->getNormal(0), v3f(0, 1, 0));
	EXPECT_EQ(copy->getMeshBuffer(0)->getBoundingBox().MinEdge, v3f(10, 20, 30));
	EXPECT_EQ(skinned->VerticesStandard->Data[0].Pos, v3f(1, 0, 0));
	copy->drop();
	mesh->drop();
}

TEST(MeshUtilitiesTest, CubeMeshIsSixWhiteFacesScaledWithItsBox)
{
	scene::SMesh *cube = createCubeMesh(v3f(10, 10, 10));
	ASSERT_EQ(cube->getMeshBufferCount(), 6u);
	EXPECT_EQ(cube->getBoundingBox().MinEdge, v3f(-5, -5, -5));
	EXPECT_EQ(cube->getBoundingBox().MaxEdge, v3f(5, 5, 5));
	// Per face: its normal and the texture coordinates of its first corner.
	const struct CubeFaceCase
	{
		v3f normal;
		v2f first_uv;
	} faces[6] = {
		{{0, 1, 0}, {0, 1}}, {{0, -1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1}},
		{{-1, 0, 0}, {1, 1}}, {{0, 0, 1}, {1, 1}}, {{0, 0, -1}, {0, 1}},
	};
	for (u32 j = 0; j < 6; j++) {
		SCOPED_TRACE(j);
		auto *buf = static_cast<scene::CMeshBuffer<video::S3DVertex> *>(cube->getMeshBuffer(j));
		ASSERT_EQ(buf->Vertices->Data.size(), 4u);
		EXPECT_EQ(buf->Indices->Data, (std::vector<u16>{0, 1, 2, 2, 3, 0}));
		EXPECT_EQ(buf->Material.MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
		EXPECT_EQ(buf->Material.Layers[3].MagFilter, video::ETMAGF_NEAREST);
		EXPECT_EQ(buf->Vertices->Data[0].TCoords, faces[j].first_uv);
		for (const video::S3DVertex &v : buf->Vertices->Data) {
			EXPECT_EQ(v.Normal, faces[j].normal);
			EXPECT_EQ(v.Color, video::SColor(0xFFFFFFFF));
			// Every corner lies on the face the normal names.
			EXPECT_EQ(v.Pos.dotProduct(faces[j].normal), 5.0f);
			EXPECT_EQ(std::fabs(v.Pos.X) + std::fabs(v.Pos.Y) + std::fabs(v.Pos.Z), 15.0f);
		}
	}
	cube->drop();
}

TEST(MeshUtilitiesTest, ColorizingShadesByNormalAgainstTheLight)
{
	const v3f down(0, -1, 0);
	struct ColorizeCase
	{
		const char *name;
		v3f normal;
		f32 ambient;
		video::SColor expected;
		v3f expected_normal;
	} cases[] = {
		// Facing the light: full colour.
		{"lit face", {0, 1, 0}, 0.0f, video::SColor(128, 200, 100, 50), {0, 1, 0}},
		// Facing away counts the same: the shade takes the absolute value.
		{"back face", {0, -1, 0}, 0.0f, video::SColor(128, 200, 100, 50), {0, -1, 0}},
		// Side-on: ambient only, rounded to nearest.
		{"side-on", {1, 0, 0}, 0.25f, video::SColor(128, 50, 25, 13), {1, 0, 0}},
		// Long normals are made unit length before shading.
		{"long normal", {0, 3, 4}, 0.0f, video::SColor(128, 120, 60, 30), {0, 0.6f, 0.8f}},
		// Ambient on top of full light never goes past the colour.
		{"clamped", {0, 1, 0}, 0.5f, video::SColor(128, 200, 100, 50), {0, 1, 0}},
		// No normal: the plain colour.
		{"zero normal", {0, 0, 0}, 0.0f, video::SColor(128, 200, 100, 50), {0, 0, 0}},
	};
	for (const ColorizeCase &c : cases) {
		SCOPED_TRACE(c.name);
		scene::SMesh *mesh = point_mesh(v3f(1, 2, 3), c.normal);
		colorizeMeshBuffer(mesh->getMeshBuffer(0), video::SColor(128, 200, 100, 50), c.ambient,
				down);
		const scene::IVertexBuffer *vb = mesh->getMeshBuffer(0)->getVertexBuffer();
		EXPECT_EQ(static_cast<const video::S3DVertex *>(vb->getData())[0].Color, c.expected);
		EXPECT_NEAR(vb->getNormal(0).Y, c.expected_normal.Y, 1e-6);
		EXPECT_NEAR(vb->getNormal(0).Z, c.expected_normal.Z, 1e-6);
		mesh->drop();
	}
}

TEST(MeshUtilitiesTest, MaterialFilters)
{
	struct FilterCase
	{
		bool bilinear, trilinear, anisotropic;
		u8 min, mag, aniso;
	} cases[] = {
		{false, false, false, video::ETMINF_NEAREST_MIPMAP_NEAREST, video::ETMAGF_NEAREST, 0},
		{true, false, false, video::ETMINF_LINEAR_MIPMAP_NEAREST, video::ETMAGF_LINEAR, 0},
		{false, true, true, video::ETMINF_LINEAR_MIPMAP_LINEAR, video::ETMAGF_LINEAR, 255},
		{true, true, false, video::ETMINF_LINEAR_MIPMAP_LINEAR, video::ETMAGF_LINEAR, 0},
	};
	for (const FilterCase &c : cases) {
		video::SMaterialLayer layer;
		setMaterialFilters(layer, c.bilinear, c.trilinear, c.anisotropic);
		EXPECT_EQ(layer.MinFilter, c.min);
		EXPECT_EQ(layer.MagFilter, c.mag);
		EXPECT_EQ(layer.Anisotropy, c.aniso);
	}
}

} // namespace
