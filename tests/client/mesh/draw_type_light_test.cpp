// The vertex colours of plants, fire, torches, signs, all-faces, glass,
// fences and rails lit flat and smooth in one neighbourhood: air at day 10,
// night 3 with a sunlit layer of air above the node. Worked out by hand:
// the node's upper corners average to day 255 (direct sun), night
// (4 x 13 + 4 x 4) / 8 = 8, its lower corners to day 80, night 13, and
// every corner counts as sunlit; so a vertex at height y blends linearly
// between them, upward box faces take full sun, and flat light is the
// node's own (80, 13) everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "client/mesh/vertex_light.h"
#include "tests/client/mesh/draw_type_test_nodes.h"

namespace
{

using vxtest::CollectedQuad;
using vxtest::draw_type_nodes;
using vxtest::DrawTypeTestNodes;

std::vector<CollectedQuad> draw_in_light_fixture(MapNode self, bool smooth)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	std::vector<std::pair<v3s16, MapNode>> sunlit_layer;
	for (s16 z = -1; z <= 1; z++)
		for (s16 x = -1; x <= 1; x++)
			sunlit_layer.push_back({{x, 1, z}, MapNode(CONTENT_AIR, 0x0F)});
	self.param1 = 0x3A;
	auto data = vxtest::lone_node_data(n.ndef, self, sunlit_layer, smooth,
			MapNode(CONTENT_AIR, 0x3A));
	return vxtest::draw_node_quads(*data);
}

video::SColor expected_vertex_color(const video::S3DVertex &v, bool smooth, bool box)
{
	LightPair light((u8)80, (u8)13);
	if (smooth) {
		const f64 t = std::clamp(v.Pos.Y / 10.0 + 0.5, -1.0, 2.0);
		const f64 boost = box ? std::max(0.0f, v.Normal.Y) : 0.0;
		const f64 day = (1 - boost) * ((1 - t) * 80 + t * 255) + boost * 255;
		const f64 night = (1 - t) * 13 + t * 8;
		light = LightPair((u8)std::clamp(std::floor(day + 0.5), 0.0, 255.0),
				(u8)std::clamp(std::floor(night + 0.5), 0.0, 255.0));
	}
	video::SColor c = encode_light(light, 0);
	if (v.Normal != v3f(0, 0, 0))
		applyFacesShading(c, v.Normal);
	return c;
}

bool colors_close(video::SColor a, video::SColor b)
{
	// Blends are summed in single precision: a step either way at most.
	return std::abs((int)a.getRed() - (int)b.getRed()) <= 1 &&
			std::abs((int)a.getAlpha() - (int)b.getAlpha()) <= 4;
}

TEST(DrawTypeLightTest, PlantVertexColoursByHand)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const auto flat = draw_in_light_fixture(MapNode(n.plant_plain), false);
	const auto smooth = draw_in_light_fixture(MapNode(n.plant_plain), true);
	ASSERT_EQ(flat.size(), 2u);
	ASSERT_EQ(smooth.size(), 2u);
	for (int j = 0; j < 4; j++)
		EXPECT_EQ(flat[0].v[j].Color, video::SColor(0xD6282828)) << j;
	// Top corners: (255, 8): sun share 255 - 8 * 255 / 255, grey 127.
	EXPECT_EQ(smooth[0].v[0].Color, video::SColor(0xF77F7F7F));
	EXPECT_EQ(smooth[0].v[1].Color, video::SColor(0xF77F7F7F));
	// Feet: (80, 13): sun share 255 - 13 * 255 / 80, grey 40.
	EXPECT_EQ(smooth[0].v[2].Color, video::SColor(0xD6282828));
	EXPECT_EQ(smooth[0].v[3].Color, video::SColor(0xD6282828));
}

TEST(DrawTypeLightTest, EveryDrawTypeLitBothWays)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct LitCase
	{
		const char *name;
		MapNode node;
		// Drawn as boxes: upward faces take full sun, every face shaded.
		bool boxes;
	} cases[] = {
		{"plant", MapNode(n.plant_plain), false},
		{"fire", MapNode(n.fire), false},
		{"torch", MapNode(n.floor_torch), false},
		{"sign on the floor", MapNode(n.sign, 0, 1), false},
		{"sign on a wall", MapNode(n.sign, 0, 4), false},
		{"rail", MapNode(n.rail_a), false},
		{"glass", MapNode(n.glass_a), false},
		{"all faces", MapNode(n.leaves), true},
		{"fence", MapNode(n.fence_a), true},
	};
	for (const LitCase &c : cases)
		for (bool smooth : {false, true}) {
			SCOPED_TRACE(testing::Message() << c.name << (smooth ? " smooth" : " flat"));
			const auto quads = draw_in_light_fixture(c.node, smooth);
			ASSERT_FALSE(quads.empty());
			for (const CollectedQuad &q : quads)
				for (const video::S3DVertex &v : q.v) {
					const video::SColor want = expected_vertex_color(v, smooth, c.boxes);
					EXPECT_TRUE(colors_close(v.Color, want))
							<< std::hex << v.Color.color << " want " << want.color
							<< std::dec << " at y " << v.Pos.Y;
				}
		}

	// Framed glass: frame edges are boxes, panes are shaded quads.
	for (bool smooth : {false, true}) {
		SCOPED_TRACE(smooth ? "framed glass smooth" : "framed glass flat");
		for (const CollectedQuad &q : draw_in_light_fixture(MapNode(n.framed), smooth))
			for (const video::S3DVertex &v : q.v) {
				const bool frame = q.layer.texture_id == 100;
				EXPECT_TRUE(colors_close(v.Color, expected_vertex_color(v, smooth, frame)))
						<< std::hex << v.Color.color << std::dec << " at y " << v.Pos.Y;
			}
	}
}

} // namespace
