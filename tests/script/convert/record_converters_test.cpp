// Item stacks, nodes, pointed things, object references, collision results
// and mod descriptions between Lua and their records, through a real state
// with the built-in layer's node and move-result converters.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "content/mods.h"
#include "script/convert/record_converters.h"
#include "script/lua/lua_item_stack.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/log_capture.h"
#include "world/common/pointedthing.h"
#include "world/common/serveractiveobject.h"
#include "world/items/itemdef.h"
#include "world/objects/collision.h"

using namespace vxtest;

namespace
{

std::unique_ptr<IWritableItemDefManager> record_test_items()
{
	auto idef = createItemDefManager();
	ItemDefinition stick;
	stick.type = ITEM_CRAFT;
	stick.name = "test:stick";
	idef->registerItem(stick);
	ItemDefinition pick;
	pick.type = ITEM_TOOL;
	pick.name = "test:pick";
	idef->registerItem(pick);
	idef->registerAlias("test:twig", "test:stick");
	return idef;
}

std::string describe(const ItemStack &s)
{
	if (s.empty())
		return "empty";
	std::string out = s.name + " " + std::to_string(s.count) + " " + std::to_string(s.wear);
	StringMap place;
	const StringMap &strings = s.metadata.getStrings(&place);
	const std::map<std::string, std::string> sorted(strings.begin(), strings.end());
	for (const auto &[key, value] : sorted)
		out += " [" + key + "]=" + value;
	// Zero bytes shown, so a text cut at one is told from a whole one.
	for (size_t at; (at = out.find('\0')) != std::string::npos;)
		out.replace(at, 1, "\\0");
	return out;
}

class ActiveObjectStandIn : public ActiveObject
{
public:
	explicit ActiveObjectStandIn(object_t id) : ActiveObject(id) {}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
};

std::string read_item_text(lua_State *L, const std::string &expr, const IItemDefManager *idef,
		std::string *error = nullptr)
{
	const ConverterOutcome out = run_converter(L, expr, [&](lua_State *L, int index) {
		return describe(read_item(L, index, idef));
	});
	EXPECT_TRUE(out.stack_kept) << expr;
	if (error)
		*error = out.error;
	else
		EXPECT_EQ(out.error, "") << expr;
	return out.value;
}

} // namespace

TEST(ReadItem, EveryFormOfItem)
{
	RecordScript script;
	lua_State *L = script.getStack();
	auto idef = record_test_items();
	LuaItemStack::create(L, ItemStack("test:stick", 7, 0, idef.get()));
	lua_setglobal(L, "held");
	struct Case
	{
		const char *expr;
		const char *item;
		const char *error;
		const char *warning; // the start of the one warning, or ""
	};
	const Case cases[] = {
		{"nil", "empty", "", ""},
		{"5", "5 1 0", "", ""},
		{"'test:twig 3'", "test:stick 3 0", "", ""},
		{"'test:pick 1 500'", "test:pick 1 500", "", ""},
		{"'test:stick\\0 9'", "test:stick 1 0", "", ""},
		{"'MBOItem'", "empty", "", "unable to create item from itemstring: MBOItem"},
		{"held", "test:stick 7 0", "", ""},
		{"{name = 'test:stick', count = 70000, wear = 3}", "test:stick 4464 3", "", ""},
		{"{name = 'test:twig'}", "test:stick 1 0", "", ""},
		{"{name = 'test:pick', count = 5, wear = 9}", "test:pick 1 9", "", ""},
		{"{name = 'test:stick', count = 0}", "empty", "", ""},
		{"{name = 'test:stick', metadata = 'legacy'}", "test:stick 1 0 []=legacy", "", ""},
		{"{name = 'test:stick', meta = {a = 'x', [7] = 8, [true] = 'no', b = {}}}",
				"test:stick 1 0 [7]=8 [a]=x", "", ""},
		{"{name = 'test:stick', meta = {['k\\0tail'] = 'v\\0w'}}",
				"test:stick 1 0 [k]=v\\0w", "", ""},
		{"{name = 'test:stick', count = 'many'}", "test:stick 1 0", "", ""},
		{"true", "", "Expecting itemstack, itemstring, table or nil", ""},
		{"print", "", "Expecting itemstack, itemstring, table or nil", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expr);
		LogCapture warnings(LL_WARNING);
		std::string error;
		EXPECT_EQ(read_item_text(L, c.expr, idef.get(), &error), c.item);
		EXPECT_EQ(error, c.error);
		const auto lines = warnings.lines();
		if (*c.warning) {
			ASSERT_EQ(lines.size(), 1u);
			EXPECT_EQ(lines[0], c.warning);
		} else {
			EXPECT_TRUE(lines.empty()) << lines.front();
		}
	}
}

