// The program as a dedicated server of our game: a world mod's async jobs
// run on the workers and their callbacks run in the server's own loop,
// with nothing stepping the engine but the server.
#include <gtest/gtest.h>

#include "tests/app/server_process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

TEST(AsyncJobsTwoProcess, CallbacksRunInTheServerLoop)
{
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	auto server = start_game_server(user, free_port(), "asker", "", R"(
		core.handle_async(function(a, b) return a * b end, function(product)
			core.log("action", "ASYNC PRODUCT " .. product)
		end, 6, 7)
		local back = 0
		for i = 1, 1000 do
			core.handle_async(function(n) return n end, function()
				back = back + 1
				if back == 1000 then core.log("action", "ASYNC ALL BACK") end
			end, i)
		end
	)", "");
	EXPECT_TRUE(wait_for_log(log, "ASYNC PRODUCT 42", 60)) << file_text(log);
	EXPECT_TRUE(wait_for_log(log, "ASYNC ALL BACK", 60)) << file_text(log);
	stop_cleanly(*server);
}

TEST(AsyncJobsTwoProcess, AFailingJobStopsTheServerNamingTheMod)
{
	TempDir user;
	auto server = start_game_server(user, free_port(), "cruncher", "", R"(
		core.handle_async(function() error("out of numbers") end, function() end)
	)", "");
	const ProcessResult r = server->wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_NE(r.exit_status, 0);
	EXPECT_NE(r.err.find("from mod 'cruncher' in callback <async>()"), std::string::npos)
			<< r.err;
	EXPECT_NE(r.err.find("out of numbers"), std::string::npos) << r.err;
}
