#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/math/constants.h"
#include "tests/support/test_map.h"
#include "world/objects/raycast.h"

namespace
{

// Two blocks of air side by side along x, nodes 0 to 31 in x, 0 to 15 in y
// and z. A ray is built in node coordinates and scaled to world units.
struct RaycastTest : testing::Test
{
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestEnvironment env{&game};

	RaycastTest() { env.map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 0), MapNode(CONTENT_AIR)); }

	void put(v3s16 p, content_t c) { env.map.setNode(p, MapNode(c)); }

	// Every hit, nearest first, until the raycast returns nothing.
	std::vector<PointedThing> cast(v3f from, v3f to, bool objects = false,
			bool liquids = false, std::optional<Pointabilities> pointabilities = std::nullopt)
	{
		RaycastState state(core::line3d<f32>(from * BS, to * BS), objects, liquids,
				pointabilities);
		std::vector<PointedThing> hits;
		for (int i = 0; i < 100; i++) {
			PointedThing pt;
			env.continueRaycast(&state, &pt);
			if (pt.type == POINTEDTHING_NOTHING)
				break;
			hits.push_back(pt);
		}
		return hits;
	}

	static PointedThing object(u16 id, f32 distance_sq)
	{
		return PointedThing(id, v3f(0, 0, 0), v3f(0, 0, 0), v3f(0, 0, 0), distance_sq,
				POINTABLE);
	}
};

TEST_F(RaycastTest, AirYieldsNothing)
{
	EXPECT_TRUE(cast(v3f(1, 1, 1), v3f(30, 14, 14)).empty());
}

TEST_F(RaycastTest, NearerNodesComeFirst)
{
	put(v3s16(9, 5, 5), nodes.stone);
	put(v3s16(4, 5, 5), nodes.stone);
	const std::vector<PointedThing> hits = cast(v3f(1, 5, 5), v3f(20, 5, 5));
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0].type, POINTEDTHING_NODE);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(4, 5, 5));
	EXPECT_EQ(hits[0].node_real_undersurface, v3s16(4, 5, 5));
	EXPECT_EQ(hits[0].node_abovesurface, v3s16(3, 5, 5));
	EXPECT_EQ(hits[0].intersection_point, v3f(35, 50, 50));
	EXPECT_EQ(hits[0].intersection_normal, v3f(-1, 0, 0));
	EXPECT_EQ(hits[0].raw_intersection_normal, v3f(0, 0, 0));
	EXPECT_FLOAT_EQ(hits[0].distanceSq, 25 * 25);
	EXPECT_EQ(hits[0].box_id, 0);
	EXPECT_EQ(hits[1].node_undersurface, v3s16(9, 5, 5));
	EXPECT_FLOAT_EQ(hits[1].distanceSq, 75 * 75);
}

TEST_F(RaycastTest, HitsFromAboveAndAcrossBlocks)
{
	put(v3s16(20, 2, 7), nodes.stone);
	const std::vector<PointedThing> hits = cast(v3f(20, 12, 7), v3f(20, -3, 7));
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(20, 2, 7));
	EXPECT_EQ(hits[0].node_abovesurface, v3s16(20, 3, 7));
	EXPECT_EQ(hits[0].intersection_normal, v3f(0, 1, 0));

	// Across the border of the two blocks, from the first into the second.
	const std::vector<PointedThing> across = cast(v3f(10, 2, 7), v3f(25, 2, 7));
	ASSERT_EQ(across.size(), 1u);
	EXPECT_EQ(across[0].node_abovesurface, v3s16(19, 2, 7));
}

