// Triangles grouped per tile layer and material into buffers that 16-bit
// indices can address.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/mesh/mesh_collector.h"

namespace
{

std::vector<u16> as_vector(const MeshArray<u16> &indices)
{
	return std::vector<u16>(indices.begin(), indices.end());
}

TileLayer layer_with_texture(u32 texture_id)
{
	TileLayer l;
	l.texture_id = texture_id;
	return l;
}

// n vertices in a strip with two triangles per four vertices.
struct CollectorVertices
{
	std::vector<video::S3DVertex> vertices;
	std::vector<u16> indices;

	explicit CollectorVertices(u32 n)
	{
		for (u32 i = 0; i < n; i++)
			vertices.emplace_back(v3f((f32)(i % 7), 0, 0), v3f(0, 1, 0),
					video::SColor(0xFF000000 | i), v2f(0, 0), 9);
		for (u32 i = 0; i + 2 < n && indices.size() < 6; i++) {
			indices.push_back((u16)i);
			indices.push_back((u16)(i + 1));
			indices.push_back((u16)(i + 2));
		}
	}
};

TEST(MeshCollectorTest, BuffersFillFirstFitPerLayerUpTo65535Vertices)
{
	struct FillCase
	{
		const char *what;
		std::vector<u32> appends; // vertex counts, all with one layer
		std::vector<size_t> buffer_sizes;
	};
	const FillCase cases[] = {
		{"65535 fit one buffer", {65535}, {65535}},
		{"a full buffer is passed over, not split", {65535, 1}, {65535, 1}},
		{"40000 twice needs two buffers, 20000 goes back to the first",
				{40000, 40000, 20000}, {60000, 40000}},
		{"exactly up to the limit", {65531, 4}, {65535}},
	};
	const TileLayer stone = layer_with_texture(1);
	for (const FillCase &c : cases) {
		MeshCollector collector(v3f(0, 0, 0));
		for (u32 n : c.appends) {
			CollectorVertices v(n);
			collector.append(stone, v.vertices.data(), n, v.indices.data(),
					(u32)v.indices.size(), 0);
		}
		std::vector<size_t> sizes;
		for (const PreMeshBuffer &b : collector.m_prebuffers[0])
			sizes.push_back(b.vertices.size());
		EXPECT_EQ(sizes, c.buffer_sizes) << c.what;
		EXPECT_TRUE(collector.m_prebuffers[1].empty()) << c.what;
	}
}

TEST(MeshCollectorTest, TooManyVerticesThrowAndChangeNothing)
{
	MeshCollector collector(v3f(0, 0, 0));
	CollectorVertices small(4);
	collector.append(layer_with_texture(1), small.vertices.data(), 4, small.indices.data(),
			6, 0);
	CollectorVertices big(65536);
	try {
		collector.append(layer_with_texture(1), big.vertices.data(), 65536,
				big.indices.data(), 6, 0);
		FAIL() << "65536 vertices accepted";
	} catch (const std::invalid_argument &e) {
		EXPECT_STREQ(e.what(), "Mesh can't contain more than 65536 vertices");
	}
	ASSERT_EQ(collector.m_prebuffers[0].size(), 1u);
	EXPECT_EQ(collector.m_prebuffers[0][0].vertices.size(), 4u);
	EXPECT_EQ(collector.m_prebuffers[0][0].indices.size(), 6u);
}

TEST(MeshCollectorTest, GroupingByLayerMaterial)
{
	const video::S3DVertex quad[4] = {
		{v3f(0, 0, 0), v3f(0, 1, 0), video::SColor(0xFFFFFFFF), v2f(0, 0)},
		{v3f(1, 0, 0), v3f(0, 1, 0), video::SColor(0xFFFFFFFF), v2f(1, 0)},
		{v3f(1, 0, 1), v3f(0, 1, 0), video::SColor(0xFFFFFFFF), v2f(1, 1)},
		{v3f(0, 0, 1), v3f(0, 1, 0), video::SColor(0xFFFFFFFF), v2f(0, 1)},
	};
	const u16 quad_indices[6] = {0, 1, 2, 2, 3, 0};

	TileSpec two_layers;
	two_layers.layers[0] = layer_with_texture(5);
	two_layers.layers[1] = layer_with_texture(6);

	TileSpec other_pointer = two_layers;
	other_pointer.layers[0].texture = reinterpret_cast<video::ITexture *>(0x1234);
	other_pointer.layers[0].material_type = TILE_MATERIAL_ALPHA;

	TileSpec other_colour = two_layers;
	other_colour.layers[0].color = video::SColor(0xFF00FF00);

	TileSpec other_flags = two_layers;
	other_flags.layers[0].material_flags |= MATERIAL_FLAG_CRACK;

	TileSpec only_overlay;
	only_overlay.layers[1] = layer_with_texture(6);

	struct GroupCase
	{
		const char *what;
		std::vector<TileSpec> tiles;
		size_t base_buffers, overlay_buffers;
	};
	const GroupCase cases[] = {
		{"both layers of a tile get the triangles", {two_layers}, 1, 1},
		{"a texture pointer alone does not split", {two_layers, other_pointer}, 1, 1},
		{"a colour splits", {two_layers, other_colour}, 2, 1},
		{"material flags split", {two_layers, other_flags}, 2, 1},
		{"an empty base layer adds nothing", {only_overlay}, 0, 1},
		{"an empty tile adds nothing", {TileSpec()}, 0, 0},
	};
	for (const GroupCase &c : cases) {
		MeshCollector collector(v3f(0, 0, 0));
		for (const TileSpec &t : c.tiles)
			collector.append(t, quad, 4, quad_indices, 6);
		EXPECT_EQ(collector.m_prebuffers[0].size(), c.base_buffers) << c.what;
		EXPECT_EQ(collector.m_prebuffers[1].size(), c.overlay_buffers) << c.what;
	}

	// A shared buffer keeps the first layer and numbers the second quad on.
	MeshCollector collector(v3f(0, 0, 0), v3f(10, 20, 30));
	collector.append(two_layers, quad, 4, quad_indices, 6);
	collector.append(other_pointer, quad, 4, quad_indices, 6);
	const PreMeshBuffer &b = collector.m_prebuffers[0][0];
	EXPECT_EQ(b.layer.texture, nullptr);
	EXPECT_EQ(as_vector(b.indices), (std::vector<u16>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
	EXPECT_EQ(b.vertices[5].Pos, v3f(11, 20, 30));
	EXPECT_EQ(collector.m_prebuffers[1][0].vertices.size(), 8u);
}

TEST(MeshCollectorTest, VerticesMovedAndTaggedRadiusFromUnmovedPositions)
{
	TileLayer layer = layer_with_texture(3);
	layer.texture_layer_idx = 42;
	MeshCollector collector(v3f(75, 75, 75), v3f(100, 0, 0));
	const video::S3DVertex v[3] = {
		{v3f(-5, -5, -5), v3f(0, 0, 1), video::SColor(0x80102030), v2f(0.25f, 0.5f), 7},
		{v3f(75, 75, 75), v3f(0, 0, 1), video::SColor(0), v2f(0, 0), 7},
		{v3f(70, 75, 75), v3f(0, 0, 1), video::SColor(0), v2f(0, 0), 7},
	};
	const u16 idx[3] = {0, 1, 2};
	collector.append(layer, v, 3, idx, 3, 0);
	EXPECT_FLOAT_EQ(collector.m_bounding_radius_sq, 19200.0f);
	const video::S3DVertex &got = collector.m_prebuffers[0][0].vertices[0];
	EXPECT_EQ(got.Pos, v3f(95, -5, -5));
	EXPECT_EQ(got.Normal, v3f(0, 0, 1));
	EXPECT_EQ(got.Color, video::SColor(0x80102030));
	EXPECT_EQ(got.TCoords, v2f(0.25f, 0.5f));
	// The vertex's own value gives way to the layer's array slice.
	EXPECT_EQ(got.Aux, 42);
}

// Triangles given as plain vertices and indices have no known facing:
// every one of them is marked so (and the mesh works it out), also where
// the collector's arrays were used before and hold the facings of other
// faces.
TEST(MeshCollectorTest, PlainTrianglesAreMarkedOfUnknownFacing)
{
	const TileLayer layer = layer_with_texture(1);
	const u16 quad_indices[6] = {0, 1, 2, 2, 3, 0};
	video::S3DVertex quad[4];
	for (u32 j = 0; j < 4; j++)
		quad[j] = video::S3DVertex(v3f((f32)j, 0, 0), v3f(0, 1, 0), video::SColor(0), v2f());
	{
		// Faces of a known facing, whose arrays go on to the next
		// collector.
		MeshCollector before(v3f(0, 0, 0));
		u32 hint = 0;
		for (int q = 0; q < 3000; q++)
			before.appendQuad(before.bufferFor(layer, 0, 4, hint), quad, quad_indices,
					layer.texture_layer_idx, 3);
	}
	MeshCollector collector(v3f(0, 0, 0));
	const CollectorVertices strip(4000);
	for (u32 at = 0; at + 4 <= 4000; at += 4)
		collector.append(layer, strip.vertices.data() + at, 4, strip.indices.data(), 6, 0);
	ASSERT_EQ(collector.m_prebuffers[0].size(), 1u);
	const PreMeshBuffer &b = collector.m_prebuffers[0][0];
	ASSERT_EQ(b.facing.size(), 2000u);
	for (size_t t = 0; t < b.facing.size(); t++)
		ASSERT_EQ(b.facing[t], FACING_UNKNOWN) << "triangle " << t;
}

TEST(MeshCollectorTest, PreMeshBufferAppend)
{
	struct MergeCase
	{
		u32 have, add;
		bool merged;
	};
	const MergeCase cases[] = {{4, 3, true}, {65532, 3, true}, {65533, 3, false},
			{0, 65535, true}, {1, 65535, false}};
	for (const MergeCase &c : cases) {
		PreMeshBuffer a(layer_with_texture(1));
		PreMeshBuffer b(layer_with_texture(1));
		a.vertices.resize(c.have);
		a.indices = {0, 1, 2};
		b.vertices.resize(c.add);
		b.indices = {0, 1, 2};
		EXPECT_EQ(a.append(b), c.merged) << c.have << "+" << c.add;
		if (c.merged) {
			EXPECT_EQ(a.vertices.size(), (size_t)(c.have + c.add));
			EXPECT_EQ(as_vector(a.indices), (std::vector<u16>{0, 1, 2, (u16)c.have, (u16)(c.have + 1),
					(u16)(c.have + 2)}));
		} else {
			EXPECT_EQ(a.vertices.size(), (size_t)c.have);
			EXPECT_EQ(a.indices.size(), 3u);
		}
		EXPECT_EQ(b.vertices.size(), (size_t)c.add);
		EXPECT_EQ(as_vector(b.indices), (std::vector<u16>{0, 1, 2}));
	}
}

} // namespace

namespace
{

// Quads put in through a remembered buffer land exactly where append puts
// them, past the point where buffers fill up and new ones start: three
// materials interleaved unevenly, one also in the second layer list, over
// 136,000 vertices.
TEST(MeshCollectorTest, QuadsThroughRememberedBuffersLandWhereAppendPutsThem)
{
	const v3f centre(3, 4, 5), offset(10, 20, 30);
	MeshCollector by_append(centre, offset), by_hint(centre, offset);
	const TileLayer layers[3] = {layer_with_texture(1), layer_with_texture(2),
		layer_with_texture(3)};
	u32 hints[3][2] = {};
	const u16 quad_indices[6] = {0, 1, 2, 2, 3, 0};
	for (u32 q = 0; q < 34000; q++) {
		const int m = q % 5 == 0 ? 2 : (q % 3 == 0 ? 1 : 0);
		const u8 layernum = m == 1 && q % 2 ? 1 : 0;
		video::S3DVertex quad[4];
		for (u32 j = 0; j < 4; j++)
			quad[j] = video::S3DVertex(v3f((f32)(q % 97), (f32)j, (f32)(q % 13)),
					v3f(0, 1, 0), video::SColor(q * 4 + j), v2f((f32)j, 0));
		by_append.append(layers[m], quad, 4, quad_indices, 6, layernum);
		PreMeshBuffer &b = by_hint.bufferFor(layers[m], layernum, 4, hints[m][layernum]);
		by_hint.appendQuad(b, quad, quad_indices, layers[m].texture_layer_idx);
	}
	EXPECT_EQ(by_hint.m_bounding_radius_sq, by_append.m_bounding_radius_sq);
	for (int l = 0; l < MAX_TILE_LAYERS; l++) {
		ASSERT_EQ(by_hint.m_prebuffers[l].size(), by_append.m_prebuffers[l].size()) << l;
		for (size_t i = 0; i < by_append.m_prebuffers[l].size(); i++) {
			const PreMeshBuffer &a = by_append.m_prebuffers[l][i];
			const PreMeshBuffer &h = by_hint.m_prebuffers[l][i];
			EXPECT_EQ(h.layer.texture_id, a.layer.texture_id);
			EXPECT_TRUE(h.vertices == a.vertices) << l << " " << i;
			EXPECT_EQ(h.indices, a.indices) << l << " " << i;
		}
	}
	// The first material alone passes 65,535 vertices: it needed a second
	// buffer.
	EXPECT_GE(by_append.m_prebuffers[0].size(), 3u);
}

} // namespace
