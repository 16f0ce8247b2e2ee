// The real program as a dedicated server on 127.0.0.1, for tests that join
// it with a real client. Its user folder is a temp folder of its own (the
// test writes world mods or extra files there first); it logs to
// debug.txt there without timestamps, listens on a free loopback port, and
// is stopped by SIGTERM when the test is done with it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/system/filesys.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace vxtest
{

// A UDP port nobody uses right now on the loopback address.
inline u16 unused_loopback_port()
{
	sockets_init();
	UDPSocket probe;
	probe.Bind(Address(127, 0, 0, 1, 0));
	return probe.GetLocalAddress().getPort();
}

// world.zm of a world of our game that keeps everything in SQLite.
inline constexpr const char *k_sqlite_world_conf = "gameid = stonefield\nbackend = sqlite3\n"
		"player_backend = sqlite3\nauth_backend = sqlite3\n"
		"mod_storage_backend = sqlite3\n";

class LiveServer
{
public:
	LiveServer() : port(unused_loopback_port()) {}
	~LiveServer()
	{
		if (m_process) {
			m_process->terminate();
			m_process->wait(10);
		}
	}
	LiveServer(const LiveServer &) = delete;
	LiveServer &operator=(const LiveServer &) = delete;

	// Adds a mod of the given init.lua to the world startWorld serves;
	// other files of the mod go below modFolder(name).
	void addWorldMod(const std::string &name, const std::string &init_lua)
	{
		user.write(modFolder(name) + "/mod.conf", "name = " + name + "\n");
		user.write(modFolder(name) + "/init.lua", init_lua);
	}
	static std::string modFolder(const std::string &name) { return "worlds/w/worldmods/" + name; }

	// Our game greets a player's first join with a hint across the top of
	// the screen; a test whose pictures show something else gives every
	// player that first join already.
	void skipFirstJoinHint()
	{
		addWorldMod("hint_seen", "core.register_on_newplayer(function(player)\n"
				"\tplayer:get_meta():set_int(\"sf_start:hint_shown\", 1)\nend)\n");
	}

	// Serves the new world the program makes in its user folder, with
	// the settings (lines after bind_address) in its own config file.
	::testing::AssertionResult startDefaultWorld(const std::string &settings = "")
	{
		user.write("pelldorn.conf", "bind_address = 127.0.0.1\n" + settings);
		return start({"--server", "--port", std::to_string(port)});
	}

	// Serves worlds/w of our game, every store in SQLite, with the
	// settings (lines after bind_address) in test.conf.
	::testing::AssertionResult startWorld(const std::string &settings)
	{
		user.write("worlds/w/world.zm", k_sqlite_world_conf);
		user.write("test.conf", "bind_address = 127.0.0.1\n" + settings);
		return start({"--server", "--gameid", "stonefield", "--world", user.path() + "/worlds/w",
				"--port", std::to_string(port), "--config", user.path() + "/test.conf"});
	}

	std::string logPath() const { return user.path() + "/debug.txt"; }
	std::string logText() const
	{
		std::string text;
		fs::ReadFile(logPath(), text);
		return text;
	}
	bool logHolds(const std::string &text) const
	{
		return logText().find(text) != std::string::npos;
	}
	Address address() const { return Address(127, 0, 0, 1, port); }
	BackgroundProcess &process() { return *m_process; }

	TempDir user;
	const u16 port;

private:
	// Starts the program and waits until it listens.
	::testing::AssertionResult start(const std::vector<std::string> &args)
	{
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
				{"LOG_TIMESTAMP", "none"}};
		m_process = std::make_unique<BackgroundProcess>(voxara_path(), args, opts);
		const std::string listening = "listening on 127.0.0.1:" + std::to_string(port);
		if (wait_until([&] { return logHolds(listening); }, k_patience,
					std::chrono::milliseconds(50)))
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "the server never logged \"" << listening
				<< "\"; its log:\n" << logText();
	}

	std::unique_ptr<BackgroundProcess> m_process;
};

} // namespace vxtest
