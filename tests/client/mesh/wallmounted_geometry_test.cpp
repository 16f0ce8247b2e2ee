// Torches, signs and all-faces nodes drawn by the generator: the tile and
// the corners of the quad for each wall side, worked out by hand; quads
// seen from both sides; all-faces nodes showing every face.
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

constexpr f32 k_half_diagonal = 3.5355339f; // 5 cos 45

void expect_corners(const CollectedQuad &q, const v3f (&want)[4])
{
	for (int j = 0; j < 4; j++) {
		EXPECT_NEAR(q.v[j].Pos.X, want[j].X, 1e-4) << "corner " << j;
		EXPECT_NEAR(q.v[j].Pos.Y, want[j].Y, 1e-4) << "corner " << j;
		EXPECT_NEAR(q.v[j].Pos.Z, want[j].Z, 1e-4) << "corner " << j;
	}
}

TEST(WallmountedGeometryTest, TorchQuadBySide)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const f32 d = k_half_diagonal;
	struct TorchCase
	{
		const char *name;
		MapNode node;
		u32 texture;
		v3f corners[4];
	} cases[] = {
		// Without a wallmounted param2 a torch stands on the floor.
		{"floor torch", MapNode(n.floor_torch, 0, 3), 100,
				{{-d, 5, -d}, {d, 5, d}, {d, -5, d}, {-d, -5, -d}}},
		{"ceiling", MapNode(n.wall_torch, 0, 0), 101,
				{{-d, 5, d}, {d, 5, -d}, {d, -5, -d}, {-d, -5, d}}},
		{"floor", MapNode(n.wall_torch, 0, 1), 100,
				{{-d, 5, -d}, {d, 5, d}, {d, -5, d}, {-d, -5, -d}}},
		{"wall 2, full scale", MapNode(n.wall_torch, 0, 2), 102,
				{{-5, 5, 0}, {5, 5, 0}, {5, -5, 0}, {-5, -5, 0}}},
		{"wall 2, half scale", MapNode(n.small_torch, 0, 2), 102,
				{{0, 2.5f, 0}, {5, 2.5f, 0}, {5, -2.5f, 0}, {0, -2.5f, 0}}},
		{"wall 3", MapNode(n.wall_torch, 0, 3), 102,
				{{5, 5, 0}, {-5, 5, 0}, {-5, -5, 0}, {5, -5, 0}}},
		{"wall 4", MapNode(n.wall_torch, 0, 4), 102,
				{{0, 5, -5}, {0, 5, 5}, {0, -5, 5}, {0, -5, -5}}},
		// 6 and 7: the ceiling and floor tiles, turned a quarter more.
		{"side 6", MapNode(n.wall_torch, 0, 6), 101,
				{{-d, 5, -d}, {d, 5, d}, {d, -5, d}, {-d, -5, -d}}},
		{"side 7", MapNode(n.wall_torch, 0, 7), 100,
				{{-d, 5, d}, {d, 5, -d}, {d, -5, -d}, {-d, -5, d}}},
		// Only the low three bits pick the side.
		{"side 2 with colour bits", MapNode(n.wall_torch, 0, 0xFA), 102,
				{{-5, 5, 0}, {5, 5, 0}, {5, -5, 0}, {-5, -5, 0}}},
	};
	for (const TorchCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(c.node);
		ASSERT_EQ(quads.size(), 1u);
		EXPECT_EQ(quads[0].layer.texture_id, c.texture);
		expect_corners(quads[0], c.corners);
		// Seen from both sides, whatever the tile asked for.
		EXPECT_EQ(quads[0].layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING, 0);
		EXPECT_EQ(quads[0].v[0].Normal, v3f(0, 0, 0));
	}
}

