// Flowing liquids drawn by the generator: levels from the neighbours by the
// liquid's range, corner heights, which sides, tops and bottoms show, the
// surface texture and normals. Each case is a lone flowing node at the
// origin of a 7x7x7 neighbourhood of air.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/cube_test_nodes.h"

namespace
{

using vxtest::collected_quads;
using vxtest::CollectedQuad;

constexpr u32 k_liquid_top_texture = 200;
constexpr u32 k_liquid_side_texture = 201;

// Liquid families of several ranges, with surface (special tile 0) and side
// (special tile 1) textures of their own.
struct LiquidTestNodes : vxtest::MeshTestNodes
{
	content_t pond, pond_flowing;
	content_t range2, range2_flowing;
	content_t range0, range0_flowing;
	content_t range10, range10_flowing;
	content_t orphan_flowing;

	LiquidTestNodes()
	{
		pond = addLiquid("test:pond", NDT_LIQUID, "test:pond", 8);
		pond_flowing = addLiquid("test:pond_flowing", NDT_FLOWINGLIQUID, "test:pond", 8);
		range2 = addLiquid("test:short", NDT_LIQUID, "test:short", 2);
		range2_flowing = addLiquid("test:short_flowing", NDT_FLOWINGLIQUID, "test:short", 2);
		range0 = addLiquid("test:zero", NDT_LIQUID, "test:zero", 0);
		range0_flowing = addLiquid("test:zero_flowing", NDT_FLOWINGLIQUID, "test:zero", 0);
		range10 = addLiquid("test:far", NDT_LIQUID, "test:far", 10);
		range10_flowing = addLiquid("test:far_flowing", NDT_FLOWINGLIQUID, "test:far", 10);
		// Its family names nodes nobody registered.
		orphan_flowing = addLiquid("test:orphan_flowing", NDT_FLOWINGLIQUID, "test:nowhere", 8);
		ndef.resolveCrossrefs();
	}

	content_t addLiquid(const std::string &name, NodeDrawType dt, const std::string &family,
			u8 range)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = dt;
		f.paramtype = CPT_LIGHT;
		f.paramtype2 = CPT2_FLOWINGLIQUID;
		f.light_propagates = true;
		f.sunlight_propagates = true;
		f.liquid_range = range;
		f.liquid_alternative_source = family;
		f.liquid_alternative_flowing = family + "_flowing";
		f.visuals = vxtest::numbered_tiles();
		f.visuals->special_tiles[0].layers[0].texture_id = k_liquid_top_texture;
		f.visuals->special_tiles[1].layers[0].texture_id = k_liquid_side_texture;
		return ndef.set(name, std::move(f));
	}
};

LiquidTestNodes &liquid_nodes()
{
	static LiquidTestNodes nodes;
	return nodes;
}

struct DrawnLiquid
{
	LiquidState state;
	std::vector<CollectedQuad> tops, sides, bottoms;
};

DrawnLiquid draw_prepared(MeshMakeData &data)
{
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(&data, &collector);
	gen.generate();
	DrawnLiquid drawn;
	drawn.state = gen.liquid;
	for (const CollectedQuad &q : collected_quads(collector)) {
		if (q.layer.texture_id == k_liquid_side_texture)
			drawn.sides.push_back(q);
		else if (q.layer.texture_id == k_liquid_top_texture && q.v[0].Normal == v3f(0, 0, 0))
			drawn.bottoms.push_back(q);
		else if (q.layer.texture_id == k_liquid_top_texture)
			drawn.tops.push_back(q);
		else
			ADD_FAILURE() << "a quad with texture " << q.layer.texture_id;
	}
	return drawn;
}

MapNode flowing(content_t c, u8 level)
{
	return MapNode(c, 0, level);
}

// Draws the flowing node `self` at the origin among the listed nodes (air
// with full daylight elsewhere).
DrawnLiquid draw_flowing(MapNode self, const std::vector<std::pair<v3s16, MapNode>> &set,
		bool smooth = false, bool reflections = false);

struct LiquidLevelCase
{
	const char *name;
	content_t LiquidTestNodes::*flowing_id;
	u8 neighbour_level;
	f32 expected;
	// The level of the drawn node itself, always at param2 level 7.
	f32 self_level;
};

