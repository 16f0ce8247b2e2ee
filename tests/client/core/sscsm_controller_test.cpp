// The server-sent client mods' thread driven through the real controller,
// with a small host standing for the client: a few nodes, items and loaded
// positions. Every case runs the two real threads.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <thread>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/sscsm_channel.h"
#include "client/core/sscsm_controller.h"
#include "client/core/sscsm_environment.h"
#include "client/core/sscsm_events.h"
#include "client/core/sscsm_scripting.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_vfs.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

using FileList = std::vector<std::pair<std::string, std::string>>;

struct V3Less
{
	bool operator()(const v3s16 &a, const v3s16 &b) const
	{
		return std::tie(a.X, a.Y, a.Z) < std::tie(b.X, b.Y, b.Z);
	}
};

class TestHost : public SSCSMHost
{
public:
	TestHost()
	{
		ItemDefinition stone;
		stone.name = "test:stone";
		stone.type = ITEM_NODE;
		stone.description = "Stone";
		stone.groups["from_item"] = 1;
		stone.groups["shared"] = 1;
		items->registerItem(stone);
		ItemDefinition pick;
		pick.name = "test:pick";
		pick.type = ITEM_TOOL;
		items->registerItem(pick);
		ItemDefinition lump;
		lump.name = "test:lump";
		lump.type = ITEM_CRAFT;
		items->registerItem(lump);
		ItemDefinition nothing;
		nothing.name = "test:nothing";
		nothing.type = ITEM_NONE;
		items->registerItem(nothing);
		items->registerAlias("test:rock", "test:stone");

		ContentFeatures f;
		f.name = "test:stone";
		f.groups["from_node"] = 1;
		f.groups["shared"] = 7;
		stone_id = nodes.set("test:stone", std::move(f));
		// An id nobody named: it reads as the "unknown" definition.
		nodes.allocateDummy("test:gone");
		nodes.removeNode("test:gone");

		map[v3s16(2, 2, -2)] = MapNode(stone_id, 3, 4);
		map[v3s16(0, 0, 0)] = MapNode(CONTENT_AIR);
	}

	IItemDefManager *getItemDefManager() override { return items.get(); }
	const NodeDefManager *getNodeDefManager() override { return &nodes; }
	void setSSCSMFatalError(const std::string &reason) override
	{
		++engine_counter;
		fatal_reason = reason;
		++fatal_count;
	}
	MapNode getSSCSMNode(v3s16 pos, bool *valid) override
	{
		++engine_counter;
		request_threads.push_back(std::this_thread::get_id());
		asked.push_back(pos);
		auto it = map.find(pos);
		*valid = it != map.end();
		return *valid ? it->second : MapNode(CONTENT_IGNORE);
	}

	std::unique_ptr<IWritableItemDefManager> items = createItemDefManager();
	NodeDefManager nodes;
	content_t stone_id = 0;
	std::map<v3s16, MapNode, V3Less> map;
	std::string fatal_reason;
	int fatal_count = 0;
	// Touched by both threads without a lock: ThreadSanitizer proves the
	// hand-over orders every access.
	int engine_counter = 0;
	std::vector<std::thread::id> request_threads;
	std::vector<v3s16> asked;
};

class LambdaEvent : public ISSCSMEvent
{
public:
	explicit LambdaEvent(std::function<void(SSCSMEnvironment *)> f) : m_f(std::move(f)) {}
	void exec(SSCSMEnvironment *env) override { m_f(env); }

private:
	std::function<void(SSCSMEnvironment *)> m_f;
};

class SSCSMFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		controller = SSCSMController::create();
		send(std::make_unique<SSCSMEventUpdateVFSFiles>(
				sscsm_builtin_files(std::string(VX_SOURCE_DIR) + "/builtin")));
		loadMods({{"*client_builtin*", "*client_builtin*:init.lua"}});
		ASSERT_EQ(host.fatal_count, 0) << host.fatal_reason;
	}

	void send(std::unique_ptr<ISSCSMEvent> event) { controller->runEvent(&host, std::move(event)); }
	void loadMods(FileList mods) { send(std::make_unique<SSCSMEventLoadMods>(std::move(mods))); }
	void addMod(const std::string &name, const std::string &script)
	{
		send(std::make_unique<SSCSMEventUpdateVFSFiles>(FileList{{name + ":init.lua", script}}));
		loadMods({{name, name + ":init.lua"}});
	}

	// Runs the chunk in the mods' state on their thread; its one result as
	// text ("nil" for nil). A failure becomes the usual fatal error.
	std::string lua(const std::string &code)
	{
		std::string result;
		send(std::make_unique<LambdaEvent>([&](SSCSMEnvironment *env) {
			lua_State *L = env->getScript()->getStack();
			const int top = lua_gettop(L);
			if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
				const std::string err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
				lua_settop(L, top);
				throw LuaError(err);
			}
			result = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
			lua_settop(L, top);
		}));
		return result;
	}

	TestHost host;
	std::unique_ptr<SSCSMController> controller;
};

} // namespace

TEST(SSCSMLifecycle, CreateAndDestroyWithoutEventsRunsNoLua)
{
	for (int round = 0; round < 2; ++round) {
		auto controller = SSCSMController::create();
		SSCSMEnvironment &env = controller->environmentForTests();
		EXPECT_TRUE(env.isRunning());
		EXPECT_EQ(env.getName(), "SSCSMEnvironment-thread");
		// Nothing of the built-in layer ran: the state has none of it.
		lua_State *L = env.getScript()->getStack();
		lua_getglobal(L, "core");
		lua_getfield(L, -1, "run_callbacks");
		EXPECT_TRUE(lua_isnil(L, -1));
		lua_pop(L, 2);
		controller.reset(); // tears down without waiting for a request
	}
}

namespace
{

// A thread whose first words are a node query instead of a poll.
class NodeFirstEnvironment : public SSCSMEnvironment
{
public:
	using SSCSMEnvironment::SSCSMEnvironment;
	void *run() override
	{
		exchange(std::make_unique<SSCSMRequestGetNode>(v3s16(0, 0, 0)));
		return nullptr;
	}
};

} // namespace

TEST(SSCSMLifecycle, FirstRequestOtherThanPollEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				SSCSMController::create([](std::shared_ptr<StupidChannel> channel) {
					return std::make_unique<NodeFirstEnvironment>(std::move(channel));
				});
			},
			"First request must be pollEvent\\.");
}

TEST_F(SSCSMFixture, EventWithThreeRequestsAlternatesStrictly)
{
	const std::thread::id client_thread = std::this_thread::get_id();
	std::thread::id mods_thread;
	send(std::make_unique<LambdaEvent>([&](SSCSMEnvironment *env) {
		mods_thread = std::this_thread::get_id();
		for (int i = 0; i < 3; ++i) {
			++host.engine_counter;
			expectSSCSMAnswer<SSCSMRequestGetNode::Answer>(
					env->exchange(std::make_unique<SSCSMRequestGetNode>(v3s16(i, 0, 0))));
			++host.engine_counter;
		}
	}));
	// runEvent returned only after the three requests and the next poll.
	EXPECT_EQ(host.engine_counter, 9);
	ASSERT_EQ(host.request_threads.size(), 3u);
	for (const auto &id : host.request_threads)
		EXPECT_EQ(id, client_thread);
	EXPECT_NE(mods_thread, client_thread);
}

