// The input record of a mesh and the light and tile helpers every node
// geometry routine uses, against values worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "base/math/constants.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/vertex_light.h"
#include "tests/client/mesh/mesh_test_nodes.h"

namespace
{

using vxtest::MeshTestNodes;

TEST(MeshGridTest, RefusesCellSizesThatWouldBreakAWorker)
{
	for (u16 size : {0, 17, 32, 65535}) {
		try {
			MeshGrid grid(size);
			ADD_FAILURE() << "cell size " << size << " accepted";
		} catch (const MeshGridError &e) {
			EXPECT_NE(std::string(e.what()).find(std::to_string(size)), std::string::npos)
					<< e.what();
		}
	}
	EXPECT_NO_THROW(MeshGrid(1));
	EXPECT_NO_THROW(MeshGrid(16));
}

TEST(MeshGridTest, MeshPositionRoundsTowardsMinusInfinity)
{
	struct GridCase
	{
		u16 size;
		v3s16 block, mesh_pos;
	};
	const GridCase cases[] = {
		{1, {-5, 7, 0}, {-5, 7, 0}},
		{2, {-1, 0, 3}, {-2, 0, 2}},
		{2, {-2, 1, -3}, {-2, 0, -4}},
		{3, {-4, -3, 5}, {-6, -3, 3}},
		{16, {-32768, 32767, -1}, {-32768, 32752, -16}},
	};
	for (const GridCase &c : cases) {
		MeshGrid grid(c.size);
		EXPECT_EQ(grid.getMeshPos(c.block), c.mesh_pos) << c.size;
		EXPECT_TRUE(grid.isMeshPos(c.mesh_pos));
	}
}

TEST(MeshMakeDataTest, FillBlockDataBeginCoversTheCellAndOneBlockAround)
{
	MeshTestNodes nodes;
	struct AreaCase
	{
		u16 cell_size;
		v3s16 block;
		v3s16 min, max;
	};
	const AreaCase cases[] = {
		{2, {0, 0, 0}, {-16, -16, -16}, {47, 47, 47}},
		{1, {1, -1, 0}, {0, -32, -16}, {47, 15, 31}},
		{4, {-4, 0, 4}, {-80, -16, 48}, {15, 79, 143}},
	};
	for (const AreaCase &c : cases) {
		MeshMakeData data(&nodes.ndef, c.cell_size * MAP_BLOCKSIZE, MeshGrid(c.cell_size));
		data.fillBlockDataBegin(c.block);
		EXPECT_EQ(data.m_block_pos, c.block);
		EXPECT_EQ(data.m_voxels.m_area.MinEdge, c.min);
		EXPECT_EQ(data.m_voxels.m_area.MaxEdge, c.max);
		// Nothing copied yet: everything reads as ignore.
		EXPECT_EQ(data.getNode(c.min).getContent(), CONTENT_IGNORE);
		EXPECT_EQ(data.getNode(c.max).getContent(), CONTENT_IGNORE);
	}
}

TEST(MeshMakeDataTest, FillBlockDataBeginRefusesSizesNoCellHas)
{
	MeshTestNodes nodes;
	// Grids built by hand past the constructor's check.
	for (u16 size : {0, 17, 32}) {
		MeshGrid grid(1);
		grid.cell_size = size;
		MeshMakeData data(&nodes.ndef, 16, grid);
		try {
			data.fillBlockDataBegin(v3s16(0, 0, 0));
			ADD_FAILURE() << "cell size " << size << " accepted";
		} catch (const MeshGridError &e) {
			EXPECT_NE(std::string(e.what()).find(std::to_string(size)), std::string::npos);
		}
		EXPECT_TRUE(data.m_voxels.m_area.hasEmptyExtent());
	}
	for (u16 side : {0, 17 * 16, 32 * 16}) {
		MeshMakeData data(&nodes.ndef, side, MeshGrid(16));
		EXPECT_THROW(data.fillBlockDataBegin(v3s16(0, 0, 0)), MeshGridError) << side;
	}
}

TEST(MeshMakeDataTest, FillBlockDataCopiesNodesAndLeavesMissingBlocksIgnore)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 16, MeshGrid(1));
	data.fillBlockDataBegin(v3s16(0, 0, 0));
	const MapNode stone(nodes.stone, 0x21, 3);
	data.fillBlockData(v3s16(0, 0, 0), &stone, true);
	EXPECT_EQ(data.getNode(v3s16(0, 0, 0)), stone);
	EXPECT_EQ(data.getNode(v3s16(15, 15, 15)), stone);
	EXPECT_EQ(data.getNode(v3s16(-1, 0, 0)).getContent(), CONTENT_IGNORE);
	EXPECT_EQ(data.getNode(v3s16(16, 0, 0)).getContent(), CONTENT_IGNORE);
	// A block beyond the margin is refused, not written past the area.
	EXPECT_THROW(data.fillBlockData(v3s16(2, 0, 0), &stone, true), MeshGridError);
}

