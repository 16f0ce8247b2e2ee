// Node boxes drawn by the generator: faces hidden by solid and same-type
// neighbours, boxes reaching outside the node, splitting for transparent
// tiles, damaged boxes, and every param2 of every paramtype2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::collected_quads;
using vxtest::CollectedQuad;

const aabb3f k_full_box(-5, -5, -5, 5, 5, 5);
// The upper half of a stair: a slab and a step on its +x half.
const std::vector<aabb3f> k_stair_boxes = {aabb3f(-5, -5, -5, 5, 0, 5),
	aabb3f(0, 0, -5, 5, 5, 5)};

struct NodeboxTestNodes : vxtest::MeshTestNodes
{
	content_t block, turned, leveled, bulge, glass_pair, opaque_pair, damaged, swapped,
			many_glass, post;
	// One stair-like node per paramtype2, wall-mounted types with wall
	// boxes, leveled with a leveled box.
	std::vector<content_t> by_param2_type;

	NodeboxTestNodes()
	{
		block = addBox("test:block", CPT2_NONE, NODEBOX_FIXED, {k_full_box});
		turned = addBox("test:turned", CPT2_FACEDIR, NODEBOX_FIXED, {k_full_box});
		leveled = addBox("test:leveled", CPT2_LEVELED, NODEBOX_LEVELED, {k_full_box});
		bulge = addBox("test:bulge", CPT2_NONE, NODEBOX_FIXED,
				{aabb3f(-5.1f, -5, -5, 5, 5, 5)});
		const std::vector<aabb3f> pair = {k_full_box, aabb3f(0, -5, -5, 5, 5, 5)};
		glass_pair = addBox("test:glass_pair", CPT2_NONE, NODEBOX_FIXED, pair,
				TILE_MATERIAL_ALPHA);
		opaque_pair = addBox("test:opaque_pair", CPT2_NONE, NODEBOX_FIXED, pair);
		const f32 nan = std::numeric_limits<f32>::quiet_NaN();
		damaged = addBox("test:damaged", CPT2_NONE, NODEBOX_FIXED,
				{aabb3f(nan, -5, -5, 5, 5, 5), aabb3f(-1e30f, -5, -5, 5, 5, 5),
						aabb3f(-2, -2, -2, 2, 2, 2)});
		swapped = addBox("test:swapped", CPT2_NONE, NODEBOX_FIXED,
				{aabb3f(v3f(4, 3, 2), v3f(-4, -3, -2))});
		std::vector<aabb3f> many;
		for (int i = 0; i < 300; i++)
			many.emplace_back(-5 + i * 0.03f, -5, -5, -4 + i * 0.03f, 5 - i * 0.03f, 5);
		many_glass = addBox("test:many_glass", CPT2_NONE, NODEBOX_FIXED, many,
				TILE_MATERIAL_ALPHA);
		post = addBox("test:post", CPT2_NONE, NODEBOX_CONNECTED, {aabb3f(-1, -5, -1, 1, 5, 1)});
		for (int t = 0; t < ContentParamType2_END; t++) {
			const auto pt2 = (ContentParamType2)t;
			const NodeBoxType type = pt2 == CPT2_LEVELED ? NODEBOX_LEVELED
					: (pt2 == CPT2_WALLMOUNTED || pt2 == CPT2_COLORED_WALLMOUNTED)
					? NODEBOX_WALLMOUNTED
					: NODEBOX_FIXED;
			by_param2_type.push_back(addBox("test:stair_" + std::to_string(t), pt2, type,
					k_stair_boxes, TILE_MATERIAL_ALPHA));
		}
		ndef.resolveCrossrefs();
	}

	content_t addBox(const std::string &name, ContentParamType2 pt2, NodeBoxType type,
			const std::vector<aabb3f> &boxes, u8 material = TILE_MATERIAL_BASIC)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = NDT_NODEBOX;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = pt2;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.alpha = ALPHAMODE_OPAQUE;
		f.node_box.type = type;
		f.node_box.fixed = boxes;
		if (type == NODEBOX_CONNECTED) {
			f.node_box.connected = std::make_shared<NodeBoxConnected>();
			f.node_box.connected->connect_right = {aabb3f(1, -1, -1, 5, 1, 1)};
			f.node_box.connected->connect_top = {aabb3f(-1, 5, -1, 1, 8, 1)};
			f.connects_to = {"test:stone"};
			f.connect_sides = 0x3F;
		}
		f.visuals = vxtest::numbered_tiles();
		for (TileSpec &t : f.visuals->tiles)
			t.layers[0].material_type = material;
		return ndef.set(name, std::move(f));
	}
};

NodeboxTestNodes &box_nodes()
{
	static NodeboxTestNodes nodes;
	return nodes;
}

