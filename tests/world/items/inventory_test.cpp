// Inventories: adding, replacing and deleting lists under the resize lock,
// and the inventory text format, exact bytes, round trips and errors.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_items.h"
#include "world/items/inventory.h"

namespace
{

std::string text(const Inventory &inv, bool incremental = false)
{
	std::ostringstream os(std::ios::binary);
	inv.serialize(os, incremental);
	return os.str();
}

void read(Inventory &inv, const std::string &text)
{
	std::istringstream is(text, std::ios::binary);
	inv.deSerialize(is);
}

void expectSame(const Inventory &a, const Inventory &b)
{
	ASSERT_EQ(a.getListCount(), b.getListCount());
	for (u32 l = 0; l < a.getListCount(); l++) {
		const InventoryList &la = *a.getLists()[l];
		const InventoryList &lb = *b.getLists()[l];
		SCOPED_TRACE(la.getName());
		EXPECT_EQ(la.getName(), lb.getName());
		EXPECT_EQ(la.getWidth(), lb.getWidth());
		ASSERT_EQ(la.getSize(), lb.getSize());
		for (u32 i = 0; i < la.getSize(); i++)
			EXPECT_EQ(la.getItem(i), lb.getItem(i)) << "slot " << i;
	}
}

// Any bytes but line breaks; the item string quotes what needs quoting.
std::string randomText(std::mt19937 &rng, size_t max_len)
{
	std::uniform_int_distribution<size_t> len(0, max_len);
	std::uniform_int_distribution<int> byte(1, 255);
	std::string s(len(rng), 'x');
	for (char &c : s) {
		c = (char)byte(rng);
		if (c == '\n')
			c = ' ';
	}
	return s;
}

} // namespace

TEST(InventoryText, WritesTheDocumentedLines)
{
	const auto idef = vxtest::test_items();
	Inventory inv(idef.get());
	InventoryList *main = inv.addList("main", 3);
	main->setWidth(3);
	main->changeItem(1, ItemStack("testmod:soil", 5, 0, idef.get()));
	EXPECT_EQ(text(inv),
			"List main 3\n"
			"Width 3\n"
			"Empty\n"
			"Item testmod:soil 5\n"
			"Empty\n"
			"EndInventoryList\n"
			"EndInventory\n");

	// Incremental: unmodified lists are only named.
	inv.addList("craft", 1);
	inv.setModified(false);
	main->setModified(true);
	EXPECT_EQ(text(inv, true), text(inv).substr(0, text(inv).find("List craft")) +
			"KeepList craft\nEndInventory\n");
	inv.setModified(false);
	EXPECT_EQ(text(inv, true), "KeepList main\nKeepList craft\nEndInventory\n");
	EXPECT_FALSE(inv.checkModified());

	EXPECT_EQ(text(Inventory(idef.get())), "EndInventory\n");
}

TEST(InventoryText, RandomInventoriesReadBack)
{
	const auto idef = vxtest::test_items();
	std::mt19937 rng(20261213);
	std::uniform_int_distribution<int> lists(0, 4), size(0, 40), width(0, 12),
			fill(0, 3), count(1, 65535), wear(0, 65535), keys(0, 3);
	for (int round = 0; round < 50; round++) {
		Inventory inv(idef.get());
		const int nlists = lists(rng);
		for (int l = 0; l < nlists; l++) {
			InventoryList *list = inv.addList("list" + std::to_string(l), (u32)size(rng));
			list->setWidth((u32)width(rng));
			for (u32 i = 0; i < list->getSize(); i++) {
				if (fill(rng) == 0)
					continue;
				std::string name = randomText(rng, 12);
				if (name.empty())
					name = "testmod:soil";
				ItemStack stack(name, (u16)count(rng), (u16)wear(rng), nullptr);
				for (int k = keys(rng); k > 0; k--)
					stack.metadata.setString(randomText(rng, 8), randomText(rng, 20));
				list->changeItem(i, stack);
			}
		}
		const std::string written = text(inv);
		SCOPED_TRACE(written);
		Inventory back(idef.get());
		back.addList("stale", 2);
		read(back, written);
		expectSame(back, inv);
	}
}