TEST_F(SSCSMFixture, FailuresBecomeTheFatalReasonAndLaterEventsStillRun)
{
	struct Case
	{
		const char *code;
		const char *reason_start;
		const char *contains;
	};
	const Case cases[] = {
		{"error('boom')", "[SSCSM] Lua error: ", "boom"},
		{"error({})", "[SSCSM] Lua error: ", ""},
		{"error(string.rep('x', 1024 * 1024))", "[SSCSM] Lua error: ", "xxxx"},
		{"return core.get_node_or_nil(5)", "[SSCSM] Lua error: ", ""},
		{"coroutine.yield()", "[SSCSM] Lua error: ", ""},
	};
	int expected_count = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		lua(c.code);
		++expected_count;
		EXPECT_EQ(host.fatal_count, expected_count);
		EXPECT_EQ(host.fatal_reason.rfind(c.reason_start, 0), 0u) << host.fatal_reason;
		EXPECT_NE(host.fatal_reason.find(c.contains), std::string::npos);
		// The thread still polls and the state still works.
		EXPECT_EQ(lua("return 1 + 1"), "2");
	}

	send(std::make_unique<LambdaEvent>([](SSCSMEnvironment *) { throw std::bad_alloc(); }));
	EXPECT_EQ(host.fatal_reason.rfind("[SSCSM] Error: ", 0), 0u) << host.fatal_reason;
	EXPECT_EQ(lua("return 'alive'"), "alive");
}

TEST_F(SSCSMFixture, LoadModsStopsAtTheFirstFailingMod)
{
	send(std::make_unique<SSCSMEventUpdateVFSFiles>(FileList{
			{"first:init.lua", "first_loaded = true"},
			{"third:init.lua", "third_loaded = true"}}));
	loadMods({{"first", "first:init.lua"}, {"second", "second:init.lua"},
			{"third", "third:init.lua"}});
	EXPECT_EQ(host.fatal_reason.rfind("[SSCSM] Mod error: ", 0), 0u) << host.fatal_reason;
	EXPECT_NE(host.fatal_reason.find("second"), std::string::npos);
	EXPECT_EQ(lua("return tostring(first_loaded)"), "true");
	EXPECT_EQ(lua("return tostring(third_loaded)"), "nil");
}

TEST_F(SSCSMFixture, WrongAnswerTypeIsASerializationError)
{
	controller->channelForTests().answer_hook_for_tests = [](SerializedSSCSMAnswer &a) {
		if (dynamic_cast<SSCSMRequestGetNode::Answer *>(a.get()))
			a = std::make_unique<SSCSMRequestSetFatalError::Answer>();
	};
	lua("return core.get_node_or_nil({x = 0, y = 0, z = 0})");
	controller->channelForTests().answer_hook_for_tests = nullptr;
	EXPECT_NE(host.fatal_reason.find("deserializeSSCSMAnswer failed"), std::string::npos)
			<< host.fatal_reason;

	EXPECT_THROW(expectSSCSMAnswer<SSCSMRequestGetNode::Answer>(
						 std::make_unique<SSCSMRequestSetFatalError::Answer>()),
			SerializationError);
}

TEST_F(SSCSMFixture, FileUpdateKeepsTheFirstContent)
{
	send(std::make_unique<SSCSMEventUpdateVFSFiles>(FileList{{"m:init.lua", "v = 1"}}));
	send(std::make_unique<SSCSMEventUpdateVFSFiles>(
			FileList{{"m:init.lua", "v = 2"}, {"m:other.lua", "x"}}));
	loadMods({{"m", "m:init.lua"}});
	EXPECT_EQ(lua("return tostring(v)"), "1");
	EXPECT_NE(controller->environmentForTests().getModVFS()->getModFile("m:other.lua"), nullptr);
}

