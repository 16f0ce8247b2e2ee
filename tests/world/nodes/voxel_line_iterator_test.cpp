#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "world/nodes/voxel_line_iterator.h"

namespace
{

using voxalgo::VoxelLineIterator;

std::vector<v3s16> walk(v3f start, v3f delta)
{
	VoxelLineIterator it(start, delta);
	std::vector<v3s16> nodes{it.m_current_node_pos};
	while (it.hasNextVoxel()) {
		it.next();
		nodes.push_back(it.m_current_node_pos);
	}
	return nodes;
}

// The distance from the cube of node n to the segment, by sampling: small
// when the segment crosses or touches the cube.
double distance_to_cube(v3s16 n, v3f start, v3f delta)
{
	double best = 1e9;
	for (int i = 0; i <= 4000; i++) {
		const double t = i / 4000.0;
		double d2 = 0;
		const double p[3] = {start.X + t * delta.X, start.Y + t * delta.Y, start.Z + t * delta.Z};
		const double c[3] = {(double)n.X, (double)n.Y, (double)n.Z};
		for (int a = 0; a < 3; a++) {
			const double out = std::max(0.0, std::fabs(p[a] - c[a]) - 0.5);
			d2 += out * out;
		}
		best = std::min(best, std::sqrt(d2));
	}
	return best;
}

TEST(VoxelLineIterator, ASegmentInsideOneNode)
{
	VoxelLineIterator it(v3f(0.1f, -0.2f, 0.3f), v3f(0.2f, 0.1f, -0.4f));
	EXPECT_EQ(it.m_last_step, 0);
	EXPECT_FALSE(it.hasNextVoxel());
	EXPECT_EQ(it.m_current_node_pos, v3s16(0, 0, 0));
	EXPECT_EQ(it.getIndex(v3s16(0, 0, 0)), 0);
}

TEST(VoxelLineIterator, AlongOneAxis)
{
	EXPECT_EQ(walk(v3f(0, 0, 0), v3f(3, 0, 0)),
			(std::vector<v3s16>{v3s16(0, 0, 0), v3s16(1, 0, 0), v3s16(2, 0, 0), v3s16(3, 0, 0)}));
	VoxelLineIterator it(v3f(0, 0, 0), v3f(3, 0, 0));
	EXPECT_EQ(it.m_next_crossing.Y, VoxelLineIterator::NO_CROSSING);
	EXPECT_EQ(it.m_next_crossing.Z, VoxelLineIterator::NO_CROSSING);
	EXPECT_EQ(it.m_step_signs, v3s16(1, 1, 1));
	EXPECT_EQ(walk(v3f(0, 2, 0), v3f(0, -2, 0)),
			(std::vector<v3s16>{v3s16(0, 2, 0), v3s16(0, 1, 0), v3s16(0, 0, 0)}));
}

TEST(VoxelLineIterator, HalvesRoundAwayFromZero)
{
	struct Case
	{
		f32 v;
		s16 node;
	};
	for (const Case &c : {Case{0.5f, 1}, Case{-0.5f, -1}, Case{0.0f, 0}, Case{0.49f, 0},
				 Case{-1.5f, -2}, Case{1e9f, 32767}, Case{-1e9f, -32768},
				 Case{std::numeric_limits<f32>::quiet_NaN(), 0}}) {
		SCOPED_TRACE(c.v);
		EXPECT_EQ(voxalgo::round_to_node(c.v), c.node);
		VoxelLineIterator it(v3f(c.v, 0, 0), v3f(0, 0, 0));
		EXPECT_EQ(it.m_first_node_pos.X, c.node);
	}
}

TEST(VoxelLineIterator, TiesStepZThenYThenX)
{
	// Through the corner of four cubes at once: (0.5, 0.5, 0.5).
	const std::vector<v3s16> nodes = walk(v3f(0, 0, 0), v3f(1, 1, 1));
	EXPECT_EQ(nodes, (std::vector<v3s16>{v3s16(0, 0, 0), v3s16(0, 0, 1), v3s16(0, 1, 1),
			v3s16(1, 1, 1)}));
	// An edge parallel to z: y before x.
	EXPECT_EQ(walk(v3f(0, 0, 0), v3f(-1, -1, 0)),
			(std::vector<v3s16>{v3s16(0, 0, 0), v3s16(0, -1, 0), v3s16(-1, -1, 0)}));
}

// Random segments against dense sampling of the line: the walk visits every
// cube the line passes through, in order, one face step at a time, ends in
// the node of the end point, and visits no cube the line misses.
TEST(VoxelLineIterator, MatchesDenseSampling)
{
	std::mt19937 rng(77);
	std::uniform_real_distribution<f32> coord(-20.0f, 20.0f);
	for (int n = 0; n < 300; n++) {
		const v3f start(coord(rng), coord(rng), coord(rng));
		v3f delta(coord(rng) / 2, coord(rng) / 2, coord(rng) / 2);
		if (n % 10 == 0)
			delta.Y = 0; // lines in a plane too
		SCOPED_TRACE(n);

		const std::vector<v3s16> nodes = walk(start, delta);
		VoxelLineIterator it(start, delta);
		ASSERT_EQ(nodes.size(), it.m_last_step + 1u);
		EXPECT_EQ(nodes.front(), voxalgo::round_to_node(start));
		EXPECT_EQ(nodes.back(), voxalgo::round_to_node(start + delta));
		for (size_t i = 1; i < nodes.size(); i++) {
			const v3s16 d = nodes[i] - nodes[i - 1];
			EXPECT_EQ(std::abs(d.X) + std::abs(d.Y) + std::abs(d.Z), 1) << i;
			EXPECT_EQ(it.getIndex(nodes[i]), (s16)i);
		}
		for (const v3s16 &node : nodes)
			EXPECT_LT(distance_to_cube(node, start, delta), 1e-3);

		// Samples well inside a cube must appear in the walk's order.
		size_t at = 0;
		for (int i = 0; i <= 2000; i++) {
			const double t = i / 2000.0;
			const double p[3] = {start.X + t * delta.X, start.Y + t * delta.Y,
					start.Z + t * delta.Z};
			bool near_face = false;
			for (double v : p)
				near_face |= std::fabs(std::fabs(v - std::floor(v)) - 0.5) < 1e-3;
			if (near_face)
				continue;
			const v3s16 node(std::lround(p[0]), std::lround(p[1]), std::lround(p[2]));
			while (at < nodes.size() && nodes[at] != node)
				at++;
			ASSERT_LT(at, nodes.size()) << "sample at t=" << t << " missed";
		}
	}
}

TEST(VoxelLineIterator, HugeAndBrokenLinesStayBounded)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	struct Case
	{
		const char *name;
		v3f start;
		v3f delta;
	};
	for (const Case &c : {Case{"longer than the counter", v3f(-30000, 0, 0), v3f(60000, 0, 0)},
				 Case{"diagonal across the world", v3f(-31000, -31000, -31000),
						 v3f(62000, 62000, 62000)},
				 Case{"beyond the range", v3f(1e30f, 0, 0), v3f(-2e30f, 5, 5)},
				 Case{"not a number", v3f(nan, 0, 0), v3f(1, 1, 1)},
				 Case{"infinite", v3f(0, 0, 0), v3f(inf, -inf, 0)}}) {
		SCOPED_TRACE(c.name);
		VoxelLineIterator it(c.start, c.delta);
		EXPECT_LE(it.m_last_step, VoxelLineIterator::MAX_STEPS);
		u32 steps = 0;
		while (it.hasNextVoxel()) {
			it.next();
			steps++;
			ASSERT_LE(steps, VoxelLineIterator::MAX_STEPS);
		}
		EXPECT_EQ(it.m_step_count, (s16)it.m_last_step);
		// Walking on past the end never wraps the counter.
		for (int i = 0; i < 5; i++)
			it.next();
		EXPECT_GE(it.m_step_count, (s16)it.m_last_step);
	}
}

} // namespace
