// The callbacks of node definitions as the engine runs them, on a real
// server of our game with a test mod whose nodes answer in every way a
// definition can.
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/common/pointedthing.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

const char *const NODE_MOD = R"(
log = {}
local function say(text) log[#log + 1] = text end
local function at(pos) return pos.x .. "," .. pos.y .. "," .. pos.z end

core.register_node("nt:plain", {})
-- Without the game's default reactions: a node with no callbacks at all.
core.registered_nodes["nt:plain"].on_dig = nil
core.registered_nodes["nt:plain"].on_punch = nil
core.register_node("nt:dig_nil", {on_dig = function(pos, node, digger)
	say("dig " .. at(pos) .. " " .. node.name .. " " .. tostring(digger))
end})
core.register_node("nt:dig_false", {on_dig = function() return false end})
core.register_node("nt:dig_text", {on_dig = function() return "yes" end})
core.register_node("nt:flood_nil", {on_flood = function(pos, old, new)
	say("flood " .. at(pos) .. " " .. old.name .. " " .. new.name)
end})
core.register_node("nt:flood_true", {on_flood = function() return true end})
core.register_node("nt:timer_nil", {on_timer = function(pos, elapsed, node, timeout)
	say("timer " .. at(pos) .. " " .. elapsed .. " " .. node.name .. " " .. timeout)
end})
core.register_node("nt:timer_true", {on_timer = function() return true end})
core.register_node("nt:punch", {on_punch = function(pos, node, puncher, pointed)
	say("punch " .. node.name .. " " .. tostring(puncher) .. " " .. pointed.type)
	return false
end})
core.register_node("nt:punch_number", {on_punch = 5})
core.register_node("nt:construct_error", {on_construct = function() error("boom") end})
core.register_node("nt:lifecycle", {
	on_construct = function(pos) say("construct " .. at(pos)) end,
	on_destruct = function(pos, extra) say("destruct " .. at(pos) .. " " .. tostring(extra)) end,
	after_destruct = function(pos, old) say("after_destruct " .. at(pos) .. " " .. old.name) end,
})
core.register_node("nt:fields", {on_receive_fields = function(pos, formname, fields, sender)
	local names = {}
	for k, v in pairs(fields) do names[#names + 1] = k .. "=" .. #v end
	table.sort(names)
	say("fields " .. formname .. " " .. table.concat(names, " ") .. " " .. tostring(sender))
	got_fields = fields
end})
)";

class NodeCallbacks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("nt", NODE_MOD);
		s.start();
	}

	MapNode node(const char *name)
	{
		const content_t id = s.server->getNodeDefManager()->getId(name);
		EXPECT_NE(id, CONTENT_IGNORE) << name;
		return MapNode(id);
	}
	std::string log() { return s.eval("table.concat(log, '|')"); }

	StonefieldServer s;
};

TEST_F(NodeCallbacks, ResultsAsTheDefinitionAnswers)
{
	enum class Op { Dig, Flood, Timer, Punch };
	struct Case
	{
		const char *name;
		Op op;
		bool expected;
		const char *log;
	};
	const Case cases[] = {
		{"nt:plain", Op::Dig, false, ""},
		{"nt:dig_nil", Op::Dig, true, "dig 1,-2,3 nt:dig_nil nil"},
		{"nt:dig_false", Op::Dig, false, ""},
		{"nt:dig_text", Op::Dig, true, ""},
		{"nt:plain", Op::Flood, false, ""},
		{"nt:flood_nil", Op::Flood, false, "flood 1,-2,3 nt:flood_nil sf_base:water_source"},
		{"nt:flood_true", Op::Flood, true, ""},
		{"nt:plain", Op::Timer, false, ""},
		{"nt:timer_nil", Op::Timer, false, "timer 1,-2,3 1.5 nt:timer_nil 2.5"},
		{"nt:timer_true", Op::Timer, true, ""},
		{"nt:plain", Op::Punch, false, ""},
		{"nt:punch", Op::Punch, true, "punch nt:punch nil nothing"},
	};
	const v3s16 p(1, -2, 3);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		s.run("log = {}");
		bool result = false;
		switch (c.op) {
		case Op::Dig:
			result = s.script().node_on_dig(p, node(c.name), nullptr);
			break;
		case Op::Flood:
			result = s.script().node_on_flood(p, node(c.name), node("sf_base:water_source"));
			break;
		case Op::Timer:
			result = s.script().node_on_timer(p, node(c.name), 1.5f, 2.5f);
			break;
		case Op::Punch:
			result = s.script().node_on_punch(p, node(c.name), nullptr, PointedThing());
			break;
		}
		EXPECT_EQ(result, c.expected);
		EXPECT_EQ(log(), c.log);
	}
}

