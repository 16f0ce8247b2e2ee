// Plants, rooted plants and fire drawn by the generator: quad counts and
// corners by param2 and neighbours, worked out by hand, and random offsets
// pinned to the values a 32-bit LCG gives for the node's place in its block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/draw_type_test_nodes.h"

namespace
{

using vxtest::CollectedQuad;
using vxtest::draw_lone;
using vxtest::draw_type_nodes;
using vxtest::DrawTypeTestNodes;

// Corner 0 of style 0's first quad, (-5, 5, 0) turned by 46 degrees about
// the vertical.
const f32 k_cos46 = 0.69465837f, k_sin46 = 0.71933980f;

void expect_near_v3(const v3f &got, const v3f &want, f32 tolerance = 1e-4f)
{
	EXPECT_NEAR(got.X, want.X, tolerance);
	EXPECT_NEAR(got.Y, want.Y, tolerance);
	EXPECT_NEAR(got.Z, want.Z, tolerance);
}

std::vector<CollectedQuad> quads_with_texture(const std::vector<CollectedQuad> &quads, u32 id)
{
	std::vector<CollectedQuad> out;
	for (const CollectedQuad &q : quads)
		if (q.layer.texture_id == id)
			out.push_back(q);
	return out;
}

f32 quad_width(const CollectedQuad &q)
{
	return (q.v[1].Pos - q.v[0].Pos).getLength();
}

TEST(PlantGeometryTest, Param2ShapesThePlantQuads)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct PlantCase
	{
		const char *name;
		MapNode node;
		size_t quads;
		// Corner 0 of the first quad, when checked.
		bool check_corner;
		v3f corner0;
		// v of corners 2 and 3: the plant's height in nodes.
		f32 tiling;
		f32 width;
	} cases[] = {
		{"style 0: two crossed quads", MapNode(n.plant_options, 0, 0), 2, true,
				{-5 * k_cos46, 5, -5 * k_sin46}, 1, 10},
		{"style 1", MapNode(n.plant_options, 0, 1), 2, false, {}, 1, 10},
		{"style 2", MapNode(n.plant_options, 0, 2), 3, false, {}, 1, 10},
		{"style 3", MapNode(n.plant_options, 0, 3), 4, false, {}, 1, 10},
		{"style 4", MapNode(n.plant_options, 0, 4), 4, false, {}, 1, 10},
		{"style 5 draws nothing", MapNode(n.plant_options, 0, 5), 0, false, {}, 1, 0},
		{"style 6 draws nothing", MapNode(n.plant_options, 0, 6), 0, false, {}, 1, 0},
		{"style 7 draws nothing", MapNode(n.plant_options, 0, 7), 0, false, {}, 1, 0},
		{"the scale bit widens the quads", MapNode(n.plant_options, 0, 16), 2, false, {}, 1,
				14.1421f},
		{"leveled 32 is two nodes high", MapNode(n.plant_leveled, 0, 32), 2, true,
				{-5 * k_cos46, 15, -5 * k_sin46}, 2, 10},
		{"leveled 0 has no height", MapNode(n.plant_leveled, 0, 0), 2, true,
				{-5 * k_cos46, -5, -5 * k_sin46}, 0, 10},
		// 46 + 358.5 = 404.5, that is 44.5 degrees.
		{"degrotate 239", MapNode(n.plant_degrotate, 0, 239), 2, true,
				{-5 * 0.71325045f, 5, -5 * 0.70090926f}, 1, 10},
		{"degrotate 240 wraps to 0", MapNode(n.plant_degrotate, 0, 240), 2, true,
				{-5 * k_cos46, 5, -5 * k_sin46}, 1, 10},
		// Low five bits 5: 75 more degrees, 121 in all; 31 wraps to 7: 151.
		{"colordegrotate 5", MapNode(n.plant_colordegrotate, 0, 0xE5), 2, true,
				{-5 * -0.51503807f, 5, -5 * 0.85716730f}, 1, 10},
		{"colordegrotate 31", MapNode(n.plant_colordegrotate, 0, 0x1F), 2, true,
				{-5 * -0.87461971f, 5, -5 * 0.48480962f}, 1, 10},
		// Hanging from the ceiling: about X by 180, then about Y by 180.
		{"wall-mounted 0 hangs", MapNode(n.plant_wall, 0, 0), 2, true,
				{5 * k_cos46, -5, -5 * k_sin46}, 1, 10},
		// On the +x wall: (x, y, z) goes to (-y, x, z).
		{"wall-mounted 2 lies along a wall", MapNode(n.plant_wall, 0, 2), 2, true,
				{-5, -5 * k_cos46, -5 * k_sin46}, 1, 10},
	};
	for (const PlantCase &c : cases) {
		SCOPED_TRACE(c.name);
		const auto quads = draw_lone(c.node);
		ASSERT_EQ(quads.size(), c.quads);
		if (quads.empty())
			continue;
		if (c.check_corner)
			expect_near_v3(quads[0].v[0].Pos, c.corner0);
		EXPECT_NEAR(quad_width(quads[0]), c.width, 1e-3);
		EXPECT_FLOAT_EQ(quads[0].v[2].TCoords.Y, c.tiling);
		EXPECT_FLOAT_EQ(quads[0].v[3].TCoords.Y, c.tiling);
		// Plants are never shaded by a normal.
		EXPECT_EQ(quads[0].v[0].Normal, v3f(0, 0, 0));
	}
}

