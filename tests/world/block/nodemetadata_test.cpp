// Node metadata and its list: private keys on disk only, the two list
// versions, positions in both forms, what a reader skips, ownership on
// removal, and the conversion of the legacy per-kind metadata.
#include <gtest/gtest.h>

#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_items.h"
#include "world/block/legacy_node_metadata.h"
#include "world/block/nodemetadata.h"
#include "world/block/nodetimer.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

using vxtest::hex;
using vxtest::LogCapture;
using vxtest::unhex;

namespace
{

// The inventory text of an inventory without lists.
const std::string EMPTY_INVENTORY = "EndInventory\n";

std::string string16(const std::string &s)
{
	return serializeString16(s);
}
std::string string32(const std::string &s)
{
	return serializeString32(s);
}

class NodeMetadataTest : public ::testing::Test
{
protected:
	NodeMetadata *meta(const std::vector<std::pair<std::string, std::string>> &pairs)
	{
		auto *m = new NodeMetadata(m_idef.get());
		for (const auto &[k, v] : pairs)
			m->setString(k, v);
		return m;
	}

	std::string bytes_of(const NodeMetadataList &list, u8 blockver, bool disk,
			bool absolute = false, bool include_empty = false)
	{
		std::ostringstream os(std::ios::binary);
		list.serialize(os, blockver, disk, absolute, include_empty);
		return os.str();
	}

	void read(NodeMetadataList &list, const std::string &bytes, bool absolute = false)
	{
		std::istringstream is(bytes, std::ios::binary);
		list.deSerialize(is, m_idef.get(), absolute);
	}

	std::unique_ptr<IWritableItemDefManager> m_idef = createItemDefManager();
};

TEST_F(NodeMetadataTest, PrivateKeysReachOnlyTheDisk)
{
	NodeMetadataList list;
	NodeMetadata *m = meta({{"a", "1"}});
	m->markPrivate("a", true);
	list.set(v3s16(15, 15, 15), m);

	EXPECT_EQ(hex(bytes_of(list, 28, true)), "02 00 01 0F FF 00 00 00 01 " +
			hex(string16("a") + string32("1")) + " 01 " + hex(EMPTY_INVENTORY));
	EXPECT_EQ(hex(bytes_of(list, 27, true)), "01 00 01 0F FF 00 00 00 01 " +
			hex(string16("a") + string32("1")) + " " + hex(EMPTY_INVENTORY));
	EXPECT_EQ(hex(bytes_of(list, 28, false)), "02 00 01 0F FF 00 00 00 00 " +
			hex(EMPTY_INVENTORY));

	// Read back, the private mark survives list version 2 only.
	for (u8 blockver : {27, 28}) {
		NodeMetadataList back;
		read(back, bytes_of(list, blockver, true));
		ASSERT_NE(back.get(v3s16(15, 15, 15)), nullptr);
		std::string place;
		EXPECT_EQ(back.get(v3s16(15, 15, 15))->getString("a", &place), "1");
		EXPECT_EQ(back.get(v3s16(15, 15, 15))->isPrivate("a"), blockver == 28);
	}
}

TEST_F(NodeMetadataTest, EmptyMetadataTravelsOnlyWhenAskedFor)
{
	NodeMetadataList list;
	list.set(v3s16(1, 0, 0), meta({}));
	EXPECT_EQ(hex(bytes_of(list, 29, true)), "00");
	EXPECT_EQ(hex(bytes_of(list, 29, false, false, true)),
			"02 00 01 00 01 00 00 00 00 " + hex(EMPTY_INVENTORY));
	// A private mark alone does not make metadata non-empty.
	list.get(v3s16(1, 0, 0))->markPrivate("k", true);
	EXPECT_TRUE(list.get(v3s16(1, 0, 0))->empty());
}

TEST_F(NodeMetadataTest, AbsolutePositionsForTheChangeMessage)
{
	NodeMetadataList list(false);
	std::unique_ptr<NodeMetadata> owned(meta({{"k", "v"}}));
	list.set(v3s16(-300, 2, 70), owned.get());
	const std::string bytes = bytes_of(list, 29, false, true);
	EXPECT_EQ(hex(bytes.substr(0, 9)), "02 00 01 FE D4 00 02 00 46");

	NodeMetadataList back;
	read(back, bytes, true);
	EXPECT_NE(back.get(v3s16(-300, 2, 70)), nullptr);

	// A list that does not own its metadata hands nothing back and leaves
	// the object alone.
	EXPECT_EQ(list.remove(v3s16(-300, 2, 70)), nullptr);
	std::string place;
	EXPECT_EQ(owned->getString("k", &place), "v");
}

TEST_F(NodeMetadataTest, OwningListHandsBackClearedMetadata)
{
	NodeMetadataList list;
	NodeMetadata *m = meta({{"k", "v"}});
	m->getInventory()->addList("main", 4);
	list.set(v3s16(1, 2, 3), m);
	EXPECT_EQ(list.remove(v3s16(9, 9, 9)), nullptr);

	std::unique_ptr<NodeMetadata> old = list.set(v3s16(1, 2, 3), meta({{"n", "w"}}));
	ASSERT_EQ(old.get(), m);
	EXPECT_TRUE(old->empty());
	EXPECT_EQ(old->getInventory()->getListCount(), 0u);
	EXPECT_EQ(list.size(), 1u);

	list.set(v3s16(0, 0, 9), meta({{"a", "1"}}));
	list.set(v3s16(0, 5, 0), meta({{"a", "1"}}));
	EXPECT_EQ(list.getAllKeys(), (std::vector<v3s16>{v3s16(0, 0, 9), v3s16(0, 5, 0),
			v3s16(1, 2, 3)}));
}

TEST_F(NodeMetadataTest, ReaderSkipsDuplicatesAndPositionsOutsideTheBlock)
{
	const std::string entry = "00 00 00 01 " + hex(string16("k") + string32("v")) + " " +
			hex(EMPTY_INVENTORY);
	const std::string other = "00 00 00 01 " + hex(string16("k") + string32("w")) + " " +
			hex(EMPTY_INVENTORY);
	// (1,2,3), (1,2,3) again, z = 18, (4,0,0).
	const std::string bytes = unhex("01 00 04 03 21 " + entry + " 03 21 " + other +
			" 12 34 " + other + " 00 04 " + entry);
	NodeMetadataList list;
	LogCapture warnings(LL_WARNING);
	read(list, bytes);
	EXPECT_EQ(list.getAllKeys(), (std::vector<v3s16>{v3s16(1, 2, 3), v3s16(4, 0, 0)}));
	std::string place;
	EXPECT_EQ(list.get(v3s16(1, 2, 3))->getString("k", &place), "v");
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"NodeMetadataList::deSerialize(): already set data at position (1,2,3): Ignoring.",
		"NodeMetadataList::deSerialize(): invalid position (4,3,18): Ignoring.",
	}));
}

