// The frame of node geometry (which nodes reach which drawing routine, in
// what order, with what light prepared) and the smooth light of node
// corners, on small hand-made neighbourhoods.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/math/constants.h"
#include "client/mesh/mesh_collector.h"
#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/mesh_test_nodes.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::MeshTestNodes;

// A one-block cell at block (0,0,0), all air, with the given nodes set.
std::unique_ptr<MeshMakeData> air_cell(MeshTestNodes &nodes,
		std::initializer_list<std::pair<v3s16, MapNode>> set = {})
{
	auto data = std::make_unique<MeshMakeData>(&nodes.ndef, 16, MeshGrid(1));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, 0x0F);
	data->fillBlockData(v3s16(0, 0, 0), &air, true);
	for (const auto &[p, n] : set)
		data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = n;
	return data;
}

struct DrawnNode
{
	NodeDrawType drawtype;
	v3s16 pos;
	v3f origin;
	const ContentFeatures *features;
	video::SColor flat_color;
};

// Records every node handed to a drawing routine, for every draw type.
void record_all_draw_types(MapblockMeshGenerator &gen, std::vector<DrawnNode> &drawn)
{
	for (int dt = 0; dt < NodeDrawType_END; dt++)
		gen.setDrawRoutine((NodeDrawType)dt, [&drawn, dt](MapblockMeshGenerator &g) {
			drawn.push_back({(NodeDrawType)dt, g.node_pos, g.node_origin, g.node_features,
					g.flat_color});
		});
}

TEST(NodeMeshGeneratorTest, FrameSkipsWhatCannotBeSeen)
{
	MeshTestNodes nodes;
	struct FrameCase
	{
		const char *what;
		std::unique_ptr<MeshMakeData> data;
		size_t drawn;
	};
	std::vector<FrameCase> cases;
	cases.push_back({"side length 0",
			std::make_unique<MeshMakeData>(&nodes.ndef, 0, MeshGrid(1)), 0});
	cases.push_back({"all air", air_cell(nodes), 0});
	cases.push_back({"an airlike light source",
			air_cell(nodes, {{{3, 3, 3}, MapNode(nodes.glow_air, 0xAA)}}), 0});
	cases.push_back({"a block that never arrived reads as ignore",
			std::make_unique<MeshMakeData>(&nodes.ndef, 16, MeshGrid(1)), 0});
	cases.back().data->fillBlockDataBegin(v3s16(0, 0, 0));
	cases.push_back({"one stone", air_cell(nodes, {{{1, 2, 3}, MapNode(nodes.stone)}}), 1});
	for (FrameCase &c : cases) {
		MeshCollector collector(v3f(0, 0, 0));
		MapblockMeshGenerator gen(c.data.get(), &collector);
		std::vector<DrawnNode> drawn;
		record_all_draw_types(gen, drawn);
		gen.generate();
		EXPECT_EQ(drawn.size(), c.drawn) << c.what;
		EXPECT_TRUE(collector.m_prebuffers[0].empty()) << c.what;
	}
}

TEST(NodeMeshGeneratorTest, VisitsXInnermostZOutermostAndSetsTheNodeState)
{
	MeshTestNodes nodes;
	auto data = air_cell(nodes, {
		{{0, 0, 1}, MapNode(nodes.stone)},
		{{15, 15, 0}, MapNode(nodes.stone)},
		{{0, 1, 0}, MapNode(nodes.stone)},
		{{15, 0, 0}, MapNode(nodes.stone)},
		{{7, 7, 7}, MapNode(4000)}, // beyond the definition table
	});
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(data.get(), &collector);
	std::vector<DrawnNode> drawn;
	record_all_draw_types(gen, drawn);
	gen.generate();

	const v3s16 order[] = {{15, 0, 0}, {0, 1, 0}, {15, 15, 0}, {0, 0, 1}, {7, 7, 7}};
	ASSERT_EQ(drawn.size(), 5u);
	for (size_t i = 0; i < 5; i++) {
		EXPECT_EQ(drawn[i].pos, order[i]) << i;
		EXPECT_EQ(drawn[i].origin, v3f(order[i].X * 10.0f, order[i].Y * 10.0f,
				order[i].Z * 10.0f));
		EXPECT_EQ(drawn[i].drawtype, NDT_NORMAL);
	}
	EXPECT_EQ(drawn[0].features, &nodes.ndef.get(nodes.stone));
	// The unknown id draws as the unknown node.
	EXPECT_EQ(drawn[4].features, &nodes.ndef.get(CONTENT_UNKNOWN));
}

