// Every draw type of plants, fire, torches, signs, all-faces, glass, fences
// and rails, with every paramtype2, every param2 and both lightings, alone
// and among random neighbours: meshing ends, throws nothing and gives
// finite vertices near the node. Damaged visual scales and tiles missing
// from a definition take their fall-backs. Built under the sanitizers too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/draw_type_test_nodes.h"
#include "tests/support/log_capture.h"

namespace
{

using vxtest::CollectedQuad;
using vxtest::draw_type_nodes;
using vxtest::DrawTypeTestNodes;

// How far from the node centre a vertex may lie: a node's quads and boxes
// stay within two nodes, a rooted plant's within three (it stands one node
// up). Leveled plants are as tall as their param2 says, param2 / 16 nodes.
f32 sweep_reach(const ContentFeatures &f, u8 param2, bool upwards)
{
	f32 reach = f.drawtype == NDT_PLANTLIKE_ROOTED ? 30.0f : 20.0f;
	if (upwards && f.paramtype2 == CPT2_LEVELED &&
			(f.drawtype == NDT_PLANTLIKE || f.drawtype == NDT_PLANTLIKE_ROOTED))
		reach += param2 * 0.0625f * 10.0f;
	return reach;
}

void check_sweep_quads(const std::vector<CollectedQuad> &quads, const ContentFeatures &f,
		u8 param2)
{
	for (const CollectedQuad &q : quads)
		for (const video::S3DVertex &v : q.v) {
			ASSERT_TRUE(std::isfinite(v.Pos.X) && std::isfinite(v.Pos.Y) &&
					std::isfinite(v.Pos.Z))
					<< f.name << " param2 " << (int)param2;
			ASSERT_TRUE(std::isfinite(v.Normal.X) && std::isfinite(v.Normal.Y) &&
					std::isfinite(v.Normal.Z));
			ASSERT_LE(std::fabs(v.Pos.X), sweep_reach(f, param2, false)) << f.name;
			ASSERT_LE(std::fabs(v.Pos.Z), sweep_reach(f, param2, false)) << f.name;
			ASSERT_LE(v.Pos.Y, sweep_reach(f, param2, true)) << f.name;
			ASSERT_GE(v.Pos.Y, -sweep_reach(f, param2, false)) << f.name;
		}
}

TEST(DrawTypeSweepTest, EveryParam2OfEveryParamtype2AloneAndAmongNeighbours)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	// What random neighbours are drawn from: every node of the sweep, the
	// solid and empty nodes, and the nodes the fixtures use.
	std::vector<content_t> palette = n.sweep;
	for (content_t c : {n.stone, n.glass, n.fire, n.fence_a, n.rail_a, n.rail_rated1,
			     n.framed, n.framed_level, n.plant_options, (content_t)CONTENT_AIR,
			     (content_t)CONTENT_IGNORE, (content_t)CONTENT_UNKNOWN})
		palette.push_back(c);
	std::mt19937 rng(20261214);
	std::uniform_int_distribution<size_t> pick(0, palette.size() - 1);
	std::uniform_int_distribution<int> byte(0, 255);

	for (bool smooth : {false, true}) {
		auto lone = vxtest::lone_node_data(n.ndef, MapNode(CONTENT_AIR), {}, smooth);
		auto crowd = vxtest::lone_node_data(n.ndef, MapNode(CONTENT_AIR), {}, smooth);
		VoxelManipulator &cv = crowd->m_voxels;
		for (content_t id : n.sweep) {
			const ContentFeatures &f = n.ndef.get(id);
			for (int param2 = 0; param2 < 256; param2++) {
				SCOPED_TRACE(testing::Message() << f.name << " param2 " << param2
									<< (smooth ? " smooth" : " flat"));
				const MapNode self(id, (u8)byte(rng), (u8)param2);
				lone->m_voxels.m_nodes[lone->m_voxels.m_area.index(0, 0, 0)] = self;
				for (s16 z = -1; z <= 1; z++)
				for (s16 y = -1; y <= 1; y++)
				for (s16 x = -1; x <= 1; x++)
					cv.m_nodes[cv.m_area.index(x, y, z)] =
							MapNode(palette[pick(rng)], (u8)byte(rng), (u8)byte(rng));
				cv.m_nodes[cv.m_area.index(0, 0, 0)] = self;
				// Crack on every other node, so cracked tiles go through
				// every draw type too.
				crowd->m_crack_pos = param2 & 1 ? v3s16(0, 0, 0) : v3s16(9, 9, 9);
				std::vector<CollectedQuad> quads;
				ASSERT_NO_THROW(quads = vxtest::draw_node_quads(*lone));
				check_sweep_quads(quads, f, (u8)param2);
				ASSERT_NO_THROW(quads = vxtest::draw_node_quads(*crowd));
				check_sweep_quads(quads, f, (u8)param2);
				if (HasFatalFailure())
					return;
			}
		}
	}
}

TEST(DrawTypeSweepTest, DamagedVisualScaleSkipsTheNodeWithOneWarning)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const f32 bad_scales[] = {0.0f, -1.0f, std::numeric_limits<f32>::quiet_NaN(), 1e30f};
	const NodeDrawType scaled_types[] = {NDT_TORCHLIKE, NDT_SIGNLIKE, NDT_PLANTLIKE,
		NDT_FIRELIKE, NDT_FENCELIKE, NDT_ALLFACES, NDT_GLASSLIKE_FRAMED,
		NDT_PLANTLIKE_ROOTED};
	vxtest::LogCapture warnings(LL_WARNING);
	int k = 0;
	for (f32 scale : bad_scales)
		for (NodeDrawType dt : scaled_types) {
			const content_t id = n.addType("test:bad_scale_" + std::to_string(k++), dt,
					CPT2_NONE, true, 0, scale);
			SCOPED_TRACE(n.ndef.get(id).name);
			for (bool smooth : {false, true}) {
				const auto quads = vxtest::draw_lone(MapNode(id), {}, smooth);
				for (const CollectedQuad &q : quads)
					for (const video::S3DVertex &v : q.v)
						ASSERT_TRUE(std::isfinite(v.Pos.X) && std::fabs(v.Pos.X) <= 5.0f &&
								std::fabs(v.Pos.Y) <= 5.0f && std::fabs(v.Pos.Z) <= 5.0f);
				// A rooted plant keeps its base cube: only its plant goes.
				EXPECT_EQ(quads.size(), dt == NDT_PLANTLIKE_ROOTED ? 6u : 0u);
			}
		}
	// Said at most once a process (another suite's node may have said it
	// first), never once per node.
	EXPECT_LE(warnings.count("visual_scale"), 1u);
}

TEST(DrawTypeSweepTest, DefinitionsWithoutVisualsDrawNothing)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	int k = 0;
	for (NodeDrawType dt : {NDT_GLASSLIKE, NDT_ALLFACES, NDT_TORCHLIKE, NDT_SIGNLIKE,
			     NDT_PLANTLIKE, NDT_FENCELIKE, NDT_RAILLIKE, NDT_GLASSLIKE_FRAMED,
			     NDT_FIRELIKE, NDT_PLANTLIKE_ROOTED}) {
		ContentFeatures f;
		f.name = "test:bare_" + std::to_string(k++);
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = CPT2_GLASSLIKE_LIQUID_LEVEL;
		const content_t id = n.ndef.set(f.name, std::move(f));
		SCOPED_TRACE(n.ndef.get(id).name);
		EXPECT_TRUE(vxtest::draw_lone(MapNode(id, 0, 63)).empty());
	}
}

} // namespace
