// Fences and rails drawn by the generator: the bars a fence owns, and the
// piece, turn and slope a rail takes from the rails around it, worked out
// by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/draw_type_test_nodes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

using vxtest::CollectedQuad;
using vxtest::draw_lone;
using vxtest::draw_type_nodes;
using vxtest::DrawTypeTestNodes;

TEST(FenceRailGeometryTest, FencesDrawTheBarsTheyOwn)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const MapNode fence(n.fence_a), other(n.fence_b);
	struct FenceCase
	{
		const char *name;
		std::vector<std::pair<v3s16, MapNode>> around;
		size_t boxes;
		// How far the boxes reach towards +x and +z.
		f32 max_x, max_z;
	} cases[] = {
		{"lone post", {}, 1, 1.25f, 1.25f},
		// Any fence connects, whatever its node type.
		{"another fence type at x + 1", {{{1, 0, 0}, other}}, 3, 8.75f, 1.25f},
		{"fences at x + 1 and z + 1", {{{1, 0, 0}, fence}, {{0, 0, 1}, fence}}, 5, 8.75f,
				8.75f},
		// Those bars are the neighbours' to draw.
		{"fences at x - 1 and z - 1", {{{-1, 0, 0}, fence}, {{0, 0, -1}, fence}}, 1, 1.25f,
				1.25f},
		{"stone at x + 1", {{{1, 0, 0}, MapNode(n.stone)}}, 1, 1.25f, 1.25f},
		{"a rail at z + 1", {{{0, 0, 1}, MapNode(n.rail_a)}}, 1, 1.25f, 1.25f},
	};
	for (const FenceCase &c : cases) {
		SCOPED_TRACE(c.name);
		auto data = vxtest::lone_node_data(n.ndef, fence, c.around);
		// A fence never shows the crack.
		data->setCrack(3, v3s16(0, 0, 0));
		const auto quads = vxtest::draw_node_quads(*data);
		ASSERT_EQ(quads.size(), c.boxes * 6);
		f32 max_x = -100, max_z = -100;
		for (const CollectedQuad &q : quads) {
			EXPECT_EQ(q.layer.material_flags & MATERIAL_FLAG_CRACK, 0);
			for (const video::S3DVertex &v : q.v) {
				max_x = std::max(max_x, v.Pos.X);
				max_z = std::max(max_z, v.Pos.Z);
			}
		}
		EXPECT_FLOAT_EQ(max_x, c.max_x);
		EXPECT_FLOAT_EQ(max_z, c.max_z);
	}

	// The post's texture is turned a quarter: its top face's first corner
	// takes (1 - v, u) of (0.375, 0.375).
	const auto post = draw_lone(fence);
	ASSERT_EQ(post.size(), 6u);
	EXPECT_EQ(post[0].v[0].Normal, v3f(0, 1, 0));
	EXPECT_EQ(post[0].v[0].TCoords, v2f(0.625f, 0.375f));
}

