// Inventory lists: the slot operations inventory actions are built from,
// their modified flag and the resize lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "tests/support/test_items.h"
#include "world/items/inventory.h"

namespace
{

// A list of the given slots, each an item string ("" for empty), not
// marked modified.
InventoryList makeList(const std::vector<std::string> &slots, IItemDefManager *idef,
		const std::string &name = "main")
{
	InventoryList list(name, (u32)slots.size(), idef);
	for (u32 i = 0; i < slots.size(); i++) {
		ItemStack stack;
		stack.deSerialize(slots[i], idef);
		list.changeItem(i, stack);
	}
	list.setModified(false);
	return list;
}

std::vector<std::string> slots(const InventoryList &list)
{
	std::vector<std::string> out;
	for (u32 i = 0; i < list.getSize(); i++)
		out.push_back(list.getItem(i).getItemString());
	return out;
}

} // namespace

TEST(InventoryList, SlotOperationsTable)
{
	const auto idef = vxtest::test_items();
	IItemDefManager *d = idef.get();
	const ItemStack soil30("testmod:soil", 30, 0, d);

	const struct Case
	{
		const char *what;
		std::vector<std::string> src;
		std::vector<std::string> dst; // empty: the operation has no second list
		std::function<std::string(InventoryList &, InventoryList &)> op;
		std::string result; // what the operation answered, as a string
		std::vector<std::string> src_after;
		std::vector<std::string> dst_after;
		bool modified;
	} cases[] = {
		{"size 0 takes nothing", {}, {}, [&](InventoryList &l, InventoryList &) {
				return l.addItem(soil30).getItemString() + "|" +
						std::to_string(l.roomForItem(soil30)) +
						std::to_string(l.containsItem(soil30, false));
			}, "testmod:soil 30|00", {}, {}, false},
		{"existing stacks fill first", {"", "", "testmod:soil 80", ""}, {},
			[&](InventoryList &l, InventoryList &) { return l.addItem(soil30).getItemString(); },
			"", {"testmod:soil 11", "", "testmod:soil 99", ""}, {}, true},
		{"leftover when full", {"testmod:stick 10", "testmod:soil 90"}, {},
			[&](InventoryList &l, InventoryList &) { return l.addItem(soil30).getItemString(); },
			"testmod:soil 21", {"testmod:stick 10", "testmod:soil 99"}, {}, true},
		{"nothing fits: not modified", {"testmod:stick 10"}, {},
			[&](InventoryList &l, InventoryList &) { return l.addItem(soil30).getItemString(); },
			"testmod:soil 30", {"testmod:stick 10"}, {}, false},
		{"add beyond the size", {""}, {},
			[&](InventoryList &l, InventoryList &) { return l.addItem(5, soil30).getItemString(); },
			"testmod:soil 30", {""}, {}, false},
		{"change to the same stack", {"testmod:soil 3"}, {}, [&](InventoryList &l, InventoryList &) {
				return l.changeItem(0, ItemStack("testmod:soil", 3, 0, d)).getItemString();
			}, "testmod:soil 3", {"testmod:soil 3"}, {}, false},
		{"change beyond the size", {"testmod:soil 3"}, {}, [&](InventoryList &l, InventoryList &) {
				return l.changeItem(1, soil30).getItemString();
			}, "testmod:soil 30", {"testmod:soil 3"}, {}, false},
		{"room across slots", {"testmod:soil 90", "testmod:soil 90", "testmod:stick"}, {},
			[&](InventoryList &l, InventoryList &) {
				return std::to_string(l.roomForItem(ItemStack("testmod:soil", 18, 0, d))) +
						std::to_string(l.roomForItem(ItemStack("testmod:soil", 19, 0, d)));
			}, "10", {"testmod:soil 90", "testmod:soil 90", "testmod:stick"}, {}, false},
		{"contains counts from the end", {"testmod:soil 4", "", "", "testmod:soil 8"}, {},
			[&](InventoryList &l, InventoryList &) {
				return std::to_string(l.containsItem(ItemStack("testmod:soil", 12, 0, d), false)) +
						std::to_string(l.containsItem(ItemStack("testmod:soil", 13, 0, d), false)) +
						std::to_string(l.containsItem(ItemStack(), true));
			}, "101", {"testmod:soil 4", "", "", "testmod:soil 8"}, {}, false},
		{"remove takes from the end", {"testmod:soil 4", "", "", "testmod:soil 8"}, {},
			[&](InventoryList &l, InventoryList &) {
				return l.removeItem(ItemStack("testmod:soil", 10, 0, d), false).getItemString();
			}, "testmod:soil 10", {"testmod:soil 2", "", "", ""}, {}, true},
		{"remove counts stacks that do not merge",
			{"testmod:soil 1 0 \"\\u0001k\\u0002v\\u0003\"", "testmod:soil 3"}, {},
			[&](InventoryList &l, InventoryList &) {
				return l.removeItem(ItemStack("testmod:soil", 4, 0, d), false).getItemString();
			}, "testmod:soil 4", {"", ""}, {}, true},
		{"remove matching metadata", {"testmod:soil 1 0 \"\\u0001k\\u0002v\\u0003\"", "testmod:soil 3"}, {},
			[&](InventoryList &l, InventoryList &) {
				return l.removeItem(ItemStack("testmod:soil", 4, 0, d), true).getItemString();
			}, "testmod:soil 3", {"testmod:soil 1 0 \"\\u0001k\\u0002v\\u0003\"", ""}, {}, true},
		{"remove nothing", {"testmod:stick 3"}, {}, [&](InventoryList &l, InventoryList &) {
				return l.removeItem(soil30, false).getItemString();
			}, "", {"testmod:stick 3"}, {}, false},
		{"take from a slot", {"testmod:soil 10"}, {}, [&](InventoryList &l, InventoryList &) {
				return l.takeItem(0, 4).getItemString() + "|" + l.takeItem(3, 4).getItemString();
			}, "testmod:soil 4|", {"testmod:soil 6"}, {}, true},
		{"move part to an empty slot", {"testmod:soil 10"}, {"", ""},
			[&](InventoryList &l, InventoryList &o) { return l.moveItem(0, &o, 1, 5).getItemString(); },
			"testmod:soil 5", {"testmod:soil 5"}, {"", "testmod:soil 5"}, true},
		{"swap when nothing fits", {"testmod:soil 10"}, {"testmod:stick 2"},
			[&](InventoryList &l, InventoryList &o) {
				bool swapped = false;
				const std::string moved = l.moveItem(0, &o, 0, 5, true, &swapped).getItemString();
				return moved + "|" + std::to_string(swapped);
			}, "testmod:soil 10|1", {"testmod:stick 2"}, {"testmod:soil 10"}, true},
		{"no swap unless asked", {"testmod:soil 10"}, {"testmod:stick 2"},
			[&](InventoryList &l, InventoryList &o) {
				bool swapped = false;
				const std::string moved = l.moveItem(0, &o, 0, 5, false, &swapped).getItemString();
				return moved + "|" + std::to_string(swapped);
			}, "|0", {"testmod:soil 10"}, {"testmod:stick 2"}, true},
		{"no swap when some fit", {"testmod:soil 10"}, {"testmod:soil 95"},
			[&](InventoryList &l, InventoryList &o) {
				bool swapped = false;
				const std::string moved = l.moveItem(0, &o, 0, 0, true, &swapped).getItemString();
				return moved + "|" + std::to_string(swapped);
			}, "testmod:soil 4|0", {"testmod:soil 6"}, {"testmod:soil 99"}, true},
		{"move onto itself", {"testmod:soil 10", ""}, {},
			[&](InventoryList &l, InventoryList &) { return l.moveItem(0, &l, 0, 3).getItemString(); },
			"", {"testmod:soil 10", ""}, {}, false},
		{"move within one list", {"testmod:soil 10", ""}, {},
			[&](InventoryList &l, InventoryList &) { return l.moveItem(0, &l, 1, 3).getItemString(); },
			"testmod:soil 3", {"testmod:soil 7", "testmod:soil 3"}, {}, true},
		{"somewhere: leftover back on top, above the limit", {"testmod:soil 150"},
			{"testmod:soil 95", "testmod:stick"},
			[&](InventoryList &l, InventoryList &o) {
				l.moveItemSomewhere(0, &o, 100);
				return std::string();
			}, "", {"testmod:soil 146"}, {"testmod:soil 99", "testmod:stick"}, true},
		{"somewhere: whole slot", {"testmod:soil 5"}, {"", "testmod:soil 1"},
			[&](InventoryList &l, InventoryList &o) {
				l.moveItemSomewhere(0, &o, 0);
				return std::string();
			}, "", {""}, {"", "testmod:soil 6"}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		InventoryList src = makeList(c.src, d);
		InventoryList dst = makeList(c.dst, d, "other");
		EXPECT_EQ(c.op(src, dst), c.result);
		EXPECT_EQ(slots(src), c.src_after);
		EXPECT_EQ(slots(dst), c.dst_after);
		EXPECT_EQ(src.checkModified() || dst.checkModified(), c.modified);
	}
}

TEST(InventoryList, ResizeLockGuardsShrinkingAndReplacing)
{
	const auto idef = vxtest::test_items();
	InventoryList list("main", 4, idef.get());
	const InventoryList other("craft", 2, idef.get());
	list.addResizeLock();
	const std::string error =
			"InventoryList 'main' is currently in use and cannot be deleted or resized.";

	const std::function<void()> refused[] = {
		[&] { list.setSize(3); },
		[&] { list = other; },
	};
	for (const auto &op : refused) {
		try {
			op();
			ADD_FAILURE() << "not refused";
		} catch (const BaseException &e) {
			EXPECT_EQ(e.what(), error);
		}
		EXPECT_EQ(list.getSize(), 4u);
		EXPECT_EQ(list.getName(), "main");
	}
	// Growing needs no check.
	list.setSize(6);
	EXPECT_EQ(list.getSize(), 6u);
	list.removeResizeLock();
	list.setSize(1);
	EXPECT_EQ(list.getSize(), 1u);
}

TEST(InventoryList, AssignmentCopiesSlotsButNotFlagsOrLocks)
{
	const auto idef = vxtest::test_items();
	InventoryList from = makeList({"testmod:soil 3", "", "testmod:stick"}, idef.get(), "from");
	from.setWidth(3);
	from.setModified(false);
	InventoryList to("to", 1, idef.get());
	to.setModified(false);
	to = from;
	EXPECT_EQ(slots(to), slots(from));
	EXPECT_EQ(to.getName(), "from");
	EXPECT_EQ(to.getWidth(), 3u);
	EXPECT_FALSE(to.checkModified());

	from.addResizeLock();
	const InventoryList copy(from);
	EXPECT_TRUE(copy.checkModified());
	EXPECT_NO_THROW(copy.checkResizeLock());
	EXPECT_EQ(copy.getUsedSlots(), 2u);
	from.removeResizeLock();
}
