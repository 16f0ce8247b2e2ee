// Inventory actions: their text lines, and moving, dropping and crafting
// on the server with the scripts' hooks, resize locks, rollback records and
// log lines, and the client's prediction.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "server/world/inventory_action.h"
#include "tests/support/action_doubles.h"
#include "tests/support/inventory_manager_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"

namespace
{

using Strings = std::vector<std::string>;

std::unique_ptr<InventoryAction> parse(const std::string &line)
{
	std::istringstream is(line);
	return InventoryAction::deSerialize(is);
}

std::string text(const InventoryAction &a)
{
	std::ostringstream os;
	a.serialize(os);
	return os.str();
}

// A server with inventories at locations (by their text form), the
// scripts' double and the acting player "alice" at (10, 20, -30).
class ActionTest : public ::testing::Test
{
protected:
	ActionTest() : env(&script), player(&env, v3f(10, 20, -30), "alice")
	{
		vxtest::register_test_items(gamedef.idef());
		gamedef.rollback = &rollback;
	}

	// A list at a location, made with its slots (item strings, "" empty)
	// and not marked modified.
	InventoryList *list(const std::string &loc, const std::string &name, const Strings &slots,
			u32 width = 0)
	{
		auto &inv = inventories[loc];
		if (!inv) {
			inv = std::make_unique<Inventory>(gamedef.idef());
			mgr->add(loc, inv.get());
		}
		InventoryList *l = inv->addList(name, (u32)slots.size());
		l->setWidth(width);
		for (u32 i = 0; i < slots.size(); i++) {
			ItemStack stack;
			stack.deSerialize(slots[i], gamedef.idef());
			l->changeItem(i, stack);
		}
		inv->setModified(false);
		return l;
	}

	Strings slots(const std::string &loc, const std::string &name)
	{
		Strings out;
		const InventoryList *l = inventories.at(loc)->getList(name);
		for (u32 i = 0; i < l->getSize(); i++)
			out.push_back(l->getItem(i).getItemString());
		return out;
	}

	void apply(const std::string &line)
	{
		auto action = parse(line);
		ASSERT_TRUE(action) << line;
		action->apply(mgr.get(), &player, &gamedef);
	}

	// A fresh world for the next case of a table.
	void reset()
	{
		inventories.clear();
		mgr = std::make_unique<vxtest::InventoryManagerDouble>();
		script.answer.clear();
		script.calls.clear();
		script.drop_positions.clear();
		script.old_grids.clear();
		script.craft_predict = nullptr;
		script.on_craft = nullptr;
		rollback.actions.clear();
	}

	// No list is left locked.
	void expectAllUnlocked()
	{
		for (const auto &inv : inventories) {
			for (const auto &l : inv.second->getLists())
				EXPECT_NO_THROW(l->checkResizeLock()) << inv.first << " " << l->getName();
		}
	}

	vxtest::TestGameDef gamedef;
	vxtest::ScriptHooksDouble script;
	ServerEnvironment env;
	vxtest::TestSAO player;
	std::unique_ptr<vxtest::InventoryManagerDouble> mgr =
			std::make_unique<vxtest::InventoryManagerDouble>();
	vxtest::RollbackRecorder rollback;
	std::map<std::string, std::unique_ptr<Inventory>> inventories;
};

const char *const ALICE = "player:alice";
const char *const CHEST = "nodemeta:1,2,3";
const char *const SHOP = "detached:shop";

} // namespace

/*
	Text form
*/

