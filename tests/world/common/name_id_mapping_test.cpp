// The id <-> name table of map blocks and the node definitions, its stored
// form, and the legacy ids of the oldest map formats.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "world/common/legacy_content_ids.h"
#include "world/common/name_id_mapping.h"

using vxtest::hex;
using vxtest::unhex;

namespace
{

std::string stored(const NameIdMapping &m)
{
	std::ostringstream os(std::ios::binary);
	m.serialize(os);
	return os.str();
}

void read_into(NameIdMapping &m, const std::string &bytes)
{
	std::istringstream is(bytes, std::ios::binary);
	m.deSerialize(is);
}

std::string name_of(const NameIdMapping &m, content_t id)
{
	std::string name;
	return m.getName(id, name) ? name : "<absent>";
}

int id_of(const NameIdMapping &m, const std::string &name)
{
	content_t id;
	return m.getId(name, id) ? id : -1;
}

} // namespace

TEST(NameIdMapping, StoredFormOfEmptyAndSingleMappings)
{
	NameIdMapping m;
	EXPECT_EQ(hex(stored(m)), "00 00 00");
	m.set(126, "air");
	EXPECT_EQ(hex(stored(m)), "00 00 01 00 7E 00 03 61 69 72");

	NameIdMapping back;
	back.set(5, "old");
	read_into(back, unhex("00 00 00"));
	EXPECT_EQ(back.size(), 0u);
	read_into(back, unhex("00 00 01 00 7E 00 03 61 69 72"));
	EXPECT_EQ(back.size(), 1u);
	EXPECT_EQ(name_of(back, 126), "air");
	EXPECT_EQ(id_of(back, "air"), 126);
}

TEST(NameIdMapping, RoundTripKeepsEveryPair)
{
	NameIdMapping m;
	for (content_t id = 0; id < 300; id++)
		m.set(id * 200, "mod:node_" + std::to_string(id));
	NameIdMapping back;
	read_into(back, stored(m));
	ASSERT_EQ(back.size(), 300u);
	for (content_t id = 0; id < 300; id++) {
		EXPECT_EQ(name_of(back, id * 200), "mod:node_" + std::to_string(id));
		EXPECT_EQ(id_of(back, "mod:node_" + std::to_string(id)), id * 200);
	}
}

TEST(NameIdMapping, UnsupportedVersionLeavesMappingUntouched)
{
	NameIdMapping m;
	m.set(3, "keep");
	try {
		read_into(m, unhex("01 00 00"));
		FAIL() << "version 1 was read";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "unsupported NameIdMapping version");
	}
	EXPECT_EQ(m.size(), 1u);
	EXPECT_EQ(name_of(m, 3), "keep");
}

TEST(NameIdMapping, TruncatedInputThrowsAndKeepsWhatWasRead)
{
	struct Case
	{
		const char *bytes;
		const char *error;
		size_t kept;
	};
	const Case cases[] = {
		{"", "EOF", 0},
		{"00 00", "EOF", 0},
		{"00 00 02 00 01 00 01 61", "EOF", 1},
		{"00 00 02 00 01 00 01 61 00 02 00", "deSerializeString16: size not read", 1},
		{"00 00 02 00 01 00 01 61 00 02 00 05 62", "deSerializeString16: truncated", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bytes);
		NameIdMapping m;
		try {
			read_into(m, unhex(c.bytes));
			FAIL() << "truncated input was read";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		EXPECT_EQ(m.size(), c.kept);
	}
}

TEST(NameIdMapping, RepeatedIdsAndNamesAnswerOneValueEachWay)
{
	// id 1 named "a" then "b"; name "b" under ids 1 then 2
	NameIdMapping m;
	read_into(m, unhex("00 00 03  00 01 00 01 61  00 01 00 01 62  00 02 00 01 62"));
	EXPECT_EQ(name_of(m, 1), "b");
	EXPECT_EQ(name_of(m, 2), "b");
	EXPECT_EQ(id_of(m, "a"), 1);
	EXPECT_EQ(id_of(m, "b"), 2);
	// The stale pair stays writable and readable again.
	NameIdMapping back;
	read_into(back, stored(m));
	EXPECT_EQ(back.size(), m.size());
}

TEST(NameIdMapping, EraseNameClearsBothDirections)
{
	NameIdMapping m;
	m.set(126, "air");
	m.set(3, "stone");
	m.eraseName("nothing");
	EXPECT_EQ(m.size(), 2u);
	m.eraseName("air");
	EXPECT_EQ(name_of(m, 126), "<absent>");
	EXPECT_EQ(id_of(m, "air"), -1);
	EXPECT_EQ(name_of(m, 3), "stone");
	m.clear();
	EXPECT_EQ(m.size(), 0u);
	EXPECT_EQ(id_of(m, "stone"), -1);
}

TEST(NameIdMapping, NameTooLongForItsLengthFieldIsRefused)
{
	NameIdMapping m;
	m.set(1, std::string(65536, 'x'));
	std::ostringstream os;
	EXPECT_THROW(m.serialize(os), SerializationError);
}

TEST(LegacyContent, TranslateRenumbersOnlyOldFormats)
{
	struct Case
	{
		content_t content;
		u8 version;
		content_t expected;
	};
	const Case cases[] = {
		{4, 19, 0x801},
		{4, 20, 4},
		{4, 0, 0x801},
		{1, 19, 0x800},
		{29, 18, 0x814},
		{2, 19, 2},
		{2, 29, 2},
		{0x801, 19, 0x801},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.content << " v" << (int)c.version);
		EXPECT_EQ(mapnode_translate_to_internal(c.content, c.version), c.expected);
	}
}

TEST(LegacyContent, NameTableHas42NamesAndNamesEveryRenumberedId)
{
	NameIdMapping m;
	content_mapnode_get_name_id_mapping(&m);
	EXPECT_EQ(m.size(), 42u);
	EXPECT_EQ(name_of(m, 0x800), "default:dirt_with_grass");
	EXPECT_EQ(name_of(m, 126), "air");
	EXPECT_EQ(name_of(m, 127), "ignore");
	EXPECT_EQ(name_of(m, 2080), "default:sapling");
	EXPECT_EQ(id_of(m, "unknown"), -1);
	for (content_t old = 0; old < 0x800; old++) {
		const content_t internal = mapnode_translate_to_internal(old, 19);
		if (internal != old) {
			EXPECT_NE(name_of(m, internal), "<absent>") << internal;
		}
	}
}

TEST(LegacyContent, NameTableAddsWithoutEmptying)
{
	NameIdMapping m;
	m.set(5000, "mod:kept");
	content_mapnode_get_name_id_mapping(&m);
	EXPECT_EQ(m.size(), 43u);
	EXPECT_EQ(name_of(m, 5000), "mod:kept");
}
