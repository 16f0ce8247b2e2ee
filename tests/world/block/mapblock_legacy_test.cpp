// Blocks of the old map formats (0 to 21), written by an independent
// Python encoder (run-length code, zlib, struct), read by MapBlock.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/nodes/nodedef.h"

namespace
{

const char *PYTHON = "/usr/bin/python3";

// The block bytes (without the version byte) for a JSON description; see
// the encoder for its keys.
std::string encode(const std::string &json)
{
	const std::string script =
			vxtest::test_data_dir() + "/mapblock_legacy/encode_legacy_block.py";
	const vxtest::ProcessResult r = vxtest::run_process(PYTHON, {script, json});
	if (!r.exited || r.exit_status != 0)
		throw std::runtime_error("encoder failed: " + r.err);
	std::string hex = r.out;
	while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
		hex.pop_back();
	return vxtest::unhex(hex);
}

struct LegacyGame
{
	LegacyGame()
	{
		stone = game.node("default:stone");
		coal = game.node("default:stone_with_coal");
		iron = game.node("default:stone_with_iron");
		dirt = game.node("default:dirt");
		tree = game.node("default:tree");
		grass = game.node("default:dirt_with_grass");
		ContentFeatures torch_def;
		torch_def.name = "default:torch";
		torch_def.legacy_wallmounted = true;
		torch = game.node(std::move(torch_def));
		ContentFeatures furnace_def;
		furnace_def.name = "default:furnace";
		furnace_def.legacy_facedir_simple = true;
		furnace = game.node(std::move(furnace_def));
	}

	std::unique_ptr<MapBlock> read(const std::string &bytes, u8 version, bool disk = true)
	{
		auto block = std::make_unique<MapBlock>(v3s16(1, -2, 3), &game);
		std::istringstream is(bytes, std::ios::binary);
		block->deSerialize(is, version, disk);
		return block;
	}

	vxtest::TestGameDef game;
	content_t stone, coal, iron, dirt, tree, grass, torch, furnace;
};

std::string json_for(int version, const std::string &rest)
{
	return "{\"version\": " + std::to_string(version) + (rest.empty() ? "" : ", ") + rest +
			"}";
}

} // namespace

TEST(LegacyMapBlock, EveryOldLayoutLoads)
{
	// Node 0 stays stone (old id 0). Node 1 is old id 4, which formats up
	// to 19 renumber to 0x801, "default:tree"; 20 and 21 write 0x801 in the
	// 12-bit form. Version 21 names its ids itself: there 0 is dirt.
	const struct
	{
		int version;
		const char *node1;
		u8 flags;
		const char *extra;
		content_t LegacyGame::*node0;
		bool underground, generated;
		u32 timestamp;
	} cases[] = {
		{0, "[1, 4, 0, 0]", 1, "", &LegacyGame::stone, true, true, BLOCK_TIMESTAMP_UNDEFINED},
		{4, "[1, 4, 0, 0]", 0, "", &LegacyGame::stone, false, true, BLOCK_TIMESTAMP_UNDEFINED},
		{10, "[1, 4, 0, 0]", 1, "", &LegacyGame::stone, true, true, BLOCK_TIMESTAMP_UNDEFINED},
		{14, "[1, 4, 0, 0]", 0x08, "", &LegacyGame::stone, false, true,
				BLOCK_TIMESTAMP_UNDEFINED},
		{17, "[1, 4, 0, 0]", 0x09, "\"timestamp\": 1234", &LegacyGame::stone, true, true,
				1234},
		{19, "[1, 4, 0, 0]", 0x08, "\"timestamp\": 7", &LegacyGame::stone, false, false, 7},
		{20, "[1, 128, 0, 16]", 0x01, "\"timestamp\": 8", &LegacyGame::stone, true, true, 8},
		{21, "[1, 128, 0, 16]", 0x08,
				"\"timestamp\": 9, \"mapping\": [[0, \"default:dirt\"], [2049, "
				"\"default:tree\"]]",
				&LegacyGame::dirt, false, false, 9},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.version);
		LegacyGame g;
		std::string rest = "\"flags\": " + std::to_string(c.flags) + ", \"nodes\": [" +
				c.node1 + "]";
		if (*c.extra)
			rest += std::string(", ") + c.extra;
		const auto block = g.read(encode(json_for(c.version, rest)), c.version);
		EXPECT_EQ(block->getNodeNoCheck(0, 0, 0).getContent(), g.*c.node0);
		EXPECT_EQ(block->getNodeNoCheck(1, 0, 0).getContent(), g.tree);
		EXPECT_EQ(block->getNodeNoCheck(15, 15, 15).getContent(), g.*c.node0);
		EXPECT_EQ(block->isUnderground(), c.underground);
		EXPECT_EQ(block->isGenerated(), c.generated);
		EXPECT_EQ(block->getTimestamp(), c.timestamp);
		EXPECT_EQ(block->getLightingComplete(), LIGHTING_COMPLETE_ALL);
		EXPECT_TRUE(g.game.allocated.empty());
	}
}

