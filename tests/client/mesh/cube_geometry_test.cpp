// Cubes culled against their neighbours, the box and quad primitives, and
// a lone cube written as Wavefront OBJ and read back by Assimp's own
// importer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "client/mesh/node_mesh_generator.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/client/mesh/terrain_cells.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

using vxtest::collected_quads;
using vxtest::CollectedQuad;
using vxtest::CubeTestNodes;
using vxtest::generate_cell;
using vxtest::lit_air_cell;

// The faces of a cube spanning -5..5, in face order, from the vertex table
// of box faces.
const v3f k_unit_cube_corners[6][4] = {
	{{-5, 5, 5}, {5, 5, 5}, {5, 5, -5}, {-5, 5, -5}},
	{{-5, -5, -5}, {5, -5, -5}, {5, -5, 5}, {-5, -5, 5}},
	{{5, 5, -5}, {5, 5, 5}, {5, -5, 5}, {5, -5, -5}},
	{{-5, 5, 5}, {-5, 5, -5}, {-5, -5, -5}, {-5, -5, 5}},
	{{5, 5, 5}, {-5, 5, 5}, {-5, -5, 5}, {5, -5, 5}},
	{{-5, 5, -5}, {5, 5, -5}, {5, -5, -5}, {-5, -5, -5}},
};

void write_obj(const std::string &path, const std::vector<CollectedQuad> &quads)
{
	std::ofstream obj(path);
	u32 base = 1;
	for (const CollectedQuad &q : quads) {
		for (const video::S3DVertex &v : q.v)
			obj << "v " << v.Pos.X << ' ' << v.Pos.Y << ' ' << v.Pos.Z << '\n'
			    << "vt " << v.TCoords.X << ' ' << v.TCoords.Y << '\n';
		for (int t = 0; t < 6; t += 3)
			obj << "f " << base + q.idx[t] << '/' << base + q.idx[t] << ' '
			    << base + q.idx[t + 1] << '/' << base + q.idx[t + 1] << ' '
			    << base + q.idx[t + 2] << '/' << base + q.idx[t + 2] << '\n';
		base += 4;
	}
}

std::string assimp_field(const std::string &report, const std::string &field)
{
	std::smatch m;
	const std::regex re(field + R"(\s+([^\n]*))");
	return std::regex_search(report, m, re) ? m[1].str() : std::string("<missing>");
}

TEST(CubeGeometryTest, LoneNormalNodeIsSixFacesOfTheUnitCube)
{
	CubeTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	data.fillSingleNode(MapNode(nodes.stone, 0xFF), MapNode(CONTENT_AIR));
	const MeshCollector collector = generate_cell(data);
	EXPECT_TRUE(collector.m_prebuffers[1].empty());
	const std::vector<CollectedQuad> quads = collected_quads(collector);
	ASSERT_EQ(quads.size(), 6u);
	size_t vertices = 0, indices = 0;
	for (const PreMeshBuffer &b : collector.m_prebuffers[0]) {
		vertices += b.vertices.size();
		indices += b.indices.size();
	}
	EXPECT_EQ(vertices, 24u);
	EXPECT_EQ(indices, 36u);

	const v2f k_layout_uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	for (int face = 0; face < 6; face++) {
		SCOPED_TRACE(face);
		// Tiles are numbered by face and the node is not turned, so the
		// face's tile names it.
		const CollectedQuad *q = nullptr;
		for (const CollectedQuad &c : quads)
			if (c.layer.texture_id == vxtest::k_tile_texture_base + face)
				q = &c;
		ASSERT_NE(q, nullptr);
		for (int j = 0; j < 4; j++) {
			EXPECT_NEAR(q->v[j].Pos.X, k_unit_cube_corners[face][j].X, 1e-5);
			EXPECT_NEAR(q->v[j].Pos.Y, k_unit_cube_corners[face][j].Y, 1e-5);
			EXPECT_NEAR(q->v[j].Pos.Z, k_unit_cube_corners[face][j].Z, 1e-5);
			EXPECT_EQ(q->v[j].TCoords, k_layout_uv[j]);
			EXPECT_EQ(q->v[j].Normal,
					v3f(tile_dirs[face].X, tile_dirs[face].Y, tile_dirs[face].Z));
		}
		EXPECT_EQ(q->idx, (std::array<u16, 6>{0, 1, 2, 2, 3, 0}));
		EXPECT_TRUE(q->layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING);
	}

	// An importer written elsewhere reads the same cube: twelve triangles
	// over 24 corners, bounded by -5 and 5.
	vxtest::TempDir dir;
	const std::string obj = dir.file("cube.obj");
	write_obj(obj, quads);
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/assimp", {"info", obj});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(assimp_field(r.out, "Faces:"), "12");
	EXPECT_EQ(assimp_field(r.out, "Vertices:"), "24");
	EXPECT_EQ(assimp_field(r.out, "Minimum point"), "(-5.000000 -5.000000 -5.000000)");
	EXPECT_EQ(assimp_field(r.out, "Maximum point"), "(5.000000 5.000000 5.000000)");
}

