// Glass drawn by the generator: faces between glass of one type left out;
// framed glass panes and frame edges hidden by face and diagonal
// neighbours, the no-merge bits, and the inner liquid by level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/draw_type_test_nodes.h"

namespace
{

using vxtest::CollectedQuad;
using vxtest::draw_lone;
using vxtest::draw_type_nodes;
using vxtest::DrawTypeTestNodes;

// Framed glass: the frame takes the up tile, the panes the down tile.
constexpr u32 k_frame_texture = 100;
constexpr u32 k_pane_texture = 101;

size_t count_texture(const std::vector<CollectedQuad> &quads, u32 id)
{
	return std::count_if(quads.begin(), quads.end(),
			[id](const CollectedQuad &q) { return q.layer.texture_id == id; });
}

aabb3f bounds_of_texture(const std::vector<CollectedQuad> &quads, u32 id)
{
	aabb3f box(1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f);
	for (const CollectedQuad &q : quads)
		if (q.layer.texture_id == id)
			for (const video::S3DVertex &v : q.v) {
				box.MinEdge.X = std::min(box.MinEdge.X, v.Pos.X);
				box.MinEdge.Y = std::min(box.MinEdge.Y, v.Pos.Y);
				box.MinEdge.Z = std::min(box.MinEdge.Z, v.Pos.Z);
				box.MaxEdge.X = std::max(box.MaxEdge.X, v.Pos.X);
				box.MaxEdge.Y = std::max(box.MaxEdge.Y, v.Pos.Y);
				box.MaxEdge.Z = std::max(box.MaxEdge.Z, v.Pos.Z);
			}
	return box;
}

TEST(GlassGeometryTest, GlassHidesOnlyFacesTowardsItsOwnType)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct GlassCase
	{
		const char *name;
		MapNode neighbour;
		size_t faces;
	} cases[] = {
		{"same type", MapNode(n.glass_a), 5},
		{"another glass type", MapNode(n.glass_b), 6},
		{"air", MapNode(CONTENT_AIR), 6},
		{"no data", MapNode(CONTENT_IGNORE), 6},
		// Glass draws its faces whatever else is there: culling against
		// solid nodes is theirs to do.
		{"stone", MapNode(n.stone), 6},
	};
	for (const GlassCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(MapNode(n.glass_a), {{{1, 0, 0}, c.neighbour}});
		ASSERT_EQ(quads.size(), c.faces);
		for (const CollectedQuad &q : quads) {
			// Tile 0 on every face, each face on its own side.
			EXPECT_EQ(q.layer.texture_id, 100u);
			for (const video::S3DVertex &v : q.v)
				EXPECT_EQ(v.Pos.dotProduct(q.v[0].Normal), 5.0f);
			if (c.faces == 5)
				EXPECT_NE(q.v[0].Normal, v3f(1, 0, 0));
		}
	}
}