TEST(MeshMakeDataTest, FillSingleNodePadsASevenCube)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 1, MeshGrid(1));
	const MapNode stone(nodes.stone, 0xFF, 0);
	const MapNode air(CONTENT_AIR, 0, 0);
	data.fillSingleNode(stone, air);
	EXPECT_EQ(data.m_block_pos, v3s16(0, 0, 0));
	EXPECT_EQ(data.m_voxels.m_area.MinEdge, v3s16(-3, -3, -3));
	EXPECT_EQ(data.m_voxels.m_area.MaxEdge, v3s16(3, 3, 3));
	int padding = 0, centre = 0, without_data = 0;
	for (s16 z = -3; z <= 3; z++)
	for (s16 y = -3; y <= 3; y++)
	for (s16 x = -3; x <= 3; x++) {
		const u32 i = data.m_voxels.m_area.index(x, y, z);
		without_data += data.m_voxels.m_voxel_flags[i] != 0;
		const MapNode n = data.m_voxels.m_nodes[i];
		padding += n == air;
		centre += n == stone;
	}
	EXPECT_EQ(padding, 342);
	EXPECT_EQ(centre, 1);
	EXPECT_EQ(without_data, 0);
	EXPECT_EQ(data.getNode(v3s16(0, 0, 0)), stone);
}

TEST(VertexLightTest, EncodeLightPairs)
{
	struct EncodeCase
	{
		u8 day, night, emissive;
		u32 argb;
	};
	const EncodeCase cases[] = {
		{0, 0, 0, 0x00000000},
		{200, 100, 0, 0x80646464}, // alpha 255 - 127
		{100, 200, 0, 0x00646464}, // night above day: all artificial
		{255, 0, 0, 0xFF7F7F7F}, // all sunlight
		{200, 0, 102, 0x007F7F7F}, // emissive 102 adds 255 to night
		{0, 0, 102, 0x007F7F7F},
		{100, 40, 10, 0x5A323232}, // night 40 + 25 = 65: 255 - 165
		{255, 255, 255, 0x007F7F7F},
	};
	for (const EncodeCase &c : cases) {
		EXPECT_EQ(encode_light(LightPair(c.day, c.night), c.emissive).color, c.argb)
				<< (int)c.day << "/" << (int)c.night << "+" << (int)c.emissive;
		EXPECT_EQ(encode_light((u16)(c.night << 8 | c.day), c.emissive).color, c.argb);
	}
}

// The sun's share is a quotient taken by a multiply: every pair of day
// and night light must give what the plain division gives.
TEST(VertexLightTest, SunShareOfEveryLightPairAsDivided)
{
	int wrong = 0;
	for (u32 day = 1; day < 256; day++)
		for (u32 night = 0; night <= day; night++) {
			const video::SColor c = encode_light(LightPair((u8)day, (u8)night), 0);
			if (c.getAlpha() != 255 - night * 255 / day && wrong++ < 5)
				ADD_FAILURE() << "day " << day << " night " << night << ": alpha "
						<< c.getAlpha();
		}
	EXPECT_EQ(wrong, 0);
}

