// Item stacks held by scripts: the constructor, every method's edge cases,
// the metamethods and the packer hooks, in a real state over a small item
// world.
#include <gtest/gtest.h>

#include <memory>

#include "script/api/item_stack_api.h"
#include "script/lua/value_packer.h"
#include "tests/script/lua/stack_lua_helpers.h"
#include "tests/script/lua/test_script.h"
#include "tests/support/test_items.h"

using namespace vxtest;

namespace
{

class ItemGameDef : public ScriptGameDef
{
public:
	IItemDefManager *getItemDefManager() override { return items.get(); }
	std::unique_ptr<IWritableItemDefManager> items = test_items();
};

class StackScript : public TestScript
{
public:
	explicit StackScript(IGameDef *gamedef) : TestScript(ScriptingType::Server, gamedef)
	{
		ItemStackApi::Register(getStack());
		run(R"(
			core.registered_items = {unknown = {name = "unknown"},
				["testmod:stick"] = {name = "testmod:stick", description = "Stick"}}
		)");
		run(STACK_LUA_HELPERS);
	}
};

class ItemStackMethods : public testing::Test
{
protected:
	ItemGameDef gamedef;
	StackScript script{&gamedef};

	std::string run_case(const StackCase &c)
	{
		return script.eval(std::string("try(function() ") + c.code + " end)");
	}
};

TEST_F(ItemStackMethods, EdgeCases)
{
	const StackCase cases[] = {
		// constructor
		{"return show(ItemStack())", "empty"},
		{"return show(ItemStack(nil))", "empty"},
		{"return show(ItemStack('testmod:stick 5'))", "testmod:stick 5 0"},
		{"local a = ItemStack('testmod:stick 5'); local b = ItemStack(a); b:set_count(2);"
		 "return show(a) .. '|' .. show(b)", "testmod:stick 5 0|testmod:stick 2 0"},
		// errors of C++ code reach Lua quoted by the call wrapper
		{"return ItemStack(true)", "error: \"Expecting itemstack, itemstring, table or nil\""},
		{"return ItemStack(function() end)",
		 "error: \"Expecting itemstack, itemstring, table or nil\""},
		{"return show(ItemStack({name = 'testmod:pick', wear = 7}))", "testmod:pick 1 7"},
		// set_count
		{"local s = ItemStack('testmod:stick 5'); return tostring(s:set_count(0)) .. show(s)",
		 "falseempty"},
		{"local s = ItemStack('testmod:stick 5'); return tostring(s:set_count(65536)) .. show(s)",
		 "falseempty"},
		{"local s = ItemStack('testmod:stick 5'); return tostring(s:set_count(65535)) .. show(s)",
		 "truetestmod:stick 65535 0"},
		{"local s = ItemStack(); return tostring(s:set_count(5)) .. '[' .. s:get_name() .. ']'"
		 " .. s:get_count() .. tostring(s:is_empty())", "true[]5false"},
		{"return ItemStack():set_count('x')", "error: bad argument #2 to '?' (number expected, got string)"},
		// set_wear
		{"local s = ItemStack('testmod:pick'); return tostring(s:set_wear(-1)) .. show(s)",
		 "truetestmod:pick 1 65535"},
		{"local s = ItemStack('testmod:pick'); return tostring(s:set_wear(65536)) .. show(s)",
		 "falseempty"},
		// set_name
		{"local s = ItemStack('testmod:stick 5'); return tostring(s:set_name('')) .. show(s)",
		 "falseempty"},
		{"local s = ItemStack('testmod:stick 5'); return tostring(s:set_name('nomod:thing'))"
		 " .. show(s) .. tostring(s:is_known())", "truenomod:thing 5 0false"},
		{"local s = ItemStack(); return tostring(s:set_name('testmod:stick')) .. show(s)",
		 "falseempty"},
		// add_wear
		{"local s = ItemStack('testmod:pick 1 65000'); return tostring(s:add_wear(600)) .. show(s)",
		 "trueempty"},
		{"local s = ItemStack('testmod:pick 1 65000'); return tostring(s:add_wear(-70000)) .. show(s)",
		 "truetestmod:pick 1 0"},
		{"local s = ItemStack('testmod:pick 1 100'); return tostring(s:add_wear('x')) .. show(s)",
		 "truetestmod:pick 1 100"},
		{"local s = ItemStack('testmod:stick 3'); return tostring(s:add_wear(600))"
		 " .. tostring(s:add_wear(-70000)) .. show(s)", "falsefalsetestmod:stick 3 0"},
		// add_wear_by_uses
		{"local s = ItemStack('testmod:pick'); return tostring(s:add_wear_by_uses(1)) .. show(s)",
		 "trueempty"},
		{"local s = ItemStack('testmod:pick'); s:add_wear_by_uses(2); return show(s)",
		 "testmod:pick 1 32768"},
		{"local s = ItemStack('testmod:pick'); s:add_wear_by_uses(0); s:add_wear_by_uses(70000);"
		 "return show(s)", "testmod:pick 1 0"},
		{"local s = ItemStack('testmod:stick'); return tostring(s:add_wear_by_uses(1)) .. show(s)",
		 "falsetestmod:stick 1 0"},
		// take_item and peek_item
		{"local s = ItemStack('testmod:stick 3'); return show(s:take_item()) .. '|' .. show(s)",
		 "testmod:stick 1 0|testmod:stick 2 0"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:take_item(10)) .. '|' .. show(s)",
		 "testmod:stick 3 0|empty"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:take_item(0)) .. '|' .. show(s)",
		 "empty|testmod:stick 3 0"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:take_item(-1)) .. '|' .. show(s)",
		 "testmod:stick 3 0|empty"},
		{"return ItemStack('testmod:stick 3'):take_item(nil)",
		 "error: bad argument #2 to '?' (number expected, got nil)"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:peek_item()) .. '|' .. show(s)",
		 "testmod:stick 1 0|testmod:stick 3 0"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:peek_item(nil)) .. '|' .. show(s)",
		 "empty|testmod:stick 3 0"},
		{"local s = ItemStack('testmod:stick 3'); return show(s:peek_item(0)) .. show(s:peek_item(10))",
		 "emptytestmod:stick 3 0"},
		// to_table
		{"return tostring(ItemStack():to_table())", "nil"},
		{"local s = ItemStack('testmod:stick 2'); s:set_metadata('old'); local t = s:to_table();"
		 "return t.name .. t.count .. t.wear .. t.metadata .. tostring(t.meta[''])", "testmod:stick20oldnil"},
		// equals and ==
		{"local a, b = ItemStack('testmod:pick 1 9'), ItemStack('testmod:pick 1 9');"
		 "return tostring(a == b) .. tostring(a:equals(b)) .. tostring(rawequal(a, b))", "truetruefalse"},
		{"return ItemStack('testmod:stick'):equals('testmod:stick')", "false"},
		{"local a, b = ItemStack('testmod:stick'), ItemStack('testmod:stick'); b:set_metadata('x');"
		 "return a == b", "false"},
		// add_item and item_fits
		{"local s = ItemStack('testmod:stick 8'); local rest = s:add_item('testmod:stick 5');"
		 "return show(s) .. '|' .. show(rest)", "testmod:stick 10 0|testmod:stick 3 0"},
		{"local s = ItemStack('testmod:stick 4'); local rest = s:add_item();"
		 "return show(s) .. '|' .. show(rest)", "testmod:stick 8 0|empty"},
		{"local s = ItemStack('testmod:stick 8'); local fits, rest = s:item_fits('testmod:stick 5');"
		 "return tostring(fits) .. show(s) .. '|' .. show(rest)",
		 "falsetestmod:stick 8 0|testmod:stick 3 0"},
		// definitions
		{"return ItemStack('testmod:stick 4'):get_stack_max() .. ItemStack('testmod:stick 4'):get_free_space()",
		 "106"},
		{"return ItemStack('nomod:x'):get_definition().name .. ItemStack('testmod:stick'):get_definition().name",
		 "unknowntestmod:stick"},
		{"return ItemStack('testmod:pick'):get_tool_capabilities().groupcaps.cracky.uses", "10"},
		{"return select('#', ItemStack('testmod:stick'):get_wear_bar_params())", "0"},
		{"return ItemStack('testmod:stick'):get_short_description()", "Stick"},
		{"local s = ItemStack('testmod:stick'); s:get_meta():set_string('k', 'v');"
		 " return s:get_meta():get_string('k')", "v"},
		// replace and clear
		{"local s = ItemStack('testmod:stick 4'); s:replace('testmod:pick 1 3'); return show(s)",
		 "testmod:pick 1 3"},
		{"local s = ItemStack('testmod:stick 4'); return tostring(s:clear()) .. show(s)", "trueempty"},
		// the methods check their object
		{"return ItemStack().get_name({})",
		 "error: bad argument #1 to '?' (ItemStack expected, got table)"},
	};
	for (const StackCase &c : cases)
		EXPECT_EQ(run_case(c), c.expected) << c.code;
}