TEST(GlassGeometryTest, FramedGlassHidesEdgesAndPanesBetweenConnectedNodes)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const MapNode framed(n.framed);
	struct FramedCase
	{
		const char *name;
		MapNode self;
		std::vector<std::pair<v3s16, MapNode>> around;
		size_t edges, panes;
	} cases[] = {
		{"lone", framed, {}, 12, 6},
		// The four edges round the shared face go; the four along x stay.
		{"beside its twin along x", framed, {{{1, 0, 0}, framed}}, 8, 5},
		// The centre column of a 2 x 2 square: only the five edges on the
		// far sides are left.
		{"corner of a 2 x 2 square", framed,
				{{{1, 0, 0}, framed}, {{0, 0, 1}, framed}, {{1, 0, 1}, framed}}, 5, 4},
		{"another framed type does not connect", framed,
				{{{1, 0, 0}, MapNode(n.framed_level)}}, 12, 6},
		// Both no-merge bits: no neighbour counts.
		{"param2 192", MapNode(n.framed_level, 0, 192),
				{{{1, 0, 0}, MapNode(n.framed_level, 0, 192)},
						{{0, 1, 0}, MapNode(n.framed_level, 0, 192)}},
				12, 6},
		// No vertical merging: the twin above stays apart, the one beside
		// joins.
		{"no vertical merge", MapNode(n.framed_level, 0, 64),
				{{{1, 0, 0}, MapNode(n.framed_level)}, {{0, 1, 0}, MapNode(n.framed_level)}},
				8, 5},
		// No horizontal merging: only the one above joins.
		{"no horizontal merge", MapNode(n.framed_level, 0, 128),
				{{{1, 0, 0}, MapNode(n.framed_level)}, {{0, 1, 0}, MapNode(n.framed_level)}},
				8, 5},
		// Only a plain framed node's param2 never counts.
		{"param2 of a plain framed node is ignored", MapNode(n.framed, 0, 192),
				{{{1, 0, 0}, framed}}, 8, 5},
	};
	for (const FramedCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(c.self, c.around);
		// Every edge is a whole box of six faces.
		EXPECT_EQ(count_texture(quads, k_frame_texture), c.edges * 6);
		EXPECT_EQ(count_texture(quads, k_pane_texture), c.panes);
		// No liquid without a level.
		EXPECT_EQ(count_texture(quads, vxtest::k_special_texture), 0u);
		if (c.edges == 5) {
			// The hidden edges are those at the square's centre.
			const aabb3f frame = bounds_of_texture(quads, k_frame_texture);
			for (const CollectedQuad &q : quads)
				if (q.layer.texture_id == k_frame_texture)
					for (const video::S3DVertex &v : q.v)
						EXPECT_FALSE(v.Pos.X > 4.0f && v.Pos.Z > 4.0f) << v.Pos.X;
			EXPECT_EQ(frame.MinEdge, v3f(-5, -5, -5));
		}
	}

	// Panes sit 0.03 inside the node on their own axis.
	const auto lone = draw_lone(framed);
	for (const CollectedQuad &q : lone)
		if (q.layer.texture_id == k_pane_texture)
			for (const video::S3DVertex &v : q.v)
				EXPECT_NEAR(v.Pos.dotProduct(q.v[0].Normal), 4.97f, 1e-5);
}

TEST(GlassGeometryTest, InnerLiquidRisesWithTheLevel)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct LevelCase
	{
		const char *name;
		MapNode self;
		std::vector<std::pair<v3s16, MapNode>> around;
		bool liquid;
		aabb3f box;
	} cases[] = {
		{"level 63", MapNode(n.framed_level, 0, 63), {}, true,
				aabb3f(-4.38f, -4.38f, -4.38f, 4.38f, 4.38f, 4.38f)},
		// (32 / 63 * 2 - 1) * 4.38
		{"level 32", MapNode(n.framed_level, 0, 32), {}, true,
				aabb3f(-4.38f, -4.38f, -4.38f, 4.38f, 0.0695238f, 4.38f)},
		// A connected side reaches the pane.
		{"level 63 beside its twin", MapNode(n.framed_level, 0, 63),
				{{{1, 0, 0}, MapNode(n.framed_level, 0, 63)}}, true,
				aabb3f(-4.38f, -4.38f, -4.38f, 4.97f, 4.38f, 4.38f)},
		{"level 0", MapNode(n.framed_level, 0, 0), {}, false, {}},
		{"no liquid texture", MapNode(n.framed_level_bare, 0, 63), {}, false, {}},
		{"a plain framed node has no level", MapNode(n.framed, 0, 63), {}, false, {}},
	};
	for (const LevelCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(c.self, c.around);
		if (!c.liquid) {
			EXPECT_EQ(count_texture(quads, vxtest::k_special_texture), 0u);
			continue;
		}
		ASSERT_EQ(count_texture(quads, vxtest::k_special_texture), 6u);
		const aabb3f box = bounds_of_texture(quads, vxtest::k_special_texture);
		for (int axis = 0; axis < 3; axis++) {
			EXPECT_NEAR((&box.MinEdge.X)[axis], (&c.box.MinEdge.X)[axis], 1e-4) << axis;
			EXPECT_NEAR((&box.MaxEdge.X)[axis], (&c.box.MaxEdge.X)[axis], 1e-4) << axis;
		}
	}
}

} // namespace