TEST(ReadItem, ReleasedOrForeignUserdataIsAnError)
{
	RecordScript script;
	lua_State *L = script.getStack();
	LuaItemStack::create(L, ItemStack("test:stick", 1, 0, nullptr));
	lua_setglobal(L, "gone");
	script.run("getmetatable(gone).__gc(gone)");
	std::string error;
	read_item_text(L, "gone", nullptr, &error);
	EXPECT_EQ(error, "Object of type ItemStack has been deleted already");
	read_item_text(L, "io.stdout", nullptr, &error);
	EXPECT_NE(error.find("ItemStack expected"), std::string::npos) << error;
}

// A missing name is reported on every read, as the deprecation mode says:
// nothing, a warning, or a warning and an error that stops the read.
TEST(ReadItem, TableWithoutNameFollowsTheDeprecationMode)
{
	struct Case
	{
		const char *mode;
		size_t warnings;
		bool error;
	};
	for (const Case c : {Case{"none", 0, false}, Case{"log", 2, false}, Case{"error", 2, true}}) {
		SCOPED_TRACE(c.mode);
		DeprecationSetting setting(c.mode);
		on_new_thread([&] {
			RecordScript script;
			lua_State *L = script.getStack();
			LogCapture warnings(LL_WARNING);
			for (const char *expr : {"{count = 3}", "{name = 'a b'}"}) {
				std::string error;
				const std::string item = read_item_text(L, expr, nullptr, &error);
				if (c.error) {
					EXPECT_NE(error.find("In a future engine version"), std::string::npos);
				} else {
					EXPECT_EQ(error, "");
					EXPECT_EQ(item, std::string(expr) == "{count = 3}" ? "empty" : "a b 1 0");
				}
			}
			const auto lines = warnings.lines();
			ASSERT_EQ(lines.size(), c.warnings);
			if (c.warnings) {
				EXPECT_TRUE(lines[0].starts_with("ItemStack({ ... }) constructed without a 'name'"));
				EXPECT_TRUE(lines[1].starts_with("ItemStack({ ... }) constructed with 'name' containing space"));
			}
		});
	}
}

TEST(NodeConverters, GoThroughTheBuiltinLayerBothWays)
{
	RecordScript script;
	lua_State *L = script.getStack();
	const ConverterOutcome out = run_converter(L, "{name = 'test:glass', param2 = 300}",
			[](lua_State *L, int index) {
				const MapNode n = readnode(L, index);
				return std::to_string(n.getContent()) + " " + std::to_string(n.getParam1()) +
						" " + std::to_string(n.getParam2());
			});
	EXPECT_EQ(out.error, "");
	EXPECT_TRUE(out.stack_kept);
	EXPECT_EQ(out.value, "11 0 44");

	pushnode(L, MapNode(10, 3, 4));
	EXPECT_EQ(describe_top(L), "{name=\"test:stone\", param1=3, param2=4}");
}

TEST(PushPointedThing, EveryKindWithAndWithoutHitDetails)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.run("core.object_refs[42] = 'ref42'");

	PointedThing node(v3s16(1, 2, 3), v3s16(1, 3, 3), v3s16(1, 2, 3), v3f(15, 25, 35),
			v3f(0, 1, 0), 2, 0, POINTABLE);
	PointedThing object(42, v3f(-5, 0, 10), v3f(1, 0, 0), v3f(1, 0, 0), 0, POINTABLE);
	PointedThing nothing;
	struct Case
	{
		const PointedThing *pointed;
		bool csm;
		bool hitpoint;
		const char *table;
	};
	const Case cases[] = {
		{&node, false, false, "{above={x=1, y=3, z=3}, type=\"node\", under={x=1, y=2, z=3}}"},
		{&node, false, true,
				"{above={x=1, y=3, z=3}, box_id=3, intersection_normal={x=0, y=1, z=0}, "
				"intersection_point={x=1.5, y=2.5, z=3.5}, type=\"node\", under={x=1, y=2, z=3}}"},
		{&object, false, false, "{ref=\"ref42\", type=\"object\"}"},
		{&object, true, false, "{id=42, type=\"object\"}"},
		{&object, true, true,
				"{box_id=1, id=42, intersection_normal={x=1, y=0, z=0}, "
				"intersection_point={x=-0.5, y=0, z=1}, type=\"object\"}"},
		{&nothing, false, true, "{type=\"nothing\"}"},
	};
	for (const Case &c : cases) {
		const int top = lua_gettop(L);
		push_pointed_thing(L, *c.pointed, c.csm, c.hitpoint);
		EXPECT_EQ(lua_gettop(L), top + 1);
		EXPECT_EQ(describe_top(L), c.table);
	}
}

TEST(PushObjectRef, ReadsTheReferenceTableRaw)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.run("core.object_refs = setmetatable({[7] = 'seven'}, "
			"{__index = function() return 'meta' end})");
	push_objectRef(L, 7);
	EXPECT_EQ(describe_top(L), "\"seven\"");
	push_objectRef(L, 8);
	EXPECT_EQ(describe_top(L), "nil");

	script.run("core.object_refs = nil");
	const ConverterOutcome out = run_converter(L, "nil", [](lua_State *L, int) {
		push_objectRef(L, 1);
		return std::string();
	});
	EXPECT_NE(out.error.find("table expected, got nil"), std::string::npos) << out.error;
}