TEST(NodeMeshGeneratorTest, SingleNodeInputIsOneNodeAtTheOriginAmongPadding)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.fillSingleNode(MapNode(nodes.stone, 0xFF), MapNode(CONTENT_AIR));
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	std::vector<DrawnNode> drawn;
	std::vector<content_t> neighbours;
	record_all_draw_types(gen, drawn);
	gen.setDrawRoutine(NDT_NORMAL, [&](MapblockMeshGenerator &g) {
		drawn.push_back({NDT_NORMAL, g.node_pos, g.node_origin, g.node_features, 0});
		for (const v3s16 &d : light_dirs)
			neighbours.push_back(g.input->getNode(g.block_origin + g.node_pos + d).getContent());
	});
	gen.generate();
	ASSERT_EQ(drawn.size(), 1u);
	EXPECT_EQ(drawn[0].pos, v3s16(0, 0, 0));
	EXPECT_EQ(drawn[0].origin, v3f(0, 0, 0));
	EXPECT_EQ(neighbours, std::vector<content_t>(8, CONTENT_AIR));
}

TEST(NodeMeshGeneratorTest, FlatLightPreparedForDrawTypesOtherThanCubes)
{
	MeshTestNodes nodes;
	auto data = air_cell(nodes, {
		{{0, 0, 0}, MapNode(nodes.torch, 0x00)},
		{{1, 0, 0}, MapNode(nodes.banner, 0x3A)},
	});
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(data.get(), &collector);
	std::vector<DrawnNode> drawn;
	record_all_draw_types(gen, drawn);
	gen.generate();
	ASSERT_EQ(drawn.size(), 2u);
	// Torch: 181 in both banks, night raised by 14 * 5 / 2 = 35 to 216.
	EXPECT_EQ(drawn[0].flat_color.color, 0x006C6C6Cu);
	// Banner: day 10 (80), night 3 (13): alpha 255 - 13 * 255 / 80.
	EXPECT_EQ(drawn[1].flat_color.color, 0xD6282828u);
}

TEST(NodeMeshGeneratorTest, SmoothLightFrameMarksSunlitCornersAndTheOnesAboveOrBelow)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.m_smooth_lighting = true;
	// Everything lit at day level 10, the corner node of corner 1 in sun.
	data.fillSingleNode(MapNode(nodes.torch, 0x0A), MapNode(CONTENT_AIR, 0x0A));
	data.m_voxels.m_nodes[data.m_voxels.m_area.index(-1, -1, 1)] = MapNode(CONTENT_AIR, 0x0F);
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	std::vector<SmoothLightFrame> frames;
	gen.setDrawRoutine(NDT_TORCHLIKE, [&frames](MapblockMeshGenerator &g) {
		frames.push_back(g.light_frame);
	});
	gen.generate();
	ASSERT_EQ(frames.size(), 1u);
	for (int k = 0; k < 8; k++) {
		EXPECT_EQ(frames[0].sunlight[k], k == 1 || k == 3) << k;
		// The torch in every corner lifts both banks to its 181.
		EXPECT_EQ(frames[0].day[k], k == 1 ? 255.0f : 181.0f) << k;
		EXPECT_EQ(frames[0].night[k], 181.0f) << k;
	}
}

