// Back-to-front order of alpha-blended triangles: the tree over
// hand-placed triangles, the draw ranges made from an order, and how many
// primitives a range draws.
#include <gtest/gtest.h>

#include <vector>

#include "client/mesh/transparent_sort.h"
#include "engine/video/null_driver.h"

namespace
{

using TriangleBuffer = scene::CMeshBuffer<video::S3DVertex>;

// Triangles in planes x = const, each in a buffer of the caller's choice.
struct TriangleSoup
{
	std::vector<TriangleBuffer *> buffers;
	std::vector<MeshTriangle> triangles;

	explicit TriangleSoup(int buffer_count)
	{
		for (int i = 0; i < buffer_count; i++)
			buffers.push_back(new TriangleBuffer());
	}
	~TriangleSoup()
	{
		for (TriangleBuffer *b : buffers)
			b->drop();
	}

	void addTriangle(int buffer, f32 x, f32 size = 10)
	{
		TriangleBuffer *b = buffers[buffer];
		std::vector<video::S3DVertex> &v = b->Vertices->Data;
		const u16 base = (u16)v.size();
		for (v3f p : {v3f(x, 0, 0), v3f(x, size, 0), v3f(x, 0, size)})
			v.push_back(video::S3DVertex(p, v3f(1, 0, 0), video::SColor(0xFFFFFFFF), v2f(0, 0)));
		triangles.push_back(MeshTriangle::make(b, base, base + 1, base + 2));
	}
	// Two triangles covering the square 0..10 of the plane x.
	void addQuad(int buffer, f32 x)
	{
		TriangleBuffer *b = buffers[buffer];
		std::vector<video::S3DVertex> &v = b->Vertices->Data;
		const u16 base = (u16)v.size();
		for (v3f p : {v3f(x, 0, 0), v3f(x, 10, 0), v3f(x, 10, 10), v3f(x, 0, 10)})
			v.push_back(video::S3DVertex(p, v3f(1, 0, 0), video::SColor(0xFFFFFFFF), v2f(0, 0)));
		triangles.push_back(MeshTriangle::make(b, base, base + 1, base + 2));
		triangles.push_back(MeshTriangle::make(b, base + 2, base + 3, base));
	}
};

TEST(TransparentSortTest, TriangleRecord)
{
	TriangleSoup soup(1);
	soup.addTriangle(0, 3, 6);
	const MeshTriangle &t = soup.triangles[0];
	EXPECT_EQ(t.centroid, v3f(3, 2, 2));
	// Legs of 6 at a right angle: area 18.
	EXPECT_FLOAT_EQ(t.area_sq, 18.0f * 18.0f);
}

TEST(TransparentSortTest, OneTriangleIsOneLeaf)
{
	TriangleSoup soup(1);
	soup.addTriangle(0, 4);
	MapBlockBspTree tree;
	tree.buildTree(&soup.triangles, 16);
	ASSERT_EQ(tree.getNodes().size(), 1u);
	EXPECT_EQ(tree.getRoot(), 0);
	EXPECT_EQ(tree.getNodes()[0].front_ref, -1);
	EXPECT_EQ(tree.getNodes()[0].back_ref, -1);
	std::vector<s32> order;
	tree.traverse(v3f(100, 100, 100), order);
	EXPECT_EQ(order, std::vector<s32>{0});
	const std::vector<PartialMeshBuffer> ranges = make_sorted_ranges(soup.triangles, order, true);
	ASSERT_EQ(ranges.size(), 1u);
	EXPECT_EQ(ranges[0].getIndices(), (std::vector<u16>{0, 1, 2}));
}

TEST(TransparentSortTest, ParallelQuadsFarthestFirst)
{
	// A cell of one node: the first plane is x = 10; quads at x = 2 and 12.
	TriangleSoup soup(1);
	soup.addQuad(0, 2);
	soup.addQuad(0, 12);
	MapBlockBspTree tree;
	tree.buildTree(&soup.triangles, 1);
	struct ViewCase
	{
		const char *what;
		v3f viewpoint;
		std::vector<s32> order;
	};
	const ViewCase cases[] = {
		{"from +X", {100, 5, 5}, {0, 1, 2, 3}},
		{"from -X", {-100, 5, 5}, {2, 3, 0, 1}},
		// Seen edge-on, the quad in the viewer's plane is left out.
		{"in the plane of the near quad", {12, 5, 5}, {0, 1}},
	};
	for (const ViewCase &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<s32> order;
		tree.traverse(c.viewpoint, order);
		EXPECT_EQ(order, c.order);
	}
	// Children are stored before their parents.
	for (size_t i = 0; i < tree.getNodes().size(); i++) {
		EXPECT_LT(tree.getNodes()[i].front_ref, (s32)i);
		EXPECT_LT(tree.getNodes()[i].back_ref, (s32)i);
	}
}

TEST(TransparentSortTest, ManyTrianglesEachListedOnceBackToFront)
{
	// Slices across a block in two buffers: every triangle once, ordered
	// by distance along x for a viewer far out on either side.
	TriangleSoup soup(2);
	for (int i = 0; i < 40; i++)
		soup.addTriangle(i % 2, -5.0f + i * 4.0f, 3.0f + (i % 5));
	MapBlockBspTree tree;
	tree.buildTree(&soup.triangles, 16);
	for (f32 side : {1.0f, -1.0f}) {
		SCOPED_TRACE(side);
		std::vector<s32> order;
		tree.traverse(v3f(side * 10000, 40, 40), order);
		ASSERT_EQ(order.size(), soup.triangles.size());
		for (size_t i = 1; i < order.size(); i++)
			EXPECT_LT(side * soup.triangles[order[i - 1]].centroid.X,
					side * soup.triangles[order[i]].centroid.X);
	}
}

TEST(TransparentSortTest, RangesUngroupedOrGroupedByBuffer)
{
	// Alternating buffers A, B, A, B, listed farthest first.
	TriangleSoup soup(2);
	for (int i = 0; i < 4; i++)
		soup.addTriangle(i % 2, 1.0f + 2 * i);
	const std::vector<s32> order = {0, 1, 2, 3};

	const std::vector<PartialMeshBuffer> exact = make_sorted_ranges(soup.triangles, order, false);
	ASSERT_EQ(exact.size(), 4u);
	for (size_t i = 0; i < 4; i++)
		EXPECT_EQ(exact[i].getBuffer(), soup.buffers[i % 2]);

	// Grouped: B holds the nearest triangle, so A (nearest of its own one
	// step farther) is drawn first; each buffer keeps its triangles in order.
	const std::vector<PartialMeshBuffer> grouped = make_sorted_ranges(soup.triangles, order, true);
	ASSERT_EQ(grouped.size(), 2u);
	EXPECT_EQ(grouped[0].getBuffer(), soup.buffers[0]);
	EXPECT_EQ(grouped[0].getIndices(), (std::vector<u16>{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(grouped[1].getBuffer(), soup.buffers[1]);
	EXPECT_EQ(grouped[1].getIndices(), (std::vector<u16>{0, 1, 2, 3, 4, 5}));

	// Consolidated: construction order, one range per run of a buffer.
	EXPECT_EQ(make_consolidated_ranges(soup.triangles).size(), 4u);
	EXPECT_TRUE(make_consolidated_ranges({}).empty());
}

class PrimitiveCountDriver : public video::CNullDriver
{
public:
	PrimitiveCountDriver() : CNullDriver(nullptr, core::dimension2d<u32>(64, 64)) {}
	void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib,
			u32 primCount, scene::E_PRIMITIVE_TYPE pType) override
	{
		vertex_buffers.push_back(vb);
		index_counts.push_back(ib->getCount());
		prim_counts.push_back(primCount);
		types.push_back(pType);
	}
	std::vector<const scene::IVertexBuffer *> vertex_buffers;
	std::vector<u32> index_counts, prim_counts;
	std::vector<scene::E_PRIMITIVE_TYPE> types;
};

TEST(TransparentSortTest, PartialBufferDrawsItsTriangles)
{
	TriangleSoup soup(1);
	for (int i = 0; i < 4; i++)
		soup.addTriangle(0, (f32)i);
	PrimitiveCountDriver *driver = new PrimitiveCountDriver();
	{
		PartialMeshBuffer range(soup.buffers[0], {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
		range.draw(driver);
		// A moved range keeps drawing; the moved-from one owns nothing.
		PartialMeshBuffer moved(std::move(range));
		moved.draw(driver);
	}
	ASSERT_EQ(driver->prim_counts.size(), 2u);
	EXPECT_EQ(driver->prim_counts[0], 4u);
	EXPECT_EQ(driver->index_counts[0], 12u);
	EXPECT_EQ(driver->types[0], scene::EPT_TRIANGLES);
	EXPECT_EQ(driver->vertex_buffers[1], soup.buffers[0]->getVertexBuffer());
	driver->drop();
}

} // namespace
