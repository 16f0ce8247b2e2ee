// Map block byte forms: the disk form checked with the zstd command line,
// block-local ids and their renumbering, the network form, round trips of
// every written version, blocks of formats 22 to 28 built by an independent
// Python encoder, and the errors of broken records.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <thread>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_vector_paths.h"
#include "world/common/name_id_mapping.h"

using vxtest::hex;
using vxtest::fill;
using vxtest::TestGameDef;
using vxtest::unhex;

namespace
{

std::string serialized(MapBlock &block, u8 version, bool disk, int level = -1)
{
	std::ostringstream os(std::ios::binary);
	block.serialize(os, version, disk, level);
	return os.str();
}

std::unique_ptr<MapBlock> loaded(IGameDef *gamedef, const std::string &bytes, u8 version,
		bool disk, v3s16 pos = v3s16(0, 0, 0))
{
	auto block = std::make_unique<MapBlock>(pos, gamedef);
	std::istringstream is(bytes, std::ios::binary);
	block->deSerialize(is, version, disk);
	return block;
}

std::string zstd_decoded(const std::string &frame)
{
	std::istringstream is(frame, std::ios::binary);
	std::ostringstream os(std::ios::binary);
	decompressZstd(is, os);
	return os.str();
}

TEST(MapBlockSerialize, NewBlockOnDiskDecodesWithTheZstdCommandLine)
{
	TestGameDef server;
	MapBlock block(v3s16(0, 0, 0), &server);
	vxtest::TempDir dir;
	dir.write("block.zst", serialized(block, 29, true));
	const auto r = vxtest::run_process("/usr/bin/zstd", {"-d", "-q", "-c", dir.file("block.zst")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

	const std::string head = "0A FF FF FF FF FF FF 00 00 01 00 00 00 06 " +
			hex("ignore") + " 02 02";
	const size_t head_size = 1 + 2 + 4 + 3 + 4 + 6 + 2;
	ASSERT_EQ(r.out.size(), head_size + 16384 + 1 + 3 + 3);
	EXPECT_EQ(hex(r.out.substr(0, head_size)), head);
	EXPECT_EQ(r.out.substr(head_size, 16384), std::string(16384, '\0'));
	// Empty metadata, objects and timers.
	EXPECT_EQ(hex(r.out.substr(head_size + 16384)), "00 00 00 00 0A 00 00");
}

TEST(MapBlockSerialize, DiskIdsAreDenseInOrderOfFirstAppearance)
{
	TestGameDef server;
	const content_t dirt = server.node("test:dirt");
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(0, 0, 0), &server);
	fill(block, MapNode(stone, 3, 4));
	block.setNode(v3s16(0, 0, 0), MapNode(dirt));
	block.setGenerated(true);

	const std::string raw = zstd_decoded(serialized(block, 29, true));
	EXPECT_EQ((u8)raw[0], 0x02) << "generated, not all air";
	std::istringstream is(raw.substr(7), std::ios::binary);
	NameIdMapping nimap;
	nimap.deSerialize(is);
	EXPECT_EQ(nimap.size(), 2u);
	std::string name;
	EXPECT_TRUE(nimap.getName(0, name));
	EXPECT_EQ(name, "test:dirt");
	EXPECT_TRUE(nimap.getName(1, name));
	EXPECT_EQ(name, "test:stone");

	const size_t widths = 7 + (size_t)is.tellg();
	EXPECT_EQ(hex(raw.substr(widths, 2)), "02 02");
	EXPECT_EQ(hex(raw.substr(widths + 2, 6)), "00 00 00 01 00 01");
}

TEST(MapBlockSerialize, NetworkFormKeepsGlobalIdsAndNothingOfTheDisk)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(0, 0, 0), &server);
	fill(block, MapNode(stone));
	block.m_static_objects.insert(0, StaticObject());
	block.m_node_timers.insert(NodeTimer(1, 0, v3s16(0, 0, 0)));

