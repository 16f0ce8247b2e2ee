// Map nodes: param2 as rotation and level for each paramtype2, node boxes of
// placed nodes against an independent rotation oracle, light banks, and the
// single and bulk byte forms of every version.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/nodedef.h"

using vxtest::TestGameDef;
using vxtest::unhex;

namespace
{

ContentFeatures features(const std::string &name, ContentParamType2 cpt2,
		NodeDrawType drawtype = NDT_NORMAL)
{
	ContentFeatures f;
	f.name = name;
	f.paramtype2 = cpt2;
	f.drawtype = drawtype;
	return f;
}

// A game with one node of each kind the queries tell apart.
struct Nodes
{
	TestGameDef gamedef;
	content_t plain, facedir, colorfacedir, fourdir, color4dir, degrotate,
			colordegrotate, wallmounted, torch, water, water_flowing, leveled, fence;

	Nodes()
	{
		plain = gamedef.node("test:plain");
		facedir = gamedef.node(features("test:facedir", CPT2_FACEDIR));
		colorfacedir = gamedef.node(features("test:colorfacedir", CPT2_COLORED_FACEDIR));
		fourdir = gamedef.node(features("test:4dir", CPT2_4DIR));
		color4dir = gamedef.node(features("test:color4dir", CPT2_COLORED_4DIR));
		degrotate = gamedef.node(features("test:degrotate", CPT2_DEGROTATE));
		colordegrotate = gamedef.node(features("test:colordegrotate", CPT2_COLORED_DEGROTATE));
		wallmounted = gamedef.node(features("test:wallmounted", CPT2_WALLMOUNTED));
		torch = gamedef.node(features("test:torch", CPT2_NONE, NDT_TORCHLIKE));

		ContentFeatures source = features("test:water", CPT2_NONE, NDT_LIQUID);
		source.liquidtype = LIQUID_SOURCE;
		source.liquid_alternative_source = "test:water";
		source.liquid_alternative_flowing = "test:water_flowing";
		water = gamedef.node(std::move(source));
		ContentFeatures flowing = features("test:water_flowing", CPT2_FLOWINGLIQUID,
				NDT_FLOWINGLIQUID);
		flowing.liquidtype = LIQUID_FLOWING;
		flowing.liquid_alternative_source = "test:water";
		flowing.liquid_alternative_flowing = "test:water_flowing";
		water_flowing = gamedef.node(std::move(flowing));

		ContentFeatures snow = features("test:snow", CPT2_LEVELED, NDT_NODEBOX);
		snow.leveled_max = 64;
		snow.node_box.type = NODEBOX_LEVELED;
		snow.node_box.fixed = {aabb3f(-5, -5, -5, 5, 5, 5)};
		leveled = gamedef.node(std::move(snow));

		ContentFeatures f = features("test:fence", CPT2_NONE, NDT_NODEBOX);
		f.node_box.type = NODEBOX_CONNECTED;
		f.node_box.connected = std::make_shared<NodeBoxConnected>();
		f.connects_to = {"test:fence"};
		fence = gamedef.node(std::move(f));

		gamedef.ndef()->resolveCrossrefs();
	}

