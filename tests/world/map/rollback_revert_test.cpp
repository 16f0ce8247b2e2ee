// Recorded changes undone on a map and on inventories, and their one-line
// texts: a revert happens only while the world still shows the change, and
// is all or nothing.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/inventory_manager_double.h"
#include "tests/support/test_map.h"
#include "world/block/nodemetadata.h"
#include "world/map/rollback_interface.h"

namespace
{

RollbackNode snapshot(const std::string &name, int param2 = 0, const std::string &meta = "")
{
	RollbackNode n;
	n.name = name;
	n.param2 = param2;
	n.meta = meta;
	return n;
}

class RollbackRevert : public ::testing::Test
{
protected:
	RollbackRevert() : map(&game)
	{
		stone = game.node("test:stone");
		wood = game.node("test:wood");
		map.makeBlock({0, 0, 0}, MapNode(CONTENT_AIR));
		map.addEventReceiver(&events);
	}

	std::string nodeAt(v3s16 p)
	{
		return game.ndef()->get(map.getNode(p)).name;
	}
	// The metadata text a snapshot of a node with one key holds.
	std::string metaText(const std::string &key, const std::string &value)
	{
		map.setNode({9, 9, 9}, MapNode(stone));
		auto *meta = new NodeMetadata(game.idef());
		meta->setString(key, value);
		map.setNodeMetadata({9, 9, 9}, meta);
		return RollbackNode(&map, {9, 9, 9}, &game).meta;
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	vxtest::RecordingReceiver events;
	content_t stone, wood;
};

} // namespace

TEST_F(RollbackRevert, NodeChanges)
{
	const std::string chest_meta = metaText("owner", "ann");
	struct Case
	{
		const char *what;
		std::string now_there;
		RollbackNode old_node, new_node;
		bool ok;
		std::string after;
	} cases[] = {
		{"placed stone goes", "test:stone", snapshot("air"), snapshot("test:stone"), true,
				"air"},
		{"dug wood comes back", "air", snapshot("test:wood"), snapshot("air"), true,
				"test:wood"},
		{"changed since: left alone", "test:wood", snapshot("air"), snapshot("test:stone"),
				false, "test:wood"},
		{"unknown old name is allocated", "test:stone", snapshot("gone:thing"),
				snapshot("test:stone"), true, "gone:thing"},
		{"unreadable old metadata: nothing changes", "test:stone",
				snapshot("test:wood", 0, "\x09garbage"), snapshot("test:stone"), false,
				"test:stone"},
		{"old metadata restored", "test:stone", snapshot("test:wood", 0, chest_meta),
				snapshot("test:stone"), true, "test:wood"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		content_t id;
		ASSERT_TRUE(game.ndef()->getId(c.now_there, id));
		map.setNode({1, 1, 1}, MapNode(id));
		map.removeNodeMetadata({1, 1, 1});
		RollbackAction a;
		a.setSetNode({1, 1, 1}, c.old_node, c.new_node);
		EXPECT_EQ(a.applyRevert(&map, nullptr, &game), c.ok);
		EXPECT_EQ(nodeAt({1, 1, 1}), c.after);
		if (c.ok) {
			EXPECT_EQ(RollbackNode(&map, {1, 1, 1}, &game).meta, c.old_node.meta);
		}
	}
	EXPECT_EQ(game.allocated, std::vector<std::string>{"gone:thing"});

	// Outside the loaded world there is nothing to compare with.
	RollbackAction far;
	far.setSetNode({100, 0, 0}, snapshot("air"), snapshot("ignore"));
	EXPECT_FALSE(far.applyRevert(&map, nullptr, &game));
}

TEST_F(RollbackRevert, InventoryChanges)
{
	Inventory chest(game.idef());
	chest.addList("main", 2);
	vxtest::InventoryManagerDouble mgr;
	mgr.add("nodemeta:1,2,3", &chest);
	auto change = [](const std::string &loc, u32 index, bool add, u16 count) {
		RollbackAction a;
		ItemStack stack;
		stack.name = "test:gold";
		stack.count = count;
		a.setModifyInventoryStack(loc, "main", index, add, stack);
		return a;
	};
	struct Case
	{
		const char *what;
		std::string before;
		RollbackAction action;
		bool ok;
		std::string after;
	} cases[] = {
		{"added items are taken out", "test:gold 5", change("nodemeta:1,2,3", 0, true, 3),
				true, "test:gold 2"},
		{"too few left to take", "test:gold 2", change("nodemeta:1,2,3", 0, true, 3), false,
				"test:gold 2"},
		{"taken items come back", "test:gold 2", change("nodemeta:1,2,3", 0, false, 3), true,
				"test:gold 5"},
		{"no room to give back", "test:gold 98", change("nodemeta:1,2,3", 0, false, 3), false,
				"test:gold 98"},
		{"another item in the slot", "test:iron 5", change("nodemeta:1,2,3", 0, true, 1),
				false, "test:iron 5"},
		{"a location gone", "test:gold 5", change("nodemeta:7,7,7", 0, true, 1), false,
				"test:gold 5"},
		{"a slot beyond the list", "test:gold 5", change("nodemeta:1,2,3", 5, true, 1), false,
				"test:gold 5"},
		{"no location at all", "test:gold 5", change("", 0, true, 1), false, "test:gold 5"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ItemStack before;
		before.deSerialize(c.before);
		chest.getList("main")->changeItem(0, before);
		mgr.modified.clear();
		EXPECT_EQ(c.action.applyRevert(&map, &mgr, &game), c.ok);
		EXPECT_EQ(chest.getList("main")->getItem(0).getItemString(), c.after);
		EXPECT_EQ(mgr.modified.size(), c.ok ? 1u : 0u);
	}
}

TEST_F(RollbackRevert, Texts)
{
	RollbackAction node;
	RollbackNode a = snapshot("air"), b = snapshot("test:stone", 3, "x");
	b.param1 = 15;
	node.setSetNode({-1, 2, 30000}, a, b);
	RollbackAction inv;
	ItemStack stack;
	stack.name = "test:gold";
	stack.count = 4;
	inv.setModifyInventoryStack("detached:shop", "main", 7, false, stack);
	RollbackAction same_meta;
	same_meta.setSetNode({0, 0, 0}, snapshot("air"), snapshot("test:stone"));
	struct Case
	{
		const RollbackAction *action;
		std::string text;
	} cases[] = {
		{&node, "set_node (-1,2,30000): air, 0, 0 -> test:stone, 15, 3 (meta changed)"},
		{&same_meta, "set_node (0,0,0): air, 0, 0 -> test:stone, 0, 0"},
		{&inv, "modify_inventory_stack (detached:shop, main, 7, remove, test:gold 4)"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.action->toString(), c.text);
}