	const std::string raw = zstd_decoded(serialized(block, 29, false));
	ASSERT_EQ(raw.size(), 1 + 2 + 2 + 16384 + 1u);
	EXPECT_EQ(hex(raw.substr(3, 4)), "02 02 " + hex(std::string{(char)(stone >> 8), (char)stone}));

	TestGameDef client(TestGameDef::CLIENT);
	client.node("test:stone");
	const auto read = loaded(&client, serialized(block, 29, false), 29, false);
	EXPECT_EQ(read->getNodeNoCheck(9, 9, 9), MapNode(stone));
	EXPECT_FALSE(read->isMonoBlock()) << "clients never shrink";
	EXPECT_EQ(read->m_static_objects.size(), 0u);

	std::ostringstream os;
	block.serializeNetworkSpecific(os);
	EXPECT_EQ(hex(os.str()), "02");
}

TEST(MapBlockSerialize, EveryWrittenVersionReadsBack)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	for (u8 version = 24; version <= 29; version++) {
		SCOPED_TRACE((int)version);
		MapBlock block(v3s16(2, 3, 4), &server);
		fill(block, MapNode(CONTENT_AIR));
		block.setNode(v3s16(1, 2, 3), MapNode(stone, 0x12, 0x34));
		block.setIsUnderground(true);
		block.setLightingComplete(LIGHTBANK_NIGHT, 1, false);
		block.setTimestamp(4321);
		block.m_node_timers.insert(NodeTimer(2.0f, 0.5f, v3s16(4, 5, 6)));
		StaticObject o;
		o.type = 7;
		o.pos = v3f(1, 2, 3);
		o.data = "abc";
		block.m_static_objects.insert(0, o);

		const auto read = loaded(&server, serialized(block, version, true), version, true);
		EXPECT_EQ(read->getNodeNoCheck(1, 2, 3), MapNode(stone, 0x12, 0x34));
		EXPECT_EQ(read->getNodeNoCheck(0, 0, 0), MapNode(CONTENT_AIR));
		EXPECT_TRUE(read->isUnderground());
		EXPECT_FALSE(read->isGenerated());
		EXPECT_EQ(read->getLightingComplete(), version >= 27 ? 0xFFFF & ~(1 << 7) : 0xFFFF);
		EXPECT_EQ(read->getTimestamp(), 4321u);
		EXPECT_EQ(read->getDiskTimestamp(), 4321u);
		EXPECT_NEAR(read->m_node_timers.get(v3s16(4, 5, 6)).elapsed, 0.5f, 1e-4f);
		ASSERT_EQ(read->m_static_objects.getStoredSize(), 1u);
		EXPECT_EQ(read->m_static_objects.getAllStored()[0].data, "abc");
		EXPECT_FALSE(read->isAllAir());

		const auto net = loaded(&server, serialized(block, version, false), version, false);
		EXPECT_EQ(net->getNodeNoCheck(1, 2, 3), MapNode(stone, 0x12, 0x34));
	}
}

TEST(MapBlockSerialize, NodeArraysHoldEveryNodeInPlace)
{
	// Ids with the top bit set and parameters that differ in every node,
	// checked against a layout built byte by byte: a writer that handles
	// nodes in groups must place each one in all three arrays.
	TestGameDef server;
	MapBlock block(v3s16(0, 0, 0), &server);
	std::string expected(4 * MapBlock::nodecount, '\0');
	for (u32 i = 0; i < MapBlock::nodecount; i++) {
		const MapNode n((content_t)(0xFFFF - i * 17), (u8)(i * 7), (u8)(255 - i));
		block.setNode(v3s16(i % 16, (i / 16) % 16, i / 256), n);
		expected[2 * i] = (char)(n.param0 >> 8);
		expected[2 * i + 1] = (char)n.param0;
		expected[2 * MapBlock::nodecount + i] = (char)n.param1;
		expected[3 * MapBlock::nodecount + i] = (char)n.param2;
	}
	const std::string raw = zstd_decoded(serialized(block, 29, false));
	ASSERT_GE(raw.size(), 5 + expected.size());
	EXPECT_TRUE(raw.substr(5, expected.size()) == expected);
}