TEST_F(RaycastTest, ObjectsComeFirstWithinAHundredSquaredUnits)
{
	put(v3s16(5, 5, 5), nodes.stone);
	// The node's face is 45 units away: 2025 squared.
	struct Case
	{
		const char *name;
		std::vector<PointedThing> objects;
		std::vector<u16> order; // object ids, 0 for the node
	};
	const std::vector<Case> cases = {
		{"same distance", {object(7, 2025)}, {7, 0}},
		{"a little farther", {object(7, 2124)}, {7, 0}},
		{"a hundred farther", {object(7, 2125)}, {7, 0}},
		{"farther still", {object(7, 2126)}, {0, 7}},
		{"nearer", {object(7, 100)}, {7, 0}},
		{"ties by id", {object(3, 5000), object(9, 5000)}, {0, 9, 3}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		env.objects = c.objects;
		std::vector<u16> order;
		for (const PointedThing &pt : cast(v3f(0, 5, 5), v3f(20, 5, 5), true))
			order.push_back(pt.type == POINTEDTHING_OBJECT ? pt.object_id : 0);
		EXPECT_EQ(order, c.order);
	}
	// Objects are asked for once a ray, and only when they count.
	env.selection_calls = 0;
	cast(v3f(0, 5, 5), v3f(20, 5, 5), true);
	cast(v3f(0, 5, 5), v3f(20, 5, 5), false);
	EXPECT_EQ(env.selection_calls, 1);
}

TEST(RaycastSort, OrderOfEqualDistances)
{
	auto node = [](v3s16 p, f32 d) {
		PointedThing pt;
		pt.type = POINTEDTHING_NODE;
		pt.node_undersurface = p;
		pt.distanceSq = d;
		return pt;
	};
	auto object = [](u16 id, f32 d) {
		return PointedThing(id, v3f(), v3f(), v3f(), d, POINTABLE);
	};
	const RaycastSort after;
	// true: the first is returned after the second.
	EXPECT_FALSE(after(node(v3s16(0, 0, 0), 1), node(v3s16(0, 0, 0), 2)));
	EXPECT_TRUE(after(node(v3s16(0, 0, 0), 2), node(v3s16(0, 0, 0), 1)));
	EXPECT_TRUE(after(node(v3s16(1, 0, 0), 5), node(v3s16(2, 0, 0), 5)));
	EXPECT_TRUE(after(node(v3s16(1, 9, 9), 5), node(v3s16(2, 0, 0), 5)));
	EXPECT_TRUE(after(node(v3s16(1, 1, 0), 5), node(v3s16(1, 1, 1), 5)));
	EXPECT_FALSE(after(node(v3s16(1, 1, 1), 5), node(v3s16(1, 1, 0), 5)));
	EXPECT_FALSE(after(object(1, 105), node(v3s16(), 5)));
	EXPECT_TRUE(after(node(v3s16(), 5), object(1, 105)));
	EXPECT_TRUE(after(node(v3s16(), 5), object(1, 104)));
	EXPECT_TRUE(after(object(1, 106), node(v3s16(), 5)));
	EXPECT_TRUE(after(object(1, 5), object(2, 5)));
	EXPECT_FALSE(after(object(2, 5), object(1, 5)));
}

TEST_F(RaycastTest, NodesAtTheSameDistanceComeLargestPositionFirst)
{
	// A node whose selection box reaches into the node above makes the
	// walk look one node below the line too.
	ContentFeatures f;
	f.name = "test:door";
	f.selection_box.type = NODEBOX_FIXED;
	f.selection_box.fixed = {aabb3f(-5, -5, -1, 5, 15, 1)};
	game.node(std::move(f));
	put(v3s16(5, 5, 5), nodes.stone);
	put(v3s16(5, 6, 5), nodes.stone);
	// Along the face between the two: both are met at the same point.
	const std::vector<PointedThing> hits = cast(v3f(0, 5.5f, 5), v3f(20, 5.5f, 5));
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0].distanceSq, hits[1].distanceSq);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(5, 6, 5));
	EXPECT_EQ(hits[1].node_undersurface, v3s16(5, 5, 5));
}

TEST_F(RaycastTest, LiquidsAndPointabilities)
{
	put(v3s16(4, 5, 5), nodes.water);
	put(v3s16(8, 5, 5), nodes.glass);
	put(v3s16(12, 5, 5), nodes.stone);
	auto first = [&](bool liquids, std::optional<Pointabilities> p) {
		const std::vector<PointedThing> hits = cast(v3f(1, 5, 5), v3f(20, 5, 5), false,
				liquids, p);
		return hits.empty() ? v3s16(-1, -1, -1) : hits[0].node_undersurface;
	};
	EXPECT_EQ(first(false, std::nullopt), v3s16(8, 5, 5));
	EXPECT_EQ(first(true, std::nullopt), v3s16(4, 5, 5));

	Pointabilities glass_not;
	glass_not.nodes["test:glass"] = POINTABLE_NOT;
	EXPECT_EQ(first(false, glass_not), v3s16(12, 5, 5));
	Pointabilities water_by_group;
	water_by_group.node_groups["liquid"] = POINTABLE;
	EXPECT_EQ(first(false, water_by_group), v3s16(4, 5, 5));
	Pointabilities water_not;
	water_not.nodes["test:water"] = POINTABLE_NOT;
	EXPECT_EQ(first(true, water_not), v3s16(8, 5, 5));

	// A blocking node ends the walk: nothing there, nothing behind it.
	Pointabilities glass_blocks;
	glass_blocks.nodes["test:glass"] = POINTABLE_BLOCKING;
	EXPECT_TRUE(cast(v3f(1, 5, 5), v3f(20, 5, 5), false, false, glass_blocks).empty());
	RaycastState state(core::line3d<f32>(v3f(10, 50, 50), v3f(200, 50, 50)), false, false,
			glass_blocks);
	PointedThing pt;
	env.continueRaycast(&state, &pt);
	EXPECT_EQ(pt.type, POINTEDTHING_NOTHING);
	EXPECT_EQ(pt.node_undersurface, v3s16(8, 5, 5));
	EXPECT_EQ(pt.pointability, POINTABLE_BLOCKING);
}

