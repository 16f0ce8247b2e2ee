#include "script/api/mod_api_ipc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "script/api/mod_ipc_store.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/packer_fixture.h"
#include "tests/script/lua/test_script.h"

using namespace vxtest;

namespace
{

struct IpcGameDef : ScriptGameDef
{
	ModIPCStore store;
	ModIPCStore *getModIPCStore() override { return &store; }
};

// A state with the four functions in `core`, sharing the game definition's
// store with every other such state.
struct IpcScript : TestScript
{
	explicit IpcScript(IpcGameDef *gamedef) : TestScript(ScriptingType::Server, gamedef)
	{
		lua_State *L = getStack();
		lua_getglobal(L, "core");
		ModApiIPC::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		register_box(L);
	}
};

struct IpcTest : ::testing::Test
{
	IpcGameDef gamedef;
	IpcScript a{&gamedef}, b{&gamedef};

	// The error text of running the code, empty when it runs.
	static std::string errorOf(TestScript &s, const std::string &code)
	{
		try {
			s.run(code);
		} catch (const LuaError &e) {
			return e.what();
		}
		return "";
	}
};

TEST_F(IpcTest, SetGetAndRemove)
{
	EXPECT_EQ(a.eval("core.ipc_get('k')"), "nil");
	a.run("core.ipc_set('k', {n = 1, list = {'x'}})");
	EXPECT_EQ(b.eval("core.ipc_get('k').list[1] .. core.ipc_get('k').n"), "x1");
	// A read value is a copy: changing it leaves the store alone.
	b.run("local t = core.ipc_get('k'); t.n = 99; t.list[1] = 'changed'");
	EXPECT_EQ(a.eval("core.ipc_get('k').n .. core.ipc_get('k').list[1]"), "1x");
	// Numeric keys are their string form.
	a.run("core.ipc_set(5, 'five')");
	EXPECT_EQ(b.eval("core.ipc_get('5')"), "five");
	a.run("core.ipc_set('k', nil)");
	EXPECT_EQ(b.eval("core.ipc_get('k')"), "nil");
	EXPECT_EQ(b.eval("core.ipc_poll('k', 0)"), "false");
	EXPECT_EQ(gamedef.store.values.count("k"), 0u);
}

TEST_F(IpcTest, BadArgumentsAndValuesAreRefused)
{
	a.run("core.ipc_set('keep', 1)");
	const std::pair<const char *, const char *> cases[] = {
		{"core.ipc_set('k')", "value expected"},
		{"core.ipc_set({}, 1)", "string expected"},
		{"core.ipc_get()", "string expected"},
		{"core.ipc_cas('k', nil)", "value expected"},
		{"core.ipc_poll('k', 'soon')", "number expected"},
		{"core.ipc_set('keep', TestBox(1))", "Userdata not allowed"},
		{"core.ipc_set('keep', {inner = {TestBox(1)}})", "Userdata not allowed"},
		{"core.ipc_cas('keep', 1, TestBox(1))", "Userdata not allowed"},
		{"core.ipc_set('keep', coroutine.create(print))", "Cannot serialize type thread"},
	};
	const int payloads = g_box_payloads_live;
	for (const auto &[code, message] : cases) {
		SCOPED_TRACE(code);
		EXPECT_NE(errorOf(a, code).find(message), std::string::npos) << errorOf(a, code);
		EXPECT_EQ(a.eval("core.ipc_get('keep')"), "1");
	}
	EXPECT_EQ(g_box_payloads_live, payloads);
	EXPECT_EQ(errorOf(a, "core.ipc_set('k', nil)"), "");
}

TEST_F(IpcTest, CompareAndSwap)
{
	const std::pair<const char *, const char *> steps[] = {
		{"core.ipc_cas('c', 1, 2)", "false"},
		{"core.ipc_cas('c', nil, 5)", "true"},
		{"core.ipc_cas('c', nil, 7)", "false"},
		{"core.ipc_cas('c', 5, 6)", "true"},
		{"core.ipc_get('c')", "6"},
		{"core.ipc_cas('c', 6, {1})", "true"},
		{"core.ipc_cas('c', {1}, 2)", "false"},
		{"core.ipc_cas('c', core.ipc_get('c'), 2)", "false"},
		{"core.ipc_get('c')[1]", "1"},
	};
	for (const auto &[expr, expected] : steps)
		EXPECT_EQ(a.eval(expr), expected) << expr;
}

TEST_F(IpcTest, EqualityCallingTheStoreIsRefusedNotADeadlock)
{
	for (TestScript *s : {&a, &b})
		s->run("core.known_metatables = {}; local mt = {__eq = function() return core.ipc_get('x') end}"
				" core.known_metatables.eq = mt; core.known_metatables[mt] = 'eq'");
	a.run("core.ipc_set('e', setmetatable({}, core.known_metatables.eq))");
	EXPECT_NE(errorOf(a, "core.ipc_cas('e', setmetatable({}, core.known_metatables.eq), 1)")
					  .find("cannot be used from inside ipc_cas"),
			std::string::npos);
	// The lock was released on the way out.
	a.run("core.ipc_set('e', 2)");
	EXPECT_EQ(b.eval("core.ipc_get('e')"), "2");
}

TEST_F(IpcTest, PollWakesOnSetAndTimesOut)
{
	using Clock = std::chrono::steady_clock;
	auto start = Clock::now();
	std::thread setter([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		b.run("core.ipc_set('p', true)");
	});
	EXPECT_EQ(a.eval("core.ipc_poll('p', 1000)"), "true");
	setter.join();
	EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));

	start = Clock::now();
	EXPECT_EQ(a.eval("core.ipc_poll('never', 1000)"), "false");
	const auto waited = Clock::now() - start;
	EXPECT_GE(waited, std::chrono::milliseconds(1000));
	EXPECT_LT(waited, std::chrono::milliseconds(3000));

	start = Clock::now();
	EXPECT_EQ(a.eval("core.ipc_poll('never', -5)"), "false");
	EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(IpcTest, ConcurrentIncrementsAreNeverLost)
{
	a.run("core.ipc_set('count', 0)");
	std::vector<std::unique_ptr<IpcScript>> states;
	for (int i = 0; i < 4; ++i)
		states.push_back(std::make_unique<IpcScript>(&gamedef));
	std::vector<std::thread> threads;
	for (auto &s : states)
		threads.emplace_back([&s] {
			s->run("for i = 1, 10000 do\n"
				   "  repeat local v = core.ipc_get('count') until core.ipc_cas('count', v, v + 1)\n"
				   "end");
		});
	for (auto &t : threads)
		t.join();
	EXPECT_EQ(a.eval("core.ipc_get('count')"), "40000");
}

TEST_F(IpcTest, DeepValueIsRefused)
{
	EXPECT_NE(errorOf(a, "local t = {}; local v = t; for i = 1, 100000 do t.n = {}; t = t.n end;"
						 " core.ipc_set('deep', v)")
					  .find("1024"),
			std::string::npos);
	EXPECT_EQ(a.eval("core.ipc_get('deep')"), "nil");
}

} // namespace