TEST(NodeMeshGeneratorTest, DrawTypesThisClientDoesNotKnowAreSkippedWithOneLineEach)
{
	MeshTestNodes nodes;
	const content_t odd6 = nodes.add("test:optional", NDT_ALLFACES_OPTIONAL, CPT_LIGHT,
			CPT2_NONE, 0, true);
	const content_t odd40 = nodes.add("test:future", (NodeDrawType)40, CPT_LIGHT, CPT2_NONE,
			0, true);
	auto data = air_cell(nodes, {
		{{2, 0, 0}, MapNode(odd6)}, {{3, 0, 0}, MapNode(odd6)},
		{{4, 0, 0}, MapNode(odd40)}, {{5, 0, 0}, MapNode(odd40)},
	});
	// Once per process: no other test here leaves these draw types
	// without a routine.
	vxtest::LogCapture info(LL_INFO);
	vxtest::LogCapture warnings(LL_WARNING);
	for (int run = 0; run < 2; run++) {
		MeshCollector collector(v3f(0, 0, 0));
		MapblockMeshGenerator gen(data.get(), &collector);
		gen.generate();
		EXPECT_TRUE(collector.m_prebuffers[0].empty());
		EXPECT_TRUE(collector.m_prebuffers[1].empty());
	}
	// Every draw type a server may send has its geometry.
	EXPECT_EQ(info.count("not available yet"), 0u);
	EXPECT_EQ(warnings.count("Got drawtype 6,"), 1u);
	EXPECT_EQ(warnings.count("Got drawtype 40,"), 1u);
}

// A 3x3x3 neighbourhood around (0,0,0): air at the given light, with the
// listed nodes put in.
std::unique_ptr<MeshMakeData> neighbourhood(MeshTestNodes &nodes, u8 air_param1,
		std::initializer_list<std::pair<v3s16, MapNode>> set)
{
	auto data = std::make_unique<MeshMakeData>(&nodes.ndef, 1, MeshGrid(1));
	data->fillSingleNode(MapNode(CONTENT_AIR, air_param1), MapNode(CONTENT_AIR, air_param1));
	for (const auto &[p, n] : set)
		data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = n;
	data->m_ao_exponent = 1.0f;
	return data;
}

TEST(SmoothLightTest, CornerLightOfHandMadeNeighbourhoods)
{
	MeshTestNodes nodes;
	const MapNode stone(nodes.stone);
	const MapNode torch(nodes.torch, 0x00);
	const MapNode bad_glow(nodes.add("test:bad_glow", NDT_TORCHLIKE, CPT_LIGHT, CPT2_NONE,
			200, true));
	auto air = [](u8 day, u8 night) { return MapNode(CONTENT_AIR, (u8)(night << 4 | day)); };
	// Sample positions for corner (1,1,1) of node (0,0,0).
	const v3s16 s1(1, 0, 0), s2(0, 1, 0), s3(0, 0, 1), s4(1, 1, 0), s5(1, 0, 1),
			s6(0, 1, 1), s7(1, 1, 1), s0(0, 0, 0);
	struct CornerCase
	{
		const char *what;
		std::unique_ptr<MeshMakeData> data;
		v3s16 p;
		u8 day, night;
	};
	CornerCase cases[] = {
		{"open sky", neighbourhood(nodes, 0x3F, {}), s0, 255, 13},
		{"full occlusion: level 0, not darkened", neighbourhood(nodes, 0x3F,
				{{s0, stone}, {s1, stone}, {s2, stone}, {s3, stone}, {s4, stone},
				{s5, stone}, {s6, stone}, {s7, stone}}), s0, 4, 4},
		// Occlusion 5: (181 + 181 + 148) / 3 = 170, times 0.75 -> 128; the
		// night average equals level 0 and is left alone.
		{"occlusion 5", neighbourhood(nodes, 0x0E,
				{{s1, stone}, {s2, stone}, {s5, stone}, {s7, stone}, {s6, air(13, 0)}}),
				s0, 128, 4},
		// Occlusion 6: (181 + 148) / 2 = 164, halved -> 82.
		{"occlusion 6", neighbourhood(nodes, 0x0E,
				{{s1, stone}, {s2, stone}, {s5, stone}, {s6, stone}, {s3, air(13, 0)}}),
				s0, 82, 4},
		// Occlusion 7: 181 quartered -> 45.
		{"occlusion 7", neighbourhood(nodes, 0x0E,
				{{s1, stone}, {s2, stone}, {s3, stone}}), s0, 45, 4},
		// A torch among the samples: its 181 beats the averages (113, 63)
		// and is not darkened by the occlusion of 5.
		{"light source above the average", neighbourhood(nodes, 0x0A,
				{{s0, torch}, {s1, stone}, {s2, stone}, {s5, stone}, {s7, stone}}),
				s0, 181, 181},
		// Samples 1 and 2 block: sample 4 counts as occlusion unread (the
		// torch there would give 181). Occlusion 6 halves (24 + 24) / 2.
		{"sample 4 skipped", neighbourhood(nodes, 0x05,
				{{s1, stone}, {s2, stone}, {s4, torch}, {s5, stone}, {s6, stone},
				{s7, stone}}), s0, 12, 4},
		// Sample 7 passes: occlusion drops by 3 and sample 4 (day 5, 24) is
		// read this time: (4 * 80 + 24) / 5 = 68, occlusion 3.
		{"light wraps round the corner", neighbourhood(nodes, 0x0A,
				{{s1, stone}, {s2, stone}, {s6, stone}, {s4, air(5, 0)}}), s0, 68, 4},
		// A server's light source of 200 reads as 15, never past the curve.
		{"light source out of range", neighbourhood(nodes, 0x00, {{s7, bad_glow}}), s0,
				255, 255},
		{"all samples outside the copy", neighbourhood(nodes, 0x0F, {}), v3s16(5, 5, 5),
				4, 4},
	};
	for (CornerCase &c : cases) {
		const LightPair got = getSmoothLightCorner(c.p, v3s16(1, 1, 1), c.data.get());
		EXPECT_EQ(got.lightDay, c.day) << c.what;
		EXPECT_EQ(got.lightNight, c.night) << c.what;
	}
}