std::vector<CollectedQuad> draw_box_node(MapNode self,
		const std::vector<std::pair<v3s16, MapNode>> &set, bool smooth = false)
{
	NodeboxTestNodes &nodes = box_nodes();
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.fillSingleNode(self, MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	for (const auto &[p, n] : set)
		data.m_voxels.m_nodes[data.m_voxels.m_area.index(p)] = n;
	data.m_smooth_lighting = smooth;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	gen.generate();
	return collected_quads(collector);
}

// The faces drawn of a one-box node, as letters in face order: u(p),
// d(own), r(ight, +x), l(eft), b(ack, +z), f(ront).
std::string drawn_faces(const std::vector<CollectedQuad> &quads)
{
	static const char k_face_letters[] = "udrlbf";
	std::string faces;
	for (int face = 0; face < 6; face++) {
		const v3f n(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z);
		for (const CollectedQuad &q : quads)
			if (q.v[0].Normal == n)
				faces += k_face_letters[face];
	}
	return faces;
}

struct FaceMaskCase
{
	const char *name;
	content_t NodeboxTestNodes::*node;
	u8 param2;
	std::vector<std::pair<v3s16, MapNode>> set;
	const char *faces;
};

TEST(NodeboxGeometryTest, NeighboursHideFaces)
{
	NodeboxTestNodes &n = box_nodes();
	const MapNode stone(n.stone);
	const FaceMaskCase cases[] = {
		{"alone", &NodeboxTestNodes::block, 0, {}, "udrlbf"},
		{"between solid nodes above and below", &NodeboxTestNodes::block, 0,
				{{{0, 1, 0}, stone}, {{0, -1, 0}, stone}}, "rlbf"},
		{"beside its twin at +x", &NodeboxTestNodes::block, 0,
				{{{0, 1, 0}, stone}, {{0, -1, 0}, stone}, {{1, 0, 0}, MapNode(n.block)}},
				"lbf"},
		// Seen through: a node box is no solid neighbour.
		{"beside another node box", &NodeboxTestNodes::block, 0,
				{{{1, 0, 0}, MapNode(n.turned)}}, "udrlbf"},
		{"reaching 0.1 outside among stone", &NodeboxTestNodes::bulge, 0,
				{{{0, 1, 0}, stone}, {{0, -1, 0}, stone}, {{1, 0, 0}, stone},
						{{-1, 0, 0}, stone}, {{0, 0, 1}, stone}, {{0, 0, -1}, stone}},
				"udrlbf"},
		{"facedir twin turned alike", &NodeboxTestNodes::turned, 1,
				{{{1, 0, 0}, MapNode(n.turned, 0, 1)}}, "udlbf"},
		{"facedir twin turned otherwise", &NodeboxTestNodes::turned, 1,
				{{{1, 0, 0}, MapNode(n.turned, 0, 2)}}, "udrlbf"},
		// Level 32: half height, so only the full-width x faces can hide.
		{"leveled beside a higher level", &NodeboxTestNodes::leveled, 32,
				{{{1, 0, 0}, MapNode(n.leveled, 0, 40)}}, "udlbf"},
		{"leveled beside the same level", &NodeboxTestNodes::leveled, 32,
				{{{1, 0, 0}, MapNode(n.leveled, 0, 32)}}, "udlbf"},
		{"leveled beside a lower level", &NodeboxTestNodes::leveled, 32,
				{{{1, 0, 0}, MapNode(n.leveled, 0, 20)}}, "udrlbf"},
	};
	for (const FaceMaskCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_box_node(MapNode(n.*(c.node), 0, c.param2), c.set);
		EXPECT_EQ(drawn_faces(quads), c.faces);
	}
}

TEST(NodeboxGeometryTest, TransparentTilesSplitBoxesAtEachOthersFaces)
{
	NodeboxTestNodes &n = box_nodes();
	auto quads_at_x0 = [](const std::vector<CollectedQuad> &quads) {
		return std::count_if(quads.begin(), quads.end(),
				[](const CollectedQuad &q) { return q.allX(0.0f); });
	};
	// The full box is cut at x = 0; the pieces hide their faces on the cut
	// and only the inner box shows its face there.
	const auto glass = draw_box_node(MapNode(n.glass_pair), {});
	EXPECT_EQ(glass.size(), 5u + 5u + 6u);
	EXPECT_EQ(quads_at_x0(glass), 1);
	// Opaque tiles: drawn as they come, nothing cut.
	const auto opaque = draw_box_node(MapNode(n.opaque_pair), {});
	EXPECT_EQ(opaque.size(), 12u);
	EXPECT_EQ(quads_at_x0(opaque), 1);
	for (const CollectedQuad &q : glass)
		for (const video::S3DVertex &v : q.v) {
			EXPECT_GE(v.Pos.X, -5.0f);
			EXPECT_LE(v.Pos.X, 5.0f);
		}
}

TEST(NodeboxGeometryTest, TextureRectanglesFollowTheBox)
{
	NodeboxTestNodes &n = box_nodes();
	// The +x half of the pair: its top face covers u 0.5 .. 1 of the tile,
	// its front the same, its back mirrored to 0 .. 0.5.
	const auto quads = draw_box_node(MapNode(n.opaque_pair), {});
	ASSERT_EQ(quads.size(), 12u);
	// Quads come grouped by tile: find the +x half's by normal and place.
	auto half_box_face = [&](const v3f &normal) {
		for (const CollectedQuad &q : quads) {
			bool in_half = true;
			for (const video::S3DVertex &v : q.v)
				in_half &= v.Pos.X >= 0.0f;
			if (q.v[0].Normal == normal && in_half)
				return q;
		}
		ADD_FAILURE() << "no face with that normal on the +x half";
		return quads[0];
	};
	const CollectedQuad top = half_box_face(v3f(0, 1, 0));
	const CollectedQuad back = half_box_face(v3f(0, 0, 1));
	f32 top_min_u = 1, top_max_u = 0, back_min_u = 1, back_max_u = 0;
	for (int j = 0; j < 4; j++) {
		top_min_u = std::min(top_min_u, top.v[j].TCoords.X);
		top_max_u = std::max(top_max_u, top.v[j].TCoords.X);
		back_min_u = std::min(back_min_u, back.v[j].TCoords.X);
		back_max_u = std::max(back_max_u, back.v[j].TCoords.X);
	}
	EXPECT_FLOAT_EQ(top_min_u, 0.5f);
	EXPECT_FLOAT_EQ(top_max_u, 1.0f);
	EXPECT_FLOAT_EQ(back_min_u, 0.0f);
	EXPECT_FLOAT_EQ(back_max_u, 0.5f);
}

TEST(NodeboxGeometryTest, ConnectedBoxesFollowTheirNeighbours)
{
	NodeboxTestNodes &n = box_nodes();
	const MapNode stone(n.stone);
	struct ConnectCase
	{
		const char *name;
		std::vector<std::pair<v3s16, MapNode>> set;
		size_t quads;
	} cases[] = {
		{"alone", {}, 6},
		// The arm ends at the stone, which hides that end.
		{"stone at +x", {{{1, 0, 0}, stone}}, 6 + 5},
		// The post's top is hidden by the stone; the part reaching into
		// the stone keeps all its faces.
		{"stone above", {{{0, 1, 0}, stone}}, 5 + 6},
		{"stone at +x and above", {{{1, 0, 0}, stone}, {{0, 1, 0}, stone}}, 5 + 5 + 6},
		// Sides without boxes of their own add nothing.
		{"stone at -x and -z", {{{-1, 0, 0}, stone}, {{0, 0, -1}, stone}}, 6},
		{"a node it does not connect to at +x", {{{1, 0, 0}, MapNode(n.block)}}, 6},
	};
	for (const ConnectCase &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(draw_box_node(MapNode(n.post), c.set).size(), c.quads);
	}
}

TEST(NodeboxGeometryTest, DamagedBoxesAreMendedOrLeftOutWithAWarning)
{
	NodeboxTestNodes &n = box_nodes();
	vxtest::LogCapture warnings(LL_WARNING);
	const auto damaged = draw_box_node(MapNode(n.damaged), {});
	// Only the sound 4x4x4 box is drawn.
	EXPECT_EQ(damaged.size(), 6u);
	EXPECT_EQ(warnings.count("test:damaged"), 1u);

	const auto swapped = draw_box_node(MapNode(n.swapped), {});
	ASSERT_EQ(swapped.size(), 6u);
	EXPECT_EQ(drawn_faces(swapped), "udrlbf");
	for (const CollectedQuad &q : swapped)
		for (const video::S3DVertex &v : q.v) {
			EXPECT_EQ(std::fabs(v.Pos.X), 4.0f);
			EXPECT_EQ(std::fabs(v.Pos.Y), 3.0f);
			EXPECT_EQ(std::fabs(v.Pos.Z), 2.0f);
		}

	// 300 overlapping boxes with a transparent tile: the split stops
	// examining boxes after 100 per axis and still finishes.
	const auto many = draw_box_node(MapNode(n.many_glass), {});
	EXPECT_GE(many.size(), 300u * 5);
	for (const CollectedQuad &q : many)
		for (const video::S3DVertex &v : q.v)
			ASSERT_TRUE(std::isfinite(v.Pos.X) && std::isfinite(v.Pos.Y) &&
					std::isfinite(v.Pos.Z));
}

TEST(NodeboxGeometryTest, EveryParam2OfEveryParamtype2GivesFiniteGeometryNearTheNode)
{
	NodeboxTestNodes &n = box_nodes();
	for (size_t t = 0; t < n.by_param2_type.size(); t++)
	for (int param2 = 0; param2 < 256; param2++)
	for (bool smooth : {false, true}) {
		SCOPED_TRACE("paramtype2 " + std::to_string(t) + ", param2 " + std::to_string(param2));
		const content_t id = n.by_param2_type[t];
		const auto quads = draw_box_node(MapNode(id, 0, (u8)param2),
				{{{1, 0, 0}, MapNode(id, 0, (u8)(param2 * 7))}, {{0, -1, 0}, MapNode(n.stone)}},
				smooth);
		ASSERT_FALSE(quads.empty());
		for (const CollectedQuad &q : quads)
			for (const video::S3DVertex &v : q.v) {
				ASSERT_TRUE(std::isfinite(v.Pos.X) && std::isfinite(v.Pos.Y) &&
						std::isfinite(v.Pos.Z));
				ASSERT_LE(v.Pos.getLength(), 20.0f);
			}
	}
}

} // namespace