TEST_F(NodeMetadataTest, ReaderErrors)
{
	const struct
	{
		std::string bytes;
		const char *error;
		size_t kept;
	} cases[] = {
		{unhex("03 00 00"), "void NodeMetadataList::deSerialize(std::istream &, "
				"IItemDefManager *, bool): version 3 not supported", 0},
		{unhex("01 00"), "EOF", 0},
		{unhex("02 00 02 00 01 00 00 00 00") + EMPTY_INVENTORY + unhex("00 02 FF FF FF FF"),
				"deSerializeString16: size not read", 1},
		{unhex("01 00 01 00 01 00 00 00 01 00 01 61 00 00 00 09 62"),
				"deSerializeLongString: truncated", 0},
	};
	for (const auto &c : cases) {
		NodeMetadataList list;
		list.set(v3s16(7, 7, 7), meta({{"old", "x"}}));
		try {
			read(list, c.bytes);
			ADD_FAILURE() << hex(c.bytes);
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), c.error);
		}
		EXPECT_EQ(list.size(), c.kept);
		EXPECT_EQ(list.get(v3s16(7, 7, 7)), nullptr);
	}
	// A zero list or a zero count reads as empty.
	for (const char *empty : {"00", "02 00 00"}) {
		NodeMetadataList list;
		read(list, unhex(empty));
		EXPECT_EQ(list.size(), 0u);
	}
}

/*
	Legacy metadata of map format 22 and older
*/

class LegacyNodeMetadata : public NodeMetadataTest
{
protected:
	// One entry of the given kind and body at p.
	static std::string entry(v3s16 p, u16 kind, const std::string &body)
	{
		std::string e;
		e += (char)(p.Z);
		e += (char)(p.Y * 16 + p.X);
		e += (char)(kind >> 8);
		e += (char)kind;
		return e + string16(body);
	}
	static std::string legacy(const std::vector<std::string> &entries, u16 version = 1)
	{
		std::string s{(char)(version >> 8), (char)version, (char)0, (char)entries.size()};
		for (const std::string &e : entries)
			s += e;
		return s;
	}