TEST(LiquidGeometryTest, NeighbourLevelsFollowTheClampedRange)
{
	const LiquidLevelCase cases[] = {
		{"range 8, level 7", &LiquidTestNodes::pond_flowing, 7, 0.4375f, 0.4375f},
		{"range 8, level 0", &LiquidTestNodes::pond_flowing, 0, -0.4375f, 0.4375f},
		{"range 2, level 0", &LiquidTestNodes::range2_flowing, 0, -0.25f, 0.25f},
		{"range 2, level 6", &LiquidTestNodes::range2_flowing, 6, -0.25f, 0.25f},
		{"range 2, level 7", &LiquidTestNodes::range2_flowing, 7, 0.25f, 0.25f},
		// 0 reads as 1: every level but the top one sits at the bottom half.
		{"range 0, level 7", &LiquidTestNodes::range0_flowing, 7, 0.0f, 0.0f},
		{"range 0, level 3", &LiquidTestNodes::range0_flowing, 3, 0.0f, 0.0f},
		// Beyond 8 reads as 8.
		{"range 10, level 7", &LiquidTestNodes::range10_flowing, 7, 0.4375f, 0.4375f},
		{"range 10, level 1", &LiquidTestNodes::range10_flowing, 1, -0.3125f, 0.4375f},
	};
	LiquidTestNodes &nodes = liquid_nodes();
	for (const LiquidLevelCase &c : cases) {
		SCOPED_TRACE(c.name);
		const content_t id = nodes.*(c.flowing_id);
		const DrawnLiquid d =
				draw_flowing(flowing(id, 7), {{{1, 0, 0}, flowing(id, c.neighbour_level)}});
		EXPECT_FLOAT_EQ(d.state.neighbours[1][2].level, c.expected);
		EXPECT_TRUE(d.state.neighbours[1][2].is_same);
		EXPECT_FLOAT_EQ(d.state.neighbours[1][1].level, c.self_level);
	}
}

struct CornerLevelCase
{
	const char *name;
	std::vector<std::pair<v3s16, MapNode>> set;
	// [z][x], minus side first.
	f32 expected[2][2];
};

std::vector<std::pair<v3s16, MapNode>> ring_of(MapNode n, std::vector<v3s16> except = {})
{
	std::vector<std::pair<v3s16, MapNode>> ring;
	for (s16 dz = -1; dz <= 1; dz++)
	for (s16 dx = -1; dx <= 1; dx++) {
		const v3s16 p(dx, 0, dz);
		if (p == v3s16(0, 0, 0) || std::find(except.begin(), except.end(), p) != except.end())
			continue;
		ring.emplace_back(p, n);
	}
	return ring;
}

DrawnLiquid draw_flowing(MapNode self, const std::vector<std::pair<v3s16, MapNode>> &set,
		bool smooth, bool reflections)
{
	LiquidTestNodes &nodes = liquid_nodes();
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.fillSingleNode(self, MapNode(CONTENT_AIR, LIGHT_SUNLIGHT));
	for (const auto &[p, n] : set)
		data.m_voxels.m_nodes[data.m_voxels.m_area.index(p)] = n;
	data.m_smooth_lighting = smooth;
	data.m_water_reflections = reflections;
	return draw_prepared(data);
}