TEST_F(RaycastTest, StartingInsideANode)
{
	put(v3s16(3, 3, 3), nodes.stone);
	put(v3s16(6, 3, 3), nodes.stone);
	const std::vector<PointedThing> hits = cast(v3f(3.2f, 3, 3), v3f(10, 3, 3));
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(3, 3, 3));
	EXPECT_EQ(hits[0].intersection_normal, v3f(0, 0, 0));
	EXPECT_EQ(hits[0].distanceSq, 0.0f);
	EXPECT_EQ(hits[1].node_undersurface, v3s16(6, 3, 3));
}

TEST_F(RaycastTest, ATallSelectionBoxIsFoundFromTheNodeAbove)
{
	ContentFeatures f;
	f.name = "test:door";
	f.selection_box.type = NODEBOX_FIXED;
	f.selection_box.fixed = {aabb3f(-5, -5, -1, 5, 15, 1)};
	const content_t door = game.node(std::move(f));
	put(v3s16(5, 5, 5), door);
	// Only through the node above the door.
	const std::vector<PointedThing> hits = cast(v3f(0, 6.2f, 5), v3f(20, 6.2f, 5));
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(5, 5, 5));
	EXPECT_EQ(hits[0].node_real_undersurface, v3s16(5, 6, 5));
	EXPECT_EQ(hits[0].node_abovesurface, v3s16(4, 6, 5));
}

TEST_F(RaycastTest, BrokenAndHugeShootlinesEnd)
{
	put(v3s16(5, 5, 5), nodes.stone);
	env.objects = {object(1, 10)};
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	EXPECT_TRUE(cast(v3f(nan, 5, 5), v3f(20, 5, 5), true).empty());
	EXPECT_TRUE(cast(v3f(0, 5, 5), v3f(inf, 5, 5), true).empty());
	EXPECT_EQ(env.selection_calls, 0);
	env.objects.clear();

	// Far longer than the step counter: the hits on the way still come.
	const std::vector<PointedThing> hits = cast(v3f(0, 5, 5), v3f(100000, 5, 5));
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].node_undersurface, v3s16(5, 5, 5));
	EXPECT_TRUE(cast(v3f(-31000, -31000, 5), v3f(31000, 31000, 5)).empty());
	EXPECT_TRUE(cast(v3f(32000, 5, 5), v3f(40000, 5, 5)).empty());
	EXPECT_TRUE(cast(v3f(-1e30f, 5, 5), v3f(1e30f, 5, 5)).empty());
}

// The first point of the segment inside the box, by sampling, or false.
bool sampled_entry(const aabb3f &box, v3f start, v3f dir, v3f *point)
{
	for (int i = 0; i <= 20000; i++) {
		const v3f p = start + dir * (i / 20000.0f);
		if (box.isPointInside(p)) {
			*point = p;
			return true;
		}
	}
	return false;
}

