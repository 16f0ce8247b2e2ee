// Meshes changed in place: turns in each plane and by 6D facedir, scaling
// with boxes, colours by normal across vertex types, and the normal check.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "client/mesh/mesh_utilities.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/S3DVertex.h"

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

} // namespace