TEST(VertexLightTest, InteriorLightIncrementsAndSources)
{
	MeshTestNodes nodes;
	const content_t bad_glow = nodes.add("test:bad_glow", NDT_TORCHLIKE, CPT_LIGHT,
			CPT2_NONE, 200, true);
	struct InteriorCase
	{
		MapNode node;
		s32 increment;
		u8 day, night;
	};
	const InteriorCase cases[] = {
		// Source 14 raised by 3 stops at 15.
		{MapNode(nodes.torch, 0x00), 3, 255, 255},
		{MapNode(nodes.torch, 0x00), 0, 181, 181},
		// Param1 light: day 10, night 5, moved by one.
		{MapNode(nodes.glass, 0x5A), 1, 98, 31},
		{MapNode(nodes.glass, 0x5A), -7, 13, 4},
		// Stone keeps no light in param1: whatever it holds is ignored.
		{MapNode(nodes.stone, 0xFF), 0, 4, 4},
		{MapNode(nodes.stone, 0xFF), -20, 4, 4},
		// A server's light source of 200 is read as 15, never past the curve.
		{MapNode(bad_glow, 0x00), 0, 255, 255},
		// An id beyond the table lights as the unknown node.
		{MapNode(4000, 0xFF), 2, 9, 9},
	};
	for (const InteriorCase &c : cases) {
		const LightPair got(getInteriorLight(c.node, c.increment, &nodes.ndef));
		EXPECT_EQ(got.lightDay, c.day) << c.node.getContent() << " " << c.increment;
		EXPECT_EQ(got.lightNight, c.night) << c.node.getContent() << " " << c.increment;
	}
}

TEST(VertexLightTest, FaceLightTakesTheBrighterSideAndSources)
{
	MeshTestNodes nodes;
	const MapNode lit_air(CONTENT_AIR, 0x3C); // day 12, night 3
	const LightPair open(faceLight(MapNode(nodes.stone), lit_air, &nodes.ndef));
	EXPECT_EQ(open.lightDay, 121);
	EXPECT_EQ(open.lightNight, 13);
	// The torch beside it brings its source to both banks.
	const LightPair torch(faceLight(lit_air, MapNode(nodes.torch, 0x00), &nodes.ndef));
	EXPECT_EQ(torch.lightDay, 181);
	EXPECT_EQ(torch.lightNight, 181);
}

TEST(VertexLightTest, FacesShadingByNormal)
{
	struct ShadeCase
	{
		v3f normal;
		u32 channel;
	};
	const ShadeCase cases[] = {
		{{0, 0, 0}, 255}, {{0, 1, 0}, 255}, {{0, -1, 0}, 114},
		{{1, 0, 0}, 171}, {{-1, 0, 0}, 171}, {{0, 0, 1}, 213}, {{0, 0, -1}, 213},
	};
	for (const ShadeCase &c : cases) {
		video::SColor col(0x80FFFFFF);
		applyFacesShading(col, c.normal);
		EXPECT_EQ(col.getRed(), c.channel) << c.normal.X << c.normal.Y << c.normal.Z;
		EXPECT_EQ(col.getGreen(), c.channel);
		EXPECT_EQ(col.getBlue(), c.channel);
		EXPECT_EQ(col.getAlpha(), 0x80u);
	}
}

TEST(VertexLightTest, FinalColorBlendKeepsAlphaAndMixesSunAndArtificial)
{
	// Full sunlight at noon: 2 * 127/255 * (1000/1000 - 0.04).
	video::SColor noon(0x12000000);
	final_color_blend(&noon, LightPair((u8)255, (u8)0).getPair(), 1000);
	EXPECT_EQ(noon.getAlpha(), 0x12u);
	EXPECT_EQ(noon.getRed(), 243u);
	EXPECT_EQ(noon.getGreen(), 243u);
	EXPECT_EQ(noon.getBlue(), 255u);
	// Faint artificial light only: 2 * 5/255 * 1.04 = 10.4/255, with the
	// blue of the dark table (brightness 10, entry 1: 4) on top.
	video::SColor faint(0xFF000000);
	final_color_blend(&faint, LightPair((u8)0, (u8)10).getPair(), 0);
	EXPECT_EQ(faint.getAlpha(), 0xFFu);
	EXPECT_EQ(faint.getRed(), 10u);
	EXPECT_EQ(faint.getGreen(), 10u);
	EXPECT_EQ(faint.getBlue(), 14u);
}