TEST(MapBlockSerialize, EveryVectorPathWritesTheSameBytes)
{
	// Each path is checked against the plain one on blocks that take every
	// branch: uniform rows, rows of two contents, rows of many, contents
	// first met in the middle of a row, a uniform block and ids with the
	// top bit set. Paths that remember the contents of earlier rows by a few
	// bits of their ids also meet contents whose ids share those bits (in
	// the same row, in alternate rows, and a second page of ids sharing the
	// whole low byte), a block of one content left unshrunk, a block of 4096
	// contents, and contents first met in the first and the last node.
	TestGameDef server;
	std::vector<content_t> ids;
	for (int i = 0; i < 4096; i++)
		ids.push_back(server.node("test:n" + std::to_string(i)));
	auto node_at = [](u32 i) { return v3s16(i % 16, (i / 16) % 16, i / 256); };
	auto block_of = [&](auto node_of) {
		auto block = std::make_unique<MapBlock>(v3s16(0, 0, 0), &server);
		for (u32 i = 0; i < MapBlock::nodecount; i++)
			block->setNode(node_at(i), node_of(i));
		return block;
	};

	auto mixed = block_of([&](u32 i) {
		const u32 row = i / 16;
		content_t id = ids[row % 3];
		if (row % 5 == 1 && i % 16 > 9)
			id = ids[3];
		else if (row % 5 == 2)
			id = ids[(i * 7 + row) % 40];
		return MapNode(id, (u8)i, (u8)(i >> 3));
	});
	auto high = block_of([](u32 i) {
		return MapNode((content_t)(0xFFF0 - i % 37), (u8)~i, (u8)i);
	});
	auto uniform = block_of([&](u32) { return MapNode(ids[5], 7, 9); });
	uniform->tryShrinkNodes();
	auto one_content = block_of([&](u32 i) { return MapNode(ids[6], (u8)i, 0); });
	// a, b and c share their low four bits; d shares a's whole low byte.
	const content_t a = ids[1];
	content_t b = CONTENT_IGNORE, c = CONTENT_IGNORE, d = CONTENT_IGNORE;
	for (content_t id : ids) {
		if (id != a && (id & 0x0F) == (a & 0x0F)) {
			if (b == CONTENT_IGNORE)
				b = id;
			else if (c == CONTENT_IGNORE)
				c = id;
		}
		if (id > 0xFF && (id & 0xFF) == (a & 0xFF) && d == CONTENT_IGNORE)
			d = id;
	}
	ASSERT_NE(c, CONTENT_IGNORE);
	ASSERT_NE(d, CONTENT_IGNORE);
	auto shared_bits = block_of([&](u32 i) {
		const content_t kinds[][4] = {
				{a, a, a, a}, {b, b, b, b}, {a, b, a, b}, {a, a, a, d}, {d, d, d, d},
				{c, a, b, d}, {a, a, a, a}, {a, a, a, a}};
		const u32 row = i / 16;
		return MapNode(kinds[row % 8][i % 4], (u8)row, (u8)i);
	});
	auto all_different = block_of([&](u32 i) { return MapNode(ids[4095 - i], 0, (u8)i); });
	auto edges = block_of([&](u32 i) {
		if (i == 0)
			return MapNode(ids[10]);
		if (i == MapBlock::nodecount - 1)
			return MapNode(ids[11]);
		if (i / 16 == 255 && i % 3 == 0)
			return MapNode(ids[12]);
		return MapNode(ids[13]);
	});

	struct Block
	{
		const char *name;
		MapBlock *block;
		// Whether its ids have names, so that it has a disk form.
		bool named;
	};
	const Block blocks[] = {{"mixed", mixed.get(), true}, {"high ids", high.get(), false},
			{"uniform", uniform.get(), true}, {"one content", one_content.get(), true},
			{"shared low bits", shared_bits.get(), true},
			{"all different", all_different.get(), true}, {"edges", edges.get(), true}};
	struct Written
	{
		std::string name;
		std::string bytes;
	};
	auto write_all = [&] {
		std::vector<Written> out;
		for (const Block &block : blocks) {
		for (u8 version : {25, 29}) {
		for (bool disk : {true, false}) {
			if (disk && !block.named)
				continue;
			out.push_back({std::string(block.name) + " version " + std::to_string(version) +
							(disk ? " disk" : " network"),
					serialized(*block.block, version, disk)});
		}
		}
		}
		return out;
	};
	const BlockVectorPath before = vectorPathInUse();
	useVectorPath(BlockVectorPath::Plain);
	const std::vector<Written> plain = write_all();
	for (BlockVectorPath path : {BlockVectorPath::Sse2, BlockVectorPath::Ssse3,
				 BlockVectorPath::Avx2, BlockVectorPath::Avx512}) {
		if (!vectorPathAvailable(path))
			continue;
		SCOPED_TRACE((int)path);
		useVectorPath(path);
		const std::vector<Written> got = write_all();
		for (size_t i = 0; i < plain.size(); i++)
			EXPECT_TRUE(got[i].bytes == plain[i].bytes) << plain[i].name;
	}
	useVectorPath(before);

	// The reference itself: every node of every named block read back.
	for (const Block &block : blocks) {
		if (!block.named)
			continue;
		SCOPED_TRACE(block.name);
		const auto read = loaded(&server, serialized(*block.block, 29, true), 29, true);
		u32 wrong = 0;
		for (u32 i = 0; i < MapBlock::nodecount; i++) {
			const v3s16 p = node_at(i);
			wrong += read->getNodeNoCheck(p) != block.block->getNodeNoCheck(p);
		}
		EXPECT_EQ(wrong, 0u);
	}
}

