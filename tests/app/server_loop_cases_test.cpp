// The dedicated server loop over a server whose thread is not started: the
// injected pause stands in for the 50 ms sleep and steps the server by hand,
// so every pass is counted and nothing waits on the wall clock.
#include <gtest/gtest.h>

#include <atomic>

#include "app/server_loop.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

class ServerLoop : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		g_settings->set("server_announce", "false");
		ServerParts parts;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<ScriptedConnection>(&clock);
		};
		server = std::make_unique<Server>(user.file("world"),
				SubgameSpec("testgame", user.file("game")), false, bound_local_socket(), true,
				std::move(parts));
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	// Runs the loop; each pause calls `pass` with its number (from 1).
	void run(const std::function<void(int)> &pass)
	{
		passes = 0;
		dedicated_server_loop(*server, kill, [&] {
			pass(++passes);
			// A loop that would not end fails instead of hanging.
			if (passes == 2000) {
				ADD_FAILURE() << "the loop did not end";
				kill = 1;
			}
		});
	}

	static size_t count(const LogCapture &log, const std::string &line)
	{
		size_t n = 0;
		for (const std::string &l : log.lines())
			n += l == line;
		return n;
	}

	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	std::atomic<int> kill{0};
	int passes = 0;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
};

} // namespace

TEST_F(ServerLoop, AKillFlagSetBeforehandStillStepsOnce)
{
	kill = 1;
	LogCapture info(LL_INFO);
	run([](int) {});
	EXPECT_EQ(passes, 1);
	EXPECT_EQ(count(info, "Dedicated server quitting"), 1u);
}

TEST_F(ServerLoop, ADelayedShutdownRunsUntilDue)
{
	server->requestShutdown("", false, 2.0f);
	// The server thread's part: one step of half a second per pause.
	run([this](int) { server->AsyncRunStep(0.5f, false); });
	// 2.0 -> 1.5, 1.0, 0.5, then Due at 0.
	EXPECT_EQ(passes, 4);
	EXPECT_TRUE(server->isShutdownRequested());
}

TEST_F(ServerLoop, ProfilerPrintsByNominalTime)
{
	const struct
	{
		const char *interval;
		int passes;
		size_t prints;
	} cases[] = {
		// Every 200 passes (0.05 summed in single precision), and once at
		// the end.
		{"10", 450, 3},
		{"10", 150, 1},
		{"0", 450, 0},
		{"-1", 450, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.interval) + " " + std::to_string(c.passes));
		g_settings->set("profiler_print_interval", c.interval);
		kill = 0;
		std::vector<int> printed_after;
		LogCapture info(LL_INFO);
		size_t seen = 0;
		run([&](int n) {
			const size_t now = count(info, "Profiler:");
			if (now != seen)
				printed_after.push_back(n - 1);
			seen = now;
			if (n == c.passes)
				kill = 1;
		});
		EXPECT_EQ(count(info, "Profiler:"), c.prints);
		if (c.prints == 3) {
			ASSERT_EQ(printed_after.size(), 2u);
			EXPECT_NEAR(printed_after[0], 200, 1);
			EXPECT_NEAR(printed_after[1], 400, 2);
		}
	}
}

TEST_F(ServerLoop, AFatalErrorLeavesWithoutQuitting)
{
	LogCapture info(LL_INFO);
	try {
		run([this](int n) {
			if (n == 3)
				server->setAsyncFatalError("the map is gone");
		});
		ADD_FAILURE() << "the loop returned";
	} catch (const ServerError &e) {
		EXPECT_STREQ(e.what(), "AsyncErr: the map is gone");
	}
	EXPECT_EQ(passes, 3);
	EXPECT_EQ(count(info, "Dedicated server quitting"), 0u);
}
