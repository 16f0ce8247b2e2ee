// The program as a dedicated server, started the way a user starts it, for
// the choices around its socket and the ways a run fails: which address it
// listens on, what stops it before any socket exists, a port another
// program holds, mods failing at load and at shutdown.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Another program holding a port on the loopback address; it prints the
// port once bound.
class PortHolder
{
public:
	PortHolder() :
		m_process("/usr/bin/python3",
				{"-c", "import socket, time\n"
						"s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
						"s.bind(('127.0.0.1', 0))\n"
						"print(s.getsockname()[1], flush=True)\n"
						"time.sleep(300)\n"})
	{
		const auto line = m_process.readLine(30);
		if (line)
			port = (u16)std::stoi(*line);
	}

	u16 port = 0;

private:
	BackgroundProcess m_process;
};

// The UDP sockets listening on the port, as `ss` lists them: one local
// address per line.
std::vector<std::string> udp_listeners(u16 port)
{
	const ProcessResult r = run_process("ss", {"-Huln", "sport = :" + std::to_string(port)});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::vector<std::string> local;
	std::istringstream lines(r.out);
	std::string state, recv_q, send_q, address;
	while (lines >> state >> recv_q >> send_q >> address) {
		local.push_back(address);
		std::string rest;
		std::getline(lines, rest);
	}
	return local;
}

const std::string LOOPBACK = "bind_address = 127.0.0.1\n";

const char *BROKEN_GAME_MOD = "error('the mod cannot load')\n";

const char *FAILING_SHUTDOWN_MOD =
		"core.register_on_shutdown(function() error('cannot save the mod state') end)\n";

} // namespace

TEST(DedicatedServerCases, SocketChoicesAndFailuresEndTheRunAsTheUserExpects)
{
	struct Case
	{
		const char *name;
		std::string config; // test.conf beside the singlenode generator
		std::vector<std::string> args;
		const char *gameid;
		const char *world_mod; // init.lua of a world mod, or none
		bool port_taken;       // another program holds the port first
		int stop_signal;       // 0: the run ends by itself
		bool ipv4_only;        // ss lists exactly 0.0.0.0:<port>
		int exit_status;
		std::vector<std::string> err_has, err_lacks;
	} cases[] = {
		{"an IPv4 bind address on an IPv6 server listens on IPv4 only",
			"bind_address = 0.0.0.0\nipv6_server = true\nenable_ipv6 = false\n", {},
			"stonefield", nullptr, false, SIGTERM, true, 0, {},
			{"Unable to listen", "Error"}},
		{"IPv6 disabled refuses before any socket: the held port is never tried",
			"bind_address =\nipv6_server = true\nenable_ipv6 = false\n", {}, "stonefield",
			nullptr, true, 0, false, 1, {"Unable to listen on :: because IPv6 is disabled"},
			{"SocketException", "listening on"}},
		{"a bind address that does not resolve stops the start",
			"bind_address = no..such..host\n", {}, "stonefield", nullptr, false, 0, false, 1,
			{"Resolving bind address \"no..such..host\" failed: "},
			{"Listening on all addresses", "listening on"}},
		{"--terminal is refused in one line and the server runs", LOOPBACK, {"--terminal"},
			"stonefield", nullptr, false, SIGINT, false, 0,
			{"Cmd arg --terminal passed, but compiled without ncurses. Ignoring."},
			{"Exception", "ModError"}},
		{"a port another program holds", LOOPBACK, {}, "stonefield", nullptr, true, 0, false, 1,
			{"SocketException: Failed to bind socket"}, {"listening on"}},
		{"a game mod failing at load", LOOPBACK, {}, "broken", nullptr, false, 0, false, 1,
			{"ModError: ", "the mod cannot load"}, {"listening on"}},
		{"a mod failing while the server shuts down", LOOPBACK, {}, "stonefield",
			FAILING_SHUTDOWN_MOD, false, SIGINT, false, 1,
			{"ModError while shutting down: ", "cannot save the mod state"},
			{"ModError: ModError"}},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TempDir user;
		user.write("games/broken/game.conf", "title = Broken\n");
		user.write("games/broken/mods/broken_mod/mod.conf", "name = broken_mod\n");
		user.write("games/broken/mods/broken_mod/init.lua", BROKEN_GAME_MOD);
		user.write("worlds/w/world.zm", std::string("gameid = ") + c.gameid + "\n");
		if (c.world_mod) {
			user.write("worlds/w/worldmods/case_mod/mod.conf", "name = case_mod\n");
			user.write("worlds/w/worldmods/case_mod/init.lua", c.world_mod);
		}
		user.write("test.conf", "mg_name = singlenode\n" + c.config);

		std::unique_ptr<PortHolder> holder;
		u16 port = free_port();
		if (c.port_taken) {
			holder = std::make_unique<PortHolder>();
			ASSERT_NE(holder->port, 0);
			port = holder->port;
		}
		std::vector<std::string> args{"--server", "--gameid", c.gameid, "--world",
				user.path() + "/worlds/w", "--port", std::to_string(port), "--config",
				user.path() + "/test.conf"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
				{"LOG_TIMESTAMP", "none"}};
		BackgroundProcess server(voxara_path(), args, opts);

		const std::string log = user.path() + "/debug.txt";
		if (c.stop_signal) {
			if (!wait_for_log(log, "listening on ", 60)) {
				ADD_FAILURE() << "never listened\n" << file_text(log);
				continue;
			}
			if (c.ipv4_only) {
				EXPECT_EQ(udp_listeners(port),
						std::vector<std::string>{"0.0.0.0:" + std::to_string(port)});
			}
			EXPECT_EQ(kill(server.pid(), c.stop_signal), 0);
		}
		// A run that should have failed at once gets less time.
		const ProcessResult r = server.wait(c.stop_signal ? 60 : 20);
		if (!r.exited) {
			ADD_FAILURE() << "still running or killed, signal " << r.signal << "\n" << r.err;
			continue;
		}
		EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
		for (const auto &text : c.err_has)
			EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
		for (const auto &text : c.err_lacks)
			EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
	}
}