TEST(MapBlockSerialize, DiskMappingIsWhatTheMappingTableWrites)
{
	// Stored blocks keep their bytes: the block's mapping section holds the
	// same entries in the same order as the mapping table writes for the
	// same pairs, from one name to mappings longer than the room the writer
	// keeps for them before the nodes.
	struct Case
	{
		int names;
		size_t name_length;
	};
	const Case cases[] = {{1, 9}, {9, 20}, {65, 12}, {300, 40}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.names);
		TestGameDef server;
		std::vector<content_t> ids;
		for (int i = 0; i < c.names; i++) {
			std::string name = "test:" + std::to_string(i);
			name.resize(c.name_length, 'x');
			ids.push_back(server.node(name));
		}
		MapBlock block(v3s16(0, 0, 0), &server);
		NameIdMapping expected;
		for (u32 i = 0; i < MapBlock::nodecount; i++) {
			// Contents first met in reverse order of their global ids.
			const int k = (int)(i < (u32)c.names ? c.names - 1 - i : i % c.names);
			block.setNode(v3s16(i % 16, (i / 16) % 16, i / 256), MapNode(ids[k]));
			if (i < (u32)c.names)
				expected.set((content_t)i, server.ndef()->get(ids[k]).name);
		}
		std::ostringstream mapping(std::ios::binary);
		expected.serialize(mapping);
		const std::string raw = zstd_decoded(serialized(block, 29, true));
		ASSERT_GE(raw.size(), 7 + mapping.str().size() + 2);
		EXPECT_TRUE(raw.substr(7, mapping.str().size()) == mapping.str());
		EXPECT_EQ(hex(raw.substr(7 + mapping.str().size(), 2)), "02 02");

		const std::string v25 = serialized(block, 25, true);
		const auto read25 = loaded(&server, v25, 25, true);
		const auto read29 = loaded(&server, serialized(block, 29, true), 29, true);
		for (u32 i = 0; i < MapBlock::nodecount; i += 97) {
			const v3s16 p(i % 16, (i / 16) % 16, i / 256);
			EXPECT_EQ(read25->getNodeNoCheck(p), block.getNodeNoCheck(p));
			EXPECT_EQ(read29->getNodeNoCheck(p), block.getNodeNoCheck(p));
		}
	}
}