// A stone in open sky (air at day level 15, night 0): every face sees
// sunlight (255) and the night floor (level 0 of the test curve, 4), so
// alpha is 255 - 4 * 255 / 255 = 251 and red, green and blue 127 shaded by
// the face's direction. Flat light takes it from the face's two nodes,
// smooth light from the corners seen in front of each face, where the
// stone itself is one of seven samples and darkens nothing.
TEST(CubeGeometryTest, StoneInOpenSkyLitAlikeFlatAndSmooth)
{
	CubeTestNodes n;
	const u8 k_shaded[6] = {127, 57, 85, 85, 106, 106};
	for (bool smooth : {false, true}) {
		SCOPED_TRACE(smooth);
		auto data = lit_air_cell(n.ndef, 15, {{v3s16(1, 1, 1), MapNode(n.stone)}});
		data->m_smooth_lighting = smooth;
		data->m_ao_exponent = 1.0f;
		const std::vector<CollectedQuad> quads = collected_quads(generate_cell(*data));
		ASSERT_EQ(quads.size(), 6u);
		for (const CollectedQuad &q : quads) {
			const u32 face = q.layer.texture_id - vxtest::k_tile_texture_base;
			ASSERT_LT(face, 6u);
			for (const video::S3DVertex &v : q.v)
				EXPECT_EQ(v.Color, video::SColor(251, k_shaded[face], k_shaded[face],
								k_shaded[face]))
						<< face;
			EXPECT_EQ(q.idx, (std::array<u16, 6>{0, 1, 2, 2, 3, 0}));
		}
	}
}

// The same stone with three more around the -x, +z top edge: the top
// face's vertex 0 (corner -x, +z) sees only one of its eight samples,
// ambient occlusion 7 darkens its day light to floor(255 * 0.25 + 0.5) =
// 64 (the night floor stays), and the quad is split along the 1-3
// diagonal, whose two corners agree.
TEST(CubeGeometryTest, SmoothCornerDarkenedAndTheQuadSplitAlongTheEvenDiagonal)
{
	CubeTestNodes n;
	const MapNode stone(n.stone);
	auto data = lit_air_cell(n.ndef, 15,
			{{v3s16(1, 1, 1), stone}, {v3s16(0, 2, 1), stone}, {v3s16(1, 2, 2), stone},
					{v3s16(0, 2, 2), stone}});
	data->m_smooth_lighting = true;
	data->m_ao_exponent = 1.0f;
	const MeshCollector collector = generate_cell(*data);
	const CollectedQuad *top = nullptr;
	for (const CollectedQuad &q : collected_quads(collector))
		if (q.layer.texture_id == vxtest::k_tile_texture_base + TILE_UP && q.allY(15))
			top = &q;
	ASSERT_NE(top, nullptr);
	// 255 - 4 * 255 / 64 = 240; half of 64 is 32.
	EXPECT_EQ(top->v[0].Color, video::SColor(240, 32, 32, 32));
	for (int j = 1; j < 4; j++)
		EXPECT_EQ(top->v[j].Color, video::SColor(251, 127, 127, 127)) << j;
	EXPECT_EQ(top->idx, (std::array<u16, 6>{0, 1, 3, 3, 1, 2}));
}