// A two-block cell of sunlit air (blocks 0..1 on every axis) with the
// listed nodes put in.
std::unique_ptr<MeshMakeData> two_block_cell(const NodeDefManager &ndef,
		const std::vector<std::pair<v3s16, MapNode>> &set)
{
	auto data = std::make_unique<MeshMakeData>(&ndef, 32, MeshGrid(2));
	data->fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode air(CONTENT_AIR, LIGHT_SUNLIGHT);
	for (s16 z = -1; z <= 2; z++)
	for (s16 y = -1; y <= 2; y++)
	for (s16 x = -1; x <= 2; x++)
		data->fillBlockData(v3s16(x, y, z), &air, true);
	for (const auto &[p, node] : set)
		data->m_voxels.m_nodes[data->m_voxels.m_area.index(p)] = node;
	return data;
}

v3f quad_centre(const CollectedQuad &q)
{
	return (q.v[0].Pos + q.v[1].Pos + q.v[2].Pos + q.v[3].Pos) / 4.0f;
}

TEST(PlantGeometryTest, RandomOffsetsArePinnedToThePlaceInTheBlock)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	// Seeds (y << 16 | x << 8 | z); offsets ((r * 0.0625) * 0.29 - 0.145)
	// * 10 from the first two draws, worked out apart from the engine.
	struct OffsetCase
	{
		v3s16 pos;
		f32 x, z;
	} cases[] = {
		{{0, 0, 0}, -1.45f, 0.90625f},
		{{3, 4, 5}, 1.26875f, 0.90625f},
		{{15, 15, 15}, 0.3625f, -0.18125f},
	};
	for (const OffsetCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.pos.X << "," << c.pos.Y << "," << c.pos.Z);
		// The same place in the next block along x, y and z gets the same
		// offset: the seed repeats every 16 nodes.
		const v3s16 twins[] = {c.pos, c.pos + v3s16(16, 0, 0), c.pos + v3s16(0, 16, 0),
			c.pos + v3s16(0, 0, 16)};
		std::vector<std::pair<v3s16, MapNode>> set;
		for (const v3s16 &p : twins)
			set.push_back({p, MapNode(n.plant_options, 0, 8)});
		auto data = two_block_cell(n.ndef, set);
		const auto quads = vxtest::draw_node_quads(*data);
		ASSERT_EQ(quads.size(), 8u);
		// The generator walks z outermost, x innermost.
		const v3s16 order[] = {twins[0], twins[1], twins[2], twins[3]};
		for (int i = 0; i < 4; i++) {
			const v3s16 p = order[i];
			const v3f centre = quad_centre(quads[2 * i]) -
					v3f(p.X * 10.0f, p.Y * 10.0f, p.Z * 10.0f);
			EXPECT_NEAR(centre.X, c.x, 1e-4) << i;
			EXPECT_NEAR(centre.Z, c.z, 1e-4) << i;
		}
	}
}

TEST(PlantGeometryTest, RandomVerticalOffsetDiffersPerQuad)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	auto data = two_block_cell(n.ndef, {{{3, 4, 5}, MapNode(n.plant_options, 0, 32)}});
	const auto quads = vxtest::draw_node_quads(*data);
	ASSERT_EQ(quads.size(), 2u);
	// Seeds (y << 24 | x << 16 | z << 8 | quad): draws 15 and 6, so the
	// feet sink by 15 / 16 * 1.25 and 6 / 16 * 1.25.
	EXPECT_NEAR(quads[0].v[2].Pos.Y, 40 - 5 - 1.171875f, 1e-4);
	EXPECT_NEAR(quads[1].v[2].Pos.Y, 40 - 5 - 0.46875f, 1e-4);
}