TEST(MapBlockSerialize, RecordsThatOutgrowTheBufferKeepEveryByte)
{
	// A thread's record buffer starts small and grows while a block is
	// written; the objects stored after the nodes make it grow after the
	// nodes and the mapping are placed, with a short mapping and with one
	// longer than the room kept for it; in a few large steps, and in many
	// small ones that reach the end of the first buffer exactly where the
	// room left out before the mapping counts. Each case runs on a new
	// thread, so it starts from the small buffer.
	const struct
	{
		int names;
		int objects;
		size_t object_size;
	} cases[] = {{2, 3, 30000}, {300, 3, 30000}, {2, 400, 100}, {300, 400, 100}};
	for (const auto &c : cases) {
		const int names = c.names;
		SCOPED_TRACE(testing::Message() << names << " names, " << c.objects << " objects");
		TestGameDef server;
		std::vector<content_t> ids;
		for (int i = 0; i < names; i++)
			ids.push_back(server.node("test:a_rather_long_node_name_" + std::to_string(i)));
		MapBlock block(v3s16(0, 0, 0), &server);
		for (u32 i = 0; i < MapBlock::nodecount; i++)
			block.setNode(v3s16(i % 16, (i / 16) % 16, i / 256), MapNode(ids[i % names]));
		for (int k = 0; k < c.objects; k++) {
			StaticObject o;
			o.type = (u8)(k % 3 + 1);
			o.data = std::string(c.object_size, (char)('a' + k % 26));
			block.m_static_objects.insert(0, o);
		}
		for (u8 version : {25, 29}) {
			SCOPED_TRACE((int)version);
			std::string bytes;
			std::thread([&] { bytes = serialized(block, version, true); }).join();
			const auto read = loaded(&server, bytes, version, true);
			ASSERT_EQ(read->m_static_objects.getStoredSize(), (size_t)c.objects);
			for (int k = 0; k < c.objects; k++) {
				EXPECT_TRUE(read->m_static_objects.getAllStored()[k].data ==
						std::string(c.object_size, (char)('a' + k % 26)));
			}
			for (u32 i = 0; i < MapBlock::nodecount; i += 37) {
				const v3s16 p(i % 16, (i / 16) % 16, i / 256);
				EXPECT_EQ(read->getNodeNoCheck(p), MapNode(ids[i % names]));
			}
		}
	}
}

TEST(MapBlockSerialize, WritingOneFormLeavesNothingForTheNext)
{
	// Writers on one thread share their scratch space: every form of a
	// block must come out the same whatever was written before it.
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	const content_t dirt = server.node("test:dirt");
	MapBlock block(v3s16(0, 0, 0), &server);
	fill(block, MapNode(stone, 1, 2));
	block.setNode(v3s16(3, 4, 5), MapNode(dirt));
	block.m_node_timers.insert(NodeTimer(1, 0, v3s16(1, 1, 1)));
	MapBlock other(v3s16(0, 0, 0), &server);
	fill(other, MapNode(dirt));
	other.m_static_objects.insert(0, StaticObject());

	struct Form
	{
		u8 version;
		bool disk;
	};
	const Form forms[] = {{29, true}, {29, false}, {25, true}, {24, true}, {28, false}};
	std::vector<std::string> first;
	for (const Form &f : forms)
		first.push_back(serialized(block, f.version, f.disk));
	for (size_t i = 0; i < std::size(forms); i++) {
		SCOPED_TRACE(i);
		serialized(other, forms[(i + 1) % std::size(forms)].version, true);
		EXPECT_EQ(serialized(block, forms[i].version, forms[i].disk), first[i]);
	}
	const auto read = loaded(&server, first[2], 25, true);
	EXPECT_EQ(read->getNodeNoCheck(3, 4, 5), MapNode(dirt));
	EXPECT_EQ(read->getNodeNoCheck(0, 0, 0), MapNode(stone, 1, 2));
}