	const NodeDefManager *ndef() { return gamedef.getNodeDefManager(); }
};

TEST(MapNode, RotateAlongYAxisTurnsOnlyTheRotationBits)
{
	Nodes n;
	const struct
	{
		content_t c;
		u8 param2;
		Rotation rot;
		u8 expected;
	} cases[] = {
		{n.facedir, 0, ROTATE_90, 1},
		{n.facedir, 4, ROTATE_90, 13},
		{n.facedir, 20, ROTATE_270, 21},
		// Values 24..31 read modulo 24; the upper bits survive.
		{n.facedir, 0xE0 | 25, ROTATE_90, 0xE0 | 2},
		{n.colorfacedir, 0x20 | 8, ROTATE_180, 0x20 | 6},
		{n.fourdir, 3, ROTATE_90, 0},
		{n.color4dir, 0xFC | 1, ROTATE_270, 0xFC | 0},
		{n.degrotate, 200, ROTATE_90, 20},
		{n.degrotate, 10, ROTATE_180, 130},
		{n.colordegrotate, 0x35, ROTATE_90, 0x23},
		{n.wallmounted, 1, ROTATE_90, 1},
		{n.wallmounted, 0, ROTATE_180, 0},
		{n.wallmounted, 6, ROTATE_90, 6},
		// A quarter turn walks the walls 2 -> 5 -> 3 -> 4 -> 2.
		{n.wallmounted, 2, ROTATE_90, 5},
		{n.wallmounted, 5, ROTATE_90, 3},
		{n.wallmounted, 3, ROTATE_90, 4},
		{n.wallmounted, 4, ROTATE_90, 2},
		{n.wallmounted, 0x08 | 2, ROTATE_180, 0x08 | 3},
		{n.plain, 77, ROTATE_90, 77},
	};
	for (const auto &c : cases) {
		MapNode node(c.c, 0, c.param2);
		node.rotateAlongYAxis(n.ndef(), c.rot);
		EXPECT_EQ(node.param2, c.expected)
				<< n.ndef()->get(c.c).name << " param2 " << (int)c.param2;
	}
}

TEST(MapNode, FaceDirWallMountedAndDegRotateReadParam2ByKind)
{
	Nodes n;
	EXPECT_EQ(MapNode(n.facedir, 0, 0xE0 | 27).getFaceDir(n.ndef()), 3);
	EXPECT_EQ(MapNode(n.fourdir, 0, 0xFE).getFaceDir(n.ndef()), 2);
	EXPECT_EQ(MapNode(n.wallmounted, 0, 2).getFaceDir(n.ndef()), 0);
	EXPECT_EQ(MapNode(n.wallmounted, 0, 2).getFaceDir(n.ndef(), true), 17);
	EXPECT_EQ(MapNode(n.plain, 0, 5).getFaceDir(n.ndef(), true), 0);

	EXPECT_EQ(MapNode(n.wallmounted, 0, 0xF5).getWallMounted(n.ndef()), 5);
	EXPECT_EQ(MapNode(n.wallmounted, 0, 4).getWallMountedDir(n.ndef()), v3s16(0, 0, 1));
	EXPECT_EQ(MapNode(n.torch, 0, 0).getWallMounted(n.ndef()), 1);
	EXPECT_EQ(MapNode(n.torch, 0, 0).getWallMountedDir(n.ndef()), v3s16(0, -1, 0));
	EXPECT_EQ(MapNode(n.plain, 0, 0).getWallMounted(n.ndef()), 0);
	EXPECT_EQ(MapNode(n.plain, 0, 0).getWallMountedDir(n.ndef()), v3s16(0, 1, 0));

	EXPECT_EQ(MapNode(n.degrotate, 0, 250).getDegRotate(n.ndef()), 10);
	EXPECT_EQ(MapNode(n.colordegrotate, 0, 0x35).getDegRotate(n.ndef()), 210);
}

TEST(MapNode, UnregisteredIdsAnswerAsTheUnknownNode)
{
	Nodes n;
	// The unknown node is neither rotated nor leveled.
	for (content_t c : {(content_t)4000, CONTENT_UNKNOWN}) {
		MapNode node(c, 0, 1);
		node.rotateAlongYAxis(n.ndef(), ROTATE_90);
		EXPECT_EQ(node.param2, 1);
		EXPECT_EQ(node.getMaxLevel(n.ndef()), 0);
	}
}

TEST(MapNode, LevelsOfLiquidsAndLeveledNodes)
{
	Nodes n;
	EXPECT_EQ(MapNode(n.water).getLevel(n.ndef()), LIQUID_LEVEL_SOURCE);
	EXPECT_EQ(MapNode(n.water_flowing, 0, 0xF5).getLevel(n.ndef()), 5);
	EXPECT_EQ(MapNode(n.water_flowing).getMaxLevel(n.ndef()), 7);
	// A source whose param2 is not a flowing level reports no maximum.
	EXPECT_EQ(MapNode(n.water).getMaxLevel(n.ndef()), 0);
	EXPECT_EQ(MapNode(n.leveled, 0, 0x80 | 20).getLevel(n.ndef()), 20);
	EXPECT_EQ(MapNode(n.leveled).getMaxLevel(n.ndef()), 64);
	// Level bits 0 fall back to the definition's fixed level.
	EXPECT_EQ(MapNode(n.leveled, 0, 0x80).getLevel(n.ndef()), 0);

	const struct
	{
		content_t c;
		u8 param2;
		s16 level;
		content_t expected_content;
		u8 expected_param2;
		s8 rest;
	} cases[] = {
		{n.water_flowing, 0xF3, 0, CONTENT_AIR, 0xF3, 0},
		{n.water_flowing, 0xF3, 10, n.water, 0, 2},
		{n.water, 0, 4, n.water_flowing, 4, 0},
		{n.water_flowing, 0xF3, 6, n.water_flowing, 0xF6, 0},
		{n.leveled, 0x80, 100, n.leveled, 0x80 | 64, 36},
		{n.leveled, 0x85, -5, n.leveled, 0x80, -5},
		{n.leveled, 0x05, 33, n.leveled, 33, 0},
		{n.plain, 9, 3, n.plain, 9, 0},
	};
	for (const auto &c : cases) {
		MapNode node(c.c, 7, c.param2);
		const s8 rest = node.setLevel(n.ndef(), c.level);
		EXPECT_EQ(rest, c.rest) << n.ndef()->get(c.c).name << " to " << c.level;
		EXPECT_EQ(node.getContent(), c.expected_content) << n.ndef()->get(c.c).name;
		EXPECT_EQ(node.param2, c.expected_param2) << n.ndef()->get(c.c).name;
		EXPECT_EQ(node.param1, 7);
	}

	MapNode snow(n.leveled, 0, 60);
	EXPECT_EQ(snow.addLevel(n.ndef(), 10), 6);
	EXPECT_EQ(snow.getLevel(n.ndef()), 64);
}

TEST(MapNode, LightBanksShareParam1)
{
	const u8 stores = LIGHTFLAG_STORES_LIGHT;
	MapNode n(CONTENT_AIR, 0x5A);
	EXPECT_EQ(n.getLight(LIGHTBANK_DAY, stores), 0xA);
	EXPECT_EQ(n.getLight(LIGHTBANK_NIGHT, stores), 0x5);
	// A light source shines at least its own light.
	EXPECT_EQ(n.getLight(LIGHTBANK_NIGHT, stores | 12), 12);
	EXPECT_EQ(n.getLightRaw(LIGHTBANK_NIGHT, stores | 12), 5);

	n.setLight(LIGHTBANK_DAY, 15, stores);
	EXPECT_EQ(n.param1, 0x5F);
	n.setLight(LIGHTBANK_NIGHT, 3, stores);
	EXPECT_EQ(n.param1, 0x3F);

	// Without stored light param1 is the node's own and reads as dark.
	MapNode solid(CONTENT_AIR, 0x77);
	solid.setLight(LIGHTBANK_DAY, 9, 0);
	EXPECT_EQ(solid.param1, 0x77);
	EXPECT_EQ(solid.getLight(LIGHTBANK_DAY, 0), 0);
	EXPECT_EQ(solid.getLight(LIGHTBANK_DAY, 4), 4);
}

/*
	Node boxes
*/

void expect_box_near(const aabb3f &got, const aabb3f &want, const std::string &what)
{
	const f32 tolerance = 1e-4f;
	EXPECT_NEAR(got.MinEdge.X, want.MinEdge.X, tolerance) << what;
	EXPECT_NEAR(got.MinEdge.Y, want.MinEdge.Y, tolerance) << what;
	EXPECT_NEAR(got.MinEdge.Z, want.MinEdge.Z, tolerance) << what;
	EXPECT_NEAR(got.MaxEdge.X, want.MaxEdge.X, tolerance) << what;
	EXPECT_NEAR(got.MaxEdge.Y, want.MaxEdge.Y, tolerance) << what;
	EXPECT_NEAR(got.MaxEdge.Z, want.MaxEdge.Z, tolerance) << what;
}

// The oracle: integer rotation matrices applied to all eight corners.
typedef std::array<std::array<int, 3>, 3> Matrix;

Matrix multiply(const Matrix &a, const Matrix &b)
{
	Matrix r{};
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			for (int k = 0; k < 3; k++)
				r[i][j] += a[i][k] * b[k][j];
	return r;
}

// Quarter turns (0..3 for 0°, 90°, 180°, 270°) in the engine's sense:
// about y (x, z) -> (x c - z s, x s + z c), about x (y, z) likewise, about
// z (x, y) likewise.
Matrix about(int axis, int quarters)
{
	const int c[4] = {1, 0, -1, 0};
	const int s[4] = {0, 1, 0, -1};
	const int q = ((quarters % 4) + 4) % 4;
	Matrix m{};
	m[axis][axis] = 1;
	const int a = axis == 0 ? 1 : 0; // the pair that turns
	const int b = axis == 2 ? 1 : 2;
	m[a][a] = c[q];
	m[a][b] = -s[q];
	m[b][a] = s[q];
	m[b][b] = c[q];
	return m;
}

aabb3f oracle_box(const aabb3f &box, u8 facedir)
{
	// The turn about y comes first; -90° for 1, 180° for 2, +90° for 3.
	const int y_quarters[4] = {0, -1, 2, 1};
	const Matrix turn = about(1, y_quarters[facedir & 3]);
	Matrix axis = about(0, 0);
	switch (facedir >> 2) {
	case 1: axis = about(0, 1); break;
	case 2: axis = about(0, -1); break;
	case 3: axis = about(2, -1); break;
	case 4: axis = about(2, 1); break;
	case 5: axis = about(2, 2); break;
	}
	const Matrix m = multiply(axis, turn);
	aabb3f out;
	bool first = true;
	for (int corner = 0; corner < 8; corner++) {
		const f32 v[3] = {corner & 1 ? box.MaxEdge.X : box.MinEdge.X,
				corner & 2 ? box.MaxEdge.Y : box.MinEdge.Y,
				corner & 4 ? box.MaxEdge.Z : box.MinEdge.Z};
		f32 r[3];
		for (int i = 0; i < 3; i++)
			r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
		if (first)
			out.reset(r[0], r[1], r[2]);
		else
			out.addInternalPoint(r[0], r[1], r[2]);
		first = false;
	}
	return out;
}

TEST(TransformNodeBox, FacedirTurnsMatchRotationMatrices)
{
	TestGameDef gamedef;
	const content_t c = gamedef.node(features("test:facedir", CPT2_FACEDIR));
	NodeBox nodebox;
	nodebox.type = NODEBOX_FIXED;
	nodebox.fixed = {aabb3f(-4, -3, -2, 1, 2, 5), aabb3f(-5, 4, -5, 5, 5, 5)};

	for (u8 fd = 0; fd < 24; fd++) {
		std::vector<aabb3f> boxes{aabb3f(9, 9, 9, 9, 9, 9)};
		transformNodeBox(MapNode(c, 0, fd), nodebox, gamedef.getNodeDefManager(), &boxes);
		ASSERT_EQ(boxes.size(), 3u) << "appends, keeping what was there";
		EXPECT_EQ(boxes[0], aabb3f(9, 9, 9, 9, 9, 9));
		for (size_t i = 0; i < 2; i++) {
			expect_box_near(boxes[i + 1], oracle_box(nodebox.fixed[i], fd),
					"facedir " + std::to_string(fd) + " box " + std::to_string(i));
		}
	}
}

TEST(TransformNodeBox, FacedirAxisPointsTheTopSide)
{
	TestGameDef gamedef;
	const content_t c = gamedef.node(features("test:facedir", CPT2_FACEDIR));
	NodeBox nodebox;
	nodebox.type = NODEBOX_FIXED;
	nodebox.fixed = {aabb3f(-5, 4, -5, 5, 5, 5)}; // the top slab
	const struct
	{
		u8 facedir;
		aabb3f slab;
	} cases[] = {
		{0, aabb3f(-5, 4, -5, 5, 5, 5)}, // +Y
		{4, aabb3f(-5, -5, 4, 5, 5, 5)}, // +Z
		{8, aabb3f(-5, -5, -5, 5, 5, -4)}, // -Z
		{12, aabb3f(4, -5, -5, 5, 5, 5)}, // +X
		{16, aabb3f(-5, -5, -5, -4, 5, 5)}, // -X
		{20, aabb3f(-5, -5, -5, 5, -4, 5)}, // -Y
	};
	for (const auto &c2 : cases) {
		std::vector<aabb3f> boxes;
		transformNodeBox(MapNode(c, 0, c2.facedir), nodebox, gamedef.getNodeDefManager(), &boxes);
		ASSERT_EQ(boxes.size(), 1u);
		expect_box_near(boxes[0], c2.slab, "facedir " + std::to_string(c2.facedir));
	}
}

TEST(TransformNodeBox, LeveledBoxFollowsTheLevel)
{
	Nodes n;
	const NodeBox &nodebox = n.ndef()->get(n.leveled).node_box;
	const struct
	{
		u8 param2;
		f32 top;
	} cases[] = {{32, 0.0f}, {64, 5.0f}, {16, -2.5f}};
	for (const auto &c : cases) {
		std::vector<aabb3f> boxes;
		transformNodeBox(MapNode(n.leveled, 0, c.param2), nodebox, n.ndef(), &boxes);
		ASSERT_EQ(boxes.size(), 1u);
		EXPECT_FLOAT_EQ(boxes[0].MaxEdge.Y, c.top) << (int)c.param2;
		EXPECT_FLOAT_EQ(boxes[0].MinEdge.Y, -5.0f);
	}
}

TEST(TransformNodeBox, WallmountedBoxesStandAtTheirWall)
{
	Nodes n;
	NodeBox nodebox;
	nodebox.type = NODEBOX_WALLMOUNTED;
	nodebox.wall_top = aabb3f(-2, 4, -3, 2, 5, 3);
	nodebox.wall_bottom = aabb3f(-2, -5, -3, 2, -4, 3);
	nodebox.wall_side = aabb3f(-5, -3, -2, -4, 3, 2);
	const struct
	{
		content_t c;
		u8 param2;
		aabb3f box;
	} cases[] = {
		{n.wallmounted, 0, aabb3f(-2, 4, -3, 2, 5, 3)},
		{n.wallmounted, 6, aabb3f(-3, 4, -2, 3, 5, 2)},
		{n.wallmounted, 1, aabb3f(-2, -5, -3, 2, -4, 3)},
		{n.wallmounted, 7, aabb3f(-3, -5, -2, 3, -4, 2)},
		{n.wallmounted, 2, aabb3f(4, -3, -2, 5, 3, 2)},
		{n.wallmounted, 3, aabb3f(-5, -3, -2, -4, 3, 2)},
		{n.wallmounted, 4, aabb3f(-2, -3, 4, 2, 3, 5)},
		{n.wallmounted, 5, aabb3f(-2, -3, -5, 2, 3, -4)},
		// Not wallmounted: by draw type, unturned.
		{n.torch, 3, aabb3f(-2, -5, -3, 2, -4, 3)},
		{n.plain, 3, aabb3f(-2, 4, -3, 2, 5, 3)},
	};
	for (const auto &c : cases) {
		std::vector<aabb3f> boxes;
		transformNodeBox(MapNode(c.c, 0, c.param2), nodebox, n.ndef(), &boxes);
		ASSERT_EQ(boxes.size(), 1u);
		expect_box_near(boxes[0], c.box, "wallmounted " + std::to_string(c.param2));
	}
}

TEST(TransformNodeBox, ConnectedBoxesFollowTheNeighbourMask)
{
	Nodes n;
	NodeBox nodebox;
	nodebox.type = NODEBOX_CONNECTED;
	nodebox.connected = std::make_shared<NodeBoxConnected>();
	// Box i of the 15 lists is tagged by MinEdge.X == i.
	const auto tag = [](int i) { return aabb3f((f32)i, 0, 0, (f32)i, 0, 0); };
	nodebox.fixed = {tag(0)};
	const auto lists = nodebox.connected->lists();
	for (size_t i = 0; i < lists.size(); i++)
		*lists[i] = {tag((int)i + 1)};
	// lists(): connect top..right (1..6), disconnected top..right (7..12),
	// disconnected (13), disconnected_sides (14).
	const struct
	{
		u8 mask;
		std::vector<int> tags;
	} cases[] = {
		{0, {0, 7, 8, 9, 10, 11, 12, 13, 14}},
		{3, {0, 1, 2, 9, 10, 11, 12, 14}},
		{NEIGHBOR_LEFT, {0, 7, 8, 9, 4, 11, 12}},
		{63, {0, 1, 2, 3, 4, 5, 6}},
	};
	for (const auto &c : cases) {
		std::vector<aabb3f> boxes;
		transformNodeBox(MapNode(n.fence), nodebox, n.ndef(), &boxes, c.mask);
		std::vector<int> tags;
		for (const aabb3f &b : boxes)
			tags.push_back((int)b.MinEdge.X);
		EXPECT_EQ(tags, c.tags) << "mask " << (int)c.mask;
	}
}

TEST(TransformNodeBox, RegularBoxIsTheWholeNodeAndCollisionFallsBackToNodeBox)
{
	Nodes n;
	std::vector<aabb3f> boxes;
	MapNode(n.plain).getNodeBoxes(n.ndef(), &boxes);
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0], aabb3f(-5, -5, -5, 5, 5, 5));

	boxes.clear();
	MapNode(n.leveled, 0, 32).getCollisionBoxes(n.ndef(), &boxes);
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_FLOAT_EQ(boxes[0].MaxEdge.Y, 0.0f);
}

