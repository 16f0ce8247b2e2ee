// For tests that run the program as a dedicated server on 127.0.0.1: a
// free port to give it and a bounded wait for a line of its log file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/system/filesys.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "tests/support/background_process.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

inline std::string file_text(const std::string &path)
{
	std::string text;
	fs::ReadFile(path, text);
	return text;
}

// What the sqlite3 command prints for the query on the file, opened
// read-only so that a check never changes what it checks.
inline std::string sqlite_cli(const std::string &db, const std::string &sql)
{
	const ProcessResult r = run_process("/usr/bin/sqlite3", {"-readonly", db, sql});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

// A port nobody uses right now on the loopback address.
inline u16 free_port()
{
	return unused_loopback_port();
}

// Waits until the log file holds the text; false after the time.
inline bool wait_for_log(const std::string &path, const std::string &text, double timeout_s)
{
	const auto end = std::chrono::steady_clock::now() +
			std::chrono::milliseconds((int)(timeout_s * 1000));
	while (std::chrono::steady_clock::now() < end) {
		if (file_text(path).find(text) != std::string::npos)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

// The program serving <user>/worlds/w of our game on 127.0.0.1 at the port,
// with the user folder's test.conf; it logs to <user>/debug.txt. The world
// holds one mod of the given init.lua. A wrapper command, when given, runs
// the program as its last arguments; world_conf is the world's world.zm.
inline std::unique_ptr<BackgroundProcess> start_game_server(TempDir &user, u16 port,
		const std::string &mod_name, const std::string &mod_depends,
		const std::string &mod_init, const std::string &config,
		const std::vector<std::string> &wrapper = {},
		const std::string &world_conf = k_sqlite_world_conf)
{
	user.write("worlds/w/world.zm", world_conf);
	user.write("worlds/w/worldmods/" + mod_name + "/mod.conf",
			"name = " + mod_name + "\ndepends = " + mod_depends + "\n");
	user.write("worlds/w/worldmods/" + mod_name + "/init.lua", mod_init);
	user.write("test.conf", "bind_address = 127.0.0.1\nmg_name = singlenode\n" + config);
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
			{"LOG_TIMESTAMP", "none"}};
	const std::vector<std::string> args{"--server", "--gameid", "stonefield", "--world",
			user.path() + "/worlds/w", "--port", std::to_string(port), "--config",
			user.path() + "/test.conf"};
	if (wrapper.empty())
		return std::make_unique<BackgroundProcess>(voxara_path(), args, opts);
	std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
	wrapped.push_back(voxara_path());
	wrapped.insert(wrapped.end(), args.begin(), args.end());
	return std::make_unique<BackgroundProcess>(wrapper[0], wrapped, opts);
}

// Stops the server by SIGTERM and checks that it ended as a clean stop
// does: status 0, and no mod error, Lua error or missing part on its error
// output.
inline void stop_cleanly(BackgroundProcess &process)
{
	ASSERT_EQ(kill(process.pid(), SIGTERM), 0);
	const ProcessResult r = process.wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;
	for (const char *bad : {"LuaError", "ModError", "not available yet"})
		EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;
}

} // namespace vxtest