// A node at (1,1,1) with one neighbour at (2,1,1): whether its +X face
// (tile 2, at x = 15) is drawn, and with back-face culling.
TEST(CubeGeometryTest, FaceCullingByNeighbour)
{
	CubeTestNodes n;
	struct CullCase
	{
		const char *what;
		content_t self;
		content_t neighbour;
		bool drawn;
		bool backface_culling;
	};
	const CullCase cases[] = {
		{"solid beside air", n.stone, CONTENT_AIR, true, true},
		{"solid beside itself", n.stone, n.stone, false, false},
		{"solid beside another normal", n.stone, n.chest, false, false},
		{"solid beside a rooted plant", n.stone, n.rooted, false, false},
		{"solid beside ignore", n.stone, CONTENT_IGNORE, false, false},
		{"solid beside glass", n.stone, n.glass, true, true},
		{"solid beside a liquid", n.stone, n.water, true, true},
		{"solid beside a node box", n.stone, n.lamp, true, true},
		{"liquid beside air", n.water, CONTENT_AIR, true, false},
		{"liquid beside itself", n.water, n.water, false, false},
		{"liquid beside its flowing form", n.water, n.water_flowing, false, false},
		{"liquid beside another liquid", n.water, n.lava, true, true},
		{"liquid beside glass", n.water, n.glass, true, true},
		{"liquid beside a normal node", n.water, n.stone, false, false},
		{"liquid beside a rooted plant", n.water, n.rooted, false, false},
		{"liquid beside a node box", n.water, n.lamp, true, false},
		{"liquid beside ignore", n.water, CONTENT_IGNORE, false, false},
	};
	for (const CullCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto data = lit_air_cell(n.ndef, 15,
				{{v3s16(1, 1, 1), MapNode(c.self)}, {v3s16(2, 1, 1), MapNode(c.neighbour)}});
		const MeshCollector collector = generate_cell(*data);
		std::vector<CollectedQuad> faces;
		for (const CollectedQuad &q : collected_quads(collector))
			if (q.layer.texture_id == vxtest::k_tile_texture_base + TILE_RIGHT && q.allX(15))
				faces.push_back(q);
		ASSERT_EQ(faces.size(), c.drawn ? 1u : 0u);
		if (c.drawn) {
			EXPECT_EQ((faces[0].layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING) != 0,
					c.backface_culling);
		}
	}
}

// A waving liquid under stone: its top (tile 0, at y = 15) shows when one
// of the four nodes beside the stone lets the surface be seen.
TEST(CubeGeometryTest, WavingLiquidTopUnderASolidNode)
{
	CubeTestNodes n;
	struct WavingCase
	{
		const char *what;
		bool waving_water;
		content_t beside_above; // at (0,2,1); the other three sides are stone
		bool top_drawn;
	};
	const WavingCase cases[] = {
		{"all sides closed", true, n.stone, false},
		{"one side open", true, CONTENT_AIR, true},
		{"one side open, waving off", false, CONTENT_AIR, false},
		{"glass closes a side", true, n.glass, false},
		{"a liquid source closes a side", true, n.lava, false},
		{"another liquid's flowing node opens a side", true, n.water_flowing, true},
	};
	for (const WavingCase &c : cases) {
		SCOPED_TRACE(c.what);
		const MapNode stone(n.stone);
		auto data = lit_air_cell(n.ndef, 15,
				{{v3s16(1, 1, 1), MapNode(n.waving_water)}, {v3s16(1, 2, 1), stone},
						{v3s16(2, 2, 1), stone}, {v3s16(0, 2, 1), MapNode(c.beside_above)},
						{v3s16(1, 2, 2), stone}, {v3s16(1, 2, 0), stone}});
		data->m_waving_water = c.waving_water;
		const MeshCollector collector = generate_cell(*data);
		size_t tops = 0;
		for (const CollectedQuad &q : collected_quads(collector))
			tops += q.layer.texture_id == vxtest::k_tile_texture_base + TILE_UP && q.allY(15);
		EXPECT_EQ(tops, c.top_drawn ? 1u : 0u);
	}
}

