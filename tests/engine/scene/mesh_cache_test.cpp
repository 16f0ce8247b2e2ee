// The mesh cache's name-form lookups, ownership and clean-up, and the mesh
// manipulator's normals and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshCache.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/scene/SMesh.h"

namespace engine
{
namespace scene
{
namespace
{

// A fresh empty static mesh; the test drops it.
SMesh *newCacheMesh()
{
	return new SMesh();
}

TEST(MeshCache, LookupByAnyCaseKeepsTheGivenName)
{
	CMeshCache cache;
	EXPECT_EQ(cache.getMeshByName("a.b3d"), nullptr);
	SMesh *m = newCacheMesh();
	cache.addMesh("A.b3d", m);
	for (const char *name : {"a.b3d", "A.B3D", "A.b3d"})
		EXPECT_EQ(cache.getMeshByName(name), m) << name;
	EXPECT_EQ(cache.getMeshByName("A.b3"), nullptr);
	EXPECT_EQ(cache.getMeshByName("A.b3dx"), nullptr);
	EXPECT_STREQ(cache.getMeshName(m).getPath().c_str(), "A.b3d");
	EXPECT_STREQ(cache.getMeshName(m).getInternalName().c_str(), "a.b3d");
	// Separators count as the same in either form.
	cache.addMesh("Models\\Box.B3D", m);
	EXPECT_EQ(cache.getMeshByName("models/box.b3d"), m);
	EXPECT_TRUE(cache.isMeshLoaded("MODELS/BOX.b3d"));
	EXPECT_FALSE(cache.isMeshLoaded("models/box"));
	m->drop();
}

TEST(MeshCache, FirstLookupSortsTheEntries)
{
	CMeshCache cache;
	SMesh *b = newCacheMesh(), *a = newCacheMesh(), *c = newCacheMesh();
	cache.addMesh("b", b);
	cache.addMesh("a", a);
	cache.addMesh("c", c);
	EXPECT_EQ(cache.getMeshIndex(a), 1);
	EXPECT_EQ(cache.getMeshByName("c"), c);
	EXPECT_EQ(cache.getMeshIndex(a), 0);
	EXPECT_EQ(cache.getMeshIndex(b), 1);
	EXPECT_EQ(cache.getMeshIndex(c), 2);
	EXPECT_EQ(cache.getMeshByIndex(0), a);
	for (SMesh *m : {a, b, c})
		m->drop();
}

TEST(MeshCache, SameMeshTwiceAndRemovalOfTheFirstEntryOnly)
{
	CMeshCache cache;
	SMesh *m = newCacheMesh();
	cache.addMesh("one", m);
	cache.addMesh("two", m);
	EXPECT_EQ(m->getReferenceCount(), 3);
	EXPECT_EQ(cache.getMeshCount(), 2u);
	cache.removeMesh(m);
	EXPECT_EQ(cache.getMeshCount(), 1u);
	EXPECT_EQ(m->getReferenceCount(), 2);
	EXPECT_STREQ(cache.getMeshName(0u).getPath().c_str(), "two");
	// Nothing happens for null or a mesh the cache does not hold.
	SMesh *other = newCacheMesh();
	cache.removeMesh(nullptr);
	cache.removeMesh(other);
	EXPECT_EQ(cache.getMeshCount(), 1u);
	other->drop();
	cache.clear();
	EXPECT_EQ(m->getReferenceCount(), 1);
	m->drop();
}

TEST(MeshCache, IndicesAndMeshesPastTheEnd)
{
	CMeshCache cache;
	SMesh *m = newCacheMesh();
	cache.addMesh("m", m);
	const u32 n = cache.getMeshCount();
	EXPECT_EQ(cache.getMeshByIndex(n), nullptr);
	EXPECT_EQ(&cache.getMeshName(n), &emptyNamedPath);
	EXPECT_EQ(&cache.getMeshName(static_cast<const IMesh *>(nullptr)), &emptyNamedPath);
	EXPECT_EQ(cache.getMeshIndex(nullptr), -1);
	EXPECT_FALSE(cache.renameMesh(n, "x"));
	EXPECT_FALSE(cache.renameMesh(static_cast<const IMesh *>(nullptr), "x"));
	m->drop();
}

TEST(MeshCache, ClearUnusedMeshesKeepsOnlyTheHeldOne)
{
	CMeshCache cache;
	SMesh *first = newCacheMesh(), *held = newCacheMesh(), *last = newCacheMesh();
	cache.addMesh("first", first);
	cache.addMesh("held", held);
	cache.addMesh("last", last);
	first->drop();
	last->drop();
	cache.clearUnusedMeshes();
	ASSERT_EQ(cache.getMeshCount(), 1u);
	EXPECT_EQ(cache.getMeshByIndex(0), held);
	EXPECT_EQ(held->getReferenceCount(), 2);
	held->drop();
}

TEST(MeshCache, RenameThenLookup)
{
	CMeshCache cache;
	SMesh *a = newCacheMesh(), *b = newCacheMesh();
	cache.addMesh("a", a);
	cache.addMesh("b", b);
	ASSERT_EQ(cache.getMeshByName("a"), a);
	EXPECT_TRUE(cache.renameMesh(0u, "z"));
	EXPECT_EQ(cache.getMeshByName("z"), a);
	EXPECT_EQ(cache.getMeshByName("a"), nullptr);
	EXPECT_EQ(cache.getMeshIndex(a), 1);
	// Renaming onto an existing name keeps both entries; each stays
	// reachable by index and by mesh.
	EXPECT_TRUE(cache.renameMesh(b, "Z"));
	EXPECT_EQ(cache.getMeshCount(), 2u);
	IAnimatedMesh *found = cache.getMeshByName("z");
	EXPECT_TRUE(found == a || found == b);
	EXPECT_STREQ(cache.getMeshName(b).getPath().c_str(), "Z");
	a->drop();
	b->drop();
}

// A buffer of the given positions and indices with a marker normal.
CMeshBuffer<video::S3DVertex> *newNormalsBuffer(const std::vector<core::vector3d<f32>> &positions,
		const std::vector<u16> &indices)
{
	auto *buffer = new CMeshBuffer<video::S3DVertex>();
	for (const core::vector3d<f32> &p : positions) {
		video::S3DVertex v;
		v.Pos = p;
		v.Normal.set(7.f, 7.f, 7.f);
		buffer->Vertices->Data.push_back(v);
	}
	buffer->Indices->Data = indices;
	return buffer;
}

void expectNormalNear(const core::vector3d<f32> &got, f32 x, f32 y, f32 z, const char *what)
{
	EXPECT_NEAR(got.X, x, 1e-5) << what;
	EXPECT_NEAR(got.Y, y, 1e-5) << what;
	EXPECT_NEAR(got.Z, z, 1e-5) << what;
}

TEST(MeshManipulator, FlatNormalsOfOneTriangle)
{
	IMeshManipulator *manipulator = createMeshManipulator();
	auto *buffer = newNormalsBuffer({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 1, 2});
	manipulator->recalculateNormals(buffer, false, false);
	for (u32 i = 0; i < 3; ++i)
		expectNormalNear(buffer->Vertices->Data[i].Normal, 0, 0, 1, "corner");
	// A vertex no triangle uses keeps its normal in flat mode.
	expectNormalNear(buffer->Vertices->Data[3].Normal, 7, 7, 7, "unused");
	manipulator->recalculateNormals(static_cast<IMeshBuffer *>(nullptr), true, true);
	buffer->drop();
	manipulator->drop();
}

TEST(MeshManipulator, SmoothNormalsAcrossARightAngledEdge)
{
	// Triangle 1 lies in z = 0 (face normal +Z), triangle 2 in y = 0 (face
	// normal +Y); they share vertices 0 and 1. Vertex 4 is used by none.
	// Expected values from Python: normalise((0, 1, 1)) unweighted; with
	// angle weights the corner at (1, 0, 0) has 45 degrees in triangle 1
	// and atan(2) in triangle 2: normalise((0, atan 2, pi / 4)) =
	// (0, 0.8156184897, 0.5785900788); at the origin both angles are 90
	// degrees.
	const std::vector<core::vector3d<f32>> positions = {
		{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {9, 9, 9}};
	const std::vector<u16> indices = {0, 1, 2, 0, 3, 1};
	struct SmoothNormalCase
	{
		bool AngleWeighted;
		f32 SharedOriginY, SharedOriginZ, SharedEdgeY, SharedEdgeZ;
	};
	const f32 h = 0.70710678f;
	IMeshManipulator *manipulator = createMeshManipulator();
	for (const SmoothNormalCase &c : {SmoothNormalCase{false, h, h, h, h},
				SmoothNormalCase{true, h, h, 0.81561849f, 0.57859008f}}) {
		auto *buffer = newNormalsBuffer(positions, indices);
		manipulator->recalculateNormals(buffer, true, c.AngleWeighted);
		const auto &v = buffer->Vertices->Data;
		SCOPED_TRACE(c.AngleWeighted ? "angle-weighted" : "unweighted");
		expectNormalNear(v[0].Normal, 0, c.SharedOriginY, c.SharedOriginZ, "origin");
		expectNormalNear(v[1].Normal, 0, c.SharedEdgeY, c.SharedEdgeZ, "(1,0,0)");
		expectNormalNear(v[2].Normal, 0, 0, 1, "only in triangle 1");
		expectNormalNear(v[3].Normal, 0, 1, 0, "only in triangle 2");
		expectNormalNear(v[4].Normal, 0, 0, 0, "unused");
		// Positions and the box stay as they were.
		EXPECT_EQ(v[3].Pos, core::vector3d<f32>(0, 0, 2));
		buffer->drop();
	}
	manipulator->drop();
}

TEST(MeshManipulator, DegenerateAndBrokenTrianglesStayFinite)
{
	// A triangle with a zero-length side and indices past the vertices.
	IMeshManipulator *manipulator = createMeshManipulator();
	auto *buffer = newNormalsBuffer({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
			{0, 1, 2, 0, 2, 3, 0, 9, 2});
	manipulator->recalculateNormals(buffer, true, true);
	for (const video::S3DVertex &v : buffer->Vertices->Data) {
		EXPECT_TRUE(std::isfinite(v.Normal.X) && std::isfinite(v.Normal.Y) &&
				std::isfinite(v.Normal.Z));
	}
	expectNormalNear(buffer->Vertices->Data[3].Normal, 0, 0, 1, "(0,1,0)");
	buffer->drop();
	manipulator->drop();
}

TEST(MeshManipulator, MeshCopyIsStaticWithDefaultsAndTheSourceBox)
{
	IMeshManipulator *manipulator = createMeshManipulator();
	EXPECT_EQ(manipulator->createMeshCopy(nullptr), nullptr);
	SMesh *source = newCacheMesh();
	auto *lines = newNormalsBuffer({{0, 0, 0}, {1, 2, 3}}, {0, 1});
	lines->setPrimitiveType(EPT_LINES);
	lines->recalculateBoundingBox();
	lines->Material.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	lines->Material.setTextureMatrix(0, core::IdentityMatrix);
	auto *two = new CMeshBuffer<video::S3DVertex2TCoords>();
	two->Vertices->Data.resize(3);
	two->Vertices->Data[2].TCoords2.set(0.5f, 0.25f);
	two->Indices->Data = {2, 1, 0};
	source->addMeshBuffer(lines);
	source->addMeshBuffer(two);
	lines->drop();
	two->drop();
	source->setBoundingBox(core::aabbox3d<f32>(-1, -2, -3, 4, 5, 6));

	SMesh *copy = manipulator->createMeshCopy(source);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(copy->getReferenceCount(), 1);
	ASSERT_EQ(copy->getMeshBufferCount(), 2u);
	EXPECT_EQ(copy->getBoundingBox(), source->getBoundingBox());
	IMeshBuffer *c0 = copy->getMeshBuffer(0u);
	EXPECT_EQ(c0->getPrimitiveType(), EPT_TRIANGLES);
	EXPECT_EQ(c0->getBoundingBox(), core::aabbox3d<f32>());
	EXPECT_EQ(c0->getMaterial().MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	EXPECT_NE(&c0->getMaterial(), &source->getMeshBuffer(0u)->getMaterial());
	EXPECT_EQ(c0->getVertexBuffer()->getPosition(1), core::vector3d<f32>(1, 2, 3));
	EXPECT_NE(c0->getVertexBuffer()->getData(), source->getMeshBuffer(0u)->getVertexBuffer()->getData());
	IMeshBuffer *c1 = copy->getMeshBuffer(1u);
	EXPECT_EQ(c1->getVertexBuffer()->getType(), video::EVT_2TCOORDS);
	EXPECT_EQ(static_cast<const video::S3DVertex2TCoords *>(c1->getVertexBuffer()->getData())[2].TCoords2,
			core::vector2d<f32>(0.5f, 0.25f));
	EXPECT_EQ(static_cast<const u16 *>(c1->getIndexBuffer()->getData())[0], 2);
	copy->drop();
	source->drop();
	manipulator->drop();
}

} // namespace
} // namespace scene
} // namespace engine