TEST(InventoryActionText, LinesReadAndPrintBack)
{
	const struct
	{
		const char *line;
		IAction type;
		const char *printed; // null: the line itself
	} cases[] = {
		{"Move 5 current_player main 0 nodemeta:10,2,-4 main 3", IACTION_MOVE, nullptr},
		{"MoveSomewhere 0 player:alice main 3 detached:chest stock", IACTION_MOVE, nullptr},
		{"Drop 7 current_player main 2", IACTION_DROP, nullptr},
		{"Craft 1 current_player ", IACTION_CRAFT, nullptr},
		{"Craft 1 current_player", IACTION_CRAFT, "Craft 1 current_player "},
		{"Craft -1 player:bob ", IACTION_CRAFT, "Craft 65535 player:bob "},
		{"Move 1 player:a main 70000 player:a main -1", IACTION_MOVE,
				"Move 1 player:a main 4464 player:a main -1"},
		{"Move 65537 player:a main -65535 player:a main 32768", IACTION_MOVE,
				"Move 1 player:a main 1 player:a main -32768"},
		{"Move x player:a  y player:a main 2z", IACTION_MOVE, "Move 0 player:a  0 player:a main 2"},
		{"Drop 99999999999999999999 player:a main 3", IACTION_DROP, "Drop 65535 player:a main 3"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		const auto action = parse(c.line);
		ASSERT_TRUE(action);
		EXPECT_EQ(action->getType(), c.type);
		EXPECT_EQ(text(*action), c.printed ? c.printed : c.line);
	}
}

TEST(InventoryActionText, BadLines)
{
	for (const char *line : {"Swap 1 current_player main 0", "", "move 1 current_player main 0 current_player main 1"}) {
		SCOPED_TRACE(line);
		EXPECT_EQ(parse(line), nullptr);
	}
	for (const char *line : {"Move 1 chest:1 main 0 current_player main 1", "Move",
			     "Move 1 current_player main", "Drop 3", "Craft 1", "Craft 1 ",
			     "MoveSomewhere 1 current_player main 0 nowhere main"}) {
		SCOPED_TRACE(line);
		EXPECT_THROW(parse(line), SerializationError);
	}
}

/*
	Move
*/

namespace
{

const std::string DONE = "IMoveAction::apply(): moved msom=0 caused=0 move_count=";

// " from inv=... list=... i=N to inv=... list=..."
std::string ends(const std::string &from, const std::string &from_list, int from_i,
		const std::string &to, const std::string &to_list)
{
	return " from inv=\"" + from + "\" list=\"" + from_list + "\" i=" + std::to_string(from_i) +
			" to inv=\"" + to + "\" list=\"" + to_list + "\"";
}

} // namespace

TEST_F(ActionTest, MoveTable)
{
	const auto allow = [](int n) { return [n](int) { return n; }; };
	const struct Case
	{
		const char *what;
		std::function<void()> setup;
		std::string line;
		std::map<std::string, Strings> after; // "location list" to slots
		Strings hooks;
		Strings info;
		Strings records;
	} cases[] = {
		{"whole stack into an empty slot", [&] { list(ALICE, "main", {"test:soil 10", ""}); },
				"Move 0 player:alice main 0 player:alice main 1",
				{{"player:alice main", {"", "test:soil 10"}}},
				{"player_inventory_AllowMove", "player_inventory_OnMove"},
				{DONE + "10" + ends(ALICE, "main", 0, ALICE, "main") + " i=1"},
				{}},
		{"same slot", [&] { list(ALICE, "main", {"test:soil 10", ""}); },
				"Move 3 player:alice main 0 player:alice main 0",
				{{"player:alice main", {"test:soil 10", ""}}}, {}, {}, {}},
		{"part onto a stack: 10 onto 95", [&] {
					list(ALICE, "main", {"test:soil 10"});
					list(CHEST, "main", {"test:soil 95"});
				},
				"Move 0 player:alice main 0 nodemeta:1,2,3 main 0",
				{{"player:alice main", {"test:soil 6"}}, {"nodemeta:1,2,3 main", {"test:soil 99"}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_OnTake", "nodemeta_inventory_OnPut"},
				{DONE + "4" + ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{"- player:alice main 0 test:soil 4", "+ nodemeta:1,2,3 main 0 test:soil 4"}},
		{"swap within one inventory", [&] { list(ALICE, "main", {"test:soil 10", "test:coal 3"}); },
				"Move 5 player:alice main 0 player:alice main 1",
				{{"player:alice main", {"test:coal 3", "test:soil 10"}}},
				{"player_inventory_AllowMove", "player_inventory_AllowMove",
						"player_inventory_OnMove", "player_inventory_OnMove"},
				{DONE + "10" + ends(ALICE, "main", 0, ALICE, "main") + " i=1"},
				{}},
		{"swap between inventories", [&] {
					list(ALICE, "main", {"test:soil 10"});
					list(CHEST, "main", {"test:coal 3"});
				},
				"Move 5 player:alice main 0 nodemeta:1,2,3 main 0",
				{{"player:alice main", {"test:coal 3"}}, {"nodemeta:1,2,3 main", {"test:soil 10"}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_AllowPut", "nodemeta_inventory_AllowTake",
						"player_inventory_OnTake", "nodemeta_inventory_OnTake",
						"nodemeta_inventory_OnPut", "player_inventory_OnPut"},
				{DONE + "10" + ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{"- player:alice main 0 test:soil 10", "+ nodemeta:1,2,3 main 0 test:soil 10"}},
		{"swap vetoed in the reverse direction", [&] {
					list(ALICE, "main", {"test:soil 10"});
					list(CHEST, "main", {"test:coal 3"});
					script.answer["nodemeta_inventory_AllowTake"] = [](int n) { return n == 3 ? 2 : n; };
				},
				"Move 5 player:alice main 0 nodemeta:1,2,3 main 0",
				{{"player:alice main", {"test:soil 10"}}, {"nodemeta:1,2,3 main", {"test:coal 3"}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_AllowPut", "nodemeta_inventory_AllowTake"},
				{"IMoveAction::apply(): move was completely disallowed: move_count=10" +
						ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{}},
		{"swap limited within one inventory", [&] {
					list(ALICE, "main", {"test:soil 10", "test:coal 3"});
					script.answer["player_inventory_AllowMove"] = allow(9);
				},
				"Move 5 player:alice main 0 player:alice main 1",
				{{"player:alice main", {"test:soil 10", "test:coal 3"}}},
				{"player_inventory_AllowMove"},
				{"IMoveAction::apply(): move was completely disallowed: move_count=10" +
						ends(ALICE, "main", 0, ALICE, "main") + " i=1"},
				{}},
		{"allowPut 0", [&] {
					list(ALICE, "main", {"test:soil 10"});
					list(CHEST, "main", {""});
					script.answer["nodemeta_inventory_AllowPut"] = allow(0);
				},
				"Move 0 player:alice main 0 nodemeta:1,2,3 main 0",
				{{"player:alice main", {"test:soil 10"}}, {"nodemeta:1,2,3 main", {""}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake"},
				{"IMoveAction::apply(): move was completely disallowed: move_count=10" +
						ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{}},
		{"a negative answer other than -1 denies", [&] {
					list(ALICE, "main", {"test:soil 10"});
					list(CHEST, "main", {""});
					script.answer["nodemeta_inventory_AllowPut"] = allow(-5);
				},
				"Move 0 player:alice main 0 nodemeta:1,2,3 main 0",
				{{"player:alice main", {"test:soil 10"}}, {"nodemeta:1,2,3 main", {""}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake"},
				{"IMoveAction::apply(): move was completely disallowed: move_count=10" +
						ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{}},
		{"allowTake -1 copies", [&] {
					list(SHOP, "stock", {"test:coal 5"});
					list(ALICE, "main", {"test:coal 2", ""});
					script.answer["detached_inventory_AllowTake"] = allow(-1);
				},
				"Move 0 detached:shop stock 0 player:alice main 0",
				{{"detached:shop stock", {"test:coal 5"}}, {"player:alice main", {"test:coal 7", ""}}},
				{"player_inventory_AllowPut", "detached_inventory_AllowTake",
						"detached_inventory_OnTake", "player_inventory_OnPut"},
				{DONE + "5" + ends(SHOP, "stock", 0, ALICE, "main") + " i=0"},
				{"+ player:alice main 0 test:coal 5"}},
		{"allowPut -1 destroys", [&] {
					list(ALICE, "main", {"test:coal 5"});
					list(SHOP, "trash", {""});
					script.answer["detached_inventory_AllowPut"] = allow(-1);
				},
				"Move 2 player:alice main 0 detached:shop trash 0",
				{{"player:alice main", {"test:coal 3"}}, {"detached:shop trash", {""}}},
				{"detached_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_OnTake", "detached_inventory_OnPut"},
				{DONE + "2" + ends(ALICE, "main", 0, SHOP, "trash") + " i=0"},
				{"- player:alice main 0 test:coal 2"}},
		{"infinite source swap keeps the destination's stack", [&] {
					list(SHOP, "stock", {"test:coal 5"});
					list(ALICE, "main", {"test:soil 2", ""});
					script.answer["detached_inventory_AllowTake"] = allow(-1);
				},
				"Move 0 detached:shop stock 0 player:alice main 0",
				{{"detached:shop stock", {"test:coal 5"}}, {"player:alice main", {"test:coal 5", "test:soil 2"}}},
				{"player_inventory_AllowPut", "detached_inventory_AllowTake",
						"detached_inventory_AllowPut", "player_inventory_AllowTake",
						"detached_inventory_OnTake", "player_inventory_OnTake",
						"player_inventory_OnPut", "detached_inventory_OnPut"},
				{DONE + "5" + ends(SHOP, "stock", 0, ALICE, "main") + " i=0"},
				{"+ player:alice main 0 test:coal 5"}},
		{"allowMove -1 in one inventory changes nothing", [&] {
					list(CHEST, "main", {"test:coal 5"});
					list(CHEST, "fuel", {""});
					script.answer["nodemeta_inventory_AllowMove"] = allow(-1);
				},
				"Move 0 nodemeta:1,2,3 main 0 nodemeta:1,2,3 fuel 0",
				{{"nodemeta:1,2,3 main", {"test:coal 5"}}, {"nodemeta:1,2,3 fuel", {""}}},
				{"nodemeta_inventory_AllowMove", "nodemeta_inventory_OnMove"},
				{DONE + "5" + ends(CHEST, "main", 0, CHEST, "fuel") + " i=0"},
				{}},
		{"move somewhere: existing stacks first", [&] {
					list(ALICE, "main", {"test:soil 20"});
					list(CHEST, "main", {"", "", "", "", "test:soil 90"});
				},
				"MoveSomewhere 20 player:alice main 0 nodemeta:1,2,3 main",
				{{"player:alice main", {""}},
						{"nodemeta:1,2,3 main", {"test:soil 11", "", "", "", "test:soil 99"}}},
				{"nodemeta_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_OnTake", "nodemeta_inventory_OnPut",
						"nodemeta_inventory_AllowPut", "player_inventory_AllowTake",
						"player_inventory_OnTake", "nodemeta_inventory_OnPut"},
				{"IMoveAction::apply(): moving item somewhere msom=0 count=20" +
								ends(ALICE, "main", 0, CHEST, "main"),
						"IMoveAction::apply(): moved msom=0 caused=1 move_count=9" +
								ends(ALICE, "main", 0, CHEST, "main") + " i=4",
						"IMoveAction::apply(): moved msom=0 caused=1 move_count=11" +
								ends(ALICE, "main", 0, CHEST, "main") + " i=0"},
				{"- player:alice main 0 test:soil 9", "+ nodemeta:1,2,3 main 4 test:soil 9",
						"- player:alice main 0 test:soil 11", "+ nodemeta:1,2,3 main 0 test:soil 11"}},
		{"move somewhere of 0 moves nothing", [&] {
					list(ALICE, "main", {"test:soil 20"});
					list(CHEST, "main", {""});
				},
				"MoveSomewhere 0 player:alice main 0 nodemeta:1,2,3 main",
				{{"player:alice main", {"test:soil 20"}}, {"nodemeta:1,2,3 main", {""}}},
				{},
				{"IMoveAction::apply(): moving item somewhere msom=0 count=0" +
						ends(ALICE, "main", 0, CHEST, "main")},
				{}},
		// The source slot itself is among the filled ones; a round that
		// skips it must not count as having moved anything.
		{"move somewhere within one list", [&] {
					list(ALICE, "main", {"test:soil 98", "test:soil 60", "test:soil 98", "", ""});
				},
				"MoveSomewhere 60 player:alice main 1 player:alice main",
				{{"player:alice main", {"test:soil 99", "", "test:soil 99", "test:soil 58", ""}}},
				{"player_inventory_AllowMove", "player_inventory_OnMove",
						"player_inventory_AllowMove", "player_inventory_OnMove",
						"player_inventory_AllowMove", "player_inventory_OnMove"},
				{"IMoveAction::apply(): moving item somewhere msom=0 count=60" +
								ends(ALICE, "main", 1, ALICE, "main"),
						"IMoveAction::apply(): moved msom=0 caused=1 move_count=1" +
								ends(ALICE, "main", 1, ALICE, "main") + " i=0",
						"IMoveAction::apply(): moved msom=0 caused=1 move_count=1" +
								ends(ALICE, "main", 1, ALICE, "main") + " i=2",
						"IMoveAction::apply(): moved msom=0 caused=1 move_count=58" +
								ends(ALICE, "main", 1, ALICE, "main") + " i=3"},
				{}},
		{"source missing", [&] { list(ALICE, "main", {""}); },
				"Move 0 player:alice craft 0 player:alice main 0",
				{{"player:alice main", {""}}}, {},
				{"IMoveAction::apply(): FAIL: source inventory or list not found: "
				 "from_inv=\"player:alice\", from_list=\"craft\", to_inv=\"player:alice\", to_list=\"main\""},
				{}},
		{"destination missing", [&] { list(ALICE, "main", {""}); },
				"Move 0 player:alice main 0 player:bob main 0",
				{{"player:alice main", {""}}}, {},
				{"IMoveAction::apply(): FAIL: destination inventory or list not found: "
				 "from_inv=\"player:alice\", from_list=\"main\", to_inv=\"player:bob\", to_list=\"main\""},
				{}},
		{"source slot out of range", [&] { list(ALICE, "main", {"test:soil", ""}); },
				"Move 0 player:alice main -1 player:alice main 0",
				{{"player:alice main", {"test:soil", ""}}}, {},
				{"IMoveAction::apply(): FAIL: source index out of bounds: "
				 "size of from_list=\"2\", from_index=\"-1\""},
				{}},
		{"destination slot out of range", [&] { list(ALICE, "main", {"test:soil", ""}); },
				"Move 0 player:alice main 0 player:alice main 2",
				{{"player:alice main", {"test:soil", ""}}}, {},
				{"IMoveAction::apply(): FAIL: destination index out of bounds: "
				 "size of to_list=\"2\", to_index=\"2\""},
				{}},
		{"empty source slot", [&] { list(ALICE, "main", {"", "test:soil"}); },
				"Move 0 player:alice main 0 player:alice main 1",
				{{"player:alice main", {"", "test:soil"}}}, {}, {}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		c.setup();
		vxtest::LogCapture info(LL_INFO);
		apply(c.line);
		for (const auto &a : c.after) {
			const size_t space = a.first.find(' ');
			EXPECT_EQ(slots(a.first.substr(0, space), a.first.substr(space + 1)), a.second)
					<< a.first;
		}
		EXPECT_EQ(script.hooks(), c.hooks);
		EXPECT_EQ(info.lines(), c.info);
		EXPECT_EQ(rollback.records(), c.records);
		expectAllUnlocked();
	}
}

// What the source's hook lets go bounds the move, between two inventories
// (allowTake, with allowPut) and within one (allowMove): a chest that lets
// nothing or only a few items be taken keeps the rest.
TEST_F(ActionTest, TakeLimitsBoundTheMove)
{
	const auto allow = [](int n) { return [n](int) { return n; }; };
	const std::string between = "Move 0 nodemeta:1,2,3 main 0 player:alice main 0";
	const std::string within = "Move 0 nodemeta:1,2,3 main 0 nodemeta:1,2,3 fuel 0";
	const Strings asked_between = {"player_inventory_AllowPut main[0]>main[0] test:soil 10",
			"nodemeta_inventory_AllowTake main[0]>main[0] test:soil 10"};
	const std::string asked_within = "nodemeta_inventory_AllowMove main[0]>fuel[0] 10";
	auto told_between = [&](const std::string &moved) {
		Strings out = asked_between;
		out.push_back("nodemeta_inventory_OnTake main[0]>main[0] " + moved);
		out.push_back("player_inventory_OnPut main[0]>main[0] " + moved);
		return out;
	};
	const std::string refused = "IMoveAction::apply(): move was completely disallowed: move_count=10";
	const struct Case
	{
		const char *what;
		std::map<std::string, int> answers;
		std::string line;
		Strings from_after, to_after; // the chest's "main", then the destination list
		Strings calls;
		Strings info;
		Strings records;
	} cases[] = {
		{"between: allowTake 0", {{"nodemeta_inventory_AllowTake", 0}}, between,
				{"test:soil 10"}, {""}, asked_between,
				{refused + ends(CHEST, "main", 0, ALICE, "main") + " i=0"}, {}},
		{"between: allowTake 3 of 10", {{"nodemeta_inventory_AllowTake", 3}}, between,
				{"test:soil 7"}, {"test:soil 3"}, told_between("test:soil 3"),
				{DONE + "3" + ends(CHEST, "main", 0, ALICE, "main") + " i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 3", "+ player:alice main 0 test:soil 3"}},
		{"between: allowTake 3, allowPut 2",
				{{"nodemeta_inventory_AllowTake", 3}, {"player_inventory_AllowPut", 2}}, between,
				{"test:soil 8"}, {"test:soil 2"}, told_between("test:soil 2"),
				{DONE + "2" + ends(CHEST, "main", 0, ALICE, "main") + " i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 2", "+ player:alice main 0 test:soil 2"}},
		{"between: allowTake 2, allowPut 3",
				{{"nodemeta_inventory_AllowTake", 2}, {"player_inventory_AllowPut", 3}}, between,
				{"test:soil 8"}, {"test:soil 2"}, told_between("test:soil 2"),
				{DONE + "2" + ends(CHEST, "main", 0, ALICE, "main") + " i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 2", "+ player:alice main 0 test:soil 2"}},
		{"within: allowMove 0", {{"nodemeta_inventory_AllowMove", 0}}, within,
				{"test:soil 10"}, {""}, {asked_within},
				{refused + ends(CHEST, "main", 0, CHEST, "fuel") + " i=0"}, {}},
		{"within: allowMove 3 of 10", {{"nodemeta_inventory_AllowMove", 3}}, within,
				{"test:soil 7"}, {"test:soil 3"},
				{asked_within, "nodemeta_inventory_OnMove main[0]>fuel[0] 3"},
				{DONE + "3" + ends(CHEST, "main", 0, CHEST, "fuel") + " i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 3", "+ nodemeta:1,2,3 fuel 0 test:soil 3"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		list(CHEST, "main", {"test:soil 10"});
		const bool is_within = c.line == within;
		list(is_within ? CHEST : ALICE, is_within ? "fuel" : "main", {""});
		for (const auto &a : c.answers)
			script.answer[a.first] = allow(a.second);
		vxtest::LogCapture info(LL_INFO);
		apply(c.line);
		EXPECT_EQ(slots(CHEST, "main"), c.from_after);
		EXPECT_EQ(is_within ? slots(CHEST, "fuel") : slots(ALICE, "main"), c.to_after);
		EXPECT_EQ(script.hooksWithDetails(), c.calls);
		EXPECT_EQ(info.lines(), c.info);
		EXPECT_EQ(rollback.records(), c.records);
		expectAllUnlocked();
	}
}

TEST_F(ActionTest, DisallowedMoveMarksOnlyPlayerListsModified)
{
	InventoryList *mine = list(ALICE, "main", {"test:soil 10"});
	InventoryList *chest = list(CHEST, "main", {""});
	script.answer["nodemeta_inventory_AllowPut"] = [](int) { return 0; };
	apply("Move 0 player:alice main 0 nodemeta:1,2,3 main 0");
	EXPECT_TRUE(mine->checkModified());
	EXPECT_FALSE(chest->checkModified());
	EXPECT_TRUE(mgr->modified.empty());
}

TEST_F(ActionTest, MoveTellsTheManagerAndTheScriptsWhatMoved)
{
	InventoryList *mine = list(ALICE, "main", {"test:soil 10"});
	InventoryList *chest = list(CHEST, "main", {"test:coal 3"});
	script.watch(mine);
	script.watch(chest);
	apply("Move 0 player:alice main 0 nodemeta:1,2,3 main 0");

	EXPECT_EQ(mgr->modified, (Strings{CHEST, ALICE}));
	ASSERT_EQ(script.calls.size(), 8u);
	const Strings details = {
		"main[0]>main[0] test:soil 10",  // put into the chest
		"main[0]>main[0] test:soil 10",  // take from alice
		"main[0]>main[0] test:coal 3",   // put back, directions swapped
		"main[0]>main[0] test:coal 3",
		"main[0]>main[0] test:soil 10",  // on take
		"main[0]>main[0] test:coal 3",
		"main[0]>main[0] test:soil 10",  // on put
		"main[0]>main[0] test:coal 3",
	};
	for (size_t i = 0; i < script.calls.size(); i++) {
		SCOPED_TRACE(script.calls[i].hook);
		EXPECT_EQ(script.calls[i].detail, details[i]);
		// Allow hooks run with both lists locked, on-hooks with none.
		const bool allow = script.calls[i].hook.find("Allow") != std::string::npos;
		EXPECT_EQ(script.calls[i].locked, (std::vector<bool>{allow, allow}));
	}
	// The scripts heard the swap from the chest's side as well.
	EXPECT_EQ(script.hooks()[5], "nodemeta_inventory_OnTake");
	EXPECT_EQ(script.hooks()[7], "player_inventory_OnPut");
}

TEST_F(ActionTest, RollbackNeedsARecorder)
{
	gamedef.rollback = nullptr;
	list(ALICE, "main", {"test:soil 10"});
	list(CHEST, "main", {""});
	apply("Move 0 player:alice main 0 nodemeta:1,2,3 main 0");
	EXPECT_EQ(slots(CHEST, "main"), Strings{"test:soil 10"});
}

TEST_F(ActionTest, ClientPredictsMovesWithinItsOwnInventoryOnly)
{
	list(ALICE, "main", {"test:soil 10", "test:soil 95"});
	list(ALICE, "bag", {"", "test:soil 98"});
	list(CHEST, "main", {"test:coal"});
	mgr->add("current_player", inventories[ALICE].get());
	const struct
	{
		const char *line;
		Strings main;
		Strings bag;
	} cases[] = {
		{"Move 0 current_player main 0 current_player main 1", {"test:soil 6", "test:soil 99"},
				{"", "test:soil 98"}},
		{"MoveSomewhere 0 current_player main 0 current_player bag", {"", "test:soil 99"},
				{"test:soil 5", "test:soil 99"}},
		{"Move 0 current_player main 1 nodemeta:1,2,3 main 0", {"", "test:soil 99"},
				{"test:soil 5", "test:soil 99"}},
		{"Move 0 current_player main -1 current_player main 0", {"", "test:soil 99"},
				{"test:soil 5", "test:soil 99"}},
		{"Drop 2 current_player main 1", {"", "test:soil 97"}, {"test:soil 5", "test:soil 99"}},
		{"Drop 0 current_player bag 1", {"", "test:soil 97"}, {"test:soil 5", ""}},
		{"Drop 0 current_player bag -1", {"", "test:soil 97"}, {"test:soil 5", ""}},
		{"Drop 0 nodemeta:1,2,3 main 0", {"", "test:soil 97"}, {"test:soil 5", ""}},
		{"Craft 0 current_player ", {"", "test:soil 97"}, {"test:soil 5", ""}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		parse(c.line)->clientApply(mgr.get(), &gamedef);
		EXPECT_EQ(slots(ALICE, "main"), c.main);
		EXPECT_EQ(slots(ALICE, "bag"), c.bag);
		EXPECT_EQ(slots(CHEST, "main"), Strings{"test:coal"});
	}
	EXPECT_TRUE(script.calls.empty());
}

/*
	Resize locks
*/

TEST_F(ActionTest, HooksCannotDeleteOrShrinkListsInUse)
{
	const std::string in_use = "' is currently in use and cannot be deleted or resized.";
	const struct
	{
		const char *what;
		const char *hook;
		std::function<void()> change;
		std::string line;
		std::string list;
	} cases[] = {
		{"delete", "player_inventory_AllowMove",
				[&] { inventories[ALICE]->deleteList("main"); },
				"Move 0 player:alice main 0 player:alice main 1", "main"},
		{"shrink", "nodemeta_inventory_AllowPut",
				[&] { inventories[CHEST]->getList("main")->setSize(1); },
				"Move 0 player:alice main 0 nodemeta:1,2,3 main 1", "main"},
		{"replace", "player_inventory_AllowTake",
				[&] { *inventories[ALICE] = Inventory(gamedef.idef()); },
				"Move 0 player:alice main 0 nodemeta:1,2,3 main 1", "main"},
		{"shrink while dropping", "player_inventory_AllowTake",
				[&] { inventories[ALICE]->addList("main", 1); },
				"Drop 0 player:alice main 0", "main"},
		{"delete while crafting", "item_CraftPredict",
				[&] { inventories[ALICE]->deleteList("craftresult"); },
				"Craft 1 player:alice ", "craftresult"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		list(ALICE, "main", {"test:soil 10", "", ""});
		list(ALICE, "craft", {"test:coal"}, 1);
		list(ALICE, "craftresult", {""});
		list(CHEST, "main", {"", ""});
		gamedef.cdef()->clear();
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShapeless>(
				"test:stone", Strings{"test:coal"}, CraftReplacements()), &gamedef);
		const auto change = c.change;
		script.answer[c.hook] = [change](int n) {
			change();
			return n;
		};
		try {
			apply(c.line);
			ADD_FAILURE() << "no error";
		} catch (const BaseException &e) {
			EXPECT_EQ(e.what(), "InventoryList '" + c.list + in_use);
		}
		expectAllUnlocked();
	}
}

TEST_F(ActionTest, ScriptErrorsPassThroughWithEveryLockReleased)
{
	const struct
	{
		const char *hook;
		std::string line;
	} cases[] = {
		{"player_inventory_AllowMove", "Move 0 player:alice main 0 player:alice main 1"},
		{"player_inventory_OnMove", "Move 0 player:alice main 0 player:alice main 1"},
		{"player_inventory_AllowMove", "MoveSomewhere 5 player:alice main 0 player:alice main"},
		{"detached_inventory_AllowPut", "Move 0 player:alice main 0 detached:shop stock 0"},
		{"detached_inventory_AllowTake", "Move 4 player:alice main 0 detached:shop stock 1"},
		{"player_inventory_OnTake", "Move 0 player:alice main 0 detached:shop stock 0"},
		{"player_inventory_AllowTake", "Drop 0 player:alice main 0"},
		{"item_OnDrop", "Drop 0 player:alice main 0"},
		{"player_inventory_OnTake", "Drop 0 player:alice main 0"},
		{"item_CraftPredict", "Craft 0 player:alice "},
		{"item_OnCraft", "Craft 0 player:alice "},
		// The shop has no "main": its replacement is dropped.
		{"item_OnDrop", "Craft 0 detached:shop "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.hook) + " / " + c.line);
		reset();
		list(ALICE, "main", {"test:soil 10", "test:stick 99", ""});
		list(ALICE, "craft", {"test:water_bucket 2"}, 1);
		list(ALICE, "craftresult", {""});
		list(SHOP, "stock", {"", "test:coal"});
		list(SHOP, "craft", {"test:water_bucket 2"}, 1);
		list(SHOP, "craftresult", {""});
		gamedef.cdef()->clear();
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShapeless>("test:stone",
				Strings{"test:water_bucket"},
				CraftReplacements({{"test:water_bucket", "test:empty_bucket"}})), &gamedef);
		script.answer["item_OnDrop"] = [](int) { return 0; };
		script.answer[c.hook] = [](int) -> int { throw BaseException("boom"); };
		const auto action = parse(c.line);
		EXPECT_THROW(action->apply(mgr.get(), &player, &gamedef), BaseException);
		expectAllUnlocked();
		// The action reads as it was sent: directions and rounds undone.
		EXPECT_EQ(text(*action), c.line);
	}
}

TEST_F(ActionTest, OnHookErrorsStillMarkTheChangedInventories)
{
	list(ALICE, "main", {"test:soil 10"});
	list(CHEST, "main", {""});
	script.answer["player_inventory_OnTake"] = [](int) -> int { throw BaseException("boom"); };
	EXPECT_THROW(apply("Move 0 player:alice main 0 nodemeta:1,2,3 main 0"), BaseException);
	EXPECT_EQ(slots(CHEST, "main"), Strings{"test:soil 10"});
	EXPECT_EQ(mgr->modified, (Strings{CHEST, ALICE}));
}

/*
	Drop
*/

TEST_F(ActionTest, DropTable)
{
	const auto answer = [](int n) { return [n](int) { return n; }; };
	const struct Case
	{
		const char *what;
		std::string loc;
		std::map<std::string, std::function<int(int)>> answers;
		std::string line;
		Strings after;
		Strings hooks; // with the offered count or stack
		Strings info;
		Strings records;
		bool modified; // the list, for a disallowed drop
	} cases[] = {
		{"whole stack offered", ALICE, {{"item_OnDrop", answer(0)}}, "Drop 0 player:alice main 0",
				{"", "test:coal"},
				{"player_inventory_AllowTake main[0]>[-1] test:soil 7", "item_OnDrop test:soil 7",
						"player_inventory_OnTake main[0]>[-1] test:soil 7"},
				{"IDropAction::apply(): dropped  from inv=\"player:alice\" list=\"main\" i=0"},
				{}, false},
		{"allowTake 3 of 7", CHEST,
				{{"nodemeta_inventory_AllowTake", answer(3)}, {"item_OnDrop", answer(0)}},
				"Drop 0 nodemeta:1,2,3 main 0", {"test:soil 4", "test:coal"},
				{"nodemeta_inventory_AllowTake main[0]>[-1] test:soil 7", "item_OnDrop test:soil 3",
						"nodemeta_inventory_OnTake main[0]>[-1] test:soil 3"},
				{"IDropAction::apply(): dropped  from inv=\"nodemeta:1,2,3\" list=\"main\" i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 3"}, false},
		{"infinite source", SHOP,
				{{"detached_inventory_AllowTake", answer(-1)}, {"item_OnDrop", answer(0)}},
				"Drop 5 detached:shop main 0", {"test:soil 7", "test:coal"},
				{"detached_inventory_AllowTake main[0]>[-1] test:soil 5", "item_OnDrop test:soil 5",
						"detached_inventory_OnTake main[0]>[-1] test:soil 5"},
				{"IDropAction::apply(): dropped  from inv=\"detached:shop\" list=\"main\" i=0"},
				{}, false},
		{"callback gives 2 of 5 back", CHEST, {{"item_OnDrop", answer(2)}},
				"Drop 5 nodemeta:1,2,3 main 0", {"test:soil 4", "test:coal"},
				{"nodemeta_inventory_AllowTake main[0]>[-1] test:soil 5", "item_OnDrop test:soil 5",
						"nodemeta_inventory_OnTake main[0]>[-1] test:soil 3"},
				{"IDropAction::apply(): dropped  from inv=\"nodemeta:1,2,3\" list=\"main\" i=0"},
				{"- nodemeta:1,2,3 main 0 test:soil 3"}, false},
		{"no drop callback", ALICE, {}, "Drop 0 player:alice main 1", {"test:soil 7", "test:coal"},
				{"player_inventory_AllowTake main[1]>[-1] test:coal", "item_OnDrop test:coal"},
				{"Actually dropped no items"}, {}, true},
		{"not allowed", ALICE, {{"player_inventory_AllowTake", answer(0)}},
				"Drop 0 player:alice main 0", {"test:soil 7", "test:coal"},
				{"player_inventory_AllowTake main[0]>[-1] test:soil 7"},
				{"Not allowed to take any items to drop"}, {}, true},
		{"negative answer other than -1", CHEST, {{"nodemeta_inventory_AllowTake", answer(-5)}},
				"Drop 0 nodemeta:1,2,3 main 0", {"test:soil 7", "test:coal"},
				{"nodemeta_inventory_AllowTake main[0]>[-1] test:soil 7"},
				{"Not allowed to take any items to drop"}, {}, false},
		{"empty slot", ALICE, {}, "Drop 0 player:alice main 2", {"test:soil 7", "test:coal", ""},
				{},
				{"IDropAction::apply(): FAIL: source item not found: from_inv=\"player:alice\", "
				 "from_list=\"main\" from_i=2"},
				{}, false},
		{"no such list", ALICE, {}, "Drop 0 player:alice bag 0", {"test:soil 7", "test:coal", ""},
				{}, {"IDropAction::apply(): FAIL: source list not found: from_inv=\"player:alice\""},
				{}, false},
		{"no such inventory", ALICE, {}, "Drop 0 player:bob main 0", {"test:soil 7", "test:coal", ""},
				{}, {"IDropAction::apply(): FAIL: source inventory not found: from_inv=\"player:bob\""},
				{}, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		script.answer = c.answers;
		InventoryList *l = list(c.loc, "main", {"test:soil 7", "test:coal", ""});
		vxtest::LogCapture info(LL_INFO);
		apply(c.line);
		Strings after = slots(c.loc, "main");
		after.resize(c.after.size());
		EXPECT_EQ(after, c.after);
		EXPECT_EQ(script.hooksWithDetails(), c.hooks);
		EXPECT_EQ(info.lines(), c.info);
		EXPECT_EQ(rollback.records(), c.records);
		const bool dropped = !c.info.empty() && c.info[0].rfind("IDropAction::apply(): dropped", 0) == 0;
		if (!dropped) {
			EXPECT_EQ(l->checkModified(), c.modified);
		}
		EXPECT_EQ(mgr->modified, dropped ? Strings{c.loc} : Strings{});
		for (v3f pos : script.drop_positions)
			EXPECT_EQ(pos, v3f(10, 20, -30));
		expectAllUnlocked();
	}
}

TEST_F(ActionTest, DropOutOfRangeWarnsNamingThePlayer)
{
	list(ALICE, "main", {"test:soil 7", ""});
	vxtest::LogCapture warnings(LL_WARNING);
	apply("Drop 0 player:alice main -1");
	EXPECT_EQ(warnings.lines(),
			Strings{"IDropAction::apply(): FAIL: index -1 out of bounds (list \"main\", size 2), "
					"player=\"alice\""});
}

TEST_F(ActionTest, DropNeverTakesMoreThanTheSlotStillHolds)
{
	// The allow hook takes 5 of the 7 items itself before answering.
	list(CHEST, "main", {"test:soil 7"});
	script.answer["nodemeta_inventory_AllowTake"] = [&](int n) {
		inventories[CHEST]->getList("main")->takeItem(0, 5);
		return n;
	};
	int offered = 0;
	script.answer["item_OnDrop"] = [&](int n) {
		offered = n;
		return 0;
	};
	vxtest::LogCapture errors(LL_ERROR);
	apply("Drop 0 nodemeta:1,2,3 main 0");
	EXPECT_EQ(offered, 2);
	EXPECT_EQ(slots(CHEST, "main"), Strings{""});
	EXPECT_TRUE(errors.lines().empty());
}

/*
	Craft
*/

namespace
{

class CraftActionTest : public ActionTest
{
protected:
	CraftActionTest()
	{
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShaped>(
				"test:stone", 1, Strings{"test:coal"}, CraftReplacements()), &gamedef);
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShaped>(
				"test:stone 4", 1, Strings{"test:stick"}, CraftReplacements()), &gamedef);
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShapeless>("test:soil",
				Strings{"test:water_bucket", "test:plank"},
				CraftReplacements({{"test:water_bucket", "test:empty_bucket"}})), &gamedef);
		gamedef.cdef()->initHashes(&gamedef);
	}

	void grid(const Strings &cells) { list(ALICE, "craft", cells, 2); }
};

} // namespace

TEST_F(CraftActionTest, CraftTable)
{
	const struct Case
	{
		const char *what;
		std::string line;
		Strings craft; // 2 wide
		Strings result_before;
		bool with_main;
		Strings craft_after;
		Strings result_after;
		Strings main_after;
		Strings dropped;
		unsigned crafts;
	} cases[] = {
		{"count 1", "Craft 1 player:alice ", {"test:coal 5"}, {""}, true,
				{"test:coal 4"}, {"test:stone"}, {"", ""}, {}, 1},
		{"count 3, material for 2", "Craft 3 player:alice ", {"test:coal 2"}, {""}, true,
				{""}, {"test:stone 2"}, {"", ""}, {}, 2},
		{"count 0 crafts all", "Craft 0 player:alice ", {"test:coal 5"}, {""}, true,
				{""}, {"test:stone 5"}, {"", ""}, {}, 5},
		{"count -1 reads as 65535", "Craft -1 player:alice ", {"test:coal 5"}, {""}, true,
				{""}, {"test:stone 5"}, {"", ""}, {}, 5},
		{"result holds another item", "Craft 0 player:alice ", {"test:coal 5"}, {"test:soil"}, true,
				{"test:coal 5"}, {"test:soil"}, {"", ""}, {}, 0},
		{"room for one more", "Craft 0 player:alice ", {"test:coal 5"}, {"test:stone 98"}, true,
				{"test:coal 4"}, {"test:stone 99"}, {"", ""}, {}, 1},
		{"product of 4 onto 97", "Craft 0 player:alice ", {"test:stick 5"}, {"test:stone 97"}, true,
				{"test:stick 5"}, {"test:stone 97"}, {"", ""}, {}, 0},
		{"no recipe", "Craft 0 player:alice ", {"test:soil"}, {""}, true,
				{"test:soil"}, {""}, {"", ""}, {}, 0},
		{"single item replaced in its cell", "Craft 1 player:alice ",
				{"test:water_bucket", "test:plank 2"}, {""}, true,
				{"test:empty_bucket", "test:plank"}, {"test:soil"}, {"", ""}, {}, 1},
		{"replacement goes to main", "Craft 1 player:alice ",
				{"test:water_bucket 3", "test:plank 2"}, {""}, true,
				{"test:water_bucket 2", "test:plank"}, {"test:soil"}, {"test:empty_bucket", ""}, {}, 1},
		{"replacements merge before they are dropped", "Craft 2 player:alice ",
				{"test:water_bucket 3", "test:plank 2"}, {""}, false,
				{"test:water_bucket", ""}, {"test:soil 2"}, {}, {"test:empty_bucket 2"}, 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		script.answer["item_OnDrop"] = [](int) { return 0; };
		grid(c.craft);
		list(ALICE, "craftresult", c.result_before);
		if (c.with_main)
			list(ALICE, "main", {"", ""});
		vxtest::LogCapture actions(LL_ACTION);
		vxtest::LogCapture info(LL_INFO);
		apply(c.line);

		Strings craft = slots(ALICE, "craft");
		craft.resize(c.craft_after.size());
		EXPECT_EQ(craft, c.craft_after);
		EXPECT_EQ(slots(ALICE, "craftresult"), c.result_after);
		if (c.with_main) {
			EXPECT_EQ(slots(ALICE, "main"), c.main_after);
		}
		Strings dropped;
		for (const auto &call : script.calls)
			if (call.hook == "item_OnDrop")
				dropped.push_back(call.detail);
		EXPECT_EQ(dropped, c.dropped);
		EXPECT_EQ(actions.lines().size(), c.crafts);
		EXPECT_EQ(mgr->modified, Strings(c.crafts, ALICE));
		EXPECT_EQ(info.lines().back(), "ICraftAction::apply(): crafted  craft_inv=\"player:alice\"");
		expectAllUnlocked();
	}
}

TEST_F(CraftActionTest, ScriptsSeeEveryCraftAndMayChangeTheProduct)
{
	grid({"test:coal 2"});
	list(ALICE, "craftresult", {""});
	list(ALICE, "main", {""});
	script.on_craft = [](ItemStack &item) { item.count = 3; };
	vxtest::LogCapture actions(LL_ACTION);
	apply("Craft 0 player:alice ");
	EXPECT_EQ(script.hooks(), (Strings{"item_CraftPredict", "item_OnCraft", "item_CraftPredict",
			"item_OnCraft", "item_CraftPredict"}));
	// The on-craft hook saw the grid before each craft consumed it.
	EXPECT_EQ(script.old_grids, (std::vector<u32>{1, 1}));
	EXPECT_EQ(slots(ALICE, "craftresult"), Strings{"test:stone 6"});
	EXPECT_EQ(actions.lines(), (Strings{"alice crafts test:stone 3", "alice crafts test:stone 3"}));
}

TEST_F(CraftActionTest, AnEmptyProductStillConsumesTheGrid)
{
	grid({"test:coal 2"});
	list(ALICE, "craftresult", {""});
	script.on_craft = [](ItemStack &item) { item.clear(); };
	apply("Craft 1 player:alice ");
	EXPECT_EQ(slots(ALICE, "craft")[0], "test:coal");
	EXPECT_EQ(slots(ALICE, "craftresult"), Strings{""});
}

TEST_F(CraftActionTest, PredictionDecidesWhetherToCraft)
{
	grid({"test:soil"});
	list(ALICE, "craftresult", {""});
	// A prediction hook may offer a product where no recipe is, but the
	// real craft still goes by the recipes.
	script.craft_predict = [&](ItemStack &item) { item = ItemStack("test:coal", 1, 0, gamedef.idef()); };
	apply("Craft 1 player:alice ");
	EXPECT_EQ(slots(ALICE, "craft")[0], "test:soil");
	EXPECT_EQ(slots(ALICE, "craftresult"), Strings{""});
	EXPECT_EQ(script.hooks(), (Strings{"item_CraftPredict", "item_OnCraft"}));
}

TEST_F(CraftActionTest, ADropThatNeverLowersTheCountGivesUpWithOneError)
{
	grid({"test:water_bucket 3", "test:plank"});
	list(ALICE, "craftresult", {""});
	script.answer["item_OnDrop"] = [](int n) { return n; };
	vxtest::LogCapture errors(LL_ERROR);
	apply("Craft 1 player:alice ");
	EXPECT_EQ(errors.lines(), Strings{"Couldn't drop replacement stack test:empty_bucket because "
					  "drop loop didn't decrease count."});
	EXPECT_EQ(slots(ALICE, "craftresult"), Strings{"test:soil"});
}

TEST_F(CraftActionTest, ADropLoopGoesOnWhileTheCountFalls)
{
	grid({"test:water_bucket 9", "test:plank 9"});
	list(ALICE, "craftresult", {""});
	script.answer["item_OnDrop"] = [](int n) { return n - 1; };
	apply("Craft 3 player:alice ");
	Strings drops;
	for (const auto &call : script.calls)
		if (call.hook == "item_OnDrop")
			drops.push_back(call.detail);
	EXPECT_EQ(drops, (Strings{"test:empty_bucket 3", "test:empty_bucket 2", "test:empty_bucket"}));
}

TEST_F(CraftActionTest, MissingPiecesAreLoggedAndChangeNothing)
{
	const struct
	{
		const char *what;
		std::function<void()> setup;
		std::string line;
		std::string info;
	} cases[] = {
		{"no inventory", [] {}, "Craft 1 player:bob ",
				"ICraftAction::apply(): FAIL: inventory not found: craft_inv=\"player:bob\""},
		{"no craft list", [&] { list(ALICE, "craftresult", {""}); }, "Craft 1 player:alice ",
				"ICraftAction::apply(): FAIL: craft list not found: craft_inv=\"player:alice\""},
		{"no result list", [&] { grid({"test:coal"}); }, "Craft 1 player:alice ",
				"ICraftAction::apply(): FAIL: craftresult list not found: craft_inv=\"player:alice\""},
		{"result list of size 0", [&] {
					grid({"test:coal"});
					list(ALICE, "craftresult", {});
				},
				"Craft 1 player:alice ",
				"ICraftAction::apply(): FAIL: craftresult list too short: craft_inv=\"player:alice\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		reset();
		c.setup();
		vxtest::LogCapture info(LL_INFO);
		apply(c.line);
		EXPECT_EQ(info.lines(), Strings{c.info});
		EXPECT_TRUE(script.calls.empty());
		EXPECT_TRUE(mgr->modified.empty());
	}
}

TEST_F(CraftActionTest, CraftingResultLooksWithoutConsuming)
{
	grid({"test:water_bucket 3", "test:plank"});
	ItemStack result;
	std::vector<ItemStack> replacements;
	EXPECT_TRUE(getCraftingResult(inventories[ALICE].get(), result, replacements, false, &gamedef));
	EXPECT_EQ(result.getItemString(), "test:soil");
	EXPECT_EQ(slots(ALICE, "craft")[0], "test:water_bucket 3");
	EXPECT_TRUE(replacements.empty());

	EXPECT_TRUE(getCraftingResult(inventories[ALICE].get(), result, replacements, true, &gamedef));
	EXPECT_EQ(slots(ALICE, "craft"), (Strings{"test:water_bucket 2", ""}));
	ASSERT_EQ(replacements.size(), 1u);

	vxtest::TestGameDef client(vxtest::TestGameDef::CLIENT);
	EXPECT_FALSE(getCraftingResult(inventories[ALICE].get(), result, replacements, false, &client));
	EXPECT_TRUE(result.empty());
	Inventory no_grid(gamedef.idef());
	EXPECT_FALSE(getCraftingResult(&no_grid, result, replacements, false, &gamedef));
}
