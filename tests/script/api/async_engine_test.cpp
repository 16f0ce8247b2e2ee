#include "script/api/async_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/system/log.h"
#include "base/threads/semaphore.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// The tests' stand-in for the built-in layer, plus what workers need.
const std::string BUILTIN_INIT =
		read_file(std::string(VX_TEST_DATA_DIR) + "/script/builtin_stub.lua") + R"(
core.known_metatables = {}
core.init_seen = INIT
function core.job_processor(func, params)
	if func == nil then return 'no function' end
	return func(params)
end
)";

// Jobs call core.gate() to stay busy until the test opens it, and
// core.mark() to show that they ran.
Semaphore g_gate;
std::atomic<int> g_in_gate{0};
std::atomic<int> g_marks{0};

int l_gate(lua_State *)
{
	++g_in_gate;
	g_gate.wait();
	return 0;
}

int l_mark(lua_State *)
{
	++g_marks;
	return 0;
}

struct FakeServer : AsyncServerLink
{
	IGameDef *getGameDef() override { return nullptr; }
	void setAsyncFatalError(const std::string &msg) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		errors.push_back(msg);
	}
	std::vector<std::pair<std::string, std::string>> getAsyncModFiles() override { return {}; }
	bool sandboxScripts() override { return false; }
	std::vector<std::string> fatalErrors()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return errors;
	}
	std::mutex mutex;
	std::vector<std::string> errors;
};

// The owner: a server-like state with the async API and a result handler
// that collects "id=result" in the global `results`.
class OwnerScript : public ScriptApiAsync
{
public:
	OwnerScript(AsyncServerLink *server, const std::string &builtin,
			std::function<std::uint64_t()> clock, unsigned hw) :
		ScriptApiBase(ScriptingType::Server),
		ScriptApiAsync(server, builtin, std::move(clock), [hw] { return hw; })
	{
		lua_State *L = getStack();
		lua_getglobal(L, "core");
		ModApiAsync::Initialize(L, lua_gettop(L));
		lua_pop(L, 1);
		run("results = {}; function core.async_event_handler(id, r)"
			" results[#results + 1] = id .. '=' .. tostring(r) end");
		m_async_engine.registerStateInitializer([](lua_State *L, int top) {
			lua_pushcfunction(L, l_gate);
			lua_setfield(L, top, "gate");
			lua_pushcfunction(L, l_mark);
			lua_setfield(L, top, "mark");
		});
	}
	void initAsync() override {}

	void run(const std::string &code) { run_code(*this, code); }
	std::string eval(const std::string &expr) { return eval_code(*this, expr); }

	// Steps until the results reach the count (or a few seconds pass).
	std::string waitResults(int count)
	{
		for (int i = 0; i < 500; ++i) {
			stepAsync();
			if (std::stoi(eval("#results")) >= count)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return eval("table.concat(results, ' ')");
	}
};

struct AsyncTest : ::testing::Test
{
	TempDir dir;
	std::uint64_t now = 5000;
	FakeServer server;

	AsyncTest()
	{
		dir.write("builtin/init.lua", BUILTIN_INIT);
		g_in_gate = 0;
		g_marks = 0;
	}

	std::unique_ptr<OwnerScript> owner(unsigned hw = 8, AsyncServerLink *link = nullptr)
	{
		return std::make_unique<OwnerScript>(link, dir.file("builtin"),
				[this] { return now; }, hw);
	}