TEST_F(SSCSMFixture, RegistriesShareTablesAndNodeFieldsWin)
{
	send(std::make_unique<SSCSMEventAfterContentReceived>());
	ASSERT_EQ(host.fatal_count, 0) << host.fatal_reason;
	EXPECT_EQ(lua("return tostring(next(core.registered_aliases))"), "nil");
	EXPECT_EQ(lua("return tostring(core.registered_items['test:stone'] == "
				  "core.registered_nodes['test:stone'])"),
			"true");
	EXPECT_EQ(lua("local g = core.registered_items['test:stone'].groups "
				  "return g.from_node .. ',' .. g.shared .. ',' .. tostring(g.from_item)"),
			"1,7,nil");
	EXPECT_EQ(lua("return core.registered_items['test:stone'].description"), "Stone");
	EXPECT_EQ(lua("local n = 'test:nothing' return tostring(core.registered_items[n] ~= nil) "
				  ".. tostring(core.registered_nodes[n]) .. tostring(core.registered_tools[n]) "
				  ".. tostring(core.registered_craftitems[n])"),
			"truenilnilnil");
	EXPECT_EQ(lua("return tostring(core.registered_tools['test:pick'] == "
				  "core.registered_items['test:pick'])"),
			"true");
	EXPECT_EQ(lua("return tostring(core.registered_craftitems['test:lump'] ~= nil)"), "true");
	// A second arrival replaces the registries as a whole.
	lua("core.registered_items['test:stone'].mark = true");
	send(std::make_unique<SSCSMEventAfterContentReceived>());
	EXPECT_EQ(lua("return tostring(core.registered_nodes['test:stone'].mark)"), "nil");
}

TEST_F(SSCSMFixture, NodeQueryRoundsAndAnswersNilForUnloaded)
{
	send(std::make_unique<SSCSMEventAfterContentReceived>());
	EXPECT_EQ(lua("local n = core.get_node_or_nil({x = 1.5, y = 2.49, z = -1.5}) "
				  "return n.name .. ',' .. n.param1 .. ',' .. n.param2"),
			"test:stone,3,4");
	EXPECT_EQ(host.asked.back(), v3s16(2, 2, -2));
	EXPECT_EQ(lua("return core.get_node_or_nil({x = 0, y = 0, z = 0}).name"), "air");
	EXPECT_EQ(lua("return tostring(core.get_node_or_nil({x = 100, y = 0, z = 0}))"), "nil");
	ASSERT_EQ(host.fatal_count, 0) << host.fatal_reason;

	// No number the 16-bit node range cannot hold is ever asked for.
	const size_t asked_before = host.asked.size();
	for (const char *bad : {"0/0", "1e30", "-1e30", "32768.5", "-32768.5", "32767.5"}) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(lua(std::string("return tostring(core.get_node_or_nil({x = ") + bad +
						  ", y = 0, z = 0}))"),
				"nil");
	}
	EXPECT_EQ(host.asked.size(), asked_before);
	EXPECT_EQ(host.fatal_count, 0);
	lua("return core.get_node_or_nil('here')");
	EXPECT_EQ(host.fatal_reason.rfind("[SSCSM] Lua error: ", 0), 0u);
	EXPECT_EQ(host.asked.size(), asked_before);
}

TEST_F(SSCSMFixture, GlobalstepsRunEachStepAndSurviveAnError)
{
	send(std::make_unique<SSCSMEventOnStep>(0.5f)); // empty list: nothing
	EXPECT_EQ(host.fatal_count, 0) << host.fatal_reason;

	addMod("steps", R"(
		total, calls, fail = 0, 0, true
		core.register_globalstep(function(dtime)
			calls = calls + 1
			if fail then fail = false error("step failed") end
		end)
		core.register_globalstep(function(dtime) total = total + dtime end))");
	ASSERT_EQ(host.fatal_count, 0) << host.fatal_reason;
	send(std::make_unique<SSCSMEventOnStep>(0.25f));
	EXPECT_EQ(host.fatal_count, 1);
	EXPECT_NE(host.fatal_reason.find("step failed"), std::string::npos);
	send(std::make_unique<SSCSMEventOnStep>(0.25f));
	EXPECT_EQ(lua("return calls .. ',' .. total"), "2,0.25");
	EXPECT_EQ(host.fatal_count, 1);
}

TEST(SSCSMScriptingPaths, PathPolicyRefusesEverything)
{
	auto controller = SSCSMController::create();
	// Runs on the client thread while the mods' thread idles in its poll.
	lua_State *L = controller->environmentForTests().getScript()->getStack();
	bool write_allowed = true;
	EXPECT_FALSE(ScriptApiSecurity::checkPath(L, "/tmp/x", false, &write_allowed));
	EXPECT_FALSE(write_allowed);
}