TEST_F(ItemStackMethods, WearByHundredThirtyUsesSpreadsTheRemainderOverTheLastUses)
{
	script.run(R"(
		local s = ItemStack('testmod:pick')
		steps = {}
		for i = 1, 130 do
			local before = s:get_wear()
			s:add_wear_by_uses(130)
			steps[i] = s:is_empty() and "broken" or (s:get_wear() - before)
		end
	)");
	for (int i = 1; i <= 130; i++) {
		const std::string expected = i <= 114 ? "504" : i < 130 ? "505" : "broken";
		EXPECT_EQ(script.eval("steps[" + std::to_string(i) + "]"), expected) << "use " << i;
	}
}

TEST_F(ItemStackMethods, TextFormsShowMetadataBySizeOrInFull)
{
	script.run("s = ItemStack('testmod:stick 2'); s:set_metadata('abc')");
	const std::string log_form = script.eval("s");
	EXPECT_EQ(log_form.rfind("ItemStack(\"testmod:stick 2", 0), 0u) << log_form;
	EXPECT_EQ(log_form.find("abc"), std::string::npos) << log_form;
	EXPECT_NE(script.eval("s:to_string()").find("abc"), std::string::npos);
}

TEST_F(ItemStackMethods, CollectedStackReportsItsDeletion)
{
	script.run(R"(
		local s = ItemStack('testmod:stick')
		getmetatable_gc = debug and debug.getregistry and debug.getregistry().ItemStack.__gc
		getmetatable_gc(s)
		result = try(function() return s:get_name() end)
	)");
	EXPECT_EQ(script.eval("result"), "error: Object of type ItemStack has been deleted already");
}

// The stack crosses to a second state as a copy; changes on either side
// stay there, and a packed stack dropped unread frees its copy once.
TEST(ItemStackPacking, ArrivesAsAnIndependentStack)
{
	ItemGameDef gamedef;
	StackScript from(&gamedef);
	StackScript to(&gamedef);
	from.run("s = ItemStack('testmod:stick 4')");

	lua_State *L = from.getStack();
	lua_getglobal(L, "s");
	std::unique_ptr<PackedValue> packed(script_pack(L, -1));
	lua_pop(L, 1);
	from.run("s:set_count(1)");

	lua_State *T = to.getStack();
	script_unpack(T, packed.get());
	lua_setglobal(T, "s");
	EXPECT_EQ(to.eval("show(s)"), "testmod:stick 4 0");
	to.run("s:set_count(2)");
	EXPECT_EQ(from.eval("show(s)"), "testmod:stick 1 0");

	lua_getglobal(L, "s");
	std::unique_ptr<PackedValue> unread(script_pack(L, -1));
	lua_pop(L, 1);
}

} // namespace
