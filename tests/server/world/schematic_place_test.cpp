#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "mapgen/schematic.h"
#include "server/world/servermap.h"
#include "tests/support/light_oracle.h"
#include "tests/support/server_map_fixture.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"

using vxtest::ServerMapWorld;

TEST(SchematicOnServerMap, PlaceLightsAndReportsThenCaptureGivesItBack)
{
	ServerMapWorld world;
	vxtest::TestNodes nodes(world.game);
	ServerMap &map = world.open();
	// Four blocks of air under open sky; the schematic crosses all their
	// borders.
	for (s16 z = 0; z <= 1; z++)
	for (s16 x = 0; x <= 1; x++) {
		MapBlock *b = map.emergeBlock(v3s16(x, 0, z), true);
		ASSERT_NE(b, nullptr);
		vxtest::fill(*b, MapNode(CONTENT_AIR));
	}
	vxtest::RecordingReceiver receiver;
	map.addEventReceiver(&receiver);

	// A 10x10x10 hollow stone box with a lamp inside and glass windows.
	Schematic s;
	s.size = v3s16(10, 10, 10);
	s.m_ndef = world.game.getNodeDefManager();
	s.data = std::make_unique<MapNode[]>(1000);
	s.yslice_prob = std::make_unique<u8[]>(10);
	std::memset(s.yslice_prob.get(), 127, 10);
	for (s16 z = 0; z < 10; z++)
	for (s16 y = 0; y < 10; y++)
	for (s16 x = 0; x < 10; x++) {
		const bool shell = x == 0 || x == 9 || y == 0 || y == 9 || z == 0 || z == 9;
		content_t c = shell ? nodes.stone : CONTENT_AIR;
		if (shell && y == 5 && (x == 4 || z == 4))
			c = nodes.glass;
		if (x == 5 && y == 5 && z == 5)
			c = nodes.lamp;
		s.data[(z * 10 + y) * 10 + x] = MapNode(c, 127, (u8)(x % 4));
	}

	const v3s16 p(11, 2, 11);
	s.placeOnMap(&map, p, 0, ROTATE_0, true);

	for (s16 z = 0; z < 10; z++)
	for (s16 y = 0; y < 10; y++)
	for (s16 x = 0; x < 10; x++) {
		const MapNode n = map.getNode(p + v3s16(x, y, z));
		const MapNode &want = s.data[(z * 10 + y) * 10 + x];
		ASSERT_EQ(n.getContent(), want.getContent()) << x << "," << y << "," << z;
		ASSERT_EQ(n.param2, want.param2);
	}

	ASSERT_EQ(receiver.events.size(), 1u);
	EXPECT_EQ(receiver.events[0].type, MEET_OTHER);
	const std::set<v3s16> changed(receiver.events[0].changed_blocks.begin(),
			receiver.events[0].changed_blocks.end());
	EXPECT_EQ(changed, (std::set<v3s16>{v3s16(0, 0, 0), v3s16(1, 0, 0), v3s16(0, 0, 1),
			v3s16(1, 0, 1)}));

	const VoxelArea area(v3s16(0, 0, 0), v3s16(31, 15, 31));
	const NodeDefManager *ndef = world.game.getNodeDefManager();
	for (LightBank bank : {LIGHTBANK_DAY, LIGHTBANK_NIGHT}) {
		const std::vector<u8> expected = vxtest::expected_light(map, area, bank);
		for (s16 z = 0; z <= 31; z++)
		for (s16 y = 0; y <= 15; y++)
		for (s16 x = 0; x <= 31; x++) {
			const v3s16 q(x, y, z);
			const MapNode n = map.getNode(q);
			ASSERT_EQ(n.getLight(bank, ndef->getLightingFlags(n)), expected[area.index(q)])
					<< "bank " << bank << " at " << x << "," << y << "," << z;
		}
	}

	Schematic back;
	ASSERT_TRUE(back.getSchematicFromMap(&map, p, p + v3s16(9, 9, 9)));
	EXPECT_EQ(back.size, s.size);
	for (u32 i = 0; i < 1000; i++) {
		ASSERT_EQ(back.data[i].getContent(), s.data[i].getContent()) << i;
		ASSERT_EQ(back.data[i].param2, s.data[i].param2) << i;
		ASSERT_EQ(back.data[i].param1, 127);
	}
}

TEST(SchematicOnServerMap, PlacingCreatesMissingBlocks)
{
	ServerMapWorld world;
	vxtest::TestNodes nodes(world.game);
	ServerMap &map = world.open();
	vxtest::RecordingReceiver receiver;
	map.addEventReceiver(&receiver);

	Schematic s;
	s.size = v3s16(1, 1, 1);
	s.m_ndef = world.game.getNodeDefManager();
	s.data = std::make_unique<MapNode[]>(1);
	s.data[0] = MapNode(nodes.stone, 127);
	s.yslice_prob = std::make_unique<u8[]>(1);
	s.yslice_prob[0] = 127;
	s.placeOnMap(&map, v3s16(40, 40, 40), 0, ROTATE_0, false);
	EXPECT_EQ(map.getNode(v3s16(40, 40, 40)).getContent(), nodes.stone);
	ASSERT_EQ(receiver.events.size(), 1u);
	EXPECT_EQ(receiver.events[0].changed_blocks, (std::vector<v3s16>{v3s16(2, 2, 2)}));
}