TEST(FenceRailGeometryTest, RailsFollowTheirNeighbours)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const MapNode rail(n.rail_a);
	constexpr f32 low = -4.84375f, high = 5.15625f;
	struct RailCase
	{
		const char *name;
		MapNode self;
		std::vector<std::pair<v3s16, MapNode>> around;
		// 100 straight, 101 curved, 102 junction, 103 cross.
		u32 texture;
		v3f corner0, corner2;
	} cases[] = {
		{"lone: straight along z", rail, {}, 100, {-5, low, 5}, {5, low, -5}},
		{"z + 1 and z - 1", rail, {{{0, 0, 1}, rail}, {{0, 0, -1}, rail}}, 100, {-5, low, 5},
				{5, low, -5}},
		// Code 9: curved, turned 90.
		{"x + 1 and z + 1: curve", rail, {{{1, 0, 0}, rail}, {{0, 0, 1}, rail}}, 101,
				{-5, low, -5}, {5, low, 5}},
		// Code 7: a junction turned 180.
		{"z + 1, z - 1, x - 1: junction", rail,
				{{{0, 0, 1}, rail}, {{0, 0, -1}, rail}, {{-1, 0, 0}, rail}}, 102,
				{5, low, -5}, {-5, low, 5}},
		{"all four sides: cross", rail,
				{{{0, 0, 1}, rail}, {{0, 0, -1}, rail}, {{-1, 0, 0}, rail}, {{1, 0, 0}, rail}},
				103, {-5, low, 5}, {5, low, -5}},
		// A rail one up at x + 1: sloped, turned -90, rising towards x + 1.
		{"sloped towards x + 1", rail, {{{1, 1, 0}, rail}}, 100, {5, high, 5},
				{-5, low, -5}},
		// Rails above on z + 1 and x + 1: the later direction (x + 1) turns
		// it.
		{"two rails above: the later wins", rail, {{{0, 1, 1}, rail}, {{1, 1, 0}, rail}}, 100,
				{5, high, 5}, {-5, low, -5}},
		{"sloped towards z - 1", rail, {{{0, 1, 1}, rail}, {{0, 1, -1}, rail}}, 100,
				{5, high, -5}, {-5, low, 5}},
		// A rail one lower connects on that side but the rail stays flat.
		{"lower neighbour at z + 1", rail, {{{0, -1, 1}, rail}}, 100, {-5, low, 5},
				{5, low, -5}},
		// Both without the group: ratings 0 and 0 connect (code 8, straight
		// along x).
		{"unrated rails of two types connect", rail, {{{1, 0, 0}, MapNode(n.rail_b)}}, 100,
				{-5, low, -5}, {5, low, 5}},
		{"ratings 1 and 2 do not", MapNode(n.rail_rated1),
				{{{1, 0, 0}, MapNode(n.rail_rated2)}}, 100, {-5, low, 5}, {5, low, -5}},
		{"same rating connects", MapNode(n.rail_rated1),
				{{{1, 0, 0}, MapNode(n.rail_rated1)}}, 100, {-5, low, -5}, {5, low, 5}},
		{"non-rail neighbours never", rail,
				{{{1, 0, 0}, MapNode(n.stone)}, {{0, 0, 1}, MapNode(n.fence_a)},
						{{1, 1, 0}, MapNode(n.stone)}},
				100, {-5, low, 5}, {5, low, -5}},
	};
	for (const RailCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(c.self, c.around);
		ASSERT_EQ(quads.size(), 1u);
		EXPECT_EQ(quads[0].layer.texture_id, c.texture);
		EXPECT_EQ(quads[0].layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING, 0);
		const v3f &p0 = quads[0].v[0].Pos, &p2 = quads[0].v[2].Pos;
		EXPECT_NEAR(p0.X, c.corner0.X, 1e-4);
		EXPECT_NEAR(p0.Y, c.corner0.Y, 1e-4);
		EXPECT_NEAR(p0.Z, c.corner0.Z, 1e-4);
		EXPECT_NEAR(p2.X, c.corner2.X, 1e-4);
		EXPECT_NEAR(p2.Y, c.corner2.Y, 1e-4);
		EXPECT_NEAR(p2.Z, c.corner2.Z, 1e-4);
	}
}

// Writes the quads as a Wavefront OBJ file and reads back what Assimp's
// own reader makes of it: face and vertex counts and the bounding box.
std::string exported_info_of(const std::vector<CollectedQuad> &quads, const std::string &path)
{
	{
		std::ofstream obj(path);
		u32 base = 1;
		for (const CollectedQuad &q : quads) {
			for (const video::S3DVertex &v : q.v)
				obj << "v " << v.Pos.X << ' ' << v.Pos.Y << ' ' << v.Pos.Z << '\n';
			for (int t = 0; t < 6; t += 3)
				obj << "f " << base + q.idx[t] << ' ' << base + q.idx[t + 1] << ' '
				    << base + q.idx[t + 2] << '\n';
			base += 4;
		}
	}
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/assimp", {"info", path});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::string exported_info_field(const std::string &info, const std::string &name)
{
	std::smatch m;
	return std::regex_search(info, m, std::regex(name + R"(\s+([^\n]*))")) ? m[1].str()
			: std::string("<missing>");
}

TEST(FenceRailGeometryTest, FencesAndFramedGlassAgreeWithAnIndependentReader)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	vxtest::TempDir dir;
	struct ExportCase
	{
		const char *name;
		MapNode self;
		std::vector<std::pair<v3s16, MapNode>> around;
		const char *faces, *min, *max;
	} cases[] = {
		// Post and two bars: three boxes of six faces, two triangles each.
		{"fence with bars towards x + 1", MapNode(n.fence_a), {{{1, 0, 0}, MapNode(n.fence_b)}},
				"36", "(-1.250000 -5.000000 -1.250000)", "(8.750000 5.000000 1.250000)"},
		// Twelve edge boxes and six panes.
		{"lone framed glass", MapNode(n.framed), {}, "156",
				"(-5.000000 -5.000000 -5.000000)", "(5.000000 5.000000 5.000000)"},
	};
	int k = 0;
	for (const ExportCase &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string info = exported_info_of(draw_lone(c.self, c.around),
				dir.file("export" + std::to_string(k++) + ".obj"));
		EXPECT_EQ(exported_info_field(info, "Faces:"), c.faces);
		EXPECT_EQ(exported_info_field(info, "Minimum point"), c.min);
		EXPECT_EQ(exported_info_field(info, "Maximum point"), c.max);
	}
}

} // namespace
