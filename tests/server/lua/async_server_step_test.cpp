// Async jobs of a world mod come back through the server's own step: the
// tests below never step the async engine by hand, so a server loop that
// forgets to deliver results fails them.
#include <gtest/gtest.h>

#include <string>

#include "base/system/exceptions.h"
#include "tests/server/lua/server_lua_fixture.h"

using namespace vxtest;

namespace
{

// Runs server steps until the Lua expression is true.
bool step_until(StonefieldServer &s, const std::string &done)
{
	return wait_until([&] {
		s.server->AsyncRunStep(0.05f, false);
		return s.eval(done) == "true";
	}, k_patience, std::chrono::milliseconds(5));
}

TEST(AsyncThroughServerStep, AFinishedJobsCallbackRunsInTheNextStep)
{
	StonefieldServer s;
	s.addWorldMod("asker", R"(
		core.handle_async(function(a, b)
			return a * b, "from the worker"
		end, function(product, text)
			answer = product .. " " .. text
		end, 6, 7)
	)");
	s.start();
	AsyncEngine &engine = s.script().getAsyncEngine();
	ASSERT_TRUE(wait_until([&] { return engine.getWaitingResultCount() == 1; }));
	EXPECT_EQ(s.eval("answer == nil"), "true");
	// The first step delivers what was finished before it began.
	s.server->AsyncRunStep(0.0f, true);
	EXPECT_EQ(s.eval("answer"), "42 from the worker");
	EXPECT_EQ(engine.getWaitingResultCount(), 0u);
}

TEST(AsyncThroughServerStep, AThousandJobsQueuedAtOnceAllComeBack)
{
	StonefieldServer s;
	s.addWorldMod("many", R"(
		back, sum = 0, 0
		for i = 1, 1000 do
			core.handle_async(function(n) return n * 2 end,
				function(r) back = back + 1; sum = sum + r end, i)
		end
	)");
	s.start();
	s.server->AsyncRunStep(0.0f, true);
	ASSERT_TRUE(step_until(s, "back == 1000")) << s.eval("back");
	EXPECT_EQ(s.eval("sum"), "1001000");
}

TEST(AsyncThroughServerStep, ErrorsNameTheModThatQueuedTheJob)
{
	{
		// In the worker: the server stops with the mod's name.
		StonefieldServer s;
		s.addWorldMod("breaks_in_worker", R"(
			core.handle_async(function() error("worker gave up") end, function() end)
		)");
		s.start();
		ASSERT_TRUE(wait_until([&] { return s.server->hasAsyncFatalError(); }));
		try {
			s.server->step();
			ADD_FAILURE() << "no error";
		} catch (const ServerError &e) {
			const std::string what = e.what();
			EXPECT_NE(what.find("breaks_in_worker"), std::string::npos) << what;
			EXPECT_NE(what.find("worker gave up"), std::string::npos) << what;
		}
	}
	{
		// In the callback, back in the server's state: the step reports it.
		StonefieldServer s;
		s.addWorldMod("breaks_in_callback", R"(
			core.handle_async(function() return 1 end,
				function() error("callback gave up") end)
		)");
		s.start();
		AsyncEngine &engine = s.script().getAsyncEngine();
		ASSERT_TRUE(wait_until([&] { return engine.getWaitingResultCount() == 1; }));
		try {
			s.server->AsyncRunStep(0.0f, true);
			ADD_FAILURE() << "no error";
		} catch (const LuaError &e) {
			const std::string what = e.what();
			EXPECT_NE(what.find("breaks_in_callback"), std::string::npos) << what;
			EXPECT_NE(what.find("callback gave up"), std::string::npos) << what;
		}
	}
}

} // namespace