	void convert(const std::string &bytes)
	{
		std::istringstream is(bytes, std::ios::binary);
		content_nodemeta_deserialize_legacy(is, &list, &timers, m_idef.get());
	}

	std::string get(v3s16 p, const std::string &key)
	{
		std::string place;
		return list.get(p)->getString(key, &place);
	}

	NodeMetadataList list;
	NodeTimerList timers;
};

const char *const CHEST_FORMSPEC =
		"size[8,9]list[current_name;main;0,0;8,4;]list[current_player;main;0,5;8,4;]";

TEST_F(LegacyNodeMetadata, SignsGetTextInfotextAndFormspec)
{
	convert(legacy({entry(v3s16(1, 2, 3), 14, string16("hello")),
			entry(v3s16(2, 2, 3), 14, string16(""))}));
	EXPECT_EQ(get(v3s16(1, 2, 3), "text"), "hello");
	EXPECT_EQ(get(v3s16(1, 2, 3), "infotext"), "\"hello\"");
	EXPECT_EQ(get(v3s16(1, 2, 3), "formspec"), "field[text;;${text}]");
	EXPECT_FALSE(list.get(v3s16(2, 2, 3))->contains("text"));
	EXPECT_EQ(get(v3s16(2, 2, 3), "infotext"), "\"\"");
}

TEST_F(LegacyNodeMetadata, FurnacesGetTimesInSecondsAndATimer)
{
	timers.insert(NodeTimer(9, 0, v3s16(0, 0, 0)));
	convert(legacy({entry(v3s16(1, 2, 3), 16, EMPTY_INVENTORY + " 25 10\n0  15"),
			entry(v3s16(4, 0, 0), 16, EMPTY_INVENTORY + "1 x 7 7")}));
	EXPECT_EQ(get(v3s16(1, 2, 3), "fuel_totaltime"), "2.5");
	EXPECT_EQ(get(v3s16(1, 2, 3), "fuel_time"), "1");
	EXPECT_EQ(get(v3s16(1, 2, 3), "src_time"), "1.5");
	EXPECT_EQ(get(v3s16(1, 2, 3), "formspec"),
			"size[8,9]list[current_name;fuel;2,3;1,1;]list[current_name;src;2,1;1,1;]"
			"list[current_name;dst;5,1;2,2;]list[current_player;main;0,5;8,4;]");
	EXPECT_FLOAT_EQ(timers.get(v3s16(1, 2, 3)).timeout, 1.0f);
	EXPECT_EQ(timers.get(v3s16(0, 0, 0)).timeout, 0.0f) << "old timers are gone";

	// A number that cannot be read counts as 0, and so does all after it.
	EXPECT_EQ(get(v3s16(4, 0, 0), "fuel_totaltime"), "0.100000001");
	EXPECT_EQ(get(v3s16(4, 0, 0), "fuel_time"), "0");
	EXPECT_EQ(get(v3s16(4, 0, 0), "src_time"), "0");
}

TEST_F(LegacyNodeMetadata, ChestsAndLockedChests)
{
	convert(legacy({entry(v3s16(1, 0, 0), 15, EMPTY_INVENTORY),
			entry(v3s16(2, 0, 0), 17, string16("bob") + EMPTY_INVENTORY),
			entry(v3s16(3, 0, 0), 17, string16("") + EMPTY_INVENTORY)}));
	EXPECT_EQ(get(v3s16(1, 0, 0), "formspec"), CHEST_FORMSPEC);
	EXPECT_EQ(get(v3s16(2, 0, 0), "owner"), "bob");
	EXPECT_EQ(get(v3s16(2, 0, 0), "formspec"), CHEST_FORMSPEC);
	EXPECT_FALSE(list.get(v3s16(3, 0, 0))->contains("owner"));
}

TEST_F(LegacyNodeMetadata, ChestListZeroBecomesMain)
{
	const std::string list0 = "List 0 2\nWidth 0\nEmpty\nEmpty\nEndInventoryList\n";
	const std::string main = "List main 1\nWidth 0\nEmpty\nEndInventoryList\n";
	convert(legacy({entry(v3s16(1, 0, 0), 15, list0 + EMPTY_INVENTORY),
			entry(v3s16(2, 0, 0), 15, main + list0 + EMPTY_INVENTORY),
			entry(v3s16(3, 0, 0), 17, string16("bob") + list0 + EMPTY_INVENTORY)}));
	const Inventory *only_zero = list.get(v3s16(1, 0, 0))->getInventory();
	ASSERT_NE(only_zero->getList("main"), nullptr);
	EXPECT_EQ(only_zero->getList("main")->getSize(), 2u);
	EXPECT_EQ(only_zero->getList("0"), nullptr);

	const Inventory *both = list.get(v3s16(2, 0, 0))->getInventory();
	EXPECT_EQ(both->getList("main")->getSize(), 1u);
	EXPECT_NE(both->getList("0"), nullptr);

	EXPECT_NE(list.get(v3s16(3, 0, 0))->getInventory()->getList("main"), nullptr);
}