TEST(WallmountedGeometryTest, SignLiesAgainstItsFace)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const f32 g = 4.375f;
	struct SignCase
	{
		const char *name;
		u8 param2;
		v3f corners[4];
	} cases[] = {
		{"ceiling", 0, {{-5, g, 5}, {-5, g, -5}, {5, g, -5}, {5, g, 5}}},
		{"floor", 1, {{5, -g, 5}, {5, -g, -5}, {-5, -g, -5}, {-5, -g, 5}}},
		{"wall 2", 2, {{g, 5, 5}, {g, 5, -5}, {g, -5, -5}, {g, -5, 5}}},
		{"wall 3", 3, {{-g, 5, -5}, {-g, 5, 5}, {-g, -5, 5}, {-g, -5, -5}}},
		{"wall 4", 4, {{-5, 5, g}, {5, 5, g}, {5, -5, g}, {-5, -5, g}}},
		{"wall 5", 5, {{5, 5, -g}, {-5, 5, -g}, {-5, -5, -g}, {5, -5, -g}}},
		{"side 6", 6, {{-5, g, -5}, {5, g, -5}, {5, g, 5}, {-5, g, 5}}},
		{"side 7", 7, {{5, -g, -5}, {-5, -g, -5}, {-5, -g, 5}, {5, -g, 5}}},
	};
	for (const SignCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(MapNode(n.sign, 0, c.param2));
		ASSERT_EQ(quads.size(), 1u);
		EXPECT_EQ(quads[0].layer.texture_id, 100u);
		expect_corners(quads[0], c.corners);
		EXPECT_EQ(quads[0].layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING, 0);
	}
}

TEST(WallmountedGeometryTest, AllFacesNodesShowEveryFaceEvenWhenBuried)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	std::vector<std::pair<v3s16, MapNode>> solid;
	for (const v3s16 &d : tile_dirs)
		solid.push_back({d, MapNode(n.stone)});
	for (const auto &around : {std::vector<std::pair<v3s16, MapNode>>{}, solid}) {
		const auto quads = draw_lone(MapNode(n.leaves), around);
		ASSERT_EQ(quads.size(), 6u);
		std::vector<u32> textures;
		for (const CollectedQuad &q : quads) {
			textures.push_back(q.layer.texture_id);
			// Each face lies on its own side of the node.
			const v3f normal = q.v[0].Normal;
			for (const video::S3DVertex &v : q.v)
				EXPECT_EQ(v.Pos.dotProduct(normal), 5.0f);
		}
		std::sort(textures.begin(), textures.end());
		EXPECT_EQ(textures, (std::vector<u32>{100, 101, 102, 103, 104, 105}));
	}
}

// Leaves nothing shows through leave out the faces towards their own kind
// only; the faces they keep are the ones drawn without the rule.
TEST(WallmountedGeometryTest, CoveredAllFacesNodesHideOnlyFacesTowardsTheirKind)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct HideCase
	{
		const char *name;
		content_t self;
		MapNode right;
		MapNode above;
		size_t faces;
	} cases[] = {
		{"two of the kind", n.covered_leaves, MapNode(n.covered_leaves), MapNode(n.covered_leaves), 4},
		{"other leaves", n.covered_leaves, MapNode(n.leaves), MapNode(CONTENT_AIR), 6},
		{"stone and no data", n.covered_leaves, MapNode(n.stone), MapNode(CONTENT_IGNORE), 6},
		{"leaves something shows through", n.leaves, MapNode(n.leaves), MapNode(n.leaves), 6},
	};
	for (const HideCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads =
				draw_lone(MapNode(c.self), {{{1, 0, 0}, c.right}, {{0, 1, 0}, c.above}}, true);
		ASSERT_EQ(quads.size(), c.faces);
		const auto whole = draw_lone(MapNode(n.leaves), {{{1, 0, 0}, c.right}, {{0, 1, 0}, c.above}},
				true);
		for (const CollectedQuad &q : quads) {
			if (c.faces == 4) {
				EXPECT_NE(q.v[0].Normal, v3f(1, 0, 0));
				EXPECT_NE(q.v[0].Normal, v3f(0, 1, 0));
			}
			const auto same = std::find_if(whole.begin(), whole.end(), [&](const CollectedQuad &w) {
				for (int j = 0; j < 4; j++)
					if (w.v[j].Pos != q.v[j].Pos || w.v[j].Color != q.v[j].Color ||
							w.v[j].TCoords != q.v[j].TCoords)
						return false;
				return true;
			});
			EXPECT_NE(same, whole.end()) << "a kept face differs from the full node's";
		}
	}
}

} // namespace