TEST(LegacyMapBlock, ParametersAndOldEncodingsAreRewritten)
{
	LegacyGame g;
	// Old ids: 0 stone, 3 torch, 16 furnace.
	const std::string json = json_for(17, "\"nodes\": ["
			"[0, 0, 1, 0], [1, 0, 2, 0], [2, 0, 3, 0],"
			"[3, 3, 0, 12], [4, 3, 0, 32], [5, 3, 0, 0], [6, 3, 0, 1],"
			"[7, 16, 3, 0]]");
	const auto block = g.read(encode(json), 17);
	const struct
	{
		s16 x;
		MapNode expected;
	} nodes[] = {
		{0, MapNode(g.coal, 0, 0)},
		{1, MapNode(g.iron, 0, 0)},
		{2, MapNode(g.stone, 3, 0)},
		{3, MapNode(g.torch, 0, 0)}, // 0x0C: the 0x04 bit wins
		{4, MapNode(g.torch, 0, 5)},
		{5, MapNode(g.torch, 0, 0)},
		{6, MapNode(g.torch, 0, 2)},
		{7, MapNode(g.furnace, 0, 3)},
	};
	for (const auto &n : nodes) {
		SCOPED_TRACE(n.x);
		EXPECT_EQ(block->getNodeNoCheck(n.x, 0, 0), n.expected);
	}

	// Before format 10 the bytes 254 and 255 meant air and "ignore".
	const auto old = g.read(encode(json_for(9, "\"nodes\": [[0, 254, 5, 0], [1, 255, 0, 0]]")), 9);
	EXPECT_EQ(old->getNodeNoCheck(0, 0, 0), MapNode(CONTENT_AIR, 5, 0));
	EXPECT_EQ(old->getNodeNoCheck(1, 0, 0), MapNode(CONTENT_IGNORE, 0, 0));
}

TEST(LegacyMapBlock, OreRewritesNeedTheirNamesRegistered)
{
	// A game without any of the stone names: the network form keeps ids,
	// so "ignore" (old 255) meets the unregistered stone id, CONTENT_IGNORE.
	vxtest::TestGameDef game;
	const std::string bytes =
			encode(json_for(9, "\"disk\": false, \"fill\": [255, 1, 0], "
							   "\"nodes\": [[1, 255, 2, 0], [2, 255, 3, 0]]"));
	MapBlock block(v3s16(0, 0, 0), &game);
	std::istringstream is(bytes, std::ios::binary);
	block.deSerialize(is, 9, false);
	EXPECT_EQ(block.getNodeNoCheck(0, 0, 0), MapNode(CONTENT_IGNORE, 0, 0));
	EXPECT_EQ(block.getNodeNoCheck(1, 0, 0), MapNode(CONTENT_IGNORE, 0, 0));
	EXPECT_EQ(block.getNodeNoCheck(2, 0, 0), MapNode(CONTENT_IGNORE, 3, 0));
}