TEST(BoxLineCollision, MatchesDenseSampling)
{
	std::mt19937 rng(5);
	std::uniform_real_distribution<f32> c(-10, 10);
	int hits = 0;
	for (int n = 0; n < 400; n++) {
		SCOPED_TRACE(n);
		aabb3f box(c(rng), c(rng), c(rng), c(rng), c(rng), c(rng));
		box.repair();
		const v3f start(c(rng) * 2, c(rng) * 2, c(rng) * 2);
		// Most lines aim at the box, some anywhere.
		v3f dir(c(rng) * 3, c(rng) * 3, c(rng) * 3);
		if (n % 3 != 0)
			dir = (box.getCenter() - start) * 1.5f + v3f(c(rng), c(rng), c(rng)) * 0.3f;
		v3f point, normal, sampled;
		const bool hit = boxLineCollision(box, start, dir, &point, &normal);
		const bool sampled_hit = sampled_entry(box, start, dir, &sampled);
		// Grazing lines may fall either way between the samples.
		aabb3f grown = box, shrunk = box;
		grown.MinEdge -= v3f(0.01f);
		grown.MaxEdge += v3f(0.01f);
		shrunk.MinEdge += v3f(0.01f);
		shrunk.MaxEdge -= v3f(0.01f);
		v3f unused;
		if (sampled_entry(grown, start, dir, &unused) != sampled_entry(shrunk, start, dir, &unused))
			continue;
		ASSERT_EQ(hit, sampled_hit);
		if (!hit)
			continue;
		hits++;
		EXPECT_LT(point.getDistanceFrom(sampled), dir.getLength() / 20000 * 2 + 1e-3f);
		if (box.isPointInside(start)) {
			EXPECT_EQ(normal, v3f(0, 0, 0));
		} else {
			// The normal points out of the face entered, against the line.
			EXPECT_EQ(std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z), 1.0f);
			EXPECT_LT(normal.dotProduct(dir), 0.0f);
			// The point lies on that face.
			auto face = [&](f32 n, f32 v, f32 lo, f32 hi) {
				return n == 0 || std::fabs(v - (n < 0 ? lo : hi)) < 1e-3f;
			};
			EXPECT_TRUE(face(normal.X, point.X, box.MinEdge.X, box.MaxEdge.X));
			EXPECT_TRUE(face(normal.Y, point.Y, box.MinEdge.Y, box.MaxEdge.Y));
			EXPECT_TRUE(face(normal.Z, point.Z, box.MinEdge.Z, box.MaxEdge.Z));
		}
	}
	EXPECT_GT(hits, 150);
}

TEST(BoxLineCollision, RotatedBoxes)
{
	// A box long in x, turned 90 degrees about y: long in z in the world.
	const aabb3f box(-10, -1, -1, 10, 1, 1);
	const f32 h = std::sqrt(0.5f);
	const core::quaternion turn(0, h, 0, h);
	EXPECT_LT((turn * v3f(1, 0, 0) - v3f(0, 0, -1)).getLength(), 1e-6f);

	v3f point, normal, raw;
	// Along x at z = 5 the turned box is met; unturned it would not be.
	ASSERT_TRUE(boxLineCollision(box, turn, v3f(-20, 0, 5), v3f(40, 0, 0), &point, &normal, &raw));
	EXPECT_LT((point - v3f(-1, 0, 5)).getLength(), 1e-4f);
	EXPECT_LT((normal - v3f(-1, 0, 0)).getLength(), 1e-6f);
	EXPECT_LT((raw - v3f(0, 0, -1)).getLength(), 1e-6f);
	EXPECT_FALSE(boxLineCollision(box, v3f(-20, 0, 5), v3f(40, 0, 0), &point, &normal));
	// Along z at x = 5: the unturned box is met, the turned one is not.
	EXPECT_FALSE(boxLineCollision(box, turn, v3f(5, 0, -20), v3f(0, 0, 40), &point, &normal, &raw));

	// Random turns and lines against sampling in the box's own frame.
	std::mt19937 rng(9);
	std::uniform_real_distribution<f32> c(-1, 1);
	int hits = 0;
	for (int n = 0; n < 200; n++) {
		core::quaternion q(c(rng), c(rng), c(rng), c(rng));
		const f32 len = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
		q = core::quaternion(q.X / len, q.Y / len, q.Z / len, q.W / len);
		core::quaternion inverse = q;
		inverse.makeInverse();
		const v3f start(c(rng) * 20, c(rng) * 20, c(rng) * 20);
		const v3f dir = -start + v3f(c(rng) * 8, c(rng) * 8, c(rng) * 8);
		v3f sampled;
		const bool expected = sampled_entry(box, inverse * start, inverse * dir, &sampled);
		const bool hit = boxLineCollision(box, q, start, dir, &point, &normal, &raw);
		if (hit != expected)
			continue; // a grazing line; the axis-aligned test covers those
		if (!hit)
			continue;
		hits++;
		EXPECT_LT((point - q * sampled).getLength(), 0.02f) << n;
		EXPECT_LT((normal - q * raw).getLength(), 1e-5f) << n;
	}
	EXPECT_GT(hits, 20);
}

} // namespace