TEST_F(NodeCallbacks, ConstructDestructAndAfterDestructGetTheirArguments)
{
	const v3s16 p(0, 7, -1);
	s.script().node_on_construct(p, node("nt:lifecycle"));
	s.script().node_on_destruct(p, node("nt:lifecycle"));
	s.script().node_after_destruct(p, node("nt:lifecycle"));
	EXPECT_EQ(log(), "construct 0,7,-1|destruct 0,7,-1 nil|after_destruct 0,7,-1 nt:lifecycle");
}

TEST_F(NodeCallbacks, UndefinedIdsUseUnknownAndMissingNamesTheDefault)
{
	s.run("core.registered_items.unknown.on_dig = function(pos, node) "
		  "log[#log + 1] = 'unknown ' .. node.name; return false end");
	// An id that no definition has.
	EXPECT_FALSE(s.script().node_on_dig(v3s16(0, 0, 0), MapNode(4000), nullptr));
	EXPECT_EQ(log(), "unknown unknown");

	s.run("log = {}; core.registered_items['nt:plain'] = nil;"
		  "core.nodedef_default.on_dig = function() log[#log + 1] = 'default' end");
	LogCapture errors(LL_ERROR);
	EXPECT_TRUE(s.script().node_on_dig(v3s16(4, -5, 6), node("nt:plain"), nullptr));
	EXPECT_EQ(log(), "default");
	EXPECT_EQ(errors.lines(),
			std::vector<std::string>{"Item \"nt:plain\" not defined at position (4,-5,6)"});
}

TEST_F(NodeCallbacks, ACallbackThatIsNoFunctionIsLoggedAndAbsent)
{
	LogCapture errors(LL_ERROR);
	EXPECT_FALSE(s.script().node_on_punch(v3s16(), node("nt:punch_number"), nullptr,
			PointedThing()));
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"Item \"nt:punch_number\" callback \"on_punch\" is not a function"});
}

TEST_F(NodeCallbacks, AnErrorNamesTheModAndTheCallback)
{
	try {
		s.script().node_on_construct(v3s16(), node("nt:construct_error"));
		FAIL() << "no LuaError";
	} catch (const LuaError &e) {
		const std::string what = e.what();
		EXPECT_EQ(what.rfind("Runtime error from mod 'nt' in callback node_on_construct(): ", 0),
				0u) << what;
		EXPECT_NE(what.find("boom"), std::string::npos) << what;
	}
	// The state is usable afterwards.
	EXPECT_EQ(s.eval("1 + 1"), "2");
}

TEST_F(NodeCallbacks, BrokenRegistriesAreLuaErrors)
{
	struct Case
	{
		const char *breakage;
		const char *message_part;
	};
	const Case cases[] = {
		{"core.registered_items = 5", "core.registered_items is not a table"},
		{"core.registered_items['nt:plain'] = nil; core.nodedef_default = false",
				"core.nodedef_default is not a table"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.breakage);
		s.run("saved_items, saved_default = core.registered_items, core.nodedef_default");
		s.run(c.breakage);
		try {
			s.script().node_on_dig(v3s16(), node("nt:plain"), nullptr);
			ADD_FAILURE() << "no LuaError";
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
					<< e.what();
		}
		s.run("core.registered_items, core.nodedef_default = saved_items, saved_default;"
			  "core.registered_items['nt:plain'] = core.registered_nodes['nt:plain']");
	}
}

TEST_F(NodeCallbacks, FormFieldsReachLoadedNodesWhole)
{
	const v3s16 p(3, 4, 5);
	const std::map<std::string, std::string> fields = {
		{"plain", "text"},
		{"binary", std::string("a\0b\0c", 5)},
		{std::string("cut\0tail", 8), "v"},
	};

	// Its block is not loaded: nothing runs.
	s.script().node_on_receive_fields(p, "form", fields, nullptr);
	EXPECT_EQ(log(), "");

	ServerMap &map = s.server->getEnv()->getServerMap();
	ASSERT_NE(map.emergeBlock(v3s16(0, 0, 0)), nullptr);
	map.setNode(p, node("nt:fields"));
	s.script().node_on_receive_fields(p, std::string("form\0x", 6), fields, nullptr);
	EXPECT_EQ(log(), "fields form binary=5 cut=1 plain=4 nil");
	EXPECT_EQ(s.eval("got_fields.binary == 'a\\0b\\0c'"), "true");
}

} // namespace