TEST_F(LegacyNodeMetadata, GenericMetadataKeepsInfotextFormspecAndPairs)
{
	const std::string body = EMPTY_INVENTORY + string32("unused") + string16("unused") +
			string16("info") + string16("form") + unhex("01 02 03 00 00 00 02") +
			string16("k1") + string32("v1") + string16("k2") + string32("");
	convert(legacy({entry(v3s16(5, 5, 5), 1, body)}));
	EXPECT_EQ(get(v3s16(5, 5, 5), "infotext"), "info");
	EXPECT_EQ(get(v3s16(5, 5, 5), "formspec"), "form");
	EXPECT_EQ(get(v3s16(5, 5, 5), "k1"), "v1");
	EXPECT_FALSE(list.get(v3s16(5, 5, 5))->contains("k2"));

	const std::string negative = EMPTY_INVENTORY + string32("") + string16("") +
			string16("i") + string16("") + unhex("00 00 00 FF FF FF FF");
	convert(legacy({entry(v3s16(5, 5, 5), 1, negative)}));
	EXPECT_EQ(list.get(v3s16(5, 5, 5))->size(), 1u);
}

TEST_F(LegacyNodeMetadata, DuplicatesUnknownKindsAndVersions)
{
	LogCapture warnings(LL_WARNING);
	convert(legacy({entry(v3s16(1, 2, 3), 14, string16("first")),
			entry(v3s16(1, 2, 3), 14, string16("second")),
			entry(v3s16(4, 0, 0), 14, string16("after"))}));
	EXPECT_EQ(get(v3s16(1, 2, 3), "text"), "first");
	EXPECT_EQ(get(v3s16(4, 0, 0), "text"), "after");
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
		"void content_nodemeta_deserialize_legacy(std::istream &, NodeMetadataList *, "
		"NodeTimerList *, IItemDefManager *): already set data at position(1,2,3): Ignoring."}));

	try {
		convert(legacy({entry(v3s16(1, 0, 0), 14, string16("kept")),
				entry(v3s16(2, 0, 0), 2, "")}));
		ADD_FAILURE() << "no error";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "Unknown legacy node metadata");
	}
	EXPECT_EQ(list.size(), 1u);

	try {
		convert(legacy({}, 2));
		ADD_FAILURE() << "no error";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "void content_nodemeta_deserialize_legacy(std::istream &, "
				"NodeMetadataList *, NodeTimerList *, IItemDefManager *)");
	}
	convert(legacy({}));
	EXPECT_EQ(list.size(), 0u);
	EXPECT_EQ(timers.size(), 0u);

	// A body is read on its own: a short one never reaches the next entry.
	EXPECT_THROW(convert(legacy({entry(v3s16(1, 0, 0), 14, unhex("00 09 61")),
			entry(v3s16(2, 0, 0), 14, string16("x"))})), SerializationError);
}

TEST(NodeMetadata, CarriesItsInventory)
{
	const auto idef = vxtest::test_items();
	NodeMetadata meta(idef.get());
	meta.setString("infotext", "Chest");
	InventoryList *main = meta.getInventory()->addList("main", 3);
	main->changeItem(2, ItemStack("testmod:pick", 1, 900, idef.get()));
	std::ostringstream os(std::ios::binary);
	meta.serialize(os, 2);
	// The block's bytes go on after the inventory text.
	os << "after";

	NodeMetadata back(idef.get());
	std::istringstream is(os.str(), std::ios::binary);
	back.deSerialize(is, 2);
	// Same lists, sizes and items: the text forms are equal.
	std::ostringstream a(std::ios::binary), b(std::ios::binary);
	back.getInventory()->serialize(a);
	meta.getInventory()->serialize(b);
	EXPECT_EQ(a.str(), b.str());
	EXPECT_EQ(back.getString("infotext", nullptr), "Chest");
	std::string rest;
	is >> rest;
	EXPECT_EQ(rest, "after");
}

} // namespace