TEST(MapNode, NeighborsOfConnectedNodes)
{
	Nodes n;
	const MapNode fence(n.fence), air(CONTENT_AIR), ignore(CONTENT_IGNORE);
	const MapNode around[6] = {fence, air, ignore, fence, air, fence};
	EXPECT_EQ(fence.getNeighbors(n.ndef(), around),
			NEIGHBOR_TOP | NEIGHBOR_LEFT | NEIGHBOR_RIGHT);
	// Only connected node boxes have neighbours.
	EXPECT_EQ(MapNode(n.plain).getNeighbors(n.ndef(), around), 0);
	EXPECT_EQ(connected_neighbor_offsets[3], v3s16(-1, 0, 0));
}

/*
	Byte forms
*/

TEST(MapNode, SerializedLengthByVersion)
{
	const std::pair<u8, u32> cases[] = {{0, 1}, {1, 2}, {9, 2}, {10, 3}, {23, 3},
			{24, 4}, {29, 4}};
	for (const auto &[version, length] : cases)
		EXPECT_EQ(MapNode::serializedLength(version), length) << (int)version;
	EXPECT_THROW(MapNode::serializedLength(30), VersionMismatchException);
}

TEST(MapNode, SingleNodeFormsOfEveryVersion)
{
	const struct
	{
		u8 version;
		std::string bytes;
		MapNode expected;
	} cases[] = {
		{29, unhex("01 02 03 04"), MapNode(0x0102, 3, 4)},
		{24, unhex("00 7E 0F 00"), MapNode(CONTENT_AIR, 15, 0)},
		{23, unhex("12 05 A7"), MapNode(0x12, 5, 0xA7)},
		{22, unhex("81 05 A7"), MapNode(0xA81, 5, 7)},
		{20, unhex("81 05 A7"), MapNode(0x81A, 5, 7)},
		// 8-bit contents spelled "no data" and "air" as 255 and 254.
		{9, unhex("FF 05"), MapNode(CONTENT_IGNORE, 5, 0xBB)},
		{9, unhex("FE 05"), MapNode(CONTENT_AIR, 5, 0xBB)},
		{19, unhex("FF 05 06"), MapNode(0xFF0, 5, 6)},
		// Old ids are renumbered for formats up to 19 only.
		{19, unhex("04 00 00"), MapNode(0x801, 0, 0)},
		{20, unhex("04 00 00"), MapNode(4, 0, 0)},
		// Fields an old form lacks keep their values (here 0xAA, 0xBB).
		{5, unhex("03 09"), MapNode(3, 9, 0xBB)},
		{1, unhex("04 09"), MapNode(0x801, 0xAA, 0xBB)},
		{0, unhex("FE"), MapNode(CONTENT_AIR, 0xAA, 0xBB)},
	};
	for (const auto &c : cases) {
		MapNode n(0, 0xAA, 0xBB);
		n.deSerialize(reinterpret_cast<const u8 *>(c.bytes.data()), c.version);
		EXPECT_EQ(n, c.expected) << "version " << (int)c.version << " "
				<< vxtest::hex(c.bytes) << " -> " << n.param0 << "," << (int)n.param1
				<< "," << (int)n.param2;
	}

	u8 out[4];
	MapNode(0x0102, 3, 4).serialize(out, 29);
	EXPECT_EQ(std::string((char *)out, 4), unhex("01 02 03 04"));
	MapNode n;
	EXPECT_THROW(n.deSerialize(out, 30), VersionMismatchException);
	EXPECT_THROW(MapNode(1).serialize(out, 23), VersionMismatchException);
}