TEST(CubeGeometryTest, QuadDiagonalFollowsTheSmallerLightDifference)
{
	// Day and night of corners 0..3.
	struct DiagonalCase
	{
		u8 light[4][2];
		const u16 *expected;
	};
	const DiagonalCase cases[] = {
		{{{255, 0}, {128, 0}, {255, 0}, {64, 0}}, quad_indices_02},
		{{{255, 0}, {128, 0}, {0, 0}, {128, 0}}, quad_indices_13},
		{{{255, 0}, {128, 0}, {128, 0}, {1, 0}}, quad_indices_02}, // 127 each way
		{{{0, 200}, {0, 100}, {0, 0}, {0, 100}}, quad_indices_13}, // night counts too
	};
	for (const DiagonalCase &c : cases) {
		LightPair corners[4];
		for (int j = 0; j < 4; j++)
			corners[j] = LightPair(c.light[j][0], c.light[j][1]);
		EXPECT_EQ(choose_quad_diagonal(corners), c.expected);
	}
	EXPECT_EQ(std::vector<u16>(quad_indices_02, quad_indices_02 + 6),
			(std::vector<u16>{0, 1, 2, 2, 3, 0}));
	EXPECT_EQ(std::vector<u16>(quad_indices_13, quad_indices_13 + 6),
			(std::vector<u16>{0, 1, 3, 3, 1, 2}));
}

// The cube code keeps each content's tiles from node to node of a cell:
// cubes of one content turned different ways in one cell must each still
// show their own turn, as each does meshed alone.
TEST(CubeGeometryTest, CubesOfOneContentInACellKeepTheirOwnTurns)
{
	CubeTestNodes n;
	struct Placed
	{
		v3s16 pos;
		MapNode node;
	};
	// A content without rotation between and after them: its param2 does
	// not choose its tiles.
	const Placed placed[] = {
		{{2, 2, 2}, MapNode(n.chest, 0, 0)},
		{{4, 2, 2}, MapNode(n.stone, 0, 9)},
		{{6, 2, 2}, MapNode(n.chest, 0, 1)},
		{{8, 2, 2}, MapNode(n.chest, 0, 13)},
		{{10, 2, 2}, MapNode(n.stone, 0, 0)},
		{{12, 2, 2}, MapNode(n.chest, 0, 22)},
		{{2, 4, 2}, MapNode(n.chest, 0, 0)},
	};
	// Each face as position, texture and texture coordinates, in a fixed
	// order, of the quads whose first vertex lies at the node.
	auto faces_at = [](const MeshCollector &c, v3s16 pos) {
		std::vector<std::string> faces;
		for (const CollectedQuad &q : collected_quads(c)) {
			const v3f d = q.v[0].Pos - v3f(pos.X * 10.0f, pos.Y * 10.0f, pos.Z * 10.0f);
			if (std::fabs(d.X) > 5 || std::fabs(d.Y) > 5 || std::fabs(d.Z) > 5)
				continue;
			std::ostringstream face;
			face << q.layer.texture_id;
			for (const video::S3DVertex &v : q.v)
				face << " (" << v.Pos.X << ',' << v.Pos.Y << ',' << v.Pos.Z << ' '
				     << v.TCoords.X << ',' << v.TCoords.Y << ')';
			faces.push_back(face.str());
		}
		std::sort(faces.begin(), faces.end());
		return faces;
	};
	for (bool smooth : {false, true}) {
		auto cell = lit_air_cell(n.ndef, 15);
		cell->m_smooth_lighting = smooth;
		for (const Placed &p : placed)
			cell->m_voxels.m_nodes[cell->m_voxels.m_area.index(p.pos)] = p.node;
		const MeshCollector together = generate_cell(*cell);
		for (const Placed &p : placed) {
			SCOPED_TRACE(testing::Message() << "param2 " << (int)p.node.param2 << " at "
								<< p.pos.X << ',' << p.pos.Y << (smooth ? " smooth" : " flat"));
			auto alone = lit_air_cell(n.ndef, 15, {{p.pos, p.node}});
			alone->m_smooth_lighting = smooth;
			const std::vector<std::string> expected = faces_at(generate_cell(*alone), p.pos);
			ASSERT_EQ(expected.size(), 6u);
			EXPECT_EQ(faces_at(together, p.pos), expected);
		}
	}
}