TEST(MeshMakeDataTest, CrackOnlyFromANonNegativeLevel)
{
	MeshTestNodes nodes;
	MeshMakeData data(&nodes.ndef, 16, MeshGrid(1));
	data.fillBlockDataBegin(v3s16(1, 0, 0));
	const v3s16 crack_world(20, 3, 4);
	const v3s16 crack_rel(4, 3, 4);
	TileSpec tile;

	data.setCrack(-1, crack_world);
	getNodeTileN(MapNode(nodes.stone), crack_rel, TILE_UP, &data, tile);
	EXPECT_FALSE(tile.layers[0].material_flags & MATERIAL_FLAG_CRACK);

	data.setCrack(0, crack_world);
	EXPECT_EQ(data.m_crack_pos, crack_rel);
	getNodeTileN(MapNode(nodes.stone), crack_rel, TILE_UP, &data, tile);
	EXPECT_TRUE(tile.layers[0].material_flags & MATERIAL_FLAG_CRACK);
	// The empty overlay layer is left alone.
	EXPECT_FALSE(tile.layers[1].material_flags & MATERIAL_FLAG_CRACK);
	getNodeTileN(MapNode(nodes.stone), crack_rel + v3s16(1, 0, 0), TILE_UP, &data, tile);
	EXPECT_FALSE(tile.layers[0].material_flags & MATERIAL_FLAG_CRACK);
}

TEST(MeshMakeDataTest, SolidSides)
{
	MeshTestNodes nodes;
	struct SidesCase
	{
		const char *what;
		content_t fill;
		v3s16 hole;
		content_t hole_content;
		u8 expected;
	};
	const v3s16 none(-1, -1, -1);
	const SidesCase cases[] = {
		{"all stone", nodes.stone, none, 0, 0x3F},
		{"air on the top layer", nodes.stone, {5, 15, 5}, CONTENT_AIR, 0x37},
		{"glass in the -X/-Y/-Z corner", nodes.stone, {0, 0, 0}, nodes.glass, 0x2A},
		{"rooted plants count as solid", nodes.rooted, none, 0, 0x3F},
		{"a node without data in the middle", nodes.stone, {8, 8, 8}, CONTENT_IGNORE, 0x3F},
		{"all glass", nodes.glass, none, 0, 0x00},
	};
	for (const SidesCase &c : cases) {
		MeshMakeData data(&nodes.ndef, 16, MeshGrid(1));
		data.fillBlockDataBegin(v3s16(0, 0, 0));
		const MapNode fill(c.fill);
		data.fillBlockData(v3s16(0, 0, 0), &fill, true);
		if (c.hole != none) {
			const u32 i = data.m_voxels.m_area.index(c.hole);
			if (c.hole_content == CONTENT_IGNORE)
				data.m_voxels.m_voxel_flags[i] = VOXELFLAG_INEXISTENT;
			else
				data.m_voxels.m_nodes[i] = MapNode(c.hole_content);
		}
		EXPECT_EQ(get_solid_sides(&data), c.expected) << c.what;
	}

	// A cell whose blocks never arrived is open on every side.
	MeshMakeData empty(&nodes.ndef, 16, MeshGrid(1));
	empty.fillBlockDataBegin(v3s16(0, 0, 0));
	EXPECT_EQ(get_solid_sides(&empty), 0);
	MeshMakeData no_side(&nodes.ndef, 0, MeshGrid(1));
	EXPECT_EQ(get_solid_sides(&no_side), 0x3F);
}

} // namespace