TEST(InventoryText, ReadingTable)
{
	const auto idef = vxtest::test_items();
	const std::string list_body_cut = "Malformatted inventory list. list=main, read 1 of 2 ItemStacks.\n";
	const struct Case
	{
		const char *what;
		std::string input;
		// The error text, or empty when the text reads.
		std::string error;
		// The inventory's text afterwards.
		std::string after;
	} cases[] = {
		{"shrinks to the text's size",
			"List main 2\nWidth 1\nItem testmod:soil\nEndInventoryList\nEndInventory\n", "",
			"List main 2\nWidth 1\nItem testmod:soil\nEmpty\nEndInventoryList\nEndInventory\n"},
		{"no width line leaves 0", "List main 1\nEmpty\nEndInventoryList\nEndInventory\n", "",
			"List main 1\nWidth 0\nEmpty\nEndInventoryList\nEndInventory\n"},
		{"end words, unknown lines and aliases",
			"hello\nList main 1\nColour red\nItem testmod:dirt 3\nend\n\nend", "",
			"List main 1\nWidth 0\nItem testmod:soil 3\nEndInventoryList\nEndInventory\n"},
		{"keep lines keep slots", "List main 8\nKeep\nEmpty\nKeep\nEndInventoryList\nEndInventory\n", "",
			"List main 8\nWidth 0\nItem testmod:soil 7\nEmpty\nItem testmod:stick 2\nEmpty\n"
			"Empty\nEmpty\nEmpty\nEmpty\nEndInventoryList\nEndInventory\n"},
		{"keep list", "KeepList main\nEndInventory\n", "", ""},
		{"a missing size is 0", "List main\nEndInventoryList\nEndInventory\n", "",
			"List main 0\nWidth 0\nEndInventoryList\nEndInventory\n"},
		{"a negative size is 0", "List main -4\nEndInventoryList\nEndInventory\n", "",
			"List main 0\nWidth 0\nEndInventoryList\nEndInventory\n"},
		{"nothing named: every list goes", "EndInventory\n", "", "EndInventory\n"},
		{"too many items", "List main 2\nItem testmod:soil\nEmpty\nItem testmod:soil\n",
			"too many items", ""},
		{"too many empties", "List main 0\nEmpty\n", "too many items", ""},
		{"list body cut", "List main 2\nItem testmod:soil 4\n", list_body_cut, ""},
		{"list body cut without line end", "List main 2\nItem testmod:soil 4", list_body_cut, ""},
		{"inventory cut", "List main 1\nEmpty\nEndInventoryList\n",
			"Malformatted inventory (damaged?). 1 lists read.\n", ""},
		{"empty text", "", "Malformatted inventory (damaged?). 1 lists read.\n", ""},
		{"width not a number", "List main 1\nWidth wide\n", "incorrect width property", ""},
		{"width negative", "List main 1\nWidth -1\n", "incorrect width property", ""},
		{"width too large", "List main 1\nWidth 4294967296\n", "incorrect width property", ""},
		{"bad item string", "List main 1\nItem MBOItem\n", "MBOItem not supported anymore", ""},
		{"size above the cap", "List main 65536\n",
			"Inventory list 'main': 65536 slots, more than the maximum of 65535", ""},
		{"size far above the cap", "List huge 4294967295\nEndInventoryList\nEndInventory\n",
			"Inventory list 'huge': 4294967295 slots, more than the maximum of 65535", ""},
		{"size beyond u32", "List huge 99999999999999999999999\n",
			"Inventory list 'huge': 9223372036854775807 slots, more than the maximum of 65535", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Inventory inv(idef.get());
		InventoryList *main = inv.addList("main", 8);
		main->changeItem(0, ItemStack("testmod:soil", 7, 0, nullptr));
		main->changeItem(2, ItemStack("testmod:stick", 2, 0, nullptr));
		const std::string before = text(inv);
		try {
			read(inv, c.input);
			EXPECT_EQ(c.error, "");
		} catch (const SerializationError &e) {
			EXPECT_EQ(e.what(), c.error);
		}
		if (!c.after.empty())
			EXPECT_EQ(text(inv), c.after);
		else if (c.what == std::string("keep list"))
			EXPECT_EQ(text(inv), before);
	}
}

TEST(InventoryText, ListsNamedAgainKeepTheirObjects)
{
	const auto idef = vxtest::test_items();
	Inventory inv(idef.get());
	InventoryList *main = inv.addList("main", 4);
	InventoryList *craft = inv.addList("craft", 9);
	inv.addList("gone", 1);
	inv.setModified(false);

	read(inv, "List craft 1\nEmpty\nEndInventoryList\nList extra 1\nEmpty\nEndInventoryList\n"
			"KeepList main\nEndInventory\n");
	EXPECT_EQ(inv.getList("main"), main);
	EXPECT_EQ(inv.getList("craft"), craft);
	EXPECT_EQ(craft->getSize(), 1u);
	EXPECT_EQ(inv.getList("gone"), nullptr);
	ASSERT_EQ(inv.getListCount(), 3u);
	// Order kept for the rest, new lists at the end.
	EXPECT_EQ(inv.getLists()[0]->getName(), "main");
	EXPECT_EQ(inv.getLists()[1]->getName(), "craft");
	EXPECT_EQ(inv.getLists()[2]->getName(), "extra");
	EXPECT_TRUE(inv.checkModified());
	EXPECT_FALSE(main->checkModified());
	EXPECT_TRUE(craft->checkModified());

	// Named twice in one text: still one list.
	read(inv, "List main 1\nEmpty\nEndInventoryList\nList main 2\nEmpty\nEndInventoryList\n"
			"EndInventory\n");
	EXPECT_EQ(inv.getList("main"), main);
	EXPECT_EQ(main->getSize(), 2u);
	EXPECT_EQ(inv.getListCount(), 1u);
}

TEST(InventoryText, KeepingAMissingListIsLoggedAndSkipped)
{
	const auto idef = vxtest::test_items();
	Inventory inv(idef.get());
	vxtest::LogCapture errors(LL_ERROR);
	read(inv, "KeepList ghost\nList main 1\nEmpty\nEndInventoryList\nEndInventory\n");
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{
			"Inventory::deSerialize(): Tried to keep list 'ghost' which is non-existent."}));
	EXPECT_NE(inv.getList("main"), nullptr);
}