TEST(CubeGeometryTest, CuboidTextureCoordinatesTurnedAndWorldAligned)
{
	struct UvCase
	{
		const char *what;
		u8 rotation;
		u8 world_aligned;
		u8 scale;
		v3s16 pos;
		// Texture coordinates of the up face's four vertices.
		v2f uv[4];
	};
	const UvCase cases[] = {
		{"plain", 0, 0, 1, {0, 0, 0}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
		{"rotation 1", 1, 0, 1, {0, 0, 0}, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
		{"rotation 2", 2, 0, 1, {0, 0, 0}, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
		{"rotation 3", 3, 0, 1, {0, 0, 0}, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
		// u moves by 3 % 2, v by 2 - 1 - 5 % 2 = 0; both are then halved.
		{"world-aligned scale 2 at (3,0,5)", 0, 1, 2, {3, 0, 5},
				{{0.5f, 0}, {1, 0}, {1, 0.5f}, {0.5f, 0.5f}}},
		// A damaged definition's scale 0 is read as 1: nothing moves.
		{"world-aligned scale 0", 0, 1, 0, {3, 0, 5}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
	};
	for (const UvCase &c : cases) {
		SCOPED_TRACE(c.what);
		TileSpec tile;
		tile.rotation = c.rotation;
		tile.world_aligned = c.world_aligned;
		tile.layers[0].scale = c.scale;
		const auto v = setupCuboidVertices(
				core::aabbox3d<f32>(-5, -5, -5, 5, 5, 5), nullptr, &tile, 1, c.pos);
		for (int j = 0; j < 4; j++) {
			EXPECT_NEAR(v[j].TCoords.X, c.uv[j].X, 1e-6) << j;
			EXPECT_NEAR(v[j].TCoords.Y, c.uv[j].Y, 1e-6) << j;
		}
	}

	// The down face continues world-aligned textures the other way round.
	TileSpec tile;
	tile.world_aligned = 1;
	tile.layers[0].scale = 2;
	const auto v = setupCuboidVertices(
			core::aabbox3d<f32>(-5, -5, -5, 5, 5, 5), nullptr, &tile, 1, v3s16(3, 0, 4));
	EXPECT_NEAR(v[4].TCoords.X, 0.5f, 1e-6); // (0 + 1) / 2
	EXPECT_NEAR(v[4].TCoords.Y, 0.0f, 1e-6); // (0 + 0) / 2
}

// A node box drawn through the box primitive: one box of the whole node,
// all six tiles.
void draw_whole_node_box(MapblockMeshGenerator &gen)
{
	gen.setDrawRoutine(NDT_NODEBOX, [](MapblockMeshGenerator &g) {
		g.drawAutoLightedCuboid(core::aabbox3d<f32>(-5, -5, -5, 5, 5, 5),
				g.node_features->visuals->tiles, 6);
	});
}

struct BoxRun
{
	std::vector<CollectedQuad> quads;
};

BoxRun run_scaled_box(CubeTestNodes &n, f32 scale, bool smooth)
{
	n.ndef.applyFunction([&](ContentFeatures &f) {
		if (f.name == "test:lamp")
			f.visual_scale = scale;
	});
	// Light falls off along x so that corners differ.
	auto data = lit_air_cell(n.ndef, 15,
			{{v3s16(1, 1, 1), MapNode(n.lamp, 0x33)}, {v3s16(0, 1, 1), MapNode(CONTENT_AIR, 0x00)},
					{v3s16(0, 2, 1), MapNode(CONTENT_AIR, 0x11)}});
	data->m_smooth_lighting = smooth;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator gen(data.get(), &collector);
	draw_whole_node_box(gen);
	gen.generate();
	return {collected_quads(collector)};
}

TEST(CubeGeometryTest, VisualScaleOfBoxes)
{
	CubeTestNodes n;
	struct ScaleCase
	{
		f32 scale;
		f32 half_size; // 0: the node is left out
	};
	const ScaleCase cases[] = {
		{1.0f, 5.0f},
		{1.0005f, 5.0f}, // within the tolerance: drawn unscaled
		{2.0f, 10.0f},
		{0.0f, 0.0f},
		{-1.0f, 0.0f},
		{std::numeric_limits<f32>::quiet_NaN(), 0.0f},
		{1e30f, 0.0f},
	};
	const BoxRun reference = run_scaled_box(n, 1.0f, true);
	for (const ScaleCase &c : cases) {
		SCOPED_TRACE(c.scale);
		const BoxRun run = run_scaled_box(n, c.scale, true);
		if (c.half_size == 0.0f) {
			EXPECT_TRUE(run.quads.empty());
			continue;
		}
		ASSERT_EQ(run.quads.size(), 6u);
		for (size_t q = 0; q < 6; q++)
			for (int j = 0; j < 4; j++) {
				const v3f d = run.quads[q].v[j].Pos - v3f(10, 10, 10);
				for (f32 axis : {d.X, d.Y, d.Z})
					EXPECT_NEAR(std::fabs(axis), c.half_size, 1e-5);
				// Light is sampled at the unscaled corners.
				EXPECT_EQ(run.quads[q].v[j].Color, reference.quads[q].v[j].Color);
			}
	}
}

// A leaf alone in a smooth-lit cell with a margin, the light of the air
// round it uneven so that its corners differ, drawn at a visual scale.
std::vector<CollectedQuad> run_scaled_leaf(vxtest::TerrainNodes &n, f32 scale)
{
	n.ndef.applyFunction([&](ContentFeatures &f) {
		if (f.name == "test:leaves")
			f.visual_scale = scale;
	});
	auto data = vxtest::lit_air_cell_of_two(n.ndef);
	VoxelManipulator &vm = data->m_voxels;
	vm.m_nodes[vm.m_area.index(5, 5, 5)] = MapNode(n.leaves, 0x0F);
	vm.m_nodes[vm.m_area.index(4, 5, 5)] = MapNode(CONTENT_AIR, 0x03);
	vm.m_nodes[vm.m_area.index(5, 6, 4)] = MapNode(CONTENT_AIR, 0x28);
	data->m_smooth_lighting = true;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator(data.get(), &collector).generate();
	return collected_quads(collector);
}

// A whole leaf inside a cell takes its corners straight from the cell's
// light; a scaled one goes the general way, which needs the light frame
// worked out for it: both light the same corners alike.
TEST(CubeGeometryTest, ScaledLeafLitLikeWholeOne)
{
	vxtest::TerrainNodes n;
	const std::vector<CollectedQuad> whole = run_scaled_leaf(n, 1.0f);
	const std::vector<CollectedQuad> scaled = run_scaled_leaf(n, 2.0f);
	ASSERT_EQ(whole.size(), 6u);
	ASSERT_EQ(scaled.size(), 6u);
	bool corners_differ = false;
	for (size_t q = 0; q < 6; q++)
		for (int j = 0; j < 4; j++) {
			EXPECT_EQ(scaled[q].v[j].Color, whole[q].v[j].Color) << q << " " << j;
			corners_differ |= whole[q].v[j].Color != whole[0].v[0].Color;
		}
	EXPECT_TRUE(corners_differ);
}

// Leaves at x = 5 and x = 9 of a smooth-lit cell with a margin, each in
// air of its own light; the quads of the leaf at x.
std::vector<CollectedQuad> leaves_in_their_light(vxtest::TerrainNodes &n,
		std::initializer_list<std::pair<s16, u8>> leaves, s16 x)
{
	auto data = vxtest::lit_air_cell_of_two(n.ndef);
	VoxelManipulator &vm = data->m_voxels;
	for (const auto &[lx, air] : leaves) {
		for (s16 dz = -1; dz <= 1; dz++)
		for (s16 dy = -1; dy <= 1; dy++)
		for (s16 dx = -1; dx <= 1; dx++)
			vm.m_nodes[vm.m_area.index(lx + dx, 5 + dy, 5 + dz)] = MapNode(CONTENT_AIR, air);
		vm.m_nodes[vm.m_area.index(lx, 5, 5)] = MapNode(n.leaves, air);
	}
	data->m_smooth_lighting = true;
	MeshCollector collector(v3f(0, 0, 0));
	MapblockMeshGenerator(data.get(), &collector).generate();
	std::vector<CollectedQuad> quads;
	for (const CollectedQuad &q : collected_quads(collector))
		if (std::fabs((q.v[0].Pos.X + q.v[2].Pos.X) * 0.5f - x * 10.0f) <= 5.0f)
			quads.push_back(q);
	return quads;
}

// The next leaf along a row reuses the last one's colours only where its
// light is the same: a leaf in dark air after one in daylight, and the
// other way round, is lit as it is alone.
TEST(CubeGeometryTest, LeafAfterLeafLitByItsOwnLight)
{
	vxtest::TerrainNodes n;
	const u8 daylight = 0x0F, dark = 0x21;
	for (const auto &[first, second] : {std::pair{daylight, dark}, std::pair{dark, daylight}}) {
		SCOPED_TRACE(testing::Message() << (int)first << " then " << (int)second);
		const auto together = leaves_in_their_light(n, {{5, first}, {9, second}}, 9);
		const auto alone = leaves_in_their_light(n, {{9, second}}, 9);
		ASSERT_EQ(together.size(), 6u);
		ASSERT_EQ(alone.size(), 6u);
		for (size_t q = 0; q < 6; q++)
			for (int j = 0; j < 4; j++)
				EXPECT_EQ(together[q].v[j].Color, alone[q].v[j].Color) << q << " " << j;
		// The two leaves are lit differently at all.
		EXPECT_NE(leaves_in_their_light(n, {{5, first}}, 5)[0].v[0].Color, alone[0].v[0].Color);
	}
}

TEST(CubeGeometryTest, QuadShadingByNormal)
{
	CubeTestNodes n;
	struct QuadCase
	{
		const char *what;
		content_t node;
		v3s16 normal;
		f32 factor; // applied to the flat colour's red, green and blue
	};
	const QuadCase cases[] = {
		{"no normal", n.banner, {0, 0, 0}, 1.0f},
		{"up", n.banner, {0, 1, 0}, 1.0f},
		{"east", n.banner, {1, 0, 0}, 0.670820f},
		{"down", n.banner, {0, -1, 0}, 0.447213f},
		{"a light source is never shaded", n.torch, {1, 0, 0}, 1.0f},
	};
	for (const QuadCase &c : cases) {
		SCOPED_TRACE(c.what);
		auto data = lit_air_cell(n.ndef, 15, {{v3s16(1, 1, 1), MapNode(c.node, 0xFF)}});
		MeshCollector collector(v3f(0, 0, 0));
		MapblockMeshGenerator gen(data.get(), &collector);
		video::SColor flat(0);
		for (NodeDrawType dt : {NDT_SIGNLIKE, NDT_TORCHLIKE})
			gen.setDrawRoutine(dt, [&](MapblockMeshGenerator &g) {
				flat = g.flat_color;
				const v3f corners[4] = {{-5, 5, 0}, {5, 5, 0}, {5, -5, 0}, {-5, -5, 0}};
				g.drawQuad(g.node_features->visuals->tiles[0], corners, c.normal, 3.0f);
			});
		gen.generate();
		const std::vector<CollectedQuad> quads = collected_quads(collector);
		ASSERT_EQ(quads.size(), 1u);
		const CollectedQuad &q = quads[0];
		auto shade = [&](u32 v) { return (u32)std::floor(v * c.factor + 0.5f); };
		const v2f uv[4] = {{0, 0}, {1, 0}, {1, 3}, {0, 3}};
		for (int j = 0; j < 4; j++) {
			EXPECT_EQ(q.v[j].Color.getRed(), shade(flat.getRed()));
			EXPECT_EQ(q.v[j].Color.getBlue(), shade(flat.getBlue()));
			EXPECT_EQ(q.v[j].Color.getAlpha(), flat.getAlpha());
			EXPECT_EQ(q.v[j].TCoords, uv[j]);
			EXPECT_EQ(q.v[j].Pos.X, (j == 0 || j == 3) ? 5.0f : 15.0f);
		}
		EXPECT_GT(flat.getRed(), 0u);
	}
}

} // namespace