TEST(SmoothLightTest, SolidCornerLooksFromTheNeighbourInFrontOfTheFace)
{
	MeshTestNodes nodes;
	// Stone at the centre, sunlit air above, dark air everywhere else.
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.fillSingleNode(MapNode(nodes.stone), MapNode(CONTENT_AIR, 0x00));
	for (s16 x = -3; x <= 3; x++)
		for (s16 z = -3; z <= 3; z++)
			for (s16 y = 1; y <= 3; y++)
				data.m_voxels.m_nodes[data.m_voxels.m_area.index(x, y, z)] =
						MapNode(CONTENT_AIR, 0x0F);
	const LightPair top = solidCornerLight(v3s16(0, 0, 0), v3s16(0, 1, 0), v3s16(1, 1, 1),
			&data);
	EXPECT_EQ(top.lightDay, 255);
	const LightPair bottom = solidCornerLight(v3s16(0, 0, 0), v3s16(0, -1, 0),
			v3s16(1, -1, 1), &data);
	EXPECT_EQ(bottom.lightDay, 4);
}

TEST(SmoothLightTest, BlendLightWeights)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	for (int k = 0; k < 8; k++) {
		gen.light_frame.day[k] = 10.0f * k;
		gen.light_frame.night[k] = 100.0f - k;
		gen.light_frame.sunlight[k] = k == 7;
	}
	struct BlendCase
	{
		v3f pos;
		f32 day, night, boosted_day;
	};
	const BlendCase cases[] = {
		// The centre: every corner weighs 1/8.
		{{0, 0, 0}, 35.0f, 96.5f, 58.125f},
		{{5, 5, 5}, 70.0f, 93.0f, 255.0f},
		{{-5, -5, -5}, 0.0f, 100.0f, 0.0f},
		// x clamped to 2: +x corners weigh 2 * 1/4, -x corners -1 * 1/4.
		{{30, 0, 0}, 95.0f, 90.5f, 187.5f},
		{{15, 0, 0}, 95.0f, 90.5f, 187.5f},
	};
	for (const BlendCase &c : cases) {
		const BlendedLight b = gen.blendLight(c.pos);
		EXPECT_NEAR(b.day, c.day, 1e-4) << c.pos.X << "," << c.pos.Y << "," << c.pos.Z;
		EXPECT_NEAR(b.night, c.night, 1e-4) << c.pos.X;
		EXPECT_NEAR(b.boosted_day, c.boosted_day, 1e-4) << c.pos.X;
	}
	// The vertex colour: boost 1 takes the sunlit blend, rounded.
	const BlendedLight centre = gen.blendLight(v3f(0, 0, 0));
	EXPECT_EQ(smoothVertexColor(centre, 0.0f, 0), encode_light(LightPair((u8)35, (u8)97), 0));
	EXPECT_EQ(smoothVertexColor(centre, 1.0f, 0), encode_light(LightPair((u8)58, (u8)97), 0));
}

} // namespace
