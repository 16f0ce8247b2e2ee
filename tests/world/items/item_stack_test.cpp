// Item stacks: the item string in both directions (old forms and the
// warnings for counts that do not parse included), and the stack
// operations that inventories are built from.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_items.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{

ItemStack parse(const std::string &text, const IItemDefManager *idef)
{
	ItemStack stack;
	stack.deSerialize(text, idef);
	return stack;
}

} // namespace

TEST(ItemString, ReadsEveryForm)
{
	const auto idef = vxtest::test_items();
	const std::string out_of_bounds = "Out-of bounds stack count '";
	const struct Case
	{
		std::string text;
		bool with_idef;
		std::string name;
		u16 count;
		u16 wear;
		std::vector<std::string> warnings;
	} cases[] = {
		{"testmod:soil", true, "testmod:soil", 1, 0, {}},
		{"testmod:soil 99", true, "testmod:soil", 99, 0, {}},
		{"testmod:soil 70000", true, "testmod:soil", 4464, 0,
			{"Out-of bounds stack count '70000' (name='testmod:soil')."}},
		{"testmod:soil -1", true, "testmod:soil", 65535, 0,
			{"Out-of bounds stack count '-1' (name='testmod:soil')."}},
		{"testmod:soil 99999999999", true, "testmod:soil", 65535, 0,
			{"Out-of bounds stack count '99999999999' (name='testmod:soil')."}},
		{"testmod:soil 5x", true, "testmod:soil", 1, 0,
			{"Failed to parse stack size '5x' (name='testmod:soil'). In a future "
				"engine version, this will result in an error."}},
		{"testmod:soil x", true, "testmod:soil", 1, 0,
			{"Failed to parse stack size 'x' (name='testmod:soil'). In a future "
				"engine version, this will result in an error."}},
		{"testmod:soil 0", true, "", 0, 0, {}},
		// The empty count text ends the string.
		{"testmod:soil  5", true, "testmod:soil", 1, 0, {}},
		{"testmod:soil 1 5", true, "testmod:soil", 1, 5, {}},
		{"testmod:soil 2 -1", true, "testmod:soil", 2, 65535, {}},
		{"testmod:soil 2 junk", true, "testmod:soil", 2, 0, {}},
		{"", true, "", 0, 0, {}},
		{" 5", true, "", 0, 0,
			{"Empty name with trailing characters passed to ItemStack. In a future "
				"engine version, this will result in an error."}},
		// Aliases and the tool rule need definitions.
		{"testmod:dirt 3", true, "testmod:soil", 3, 0, {}},
		{"testmod:dirt 3", false, "testmod:dirt", 3, 0, {}},
		{"testmod:pick 5", true, "testmod:pick", 1, 0, {}},
		{"testmod:pick 5", false, "testmod:pick", 5, 0, {}},
		// A bare name takes every byte up to the space.
		{"testmod:\"soil\" 2", false, "testmod:\"soil\"", 2, 0, {}},
		{"\"a b\" 5", false, "a b", 5, 0, {}},
		// Old forms.
		{"NodeItem testmod:soil 0", true, "testmod:soil", 1, 0, {}},
		{"NodeItem \"testmod:soil\" 0", true, "testmod:soil", 1, 0, {}},
		{"node testmod:dirt 7", true, "testmod:soil", 7, 0, {}},
		{"MaterialItem3 testmod:soil 4", true, "testmod:soil", 4, 0, {}},
		{"CraftItem testmod:stick   3  ", true, "testmod:stick", 3, 0, {}},
		{"craft \"testmod:stick\"", true, "testmod:stick", 1, 0, {}},
		{"ToolItem testmod:pick 300", true, "testmod:pick", 1, 300, {}},
		{"tool \"testmod:pick\" 12", false, "testmod:pick", 1, 12, {}},
		{"MaterialItem 1 5", false, "default:dirt_with_grass", 5, 0, {}},
		{"MaterialItem2 0 3", false, "default:stone", 3, 0, {}},
		{"MaterialItem 126 1", false, "air", 1, 0, {}},
		// Only MaterialItem renumbers; id 1 has no legacy name.
		{"MaterialItem2 1 5", false, "unknown_block", 5, 0, {}},
		{"MaterialItem 4095", false, "", 0, 0, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		vxtest::LogCapture warnings(LL_WARNING);
		const ItemStack stack = parse(c.text, c.with_idef ? idef.get() : nullptr);
		EXPECT_EQ(stack.name, c.name);
		EXPECT_EQ(stack.count, c.count);
		EXPECT_EQ(stack.wear, c.wear);
		EXPECT_TRUE(stack.metadata.empty());
		EXPECT_EQ(warnings.lines(), c.warnings);
	}
}

TEST(ItemString, RefusesWhatIsNoItemString)
{
	const struct
	{
		const char *text;
		const char *error;
		// The JSON reader's message holds the position too.
		bool part = false;
	} cases[] = {
		{"\"testmod:soil\"x", "Unexpected text after item name"},
		{"\"testmod:soil\"\"\"", "Unexpected text after item name"},
		{"\"testmod:soil", "JSON string ended prematurely"},
		{"MaterialItem 4096 1", "Too large material number"},
		{"MaterialItem2 65535 1", "Too large material number"},
		{"MBOItem anything", "MBOItem not supported anymore"},
		{"testmod:soil 1 0 \"unterminated", "JSON string ended prematurely"},
		{"testmod:soil 1 0 \"\\u0001tool_capabilities\\u0002{\\u0003\"",
			"Missing '}' or object member name", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		ItemStack stack;
		try {
			stack.deSerialize(c.text);
			ADD_FAILURE() << "parsed";
		} catch (const SerializationError &e) {
			if (c.part)
				EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
			else
				EXPECT_STREQ(e.what(), c.error);
		}
	}
}

TEST(ItemString, WritesOnlyThePartsThatDiffer)
{
	const auto with_meta = [] {
		ItemStack s("testmod:soil", 1, 0, nullptr);
		s.metadata.setString("description", "Hi");
		return s;
	}();
	const struct
	{
		ItemStack stack;
		std::string full;
		std::string for_log;
	} cases[] = {
		{ItemStack(), "", ""},
		{ItemStack("testmod:soil", 1, 0, nullptr), "testmod:soil", "testmod:soil"},
		{ItemStack("testmod:soil", 99, 0, nullptr), "testmod:soil 99", "testmod:soil 99"},
		{ItemStack("testmod:soil", 1, 5, nullptr), "testmod:soil 1 5", "testmod:soil 1 5"},
		{with_meta, "testmod:soil 1 0 \"\\u0001description\\u0002Hi\\u0003\"",
			"testmod:soil 1 0 <metadata size=1>"},
		{ItemStack("a b", 5, 0, nullptr), "\"a b\" 5", "\"a b\" 5"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.full);
		EXPECT_EQ(c.stack.getItemString(true), c.full);
		EXPECT_EQ(c.stack.getItemString(false), c.for_log);
		EXPECT_EQ(parse(c.full, nullptr), c.stack);
	}
}

TEST(ItemString, AnyNameReadsBack)
{
	const struct
	{
		std::string name;
		bool quoted;
	} cases[] = {
		{"a b", true}, {"say \"hi\"", true}, {"tab\there", true}, {"del\x7F", true},
		{"\x80\xFF", true}, {"\xC3\xA9t\xC3\xA9", true}, {"back\\slash", false},
		{"ctl\x01\x1F", true}, {"!#~{}", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const ItemStack stack(c.name, 3, 7, nullptr);
		const std::string text = stack.getItemString();
		EXPECT_EQ(text[0] == '"', c.quoted) << text;
		EXPECT_EQ(parse(text, nullptr), stack);
	}
}

TEST(ItemString, MetadataKeepsEveryPairThroughAString)
{
	ItemStack stack("testmod:pick", 1, 3000, nullptr);
	stack.metadata.setString("description", "Line one\nline \"two\"");
	stack.metadata.setString("", "unnamed");
	stack.metadata.setString("bytes", "\x80\x7F\x04");
	const ItemStack back = parse(stack.getItemString(), nullptr);
	EXPECT_EQ(back, stack);
	EXPECT_EQ(back.metadata.size(), 3u);
}

TEST(ItemStack, ConstructionResolvesAliasesAndTools)
{
	const auto idef = vxtest::test_items();
	EXPECT_EQ(ItemStack("testmod:dirt", 4, 0, idef.get()).name, "testmod:soil");
	EXPECT_EQ(ItemStack("testmod:pick", 4, 9, idef.get()).count, 1);
	EXPECT_TRUE(ItemStack("testmod:soil", 0, 9, idef.get()).empty());
	const ItemStack nameless("", 5, 9, idef.get());
	EXPECT_TRUE(nameless.empty());
	EXPECT_EQ(nameless.wear, 0);
}

TEST(ItemStack, AddingRespectsTheStackSize)
{
	const auto idef = vxtest::test_items();
	ItemStack stack("testmod:soil", 95, 0, idef.get());
	ItemStack rest = stack.addItem(ItemStack("testmod:soil", 10, 0, idef.get()), idef.get());
	EXPECT_EQ(stack.count, 99);
	EXPECT_EQ(rest.count, 6);

	// An empty stack takes everything, whatever the size.
	ItemStack empty;
	EXPECT_TRUE(empty.addItem(ItemStack("testmod:soil", 200, 0, nullptr), idef.get()).empty());
	EXPECT_EQ(empty.count, 200);

	// Another name or other metadata stays out; wear is not compared.
	ItemStack soil("testmod:soil", 1, 7, nullptr);
	EXPECT_EQ(soil.addItem(ItemStack("testmod:stick", 1, 0, nullptr), idef.get()).count, 1);
	ItemStack named("testmod:soil", 1, 0, nullptr);
	named.metadata.setString("k", "v");
	EXPECT_EQ(soil.addItem(named, idef.get()), named);
	EXPECT_TRUE(soil.addItem(ItemStack("testmod:soil", 2, 0, nullptr), idef.get()).empty());
	EXPECT_EQ(soil.count, 3);
	EXPECT_EQ(soil.wear, 7);

	// Above the limit already: nothing fits.
	ItemStack full("testmod:soil", 150, 0, nullptr);
	EXPECT_EQ(full.addItem(ItemStack("testmod:soil", 1, 0, nullptr), idef.get()).count, 1);
}

TEST(ItemStack, ItemFitsAgreesWithAddItem)
{
	const auto idef = vxtest::test_items();
	const ItemStack targets[] = {ItemStack(), ItemStack("testmod:soil", 95, 0, nullptr),
		ItemStack("testmod:stick", 3, 0, nullptr), ItemStack("testmod:soil", 120, 0, nullptr)};
	const ItemStack incoming[] = {ItemStack(), ItemStack("testmod:soil", 2, 0, nullptr),
		ItemStack("testmod:soil", 10, 0, nullptr), ItemStack("testmod:stick", 9, 0, nullptr)};
	for (const ItemStack &target : targets) {
		for (const ItemStack &in : incoming) {
			SCOPED_TRACE(target.getItemString() + " <- " + in.getItemString());
			ItemStack rest;
			const bool fits = target.itemFits(in, &rest, idef.get());
			ItemStack changed = target;
			const ItemStack leftover = changed.addItem(in, idef.get());
			EXPECT_EQ(rest, leftover);
			EXPECT_EQ(fits, leftover.empty());
		}
	}
}

TEST(ItemStack, TakingAndPeeking)
{
	ItemStack stack("testmod:soil", 10, 3, nullptr);
	EXPECT_EQ(stack.peekItem(4).count, 4);
	EXPECT_EQ(stack.count, 10);
	EXPECT_TRUE(stack.takeItem(0).empty());
	const ItemStack four = stack.takeItem(4);
	EXPECT_EQ(four, ItemStack("testmod:soil", 4, 3, nullptr));
	EXPECT_EQ(stack.count, 6);
	const ItemStack rest = stack.takeItem(100);
	EXPECT_EQ(rest.count, 6);
	EXPECT_TRUE(stack.empty());
	EXPECT_EQ(stack.name, "");
	EXPECT_TRUE(stack.takeItem(1).empty());
}

TEST(ItemStack, WearBreaksAndResetsTools)
{
	const auto idef = vxtest::test_items();
	ItemStack pick("testmod:pick", 1, 0, idef.get());
	EXPECT_TRUE(pick.addWear(65535, idef.get()));
	EXPECT_EQ(pick.wear, 65535);
	EXPECT_TRUE(pick.addWear(1, idef.get()));
	EXPECT_TRUE(pick.empty());

	ItemStack worn("testmod:pick", 1, 100, idef.get());
	EXPECT_TRUE(worn.addWear(-500, idef.get()));
	EXPECT_EQ(worn.wear, 0);
	EXPECT_TRUE(worn.addWear(-0, idef.get()));

	ItemStack soil("testmod:soil", 5, 0, idef.get());
	EXPECT_FALSE(soil.addWear(10, idef.get()));
	EXPECT_EQ(soil.wear, 0);
}

TEST(ItemStack, DescriptionsAndImagesPreferMetadata)
{
	const auto idef = vxtest::test_items();
	ItemStack soil("testmod:soil", 1, 0, idef.get());
	EXPECT_EQ(soil.getDescription(idef.get()), "testmod:soil");
	EXPECT_EQ(soil.getShortDescription(idef.get()), "testmod:soil");

	ItemStack stick("testmod:stick", 1, 0, idef.get());
	EXPECT_EQ(stick.getDescription(idef.get()), "Stick\nof wood");
	EXPECT_EQ(stick.getShortDescription(idef.get()), "Stick");
	stick.metadata.setString("short_description", "Twig");
	EXPECT_EQ(stick.getShortDescription(idef.get()), "Twig");
	stick.metadata.setString("description", "${other}");
	stick.metadata.setString("other", "Referenced");
	EXPECT_EQ(stick.getDescription(idef.get()), "Referenced");

	EXPECT_EQ(soil.getWieldScale(idef.get()), v3f(1, 1, 1));
	soil.metadata.setString("wield_scale", "(2, 3, 4)");
	EXPECT_EQ(soil.getWieldScale(idef.get()), v3f(2, 3, 4));
	soil.metadata.setString("wield_scale", "big");
	EXPECT_EQ(soil.getWieldScale(idef.get()), v3f(1, 1, 1));

	soil.metadata.setString("wield_overlay", "glow.png");
	EXPECT_EQ(soil.getWieldOverlay(idef.get()).name, "glow.png");
	EXPECT_EQ(soil.getInventoryImage(idef.get()).name, "");
}

TEST(ItemStack, ToolCapabilitiesFallBackInOrder)
{
	const auto idef = vxtest::test_items();
	const ItemStack pick("testmod:pick", 1, 0, idef.get());
	const ItemStack soil("testmod:soil", 1, 0, idef.get());
	const ItemStack empty_hand;

	EXPECT_EQ(pick.getToolCapabilities(idef.get()).max_drop_level, 2);
	// Neither the item nor a hand stack: the hand item.
	EXPECT_EQ(soil.getToolCapabilities(idef.get()).full_punch_interval, 1.4f);
	EXPECT_EQ(soil.getToolCapabilities(idef.get(), &empty_hand).full_punch_interval, 1.4f);
	// A hand stack's definition, then its override.
	EXPECT_EQ(soil.getToolCapabilities(idef.get(), &pick).max_drop_level, 2);
	ItemStack gloved("testmod:soil", 1, 0, idef.get());
	gloved.metadata.setString("tool_capabilities", "{\"max_drop_level\": 7}");
	EXPECT_EQ(soil.getToolCapabilities(idef.get(), &gloved).max_drop_level, 7);
	// The stack's own override wins over its definition.
	ItemStack special = pick;
	special.metadata.setString("tool_capabilities", "{\"max_drop_level\": 9}");
	EXPECT_EQ(special.getToolCapabilities(idef.get(), &gloved).max_drop_level, 9);

	ASSERT_TRUE(pick.getWearBarParams(idef.get()));
	EXPECT_EQ(pick.getWearBarParams(idef.get())->color_stops.size(), 1u);
	EXPECT_FALSE(soil.getWearBarParams(idef.get()));
}

TEST(ItemStack, StacksWithComparesNameWearAndMetadata)
{
	const ItemStack a("testmod:soil", 3, 5, nullptr);
	EXPECT_TRUE(a.stacksWith(ItemStack("testmod:soil", 9, 5, nullptr)));
	EXPECT_FALSE(a.stacksWith(ItemStack("testmod:soil", 3, 6, nullptr)));
	ItemStack b = a;
	b.metadata.setString("k", "v");
	EXPECT_FALSE(a.stacksWith(b));
}
