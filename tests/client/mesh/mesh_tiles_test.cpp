// Which tile, turned how, a node shows on each face: the facedir table
// checked against rotations built here from first principles, the
// wallmounted and 4dir forms, and every param2 of every paramtype2 kept
// inside the tables (this file also runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <array>

#include "client/mesh/mesh_make_data.h"
#include "tests/client/mesh/mesh_test_nodes.h"

namespace
{

using vxtest::MeshTestNodes;
using TileRotation = std::array<std::array<int, 3>, 3>;

v3s16 rotate(const TileRotation &m, v3s16 v)
{
	const int in[3] = {v.X, v.Y, v.Z};
	int out[3];
	for (int r = 0; r < 3; r++)
		out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
	return v3s16(out[0], out[1], out[2]);
}

TileRotation compose(const TileRotation &a, const TileRotation &b)
{
	TileRotation m{};
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			for (int k = 0; k < 3; k++)
				m[r][c] += a[r][k] * b[k][c];
	return m;
}

// The rotation of a facedir: its low two bits turn the node about its own
// up axis (+Z towards +X), then its axis number tips that up axis to +Y,
// +Z, -Z, +X, -X or -Y.
TileRotation facedir_rotation(int facedir)
{
	const TileRotation turn_about_y = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
	const TileRotation tip[6] = {
		{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, // up stays +Y
		{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}, // up to +Z
		{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}, // up to -Z
		{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, // up to +X
		{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, // up to -X
		{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, // up to -Y
	};
	TileRotation m = tip[facedir / 4];
	for (int i = 0; i < facedir % 4; i++)
		m = compose(m, turn_about_y);
	return m;
}

// Face normals in tile order, and the direction texture u runs along on
// each face of an unturned cube.
const v3s16 k_face_normal[6] = {
	{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
const v3s16 k_face_u[6] = {
	{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};

v3s16 cross(v3s16 a, v3s16 b)
{
	return v3s16(a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X);
}

TEST(MeshTilesTest, FacedirTilesMatchTheRotationsOfTheNode)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	for (int facedir = 0; facedir < 24; facedir++) {
		const TileRotation m = facedir_rotation(facedir);
		for (int face = 0; face < 6; face++) {
			const v3s16 dir = k_face_normal[face];
			// The node's own face that the rotation brings to dir.
			int tile = -1;
			for (int t = 0; t < 6; t++)
				if (rotate(m, k_face_normal[t]) == dir)
					tile = t;
			ASSERT_GE(tile, 0);
			// Quarter turns about dir that bring the tile's u to the face's.
			v3s16 u = rotate(m, k_face_u[tile]);
			int turns = 0;
			while (u != k_face_u[face] && turns < 4) {
				u = cross(dir, u);
				turns++;
			}
			ASSERT_LT(turns, 4);

			TileSpec spec;
			getNodeTile(MapNode(nodes.chest, 0, (u8)facedir), v3s16(0, 0, 0), dir, &data, spec);
			EXPECT_EQ((int)spec.layers[0].texture_id - (int)vxtest::k_tile_texture_base, tile)
					<< "facedir " << facedir << " face " << face;
			EXPECT_EQ(spec.rotation, turns) << "facedir " << facedir << " face " << face;
		}
	}
}

TEST(MeshTilesTest, WallmountedFacedirAndFourDirForms)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	struct FormCase
	{
		content_t content;
		u8 param2;
		v3s16 dir;
		u8 tile, rotation;
	};
	const FormCase cases[] = {
		// Wallmounted 0 (ceiling) is facedir 20: the top shows the bottom.
		{nodes.torch, 0, {0, 1, 0}, TILE_DOWN, 2},
		// Wallmounted 1 (floor) is facedir 0; bits above the low three ignored.
		{nodes.torch, 1 | 0xF8, {0, 1, 0}, TILE_UP, 0},
		// Wallmounted 2 is facedir 17.
		{nodes.banner, 2, {1, 0, 0}, TILE_DOWN, 2},
		// Facedir 27 wraps to 3, 24 to 0; the colour bits above are ignored.
		{nodes.chest, 27, {1, 0, 0}, TILE_FRONT, 0},
		{nodes.chest, 24 | 0xE0, {1, 0, 0}, TILE_RIGHT, 0},
		// 4dir uses the low two bits: 5 is facedir 1.
		{nodes.lamp, 5, {1, 0, 0}, TILE_BACK, 0},
		{nodes.lamp, 5, {0, 1, 0}, TILE_UP, 3},
		// Without a rotating paramtype2 param2 turns nothing.
		{nodes.stone, 13, {0, 0, -1}, TILE_FRONT, 0},
	};
	for (const FormCase &c : cases) {
		TileSpec spec;
		getNodeTile(MapNode(c.content, 0, c.param2), v3s16(0, 0, 0), c.dir, &data, spec);
		EXPECT_EQ(spec.layers[0].texture_id, vxtest::k_tile_texture_base + c.tile)
				<< c.content << " param2 " << (int)c.param2;
		EXPECT_EQ(spec.rotation, c.rotation) << c.content << " param2 " << (int)c.param2;
	}
}

TEST(MeshTilesTest, EveryParam2OfEveryParamtype2StaysInTheTables)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	std::vector<content_t> ids;
	// Every known paramtype2 and two that no server should send.
	for (int pt2 = 0; pt2 <= ContentParamType2_END + 1; pt2++)
		ids.push_back(nodes.add("test:pt2_" + std::to_string(pt2), NDT_NORMAL, CPT_NONE,
				(ContentParamType2)pt2, 0, false));
	ids.push_back(nodes.add("test:pt2_255", NDT_NORMAL, CPT_NONE, (ContentParamType2)255, 0,
			false));
	for (content_t id : ids)
		for (int param2 = 0; param2 < 256; param2++)
			for (const v3s16 &dir : k_face_normal) {
				TileSpec spec;
				getNodeTile(MapNode(id, 0, (u8)param2), v3s16(0, 0, 0), dir, &data, spec);
				ASSERT_GE(spec.layers[0].texture_id, vxtest::k_tile_texture_base);
				ASSERT_LT(spec.layers[0].texture_id, vxtest::k_tile_texture_base + 6);
				ASSERT_LT(spec.rotation, 4);
			}
}

TEST(MeshTilesTest, TileColourFromPaletteOrDefinitionUnlessTheLayerHasItsOwn)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	std::vector<video::SColor> palette(4, video::SColor(0xFF112233));
	palette[2] = video::SColor(0xFF445566);
	ContentFeatures f;
	f.name = "test:dyed";
	f.paramtype2 = CPT2_COLOR;
	f.color = video::SColor(0xFF778899);
	f.visuals = vxtest::numbered_tiles();
	f.visuals->palette = &palette;
	f.visuals->tiles[1].layers[0].has_color = true;
	f.visuals->tiles[1].layers[0].color = video::SColor(0xFFABCDEF);
	const content_t dyed = nodes.ndef.set("test:dyed", std::move(f));

	TileSpec spec;
	getNodeTileN(MapNode(dyed, 0, 2), v3s16(0, 0, 0), TILE_UP, &data, spec);
	EXPECT_EQ(spec.layers[0].color.color, 0xFF445566u);
	getNodeTileN(MapNode(dyed, 0, 1), v3s16(0, 0, 0), TILE_DOWN, &data, spec);
	EXPECT_EQ(spec.layers[0].color.color, 0xFFABCDEFu);
	// A param2 past a short palette takes the definition's colour.
	getNodeTileN(MapNode(dyed, 0, 200), v3s16(0, 0, 0), TILE_UP, &data, spec);
	EXPECT_EQ(spec.layers[0].color.color, 0xFF778899u);
}

} // namespace
