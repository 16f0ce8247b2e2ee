// The program as a dedicated server on 127.0.0.1: it runs a fresh world of
// our game until a signal asks it to stop, then saves and quits cleanly.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/system/filesys.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/http_capture_server.h"

namespace
{

using vxtest::BackgroundProcess;
using vxtest::file_text;
using vxtest::free_port;
using vxtest::wait_for_log;

} // namespace

TEST(DedicatedServerLoop, SignalStopsTheServerAndTheWorldIsSaved)
{
	const struct
	{
		const char *name;
		int signal;
	} cases[] = {{"interrupt", SIGINT}, {"terminate", SIGTERM}, {"console closed", SIGHUP}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		vxtest::TempDir user;
		// The server list, to see the start and the withdrawal.
		vxtest::HttpCaptureServer capture({vxtest::source_dir() + "/tests/tools/http_capture_server.py",
				user.path() + "/requests.jsonl", "", ""});
		const std::string world = user.path() + "/worlds/signalled";
		const std::string conf = user.path() + "/test.conf";
		ASSERT_TRUE(fs::safeWriteToFile(conf, "bind_address = 127.0.0.1\n"
				"server_announce = true\n"
				"serverlist_url = " + capture.url("") + "\n"
				// A generator that is always there; the world is air.
				"mg_name = singlenode\n"));

		vxtest::ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
				{"LOG_TIMESTAMP", "none"}, {"NO_PROXY", "*"}, {"no_proxy", "*"}};
		BackgroundProcess server(vxtest::voxara_path(),
				{"--server", "--info", "--gameid", "stonefield", "--world", world, "--port",
						std::to_string(free_port()), "--config", conf},
				opts);
		const std::string log = user.path() + "/debug.txt";
		ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
		// A few steps run: the initial one and the first save.
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		ASSERT_EQ(kill(server.pid(), c.signal), 0);

		const vxtest::ProcessResult r = server.wait(60);
		ASSERT_TRUE(r.exited) << r.err;
		EXPECT_EQ(r.exit_status, 0) << r.err;
		EXPECT_NE(r.err.find("Dedicated server quitting"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find("Server: Saving environment metadata"), std::string::npos)
				<< r.err;
		// No step failed and nothing failed while shutting down.
		for (const char *bad : {"AsyncErr", "ModError", "LuaError", "Refusing server step"})
			EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;

		// A new world of our game in SQLite3 files, with its clock saved.
		const std::string world_mt = file_text(world + "/world.zm");
		EXPECT_NE(world_mt.find("gameid = stonefield"), std::string::npos) << world_mt;
		EXPECT_NE(world_mt.find("backend = sqlite3"), std::string::npos) << world_mt;
		for (const char *file : {"map.sqlite", "env_meta.txt", "map_meta.txt"})
			EXPECT_TRUE(fs::PathExists(world + "/" + file)) << file;
		EXPECT_NE(file_text(world + "/env_meta.txt").find("game_time"), std::string::npos);

		// Announced at the first step, withdrawn on the way out.
		const auto got = capture.waitForRequests("/announce", 2);
		ASSERT_EQ(got.size(), 2u);
		for (size_t i = 0; i < 2; i++) {
			const std::string body = got[i]["body"].asString();
			const std::string action = i == 0 ? "\"action\":\"start\"" :
					"\"action\":\"delete\"";
			EXPECT_NE(body.find(action), std::string::npos) << body;
		}
	}
}