TEST(LegacyMapBlock, OldFormsCarryMetadataAndStaticObjects)
{
	// One sign (kind 14, body "hi") at block position 0x0123 and one stored
	// object: type 7 at (1, 2, 3) with data "x".
	const std::string sign = "0000 0001 0123 000E 0004 0002 6869";
	const std::string object = "00 0001 07 00000001 00000002 00000003 0001 78";
	for (int version : {15, 16, 21}) {
		SCOPED_TRACE(version);
		LegacyGame g;
		const auto block = g.read(encode(json_for(version,
				"\"meta\": \"" + sign + "\", \"static\": \"" + object +
				"\", \"mapping\": [[0, \"default:stone\"]]")), version);
		NodeMetadata *meta = block->m_node_metadata.get(v3s16(3, 2, 1));
		ASSERT_NE(meta, nullptr);
		std::string place;
		EXPECT_EQ(meta->getString("text", &place), "hi");
		EXPECT_EQ(block->m_static_objects.getStoredSize(), 1u);
	}
}

TEST(LegacyMapBlock, BrokenMetadataIsLoggedAndSkipped)
{
	LegacyGame g;
	vxtest::LogCapture warnings(LL_WARNING);
	// Legacy metadata version 2 is refused by its reader.
	const auto block = g.read(encode(json_for(17, "\"meta\": \"0002 0000\", "
			"\"timestamp\": 5")), 17);
	EXPECT_EQ(block->getTimestamp(), 5u);
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0).getContent(), g.stone);
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"MapBlock::deSerialize(): Ignoring an error while deserializing node metadata"});
}

TEST(LegacyMapBlock, OldBlockObjectsEndTheReadButNamesStillApply)
{
	LegacyGame g;
	vxtest::LogCapture warnings(LL_WARNING);
	const auto block = g.read(encode(json_for(17, "\"objects\": 2, "
			"\"nodes\": [[0, 0, 2, 0], [1, 4, 0, 0]]")), 17);
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{
			"MapBlock::deSerialize_pre22(): Ignoring stuff coming at and after MBOs"});
	EXPECT_EQ(block->getNodeNoCheck(0, 0, 0), MapNode(g.iron, 0, 0));
	EXPECT_EQ(block->getNodeNoCheck(1, 0, 0).getContent(), g.tree);
	EXPECT_EQ(block->getTimestamp(), BLOCK_TIMESTAMP_UNDEFINED);
	EXPECT_EQ(block->m_static_objects.size(), 0u);

	// Version 21 keeps its names behind the objects: it cannot be read.
	try {
		g.read(encode(json_for(21, "\"objects\": 1")), 21);
		ADD_FAILURE() << "no error";
	} catch (const SerializationError &e) {
		EXPECT_NE(std::string(e.what()).find("(1,-2,3)"), std::string::npos) << e.what();
	}
}

TEST(LegacyMapBlock, WrongSizesFailWithTheirMessages)
{
	const std::string short_data =
			"void MapBlock::deSerialize_pre22(std::istream &, u8, bool): not enough input data";
	const std::string bad_size = "void MapBlock::deSerialize_pre22(std::istream &, u8, bool): "
			"decompress resulted in size other than nodecount*3";
	std::string v0 = encode(json_for(0, ""));
	v0.pop_back();
	const struct
	{
		const char *what;
		int version;
		std::string bytes;
		std::string message;
	} cases[] = {
		{"empty", 3, "", short_data},
		{"one node short", 0, v0, short_data},
		{"run-length array too short", 7, encode(json_for(7, "\"count\": 4095")), short_data},
		{"run-length array too long", 10, encode(json_for(10, "\"count\": 4097")), short_data},
		{"zlib nodes too short", 17, encode(json_for(17, "\"count\": 4000")), bad_size},
		{"zlib nodes too long", 21, encode(json_for(21, "\"count\": 5000")), bad_size},
		{"no object count", 12, encode(json_for(12, "\"disk\": false")), "EOF"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		LegacyGame g;
		try {
			g.read(c.bytes, c.version);
			ADD_FAILURE() << "no error";
		} catch (const SerializationError &e) {
			EXPECT_EQ(e.what(), c.message);
		}
	}
}