TEST(PlantGeometryTest, RootedPlantsStandOnTheirBaseCube)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	struct RootedCase
	{
		const char *name;
		MapNode node;
		bool cracked;
		size_t plant_quads;
		v3f corner0;
	} cases[] = {
		// Straight up from the top of the base.
		{"floor", MapNode(n.rooted_wall, 0, 1), false, 2, {-5 * k_cos46, 15, -5 * k_sin46}},
		// Offset (-10, 10, 0), then about Z by -90 and about X by 180; the
		// plant node sits 10 up.
		{"wall 3", MapNode(n.rooted_wall, 0, 3), false, 2, {15, -5 * k_cos46, 5 * k_sin46}},
		{"cracked", MapNode(n.rooted_wall, 0, 1), true, 2, {-5 * k_cos46, 15, -5 * k_sin46}},
		// No plant texture: the plant draws nothing, the crack finds no
		// layer to mark, the cube is still there.
		{"cracked without a plant texture", MapNode(n.rooted_bare, 0, 1), true, 0, {}},
	};
	for (const RootedCase &c : cases) {
		SCOPED_TRACE(c.name);
		auto data = vxtest::lone_node_data(n.ndef, c.node, {});
		if (c.cracked)
			data->setCrack(2, v3s16(0, 0, 0));
		const auto quads = vxtest::draw_node_quads(*data);
		const auto plant = quads_with_texture(quads, vxtest::k_special_texture);
		ASSERT_EQ(plant.size(), c.plant_quads);
		// The base cube among air shows all six faces.
		EXPECT_EQ(quads.size() - plant.size(), 6u);
		if (plant.empty())
			continue;
		expect_near_v3(plant[0].v[0].Pos, c.corner0);
		EXPECT_EQ((plant[0].layer.material_flags & MATERIAL_FLAG_CRACK) != 0, c.cracked);
	}
}

TEST(PlantGeometryTest, FireLeansOnWhatBurnsBesideIt)
{
	DrawTypeTestNodes &n = draw_type_nodes();
	const MapNode stone(n.stone);
	struct FireCase
	{
		const char *name;
		std::vector<std::pair<v3s16, MapNode>> around;
		size_t quads;
	} cases[] = {
		// Four leaning sides and two diagonals.
		{"alone", {}, 6},
		{"on the ground", {{{0, -1, 0}, stone}}, 6},
		// Four sides hanging from the ceiling, no diagonals.
		{"only above", {{{0, 1, 0}, stone}}, 4},
		{"only at x + 1", {{{1, 0, 0}, stone}}, 1},
		{"two sides", {{{1, 0, 0}, stone}, {{0, 0, -1}, stone}}, 2},
		// The same fire, air and ignore count as nothing.
		{"same fire, air and ignore",
				{{{1, 0, 0}, MapNode(n.fire)}, {{-1, 0, 0}, MapNode(CONTENT_IGNORE)},
						{{0, 1, 0}, MapNode(n.fire)}},
				6},
		// Another fire burns like anything else.
		{"another fire at x + 1", {{{1, 0, 0}, MapNode(n.other_fire)}}, 1},
	};
	for (const FireCase &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(draw_lone(MapNode(n.fire), c.around).size(), c.quads);
	}

	// The one side quad towards x + 1: turned 270 about the vertical after
	// leaning 10 degrees and moving 4 out. Its top corner comes to
	// (4 - 5 sin 10, 5 cos 10, 5), its foot to (4 + 5 sin 10, -5 cos 10, -5).
	const auto side = draw_lone(MapNode(n.fire), {{{1, 0, 0}, stone}});
	ASSERT_EQ(side.size(), 1u);
	expect_near_v3(side[0].v[0].Pos, v3f(3.1317591f, 4.9240388f, 5));
	expect_near_v3(side[0].v[2].Pos, v3f(4.8682409f, -4.9240388f, -5));

	// Hanging: leaning 70 degrees out, 4.7 along and 4.84 up; the first
	// side (towards z + 1) keeps its corners at x = -5 .. 5.
	const auto hanging = draw_lone(MapNode(n.fire), {{{0, 1, 0}, stone}});
	ASSERT_EQ(hanging.size(), 4u);
	// (-5, 5, 0) about X by 70: y = 5 cos 70, z = 5 sin 70; then z + 4.7,
	// y + 4.84.
	expect_near_v3(hanging[0].v[0].Pos, v3f(-5, 4.84f + 1.7101007f, 4.7f + 4.6984631f));
}

} // namespace