TEST(MapBlockSerialize, UniformBlocksWriteAsTheirExpandedForm)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	MapBlock uniform(v3s16(0, 0, 0), &server);
	fill(uniform, MapNode(stone, 1, 2));
	MapBlock expanded(v3s16(0, 0, 0), &server);
	fill(expanded, MapNode(stone, 1, 2));
	uniform.tryShrinkNodes();
	ASSERT_TRUE(uniform.isMonoBlock());
	for (bool disk : {true, false}) {
		EXPECT_EQ(zstd_decoded(serialized(uniform, 29, disk)),
				zstd_decoded(serialized(expanded, 29, disk)));
	}
}

TEST(MapBlockSerialize, UnknownNamesGetFreshIdsAndAreWrittenBackByName)
{
	TestGameDef writer;
	const content_t gone = writer.node("oldmod:gone");
	MapBlock block(v3s16(0, 0, 0), &writer);
	fill(block, MapNode(CONTENT_AIR));
	block.setNode(v3s16(7, 7, 7), MapNode(gone, 5, 6));
	const std::string bytes = serialized(block, 29, true);

	TestGameDef server;
	server.node("test:a");
	server.node("test:b");
	const auto read = loaded(&server, bytes, 29, true);
	EXPECT_EQ(server.allocated, std::vector<std::string>{"oldmod:gone"});
	const MapNode n = read->getNodeNoCheck(7, 7, 7);
	EXPECT_EQ(server.getNodeDefManager()->get(n.getContent()).name, "oldmod:gone");
	EXPECT_EQ(n.param1, 5);

	const std::string raw = zstd_decoded(serialized(*read, 29, true));
	std::istringstream is(raw.substr(7), std::ios::binary);
	NameIdMapping nimap;
	nimap.deSerialize(is);
	content_t id;
	EXPECT_TRUE(nimap.getId("oldmod:gone", id));
}

TEST(MapBlockSerialize, AnAirOnlyMappingGivesAUniformBlockOnTheServer)
{
	TestGameDef writer;
	MapBlock block(v3s16(0, 0, 0), &writer);
	fill(block, MapNode(CONTENT_AIR));
	const std::string bytes = serialized(block, 29, true);

	TestGameDef server;
	const auto read = loaded(&server, bytes, 29, true);
	EXPECT_TRUE(read->isMonoBlock());
	EXPECT_TRUE(read->isAllAir());

	TestGameDef client(TestGameDef::CLIENT);
	const auto on_client = loaded(&client, bytes, 29, true);
	EXPECT_FALSE(on_client->isMonoBlock());
	EXPECT_TRUE(on_client->isAllAir());

	// Reading into a uniform block expands it first.
	MapBlock reused(v3s16(0, 0, 0), &server);
	fill(reused, MapNode(CONTENT_AIR));
	reused.tryShrinkNodes();
	std::istringstream is(serialized(*read, 28, false), std::ios::binary);
	reused.deSerialize(is, 28, false);
	EXPECT_FALSE(reused.isMonoBlock());
}