std::string bulk(const std::vector<MapNode> &nodes, bool uniform = false)
{
	Buffer<u8> b = MapNode::serializeBulk(29, nodes.data(), (u32)(uniform ? 3 : nodes.size()),
			2, 2, uniform);
	return std::string((const char *)b.data(), b.getSize());
}

TEST(MapNode, BulkFormGroupsTheFields)
{
	EXPECT_EQ(vxtest::hex(bulk({MapNode(0x0102, 3, 4), MapNode(0x0506, 7, 8)})),
			"01 02 05 06 03 07 04 08");

	// One node standing for all equals that many equal nodes.
	const MapNode stone(0x0203, 0x45, 0x67);
	EXPECT_EQ(bulk({stone}, true), bulk({stone, stone, stone}));

	EXPECT_THROW(MapNode::serializeBulk(23, &stone, 1, 2, 2, false), VersionMismatchException);
	EXPECT_THROW(MapNode::serializeBulk(30, &stone, 1, 2, 2, false), VersionMismatchException);
}

TEST(MapNode, BulkReadDecodesBothContentWidths)
{
	MapNode nodes[2];
	std::istringstream wide(unhex("01 02 05 06 03 07 04 08"));
	MapNode::deSerializeBulk(wide, 29, nodes, 2, 2, 2);
	EXPECT_EQ(nodes[0], MapNode(0x0102, 3, 4));
	EXPECT_EQ(nodes[1], MapNode(0x0506, 7, 8));

	// One byte per content: 0x80 and above take four bits from param2.
	std::istringstream narrow(unhex("12 81 03 07 04 A8"));
	MapNode::deSerializeBulk(narrow, 23, nodes, 2, 1, 2);
	EXPECT_EQ(nodes[0], MapNode(0x12, 3, 4));
	EXPECT_EQ(nodes[1], MapNode(0x81A, 7, 8));
}