TEST(LiquidGeometryTest, CornerLevels)
{
	LiquidTestNodes &n = liquid_nodes();
	const MapNode stone(n.stone);
	const MapNode pond(n.pond);
	auto with = [](std::vector<std::pair<v3s16, MapNode>> set,
			std::initializer_list<std::pair<v3s16, MapNode>> more) {
		set.insert(set.end(), more.begin(), more.end());
		return set;
	};
	const CornerLevelCase cases[] = {
		// Three of the four nodes at every corner are air.
		{"alone in air", {}, {{-0.48f, -0.48f}, {-0.48f, -0.48f}}},
		{"a source at +x fills both +x corners", {{{1, 0, 0}, pond}},
				{{-0.48f, 0.5f}, {-0.48f, 0.5f}}},
		{"the same liquid above a +z neighbour", {{{0, 1, 1}, pond}},
				{{-0.48f, -0.48f}, {0.5f, 0.5f}}},
		{"enclosed by stone keeps its own level", ring_of(stone),
				{{0.4375f, 0.4375f}, {0.4375f, 0.4375f}}},
		// Ignore is neither liquid nor air: only the node itself counts.
		{"enclosed by ignore", ring_of(MapNode(CONTENT_IGNORE)),
				{{0.4375f, 0.4375f}, {0.4375f, 0.4375f}}},
		// The +x+z corner: itself, a level-0 neighbour and two air nodes.
		{"two air nodes win over the levels",
				with(ring_of(stone, {{1, 0, 0}, {0, 0, 1}, {1, 0, 1}}),
						{{{1, 0, 0}, flowing(n.pond_flowing, 0)}}),
				{{0.4375f, 0.0f}, {0.4375f, -0.48f}}},
	};
	for (const CornerLevelCase &c : cases) {
		SCOPED_TRACE(c.name);
		const DrawnLiquid d = draw_flowing(flowing(n.pond_flowing, 7), c.set);
		for (int i = 0; i < 2; i++)
			for (int k = 0; k < 2; k++)
				EXPECT_FLOAT_EQ(d.state.corner_levels[i][k], c.expected[i][k])
						<< "corner [" << i << "][" << k << "]";
		// The top follows the corners: vertex 0 is the -x+z corner.
		ASSERT_EQ(d.tops.size(), 1u);
		EXPECT_FLOAT_EQ(d.tops[0].v[0].Pos.Y, c.expected[1][0] * 10.0f);
		EXPECT_FLOAT_EQ(d.tops[0].v[1].Pos.Y, c.expected[1][1] * 10.0f);
		EXPECT_FLOAT_EQ(d.tops[0].v[2].Pos.Y, c.expected[0][1] * 10.0f);
		EXPECT_FLOAT_EQ(d.tops[0].v[3].Pos.Y, c.expected[0][0] * 10.0f);
	}
}

struct LiquidFacesCase
{
	const char *name;
	std::vector<std::pair<v3s16, MapNode>> set;
	size_t tops, sides, bottoms;
};

TEST(LiquidGeometryTest, WhichFacesShow)
{
	LiquidTestNodes &n = liquid_nodes();
	const MapNode pond(n.pond);
	const LiquidFacesCase cases[] = {
		{"alone in air", {}, 1, 4, 1},
		{"under its own source", {{{0, 1, 0}, pond}}, 0, 4, 1},
		{"under its own flowing form", {{{0, 1, 0}, flowing(n.pond_flowing, 7)}}, 0, 4, 1},
		{"under another liquid", {{{0, 1, 0}, MapNode(n.range2)}}, 1, 4, 1},
		{"over its own source", {{{0, -1, 0}, pond}}, 1, 4, 0},
		{"over stone", {{{0, -1, 0}, MapNode(n.stone)}}, 1, 4, 0},
		{"over a rooted plant", {{{0, -1, 0}, MapNode(n.rooted)}}, 1, 4, 0},
		{"over a node box", {{{0, -1, 0}, MapNode(n.lamp)}}, 1, 4, 1},
		{"stone at +x", {{{1, 0, 0}, MapNode(n.stone)}}, 1, 3, 1},
		{"a node box at +x", {{{1, 0, 0}, MapNode(n.lamp)}}, 1, 4, 1},
		{"its flowing form at +x", {{{1, 0, 0}, flowing(n.pond_flowing, 3)}}, 1, 3, 1},
		{"another liquid at +x", {{{1, 0, 0}, MapNode(n.range2)}}, 1, 4, 1},
		// A column going on upward beside one that does not.
		{"under liquid, beside an open flowing node",
				{{{0, 1, 0}, pond}, {{1, 0, 0}, flowing(n.pond_flowing, 3)}}, 0, 4, 1},
		{"under liquid, beside a covered flowing node",
				{{{0, 1, 0}, pond}, {{1, 0, 0}, flowing(n.pond_flowing, 3)},
						{{1, 1, 0}, pond}},
				0, 3, 1},
	};
	for (const LiquidFacesCase &c : cases) {
		SCOPED_TRACE(c.name);
		const DrawnLiquid d = draw_flowing(flowing(n.pond_flowing, 7), c.set);
		EXPECT_EQ(d.tops.size(), c.tops);
		EXPECT_EQ(d.sides.size(), c.sides);
		EXPECT_EQ(d.bottoms.size(), c.bottoms);
		for (const CollectedQuad &b : d.bottoms)
			EXPECT_TRUE(b.allY(-5.0f));
	}
}