TEST(MapBlockSerialize, PythonEncodedFormats22To28Load)
{
	vxtest::TempDir dir;
	const auto r = vxtest::run_process("/usr/bin/python3",
			{vxtest::test_data_dir() + "/mapblock/encode_blocks.py", dir.path()});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;

	for (u8 version = 22; version <= 28; version++) {
		SCOPED_TRACE((int)version);
		TestGameDef server;
		const content_t stone = server.node("test:stone");
		const auto block = loaded(&server, dir.read("block_" + std::to_string(version) + ".bin"),
				version, true, v3s16(0, 5, 0));

		EXPECT_EQ(block->getNodeNoCheck(3, 0, 9), MapNode(stone, 3, 9));
		EXPECT_EQ(block->getNodeNoCheck(3, 15, 9), MapNode(CONTENT_AIR, 3, 9));
		EXPECT_EQ(server.allocated, std::vector<std::string>{"oldmod:gone"});
		EXPECT_EQ(server.getNodeDefManager()->get(block->getNodeNoCheck(15, 15, 15)).name,
				"oldmod:gone");
		EXPECT_TRUE(block->isUnderground());
		EXPECT_TRUE(block->isGenerated());
		EXPECT_EQ(block->getLightingComplete(), version >= 27 ? 0x0F0F : 0xFFFF);
		EXPECT_EQ(block->getTimestamp(), 1234u);

		NodeMetadata *meta = block->m_node_metadata.get(v3s16(1, 2, 3));
		ASSERT_NE(meta, nullptr);
		std::string place;
		if (version == 22) {
			EXPECT_EQ(meta->getString("text", &place), "hello");
			EXPECT_EQ(meta->getString("infotext", &place), "\"hello\"");
		} else {
			EXPECT_EQ(meta->getString("infotext", &place), "hello");
			EXPECT_EQ(meta->isPrivate("secret"), version >= 28);
		}

		const NodeTimer t = block->m_node_timers.get(v3s16(4, 5, 6));
		EXPECT_FLOAT_EQ(t.timeout, version >= 24 ? 2.5f : 0.0f);
		if (version >= 24)
			EXPECT_NEAR(t.elapsed, 0.5f, 1e-5f);

		ASSERT_EQ(block->m_static_objects.getStoredSize(), 1u);
		const StaticObject &o = block->m_static_objects.getAllStored()[0];
		EXPECT_EQ(o.type, 7);
		EXPECT_EQ(o.pos, v3f(1.5f, -2.25f, 0));
		EXPECT_EQ(o.data, "abc");
	}
}

TEST(MapBlockSerialize, ThreadsRenumberBlocksAtTheSameTime)
{
	// Each thread's blocks use the game's nodes in another order, so their
	// local ids differ; a shared id table would mix them up.
	TestGameDef server;
	std::vector<content_t> ids;
	for (int i = 0; i < 8; i++)
		ids.push_back(server.node("test:n" + std::to_string(i)));

	std::vector<std::string> records;
	for (int t = 0; t < 4; t++) {
		MapBlock block(v3s16(0, 0, 0), &server);
		for (u32 i = 0; i < MapBlock::nodecount; i++) {
			const v3s16 p(i % 16, (i / 16) % 16, i / 256);
			block.setNode(p, MapNode(ids[(i / 7 + t * 3) % 8]));
		}
		records.push_back(serialized(block, 29, true));
	}

	std::vector<int> failures(4, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 50; round++) {
				const auto block = loaded(&server, records[t], 29, true);
				for (u32 i = 0; i < MapBlock::nodecount; i += 61) {
					const v3s16 p(i % 16, (i / 16) % 16, i / 256);
					if (block->getNodeNoCheck(p).getContent() != ids[(i / 7 + t * 3) % 8])
						failures[t]++;
				}
				std::ostringstream os(std::ios::binary);
				block->serialize(os, 29, true, -1);
			}
		});
	}
	for (std::thread &th : threads)
		th.join();
	EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// A server that has no id left for unknown names.
class FullServer : public TestGameDef
{
public:
	content_t allocateUnknownNodeId(const std::string &) override { return CONTENT_IGNORE; }
};

std::string disk29(const std::string &content)
{
	std::ostringstream os(std::ios::binary);
	compressZstd(content, os);
	return os.str();
}