TEST(MapNode, BulkReadRejectsBadParametersAndShortData)
{
	const MapNode before(0x1234, 0x56, 0x78);
	const struct
	{
		int version;
		u8 content_width;
		u8 params_width;
		std::string data;
	} cases[] = {
		{21, 2, 2, unhex("01 02 05 06 03 07 04 08")}, // the data is there
		{29, 3, 2, unhex("01 02 05 06 03 07 04 08 00 00")},
		{29, 2, 1, unhex("01 02 05 06 03 07 04 08")},
		{29, 2, 2, unhex("01 02 05 06 03 07 04")}, // one byte short
		{29, 2, 2, ""},
	};
	for (const auto &c : cases) {
		MapNode nodes[2] = {before, before};
		std::istringstream is(c.data);
		EXPECT_THROW(MapNode::deSerializeBulk(is, c.version, nodes, 2, c.content_width,
				c.params_width), SerializationError) << c.version << " " << (int)c.content_width;
		EXPECT_EQ(nodes[0], before);
		EXPECT_EQ(nodes[1], before);
	}
	MapNode nodes[1];
	std::istringstream is(unhex("00 01 02 03"));
	EXPECT_THROW(MapNode::deSerializeBulk(is, 30, nodes, 1, 2, 2), VersionMismatchException);
}

} // namespace