TEST(LiquidGeometryTest, SidesAreCutAtTheSurfaceOrReachTheLiquidAbove)
{
	LiquidTestNodes &n = liquid_nodes();
	struct SideCase
	{
		const char *name;
		std::vector<std::pair<v3s16, MapNode>> set;
		f32 upper_y, upper_v;
	} cases[] = {
		// Alone: every corner at -0.48, the texture cut there, not squeezed.
		{"open surface", {}, -4.8f, 0.98f},
		{"under the same liquid", {{{0, 1, 0}, MapNode(n.pond)}}, 5.0f, 0.0f},
	};
	for (const SideCase &c : cases) {
		SCOPED_TRACE(c.name);
		const DrawnLiquid d = draw_flowing(flowing(n.pond_flowing, 7), c.set);
		ASSERT_EQ(d.sides.size(), 4u);
		for (const CollectedQuad &q : d.sides) {
			// Vertices 0 and 1 are the lower edge, on the floor beside air.
			for (int j = 0; j < 2; j++) {
				EXPECT_FLOAT_EQ(q.v[j].Pos.Y, -5.0f);
				EXPECT_FLOAT_EQ(q.v[j].TCoords.Y, 1.0f);
			}
			for (int j = 2; j < 4; j++) {
				EXPECT_FLOAT_EQ(q.v[j].Pos.Y, c.upper_y);
				EXPECT_FLOAT_EQ(q.v[j].TCoords.Y, c.upper_v);
			}
			EXPECT_EQ(q.v[0].Normal.Y, 0.0f);
			EXPECT_FLOAT_EQ(q.v[0].Normal.getLength(), 1.0f);
		}
	}
}