	static void waitInGate(int count)
	{
		vxtest::wait_until([&] { return g_in_gate >= count; });
		ASSERT_EQ(g_in_gate, count);
	}
};

TEST_F(AsyncTest, IdsCancellingAndResults)
{
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	EXPECT_EQ(o->getAsyncEngine().getWorker(0)->getName(), "AsyncWorker-0");
	o->run("ids = {core.do_async_callback(function(p) core.gate(); return p.v end, {v = 'a'}, 'm'),"
		   " core.do_async_callback(function(p) return p.v end, {v = 'b'}, 'm'),"
		   " core.do_async_callback(function(p) return p.v end, {v = 'c'}, 'm')}");
	EXPECT_EQ(o->eval("table.concat(ids, ',')"), "0,1,2");
	waitInGate(1);
	EXPECT_EQ(o->eval("core.cancel_async_callback(1)"), "true");
	EXPECT_EQ(o->eval("core.cancel_async_callback(1)"), "false");
	EXPECT_EQ(o->eval("core.cancel_async_callback(0)"), "false");
	g_gate.post();
	EXPECT_EQ(o->waitResults(2), "0=a 2=c");
}

TEST_F(AsyncTest, WorkersSeeTheirInitAndLoadOnce)
{
	auto o = owner(8, &server);
	o->getAsyncEngine().initialize(2);
	o->run("core.do_async_callback(function() return core.init_seen end, {}, 'm')");
	EXPECT_EQ(o->waitResults(1), "0=async_game");
	auto menu = owner();
	menu->getAsyncEngine().initialize(1);
	menu->run("core.do_async_callback(function() return core.init_seen end, {}, 'm')");
	EXPECT_EQ(menu->waitResults(1), "0=async");
}

TEST_F(AsyncTest, WorkersHaveTheUtilities)
{
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	o->run("core.do_async_callback(function() return core.decompress(core.compress('x', 'zstd'), "
		   "'zstd') .. type(Settings) .. type(core.get_password_hash) end, {}, 'm')");
	EXPECT_EQ(o->waitResults(1), "0=xfunctionnil");
}

TEST_F(AsyncTest, CapacityFollowsHardwareThreads)
{
	const std::pair<unsigned, const char *> cases[] = {{8, "6"}, {2, "1"}, {1, "1"}, {0, "1"}};
	for (const auto &[hw, capacity] : cases) {
		SCOPED_TRACE(hw);
		auto o = owner(hw);
		o->getAsyncEngine().initialize(0);
		EXPECT_EQ(o->getAsyncEngine().getWorkerCount(), 1u);
		EXPECT_EQ(o->eval("core.get_async_threading_capacity()"), capacity);
	}
}

TEST_F(AsyncTest, AutoscaleAddsWorkersForWaitingJobs)
{
	LogCapture info(LL_INFO);
	auto o = owner(8);
	AsyncEngine &engine = o->getAsyncEngine();
	engine.initialize(0);
	o->run("for i = 1, 3 do core.do_async_callback(function() core.gate() end, {}, 'm') end");
	waitInGate(1);
	o->stepAsync();
	now += 999;
	o->stepAsync();
	EXPECT_EQ(engine.getWorkerCount(), 1u);
	now += 1;
	o->stepAsync();
	EXPECT_EQ(engine.getWorkerCount(), 3u);
	EXPECT_EQ(engine.getWorker(2)->getName(), "AsyncWorker-2");
	bool logged = false;
	for (const auto &line : info.lines())
		logged |= line == "AsyncEngine: 2 jobs were still waiting after 1000ms, adding more threads.";
	EXPECT_TRUE(logged);
	waitInGate(3);
	g_gate.post(3);
	EXPECT_EQ(o->waitResults(3).size(), 17u);
}

TEST_F(AsyncTest, StuckJobsAreReported)
{
	LogCapture warnings(LL_WARNING);
	auto o = owner(2);
	o->getAsyncEngine().initialize(0);
	o->run("for i = 1, 2 do core.do_async_callback(function() core.gate() end, {}, 'm') end");
	waitInGate(1);
	o->stepAsync();
	now += 11499;
	o->stepAsync();
	EXPECT_TRUE(warnings.lines().empty());
	now += 1;
	o->stepAsync();
	EXPECT_EQ(warnings.lines(),
			(std::vector<std::string>{"AsyncEngine: 1 jobs seem to be stuck in queue (1 workers active)"}));
	g_gate.post(2);
	o->waitResults(2);
}

TEST_F(AsyncTest, QueuedJobsNeverRunAfterShutdown)
{
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	o->run("core.do_async_callback(function() core.gate() end, {}, 'm')"
		   " for i = 1, 5 do core.do_async_callback(function() core.mark() end, {}, 'm') end");
	waitInGate(1);
	std::thread opener([] {
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		g_gate.post();
	});
	o.reset();
	opener.join();
	EXPECT_EQ(g_marks, 0);
}

TEST_F(AsyncTest, JobsThatDoNotLoadOrFail)
{
	LogCapture errors(LL_ERROR);
	{
		auto o = owner();
		AsyncEngine &engine = o->getAsyncEngine();
		engine.initialize(1);
		engine.queueAsyncJob("not bytecode", "p", "m");
		EXPECT_EQ(o->waitResults(1), "0=no function");
		// Without a server an error is logged and gives no result.
		o->run("core.do_async_callback(function() error('boom') end, {}, 'badmod')"
			   " core.do_async_callback(function() return 'after' end, {}, 'm')");
		EXPECT_EQ(o->waitResults(2), "0=no function 2=after");
	}
	bool logged = false;
	for (const auto &line : errors.lines())
		logged |= line.find("boom") != std::string::npos;
	EXPECT_TRUE(logged);

	auto o = owner(8, &server);
	o->getAsyncEngine().initialize(1);
	o->run("core.do_async_callback(function() error('boom') end, {}, 'badmod')");
	vxtest::wait_until([&] { return !server.fatalErrors().empty(); });
	ASSERT_EQ(server.fatalErrors().size(), 1u);
	const std::string e = server.fatalErrors()[0];
	EXPECT_NE(e.find("badmod"), std::string::npos) << e;
	EXPECT_NE(e.find("<async>"), std::string::npos) << e;
}

TEST_F(AsyncTest, FailingBuiltinDisablesTheWorkerButItCounts)
{
	dir.write("builtin/init.lua", "error('broken layer')");
	LogCapture errors(LL_ERROR);
	auto o = owner(8, &server);
	o->getAsyncEngine().initialize(1);
	EXPECT_EQ(o->getAsyncEngine().getWorkerCount(), 1u);
	ASSERT_FALSE(errors.lines().empty());
	EXPECT_EQ(errors.lines()[0].rfind("Execution of async base environment failed: ", 0), 0u);
	EXPECT_EQ(server.fatalErrors().size(), 1u);
}

TEST_F(AsyncTest, HandlerErrorLeavesStepAndLaterResultsWait)
{
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	o->run("core.do_async_callback(function() return 1 end, {}, 'm')"
		   " core.do_async_callback(function() return 2 end, {}, 'm')");
	o->run("local real = core.async_event_handler; core.async_event_handler = function(id, r)"
		   " if id == 0 then core.async_event_handler = real; error('handler failed') end end");
	// Both results are delivered by one step once both are queued.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	bool thrown = false;
	for (vxtest::Deadline d; !thrown && d.pending();) {
		try {
			o->stepAsync();
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		} catch (const LuaError &e) {
			thrown = true;
			EXPECT_NE(std::string(e.what()).find("handler failed"), std::string::npos);
		}
	}
	EXPECT_TRUE(thrown);
	EXPECT_EQ(o->waitResults(1), "1=2");
}

TEST_F(AsyncTest, BrokenBuiltinFunctionsAreNamed)
{
	dir.write("builtin/init.lua", BUILTIN_INIT + "core.job_processor = 5");
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	LogCapture errors(LL_ERROR);
	o->run("core.do_async_callback(function() return 1 end, {}, 'm')");
	vxtest::wait_until([&] { return !errors.lines().empty(); });
	ASSERT_FALSE(errors.lines().empty());
	EXPECT_NE(errors.lines()[0].find("core.job_processor"), std::string::npos);

	dir.write("builtin/init.lua", BUILTIN_INIT);
	auto o2 = owner();
	o2->getAsyncEngine().initialize(1);
	o2->run("core.async_event_handler = 'text'; core.do_async_callback(function() return 1 end, {}, 'm')");
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	try {
		o2->stepAsync();
		ADD_FAILURE() << "stepped";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("core.async_event_handler"), std::string::npos);
	}
	// The result was kept for a handler that works.
	o2->run("function core.async_event_handler(id, r) results[#results + 1] = id .. '=' .. r end");
	EXPECT_EQ(o2->waitResults(1), "0=1");
}

TEST_F(AsyncTest, BadArgumentsAreRefused)
{
	auto o = owner();
	o->getAsyncEngine().initialize(1);
	const std::pair<const char *, const char *> cases[] = {
		{"core.do_async_callback(1, {}, 'm')", "function expected"},
		{"core.do_async_callback(function() end, 'x', 'm')", "table expected"},
		{"core.do_async_callback(function() end, {}, 5)", "string expected"},
		{"core.do_async_callback(print, {}, 'm')", "Unable to dump function"},
		{"core.do_async_callback(function() end, {coroutine.create(print)}, 'm')",
				"Cannot serialize type thread"},
		{"local t = {}; local v = t; for i = 1, 100000 do t.n = {}; t = t.n end;"
		 " core.do_async_callback(function() end, v, 'm')", "1024"},
		{"core.cancel_async_callback('x')", "number expected"},
	};
	for (const auto &[code, message] : cases) {
		SCOPED_TRACE(code);
		try {
			o->run(code);
			ADD_FAILURE() << "ran";
		} catch (const LuaError &e) {
			EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
		}
	}
	EXPECT_EQ(o->eval("core.do_async_callback(function() end, {}, 'm')"), "0");
}

} // namespace
