// The whole client program against the program's dedicated server, each in
// a process of its own: `voxara --go --address` registers a new name and
// joins, the server sees the player come and, once the client is told to
// stop, leave; a wrong password for that name ends the client with the
// server's reason and a failed status, and the server never lets it in.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "base/system/filesys.h"
#include "tests/support/background_process.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace
{

class ClientProgramJoin : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		ASSERT_TRUE(server.startWorld(""));
		user.write("pelldorn.conf", "debug_log_level = info\nscreen_w = 320\nscreen_h = 240\n");
	}

	vxtest::ProcessOptions options() const
	{
		vxtest::ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()}, {"LANGUAGE", ""},
			{"LC_ALL", "C.UTF-8"}, {"ALSOFT_DRIVERS", "null"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
		opts.timeout_s = 120;
		return opts;
	}
	std::vector<std::string> joinArgs(const std::string &password) const
	{
		user.write("password.txt", password);
		return {"--go", "--address", "127.0.0.1", "--port", std::to_string(server.port),
			"--name", "Ann", "--password-file", user.file("password.txt")};
	}
	std::string clientLog() const
	{
		return fs::PathExists(user.file("debug.txt")) ? user.read("debug.txt") : "";
	}

	vxtest::LiveServer server;
	vxtest::TempDir user;
};

} // namespace

TEST_F(ClientProgramJoin, RegistersJoinsLeavesAndIsRefusedAWrongPassword)
{
	{
		SCOPED_TRACE("a new name registers and plays");
		vxtest::BackgroundProcess client(vxtest::voxara_path(), joinArgs("right one"), options());
		ASSERT_TRUE(vxtest::wait_until([&] { return server.logHolds("Ann [127.0.0.1] joins game"); },
				std::chrono::seconds(90)))
				<< server.logText() << "\n--- the client's log:\n" << clientLog();
		// A player's terminal stops the game; the client says goodbye.
		kill(client.pid(), SIGTERM);
		const vxtest::ProcessResult r = client.wait(60);
		ASSERT_TRUE(r.exited) << r.err;
		EXPECT_EQ(r.exit_status, 0) << r.err;
		EXPECT_TRUE(vxtest::wait_until([&] { return server.logHolds("Ann leaves game"); },
				std::chrono::seconds(20)))
				<< server.logText();
	}
	{
		SCOPED_TRACE("the same name with another password");
		const vxtest::ProcessResult r = vxtest::run_voxara(joinArgs("wrong one"), options());
		ASSERT_TRUE(r.exited) << r.err;
		EXPECT_EQ(r.exit_status, 1) << r.err;
		EXPECT_NE(r.err.find("Access denied. Reason: Invalid password"), std::string::npos)
				<< r.err << "\n--- the client's log:\n" << clientLog();
		const std::string text = server.logText();
		size_t joins = 0;
		for (size_t at = text.find("Ann [127.0.0.1] joins game"); at != std::string::npos;
				at = text.find("Ann [127.0.0.1] joins game", at + 1))
			++joins;
		EXPECT_EQ(joins, 1u) << text;
	}
}
