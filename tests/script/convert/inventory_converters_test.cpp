// Inventory lists and item arrays between Lua and inventories: holes,
// forced sizes, deletion, refused indices and names, and that a refused
// array leaves the inventory as it was.
#include <gtest/gtest.h>

#include <sstream>

#include "script/convert/inventory_converters.h"
#include "tests/script/lua/record_script.h"

using namespace vxtest;

namespace
{

std::string describe(const Inventory &inv)
{
	std::ostringstream os;
	inv.serialize(os);
	std::string text = os.str();
	for (char &c : text) {
		if (c == '\n')
			c = '|';
	}
	return text;
}

} // namespace

TEST(ReadInventoryList, HolesSizesDeletionAndRefusals)
{
	RecordScript script;
	lua_State *L = script.getStack();
	ScriptGameDef gamedef;
	struct Case
	{
		const char *expr;
		const char *list;
		int forcesize;
		const char *inventory; // the inventory afterwards
		const char *error;
	};
	const char *before = "List main 1|Width 0|Item old|EndInventoryList|EndInventory|";
	const Case cases[] = {
		{"{[1] = 'a', [3] = 'b 2'}", "main", -1,
				"List main 3|Width 0|Item a|Empty|Item b 2|EndInventoryList|EndInventory|", ""},
		{"{[1] = 'a', [3] = 'b 2'}", "main", 2,
				"List main 2|Width 0|Item a|Empty|EndInventoryList|EndInventory|", ""},
		{"{'a'}", "main", 0, "List main 0|Width 0|EndInventoryList|EndInventory|", ""},
		{"{['2'] = 'a'}", "main", -1,
				"List main 2|Width 0|Empty|Item a|EndInventoryList|EndInventory|", ""},
		{"{}", "craft", -1,
				"List main 1|Width 0|Item old|EndInventoryList|List craft 0|Width 0|"
				"EndInventoryList|EndInventory|", ""},
		{"nil", "main", -1, "EndInventory|", ""},
		{"nil", "absent", -1, before, ""},
		{"{[0] = 'a'}", "main", -1, before, "Invalid inventory list index"},
		{"{[-5] = 'a'}", "main", -1, before, "Invalid inventory list index"},
		{"{[65535] = 'a'}", "main", -1, nullptr, ""},
		{"{[65536] = 'a'}", "main", -1, before, "Invalid inventory list index"},
		{"{[2147483647] = 'x'}", "main", -1, before, "Invalid inventory list index"},
		{"{'a', x = 'b'}", "main", -1, before, "number expected, got string"},
		{"{'a', true}", "main", -1, before, "Expecting itemstack, itemstring, table or nil"},
		{"'a'", "main", -1, before, "table expected, got string"},
		{"{'a'}", "two words", -1, before, "inventory list: cannot create list named 'two words'"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.expr) + " into " + c.list);
		Inventory inv(nullptr);
		inv.addList("main", 1)->changeItem(0, ItemStack("old", 1, 0, nullptr));
		const ConverterOutcome out = run_converter(L, c.expr, [&](lua_State *L, int index) {
			read_inventory_list(L, index, &inv, c.list, &gamedef, c.forcesize);
			return std::string();
		});
		EXPECT_TRUE(out.stack_kept);
		if (*c.error) {
			EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
		} else {
			EXPECT_EQ(out.error, "");
		}
		if (c.inventory) {
			EXPECT_EQ(describe(inv), c.inventory);
		} else {
			EXPECT_EQ(inv.getList("main")->getSize(), 65535u);
		}
	}
}

TEST(PushInventoryLists, ReadBackGivesTheSameInventory)
{
	RecordScript script;
	lua_State *L = script.getStack();
	ScriptGameDef gamedef;
	Inventory inv(nullptr);
	InventoryList *main = inv.addList("main", 4);
	main->changeItem(0, ItemStack("a", 3, 0, nullptr));
	main->changeItem(3, ItemStack("b", 1, 700, nullptr));
	main->getItem(3).metadata.setString("k", "v");
	inv.addList("craft", 2)->changeItem(1, ItemStack("c", 99, 0, nullptr));

	push_inventory_lists(L, inv);
	Inventory copy(nullptr);
	for (const char *name : {"main", "craft"}) {
		lua_getfield(L, -1, name);
		EXPECT_EQ(describe_top(L).substr(0, 9), "{userdata") << name;
		lua_getfield(L, -1, name);
		read_inventory_list(L, -1, &copy, name, &gamedef);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	EXPECT_EQ(describe(copy), describe(inv));

	push_items(L, {ItemStack("x", 2, 0, nullptr), ItemStack()});
	const std::vector<ItemStack> items = read_items(L, -1, &gamedef);
	lua_pop(L, 1);
	ASSERT_EQ(items.size(), 2u);
	EXPECT_EQ(items[0].getItemString(), "x 2");
	EXPECT_TRUE(items[1].empty());
}
