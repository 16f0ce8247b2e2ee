// The node definition list: what the server writes for a client, what the
// client keeps and refuses of a received list, and the road between them
// through the compression the message uses.
#include <gtest/gtest.h>

#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/node_features.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/nodes/nodedef.h"

using vxtest::hex;

namespace
{

// The first protocol version whose list travels Zstandard-compressed.
constexpr u16 FIRST_ZSTD_PROTOCOL = 48;

std::string list_of(const NodeDefManager &ndef, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	ndef.serialize(os, protocol_version);
	return os.str();
}

std::string record_of(const ContentFeatures &f, u16 protocol_version = 44)
{
	std::ostringstream os(std::ios::binary);
	f.serialize(os, protocol_version);
	return os.str();
}

struct Entry
{
	content_t id;
	std::string record;
};

// A list as a server would frame it, from raw records.
std::string list_of(const std::vector<Entry> &entries, u8 version = 1)
{
	std::ostringstream block(std::ios::binary);
	for (const Entry &e : entries) {
		writeU16(block, e.id);
		block << serializeString16(e.record);
	}
	std::ostringstream os(std::ios::binary);
	writeU8(os, version);
	writeU16(os, (u16)entries.size());
	os << serializeString32(block.str());
	return os.str();
}

ContentFeatures named(const std::string &name)
{
	ContentFeatures f;
	f.name = name;
	return f;
}

void read_list(NodeDefManager &ndef, const std::string &bytes, u16 protocol_version = 44)
{
	std::istringstream is(bytes, std::ios::binary);
	ndef.deSerialize(is, protocol_version);
}

// What the server's sender puts into the message for a client.
std::string compressed_list(const NodeDefManager &ndef, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	if (protocol_version < FIRST_ZSTD_PROTOCOL)
		compressZlib(list_of(ndef, protocol_version), os);
	else
		compressZstd(list_of(ndef, protocol_version), os);
	return os.str();
}

// What the client's handler does with it.
void receive_list(NodeDefManager &ndef, const std::string &message, u16 protocol_version)
{
	std::istringstream is(message, std::ios::binary);
	std::ostringstream list(std::ios::binary);
	if (protocol_version < FIRST_ZSTD_PROTOCOL)
		decompressZlib(is, list);
	else
		decompressZstd(is, list);
	read_list(ndef, list.str(), protocol_version);
}

// The plain list as another implementation of the codec unpacks it.
std::string unpacked_by_reference_tool(const std::string &message, u16 protocol_version)
{
	vxtest::TempDir dir;
	dir.write("message", message);
	vxtest::ProcessResult r;
	if (protocol_version < FIRST_ZSTD_PROTOCOL) {
		r = vxtest::run_process("/usr/bin/python3",
				{"-c", "import sys, zlib; sys.stdout.buffer.write("
						"zlib.decompress(open(sys.argv[1], 'rb').read()))",
						dir.file("message")});
	} else {
		r = vxtest::run_process("/usr/bin/zstd", {"-d", "-q", "-c", dir.file("message")});
	}
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

} // namespace

TEST(NodeDefList, BuiltInsAloneWriteAnEmptyList)
{
	NodeDefManager ndef;
	EXPECT_EQ(hex(list_of(ndef, 44)), "01 00 00 00 00 00 00");

	// Nameless records are free ids and are not written either.
	ndef.set("mod:nameless", ContentFeatures());
	EXPECT_EQ(hex(list_of(ndef, 44)), "01 00 00 00 00 00 00");
}

TEST(NodeDefList, WriterFramesEveryNamedEntryInIdOrder)
{
	NodeDefManager ndef;
	ndef.set("mod:a", named("mod:a"));
	ndef.set("mod:b", named("mod:b"));
	ndef.removeNode("mod:b"); // still has its definition, and is sent
	const std::string a = record_of(ndef.get(0));
	const std::string b = record_of(ndef.get(1));
	EXPECT_EQ(list_of(ndef, 44), list_of(std::vector<Entry>{{0, a}, {1, b}}));
}

TEST(NodeDefList, RoundTripThroughTheMessageCompressionKeepsEveryField)
{
	NodeDefManager server;
	ContentFeatures busy = vxtest::busy_features();
	busy.has_on_construct = busy.has_on_destruct = busy.has_after_destruct = true;
	busy.connects_to = {"mod:fence"};
	server.set(busy.name, std::move(busy));

	ContentFeatures boat = named("mod:boat");
	boat.groups = {{"float", 1}};
	boat.light_source = 7;
	boat.paramtype = CPT_LIGHT;
	server.set(boat.name, std::move(boat));

	ContentFeatures fence = named("mod:fence");
	fence.drawtype = NDT_NODEBOX;
	fence.node_box.type = NODEBOX_CONNECTED;
	fence.node_box.connected = std::make_shared<NodeBoxConnected>();
	fence.node_box.connected->connect_left = {NodeBoxBox(-5, -1, -1, 0, 1, 1)};
	fence.connects_to = {"mod:fence", "mod:boat"};
	fence.selection_box.type = NODEBOX_FIXED;
	fence.selection_box.fixed = {NodeBoxBox(-8, -5, -5, 5, 5, 5)};
	server.set(fence.name, std::move(fence));
	for (int i = 0; i < 200; i++)
		server.allocateDummy("mod:filler_" + std::to_string(i));
	server.resolveCrossrefs();

	for (u16 proto : {47, 48, 51}) {
		SCOPED_TRACE(proto);
		const std::string message = compressed_list(server, proto);
		EXPECT_EQ(unpacked_by_reference_tool(message, proto), list_of(server, proto));

		NodeDefManager client;
		client.set("mod:left_over", named("mod:left_over"));
		receive_list(client, message, proto);

		EXPECT_EQ(client.getId("mod:left_over"), CONTENT_IGNORE);
		// 203 nodes: ids 0 to 205 without the built-ins
		for (content_t id = 0; id < 206; id++) {
			SCOPED_TRACE(id);
			const ContentFeatures &sent = server.get(id);
			const ContentFeatures &got = client.get(id);
			ASSERT_EQ(got.name, sent.name);
			EXPECT_EQ(record_of(got, proto), record_of(sent, proto));
			EXPECT_EQ(client.getId(sent.name), id);
			EXPECT_EQ(client.getLightingFlags(id), server.getLightingFlags(id));
			EXPECT_FALSE(got.has_on_construct || got.has_on_destruct || got.has_after_destruct);
			EXPECT_TRUE(got.connects_to.empty());
			EXPECT_EQ(got.floats, sent.floats);
		}
		EXPECT_TRUE(client.get("mod:boat").floats);
		EXPECT_EQ(client.getLightingFlags(client.getId("mod:boat")), 0x17);
		EXPECT_EQ(client.get("mod:fence").connects_to_ids,
				(std::vector<content_t>{1, 2}));
		EXPECT_EQ(client.getSelectionBoxNodeUnion(), server.getSelectionBoxNodeUnion());
		std::vector<content_t> grouped;
		EXPECT_TRUE(client.getIds("group:float", grouped));
		EXPECT_TRUE(grouped.empty());
		EXPECT_EQ(client.get(206).name, "unknown");
	}
}

TEST(NodeDefList, RejectedEntriesAreSkippedWithAWarning)
{
	const std::string a = record_of(named("mod:a"));
	ContentFeatures a_lit = named("mod:a");
	a_lit.light_source = 3;
	struct Case
	{
		const char *what;
		std::vector<Entry> entries;
		std::vector<std::string> warnings;
	};
	const Case cases[] = {
		{"unknown", {{125, a}},
				{"NodeDefManager::deSerialize(): not changing builtin node 125"}},
		{"air", {{126, a}},
				{"NodeDefManager::deSerialize(): not changing builtin node 126"}},
		{"ignore", {{127, a}},
				{"NodeDefManager::deSerialize(): not changing builtin node 127"}},
		{"empty name", {{4, record_of(named(""))}},
				{"NodeDefManager::deSerialize(): received empty name"}},
		{"one name under two ids", {{5, a}, {9, a}},
				{"NodeDefManager::deSerialize(): already defined with different ID: "
				 "mod:a existing: 5 this: 9"}},
		{"same id twice", {{5, a}, {5, record_of(a_lit)}}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		NodeDefManager ndef;
		vxtest::LogCapture warnings(LL_WARNING);
		read_list(ndef, list_of(c.entries));
		EXPECT_EQ(warnings.lines(), c.warnings);
		EXPECT_EQ(ndef.get(CONTENT_UNKNOWN).name, "unknown");
		EXPECT_EQ(ndef.get(CONTENT_AIR).name, "air");
		EXPECT_EQ(ndef.getLightingFlags(CONTENT_AIR), 0x70);
		EXPECT_EQ(ndef.get(CONTENT_IGNORE).name, "ignore");
		EXPECT_EQ(ndef.get(9).name, "unknown");
		EXPECT_EQ(ndef.get(4).name, "unknown");
	}

	NodeDefManager ndef;
	read_list(ndef, list_of({{5, a}, {5, record_of(a_lit)}}));
	EXPECT_EQ(ndef.getLightingFlags(5), 3);
	EXPECT_EQ(ndef.getId("mod:a"), 5);
}

TEST(NodeDefList, FarIdLeavesAGapOfFreeIds)
{
	NodeDefManager ndef;
	read_list(ndef, list_of({{60000, record_of(named("mod:far"))}}));
	EXPECT_EQ(ndef.get(60000).name, "mod:far");
	EXPECT_EQ(ndef.getId("mod:far"), 60000);
	EXPECT_EQ(ndef.get(59999).name, "unknown");
	EXPECT_EQ(ndef.get(128).name, "unknown");
	EXPECT_EQ(ndef.get(60001).name, "unknown");
	// A received list does not move where registration looks for ids.
	EXPECT_EQ(ndef.allocateDummy("mod:local"), 0);
}

TEST(NodeDefList, VersionByte)
{
	const std::string entries = list_of({{3, record_of(named("mod:x"))}}).substr(1);
	NodeDefManager ndef;
	read_list(ndef, "\x02" + entries);
	EXPECT_EQ(ndef.get(3).name, "mod:x");

	try {
		read_list(ndef, std::string(1, '\0') + entries);
		FAIL() << "version 0 was read";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "unsupported NodeDefinitionManager version");
	}
	// Cleared before the version was looked at.
	EXPECT_EQ(ndef.get(3).name, "unknown");
	EXPECT_EQ(ndef.get(CONTENT_AIR).name, "air");
}

TEST(NodeDefList, BrokenListsKeepWhatWasReadAndResolveNothing)
{
	ContentFeatures fence = named("mod:fence");
	fence.drawtype = NDT_NODEBOX;
	fence.node_box.type = NODEBOX_CONNECTED;
	fence.node_box.connected = std::make_shared<NodeBoxConnected>();
	fence.connects_to_ids = {9, 3, 3};
	const std::string first = record_of(fence);
	const std::string good = record_of(named("mod:good"));
	std::string old_version = good;
	old_version[0] = 12;
	const std::string whole = list_of({{1, first}, {2, good}});

	struct Case
	{
		const char *what;
		std::string bytes;
		const char *error;
		int kept; // entries stored before the error
	};
	const Case cases[] = {
		{"record cut inside", list_of({{1, first}, {2, good.substr(0, 40)}}), "EOF", 1},
		{"record older than 13", list_of({{1, first}, {2, old_version}}),
				"unsupported ContentFeatures version", 1},
		{"count beyond the entries", whole.substr(0, 1) + std::string("\x00\x03", 2) +
				whole.substr(3), "EOF", 2},
		{"entry cut in its length", whole.substr(0, 1) + std::string("\x00\x02", 2) +
				serializeString32(whole.substr(7, 2 + 2 + first.size() + 3)),
				"deSerializeString16: size not read", 1},
		{"block cut short", whole.substr(0, whole.size() - 10),
				"deSerializeLongString: truncated", 0},
		{"count cut", whole.substr(0, 2), "EOF", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		NodeDefManager ndef;
		try {
			read_list(ndef, c.bytes);
			FAIL() << "broken list was read";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		if (c.kept >= 1) {
			EXPECT_EQ(ndef.get(1).name, "mod:fence");
			EXPECT_EQ(ndef.get(1).connects_to_ids, (std::vector<content_t>{9, 3, 3}));
		} else {
			EXPECT_EQ(ndef.get(1).name, "unknown");
		}
		EXPECT_EQ(ndef.get(2).name, c.kept >= 2 ? "mod:good" : "unknown");
		EXPECT_EQ(ndef.get(CONTENT_AIR).name, "air");
	}

	NodeDefManager ndef;
	read_list(ndef, whole);
	EXPECT_EQ(ndef.get(1).connects_to_ids, (std::vector<content_t>{3, 9}));
}

TEST(NodeDefList, EntriesWithoutTheTailTakeDefaultsNotTheEntryBefore)
{
	ContentFeatures first = named("mod:first");
	first.leveled_max = 5;
	first.alpha = ALPHAMODE_BLEND;
	first.move_resistance = 7;
	first.liquid_move_physics = true;
	first.post_effect_color_shaded = true;
	// Five bytes of optional tail: leveled_max, alpha, move_resistance,
	// liquid_move_physics, post_effect_color_shaded.
	const std::string second = record_of(named("mod:second"));
	const std::string second_without_tail = second.substr(0, second.size() - 5);

	NodeDefManager ndef;
	read_list(ndef, list_of({{0, record_of(first)}, {1, second_without_tail}}));
	const ContentFeatures &f = ndef.get(0);
	EXPECT_EQ(f.leveled_max, 5);
	EXPECT_EQ(f.alpha, ALPHAMODE_BLEND);
	EXPECT_TRUE(f.post_effect_color_shaded);
	const ContentFeatures &s = ndef.get(1);
	ASSERT_EQ(s.name, "mod:second");
	EXPECT_EQ(s.leveled_max, 127);
	EXPECT_EQ(s.alpha, ALPHAMODE_OPAQUE);
	EXPECT_EQ(s.move_resistance, 0);
	EXPECT_FALSE(s.liquid_move_physics);
	EXPECT_FALSE(s.post_effect_color_shaded);
	EXPECT_EQ(record_of(s), second);
}