TEST(LiquidGeometryTest, SurfaceTextureTurnsWithTheFlow)
{
	LiquidTestNodes &n = liquid_nodes();
	struct TextureCase
	{
		const char *name;
		std::vector<std::pair<v3s16, MapNode>> set;
		v2f uv[4];
	} cases[] = {
		{"flat surface", ring_of(MapNode(n.stone)), {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
		// Running from the source at +x towards -x: turned half way round.
		{"flowing towards -x", {{{1, 0, 0}, MapNode(n.pond)}},
				{{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
	};
	for (const TextureCase &c : cases) {
		SCOPED_TRACE(c.name);
		const DrawnLiquid d = draw_flowing(flowing(n.pond_flowing, 7), c.set);
		ASSERT_EQ(d.tops.size(), 1u);
		for (int j = 0; j < 4; j++) {
			EXPECT_NEAR(d.tops[0].v[j].TCoords.X, c.uv[j].X, 1e-6) << "vertex " << j;
			EXPECT_NEAR(d.tops[0].v[j].TCoords.Y, c.uv[j].Y, 1e-6) << "vertex " << j;
		}
	}
}

TEST(LiquidGeometryTest, SurfaceNormalsWithAndWithoutReflections)
{
	LiquidTestNodes &n = liquid_nodes();
	const MapNode self = flowing(n.pond_flowing, 7);
	// A flat surface: one upward normal for the whole quad.
	{
		const DrawnLiquid d = draw_flowing(self, ring_of(MapNode(n.stone)));
		ASSERT_EQ(d.tops.size(), 1u);
		for (const video::S3DVertex &v : d.tops[0].v)
			EXPECT_EQ(v.Normal, v3f(0, 1, 0));
	}
	// Sloping down towards -x: leaning the same way at every vertex.
	{
		const DrawnLiquid d = draw_flowing(self, {{{1, 0, 0}, MapNode(n.pond)}});
		ASSERT_EQ(d.tops.size(), 1u);
		const f64 len = std::sqrt(1.96 * 1.96 + 1.0);
		for (const video::S3DVertex &v : d.tops[0].v) {
			EXPECT_NEAR(v.Normal.X, -1.96 / len, 1e-6);
			EXPECT_NEAR(v.Normal.Y, 1.0 / len, 1e-6);
			EXPECT_EQ(v.Normal.Z, 0.0f);
		}
	}
	// With reflections each corner leans by the four nodes around it. Among
	// stone (level -0.5) the node itself (0.4375) is the only high one, so
	// every corner leans outward, away from the centre.
	{
		const DrawnLiquid d = draw_flowing(self, ring_of(MapNode(n.stone)), false, true);
		ASSERT_EQ(d.tops.size(), 1u);
		const f64 lean = (0.4375 + 0.5) / 2.0;
		const f64 len = std::sqrt(2 * lean * lean + 1.0);
		for (const video::S3DVertex &v : d.tops[0].v) {
			const f32 sx = v.Pos.X > 0 ? 1.0f : -1.0f;
			const f32 sz = v.Pos.Z > 0 ? 1.0f : -1.0f;
			EXPECT_NEAR(v.Normal.X, sx * lean / len, 1e-6);
			EXPECT_NEAR(v.Normal.Y, 1.0 / len, 1e-6);
			EXPECT_NEAR(v.Normal.Z, sz * lean / len, 1e-6);
		}
	}
}

TEST(LiquidGeometryTest, FlatLightOfTheSurface)
{
	LiquidTestNodes &n = liquid_nodes();
	const NodeDefManager &ndef = n.ndef;
	// The node itself dark: beneath lit air its surface shows the air's
	// light; beneath stone (which holds none) its own.
	const MapNode self(n.pond_flowing, 0x00, 7);
	const MapNode lit_air(CONTENT_AIR, 0x0C);
	struct LightCase
	{
		const char *name;
		MapNode above;
		u16 expected_light;
	} cases[] = {
		{"under lit air", lit_air, getInteriorLight(lit_air, 0, &ndef)},
		{"under stone", MapNode(n.stone), getInteriorLight(self, 0, &ndef)},
	};
	for (const LightCase &c : cases) {
		SCOPED_TRACE(c.name);
		const DrawnLiquid d = draw_flowing(self, {{{0, 1, 0}, c.above}});
		const video::SColor expected = encode_light(c.expected_light, 0);
		ASSERT_FALSE(d.sides.empty());
		for (const auto *quads : {&d.tops, &d.sides, &d.bottoms})
			for (const CollectedQuad &q : *quads)
				for (const video::S3DVertex &v : q.v)
					EXPECT_EQ(v.Color, expected);
	}
	EXPECT_NE(getInteriorLight(lit_air, 0, &ndef), getInteriorLight(self, 0, &ndef));
}

TEST(LiquidGeometryTest, UnknownFamilyAndIgnoreNeverPassForTheLiquid)
{
	LiquidTestNodes &n = liquid_nodes();
	// Its family resolves to the ignore id: ignore above must not hide the
	// top, nor ignore below the bottom, nor ignore around fill corners.
	const DrawnLiquid d = draw_flowing(flowing(n.orphan_flowing, 7),
			{{{0, 1, 0}, MapNode(CONTENT_IGNORE)}, {{0, -1, 0}, MapNode(CONTENT_IGNORE)},
					{{1, 0, 0}, MapNode(CONTENT_IGNORE)},
					{{1, 0, 1}, MapNode(CONTENT_IGNORE)},
					{{0, 0, 1}, MapNode(CONTENT_IGNORE)}});
	EXPECT_FALSE(d.state.top_is_same);
	EXPECT_EQ(d.tops.size(), 1u);
	EXPECT_EQ(d.bottoms.size(), 1u);
	for (int i = 0; i < 2; i++)
		for (int k = 0; k < 2; k++)
			EXPECT_LT(d.state.corner_levels[i][k], 0.5f);
}

TEST(LiquidGeometryTest, EveryParam2AndLightingGivesFiniteGeometryNearTheNode)
{
	LiquidTestNodes &n = liquid_nodes();
	for (int param2 = 0; param2 < 256; param2++)
	for (bool smooth : {false, true}) {
		const DrawnLiquid d = draw_flowing(MapNode(n.range10_flowing, 0x0F, (u8)param2),
				{{{1, 0, 0}, MapNode(n.range10_flowing, 0, (u8)(255 - param2))},
						{{0, 0, -1}, MapNode(n.range10)},
						{{-1, 0, 0}, MapNode(n.lamp)}},
				smooth, param2 & 1);
		for (const auto *quads : {&d.tops, &d.sides, &d.bottoms})
			for (const CollectedQuad &q : *quads)
				for (const video::S3DVertex &v : q.v) {
					ASSERT_TRUE(std::isfinite(v.Pos.X) && std::isfinite(v.Pos.Y) &&
							std::isfinite(v.Pos.Z));
					ASSERT_LE(std::fabs(v.Pos.X), 5.0f);
					ASSERT_LE(std::fabs(v.Pos.Y), 5.0f);
					ASSERT_LE(std::fabs(v.Pos.Z), 5.0f);
					ASSERT_TRUE(std::isfinite(v.Normal.X) && std::isfinite(v.Normal.Y));
				}
	}
}

} // namespace