namespace
{

CollisionInfo node_collision(std::mt19937 &rng)
{
	std::uniform_int_distribution<int> coord(-30000, 30000);
	std::uniform_real_distribution<float> real(-1000, 1000);
	CollisionInfo c;
	c.type = COLLISION_NODE;
	c.axis = static_cast<CollisionAxis>(rng() % 3);
	c.node_p = v3s16(coord(rng), coord(rng), coord(rng));
	c.new_pos = v3f(real(rng), real(rng), real(rng));
	c.old_speed = v3f(real(rng), real(rng), real(rng));
	c.new_speed = v3f(real(rng), real(rng), real(rng));
	return c;
}

} // namespace

// The built-in fast path for one node collision must give scripts exactly
// what the general path gives.
TEST(PushCollisionMoveResult, FastPathEqualsTheGeneralTable)
{
	RecordScript script;
	lua_State *L = script.getStack();
	std::mt19937 rng(2024);
	for (int i = 0; i < 200; i++) {
		CollisionMoveResult res;
		res.collides = rng() & 1;
		res.touching_ground = rng() & 1;
		res.standing_on_object = rng() & 1;
		res.collisions.push_back(node_collision(rng));

		push_collision_move_result(L, res);
		const std::string fast = describe_top(L);
		// A second, empty entry forces the general path; dropping it from
		// the table afterwards leaves what the general path made of the
		// one collision.
		CollisionMoveResult general = res;
		general.collisions.push_back(CollisionInfo());
		general.collisions.back().type = COLLISION_OBJECT;
		push_collision_move_result(L, general);
		lua_getfield(L, -1, "collisions");
		lua_pushnil(L);
		lua_rawseti(L, -2, 2);
		lua_pop(L, 1);
		ASSERT_EQ(describe_top(L), fast) << "case " << i;
	}
}

TEST(PushCollisionMoveResult, OnlyOneNodeCollisionTakesTheFastPath)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.run("core.set_push_moveresult1(function() return 'fast' end)");
	script.run("core.object_refs[5] = 'ref5'");
	ActiveObjectStandIn other(5);

	CollisionInfo object_hit;
	object_hit.type = COLLISION_OBJECT;
	object_hit.axis = COLLISION_AXIS_Y;
	object_hit.object = &other;
	object_hit.new_pos = v3f(10, 20, 30);
	CollisionInfo node_hit;
	node_hit.axis = COLLISION_AXIS_X;
	node_hit.node_p = v3s16(4, 5, 6);

	CollisionMoveResult one_node;
	one_node.collisions = {node_hit};
	push_collision_move_result(L, one_node);
	EXPECT_EQ(describe_top(L), "\"fast\"");

	CollisionMoveResult one_object;
	one_object.collides = true;
	one_object.collisions = {object_hit};
	push_collision_move_result(L, one_object);
	EXPECT_EQ(describe_top(L),
			"{collides=true, collisions={{axis=\"y\", new_pos={x=1, y=2, z=3}, "
			"new_velocity={x=0, y=0, z=0}, object=\"ref5\", old_velocity={x=0, y=0, z=0}, "
			"type=\"object\"}}, standing_on_object=false, touching_ground=false}");

	CollisionMoveResult none;
	push_collision_move_result(L, none);
	EXPECT_EQ(describe_top(L),
			"{collides=false, collisions={}, standing_on_object=false, touching_ground=false}");

	CollisionMoveResult two_nodes;
	two_nodes.collisions = {node_hit, node_hit};
	push_collision_move_result(L, two_nodes);
	lua_getfield(L, -1, "collisions");
	EXPECT_EQ(lua_objlen(L, -1), 2u);
	lua_pop(L, 2);
}

TEST(PushModSpec, FieldsAndUnsatisfiedDependencies)
{
	RecordScript script;
	lua_State *L = script.getStack();
	ModSpec spec("mymod", "/mods/mymod");
	spec.author = "someone";
	spec.release = 12;
	spec.description = std::string("first line\0hidden", 17);
	spec.virtual_path = "mods/mymod";
	spec.unsatisfied_depends = {"missing"};
	push_mod_spec(L, spec, false);
	EXPECT_EQ(describe_top(L),
			"{author=\"someone\", description=\"first line\", name=\"mymod\", "
			"path=\"/mods/mymod\", release=12, virtual_path=\"mods/mymod\"}");
	push_mod_spec(L, spec, true);
	lua_getfield(L, -1, "unsatisfied_depends");
	EXPECT_EQ(describe_top(L), "{\"missing\"}");
	lua_pop(L, 1);
}

TEST(LuaEntityGet, LooksUpTheEntityTable)
{
	RecordScript script;
	lua_State *L = script.getStack();
	script.run("core.luaentities = {[3] = 'entity three'}");
	const int top = lua_gettop(L);
	luaentity_get(L, 3);
	EXPECT_EQ(lua_gettop(L), top + 1);
	EXPECT_EQ(describe_top(L), "\"entity three\"");
}