TEST(MapBlockSerialize, BrokenRecordsThrowTheirErrors)
{
	TestGameDef writer;
	const content_t stone = writer.node("test:stone");
	MapBlock block(v3s16(0, 0, 0), &writer);
	fill(block, MapNode(stone));
	const std::string good29 = serialized(block, 29, true);
	const std::string good28 = serialized(block, 28, true);
	const std::string raw = zstd_decoded(good29);
	// The offset of the two widths in the decompressed disk record.
	const size_t widths = 7 + 3 + 4 + (size_t)std::string("test:stone").size();
	ASSERT_EQ(hex(raw.substr(widths, 2)), "02 02");
	const auto with = [&](size_t at, const std::string &bytes) {
		std::string r = raw;
		r.replace(at, bytes.size(), bytes);
		return disk29(r);
	};
	// Local id 0 renamed to id 5 in the mapping: id 0 has no name.
	std::string renamed = raw;
	renamed[11] = 5;

	const struct
	{
		const char *what;
		std::string bytes;
		u8 version;
		const char *error;
	} cases[] = {
		{"cut frame", good29.substr(0, good29.size() / 2), 29,
				"decompressZstd: data ended too early"},
		{"cut content", disk29(raw.substr(0, 5)), 29, "EOF"},
		{"no flags", disk29(""), 29, "EOF"},
		{"content width 3", with(widths, unhex("03")), 29,
				"MapBlock::deSerialize(): invalid content_width"},
		{"params width 1", with(widths + 1, unhex("01")), 29,
				"MapBlock::deSerialize(): invalid params_width"},
		{"id without name", disk29(renamed), 29,
				"MapBlock::correctBlockNodeIds(): Block contains id 0 with no name mapping"},
		{"cut zlib node data", good28.substr(0, 20), 28,
				"decompressZlib: data ended too early"},
		{"cut before the nodes", good28.substr(0, 4), 28, "EOF"},
	};
	for (const auto &c : cases) {
		TestGameDef server;
		MapBlock target(v3s16(0, 0, 0), &server);
		std::istringstream is(c.bytes, std::ios::binary);
		try {
			target.deSerialize(is, c.version, true);
			ADD_FAILURE() << c.what << ": no error";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error) << c.what;
		}
	}

	FullServer full;
	MapBlock target(v3s16(0, 0, 0), &full);
	std::istringstream is(good29, std::ios::binary);
	try {
		target.deSerialize(is, 29, true);
		ADD_FAILURE() << "no error";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "MapBlock::correctBlockNodeIds(): Could not allocate global "
				"id for node name \"test:stone\"");
	}
}

TEST(MapBlockSerialize, UnsupportedVersionsAreRefused)
{
	TestGameDef server;
	MapBlock block(v3s16(0, 0, 0), &server);
	for (u8 version : {23, 30}) {
		std::ostringstream os;
		EXPECT_THROW(block.serialize(os, version, true, -1), VersionMismatchException);
		EXPECT_TRUE(os.str().empty());
	}
	std::istringstream is(serialized(block, 29, true));
	EXPECT_THROW(block.deSerialize(is, 30, true), VersionMismatchException);

	// The old formats have their own reader; a record cut after its flags
	// fails there.
	std::istringstream old(unhex("00"));
	EXPECT_THROW(block.deSerialize(old, 21, true), SerializationError);
}

TEST(MapBlockSerialize, BrokenMetadataOfOldFormatsIsLoggedAndSkipped)
{
	TestGameDef server;
	const content_t stone = server.node("test:stone");
	MapBlock block(v3s16(1, 2, 3), &server);
	fill(block, MapNode(stone));
	block.setTimestamp(99);
	const std::string good = serialized(block, 27, true);

	// Replace the metadata stream (a compressed single 0) by a compressed
	// version 3 list.
	std::ostringstream nodes_only(std::ios::binary);
	{
		std::istringstream is(good, std::ios::binary);
		const size_t head = 1 + 2 + 2;
		is.seekg(head);
		std::ostringstream sink;
		decompressZlib(is, sink);
		const size_t after_nodes = is.tellg();
		std::ostringstream meta0;
		decompressZlib(is, meta0);
		const size_t after_meta = is.tellg();
		nodes_only << good.substr(0, after_nodes);
		compressZlib(unhex("03 00 00"), nodes_only);
		nodes_only << good.substr(after_meta);
	}

	vxtest::LogCapture warnings(LL_WARNING);
	const auto read = loaded(&server, nodes_only.str(), 27, true, v3s16(1, 2, 3));
	EXPECT_EQ(read->getTimestamp(), 99u);
	EXPECT_EQ(read->getNodeNoCheck(0, 0, 0), MapNode(stone));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"MapBlock::deSerialize(): Ignoring an error while deserializing node metadata at "
		"((1,2,3): void NodeMetadataList::deSerialize(std::istream &, IItemDefManager *, "
		"bool): version 3 not supported"}));
}

} // namespace