TEST(InventoryText, AFailedListIsNotAdded)
{
	const auto idef = vxtest::test_items();
	Inventory inv(idef.get());
	EXPECT_THROW(read(inv, "List main 1\nEmpty\nEndInventoryList\nList new 1\nItem MBOItem\n"),
			SerializationError);
	EXPECT_NE(inv.getList("main"), nullptr);
	EXPECT_EQ(inv.getList("new"), nullptr);
}

TEST(Inventory, ListsUnderTheResizeLock)
{
	const auto idef = vxtest::test_items();
	const std::string error =
			"InventoryList 'main' is currently in use and cannot be deleted or resized.";
	Inventory source(idef.get());
	source.addList("other", 1);

	const struct
	{
		const char *what;
		std::function<void(Inventory &)> op;
		bool refused;
	} cases[] = {
		{"clear", [](Inventory &inv) { inv.clear(); }, true},
		{"delete", [](Inventory &inv) { inv.deleteList("main"); }, true},
		{"delete another list", [](Inventory &inv) { EXPECT_TRUE(inv.deleteList("craft")); }, false},
		{"assign", [&](Inventory &inv) { inv = source; }, true},
		{"shrink through addList", [](Inventory &inv) { inv.addList("main", 2); }, true},
		{"grow through addList", [](Inventory &inv) { inv.addList("main", 9); }, false},
		{"shrink through text", [](Inventory &inv) {
				read(inv, "List main 1\nEndInventoryList\nList craft 1\nEndInventoryList\nEndInventory\n");
			}, true},
		{"delete through text", [](Inventory &inv) {
				read(inv, "List craft 1\nEndInventoryList\nEndInventory\n");
			}, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Inventory inv(idef.get());
		InventoryList *main = inv.addList("main", 4);
		inv.addList("craft", 4);
		main->addResizeLock();
		try {
			c.op(inv);
			EXPECT_FALSE(c.refused);
		} catch (const BaseException &e) {
			EXPECT_TRUE(c.refused);
			EXPECT_EQ(e.what(), error);
		}
		if (c.refused) {
			ASSERT_EQ(inv.getList("main"), main);
			EXPECT_EQ(main->getSize(), 4u);
		}
		main->removeResizeLock();
	}
}

TEST(Inventory, AddListAssignAndDelete)
{
	const auto idef = vxtest::test_items();
	Inventory inv(idef.get());
	InventoryList *main = inv.addList("main", 8);
	main->changeItem(3, ItemStack("testmod:soil", 4, 0, nullptr));
	main->setWidth(4);
	inv.setModified(false);

	EXPECT_EQ(inv.addList("main", 4), main);
	EXPECT_EQ(main->getSize(), 4u);
	EXPECT_EQ(main->getUsedSlots(), 0u);
	EXPECT_TRUE(inv.checkModified());

	inv.setModified(false);
	EXPECT_EQ(inv.addList("two words", 1), nullptr);
	EXPECT_TRUE(inv.checkModified());

	main->changeItem(0, ItemStack("testmod:stick", 2, 0, nullptr));
	Inventory copy(inv);
	expectSame(copy, inv);
	EXPECT_NE(copy.getList("main"), main);
	EXPECT_TRUE(copy.getList("main")->checkModified());

	Inventory assigned(nullptr);
	assigned.addList("old", 1);
	assigned = inv;
	expectSame(assigned, inv);
	const Inventory &same = assigned;
	assigned = same;
	expectSame(assigned, inv);

	inv.setModified(false);
	EXPECT_FALSE(inv.deleteList("nothing"));
	EXPECT_FALSE(inv.checkModified());
	EXPECT_TRUE(inv.deleteList("main"));
	EXPECT_TRUE(inv.checkModified());
	EXPECT_EQ(inv.getListCount(), 0u);
}
