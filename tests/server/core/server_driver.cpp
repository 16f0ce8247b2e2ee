// A server or a bare client in a process of its own, for the tests that run
// the client services between two processes.
//
//   vx_server_driver server <user folder>
//   vx_server_driver login-server <user folder>
//   vx_server_driver gen-server <user folder>
//   vx_server_driver client <port>
//
// The server makes a game and a world in the folder, binds 127.0.0.1 on a
// free port with a peer time-out of 3 seconds, and runs its thread. The
// login-server leaves the login to the clients' handshake over an
// in-memory authentication table; the plain server raises every new peer
// to Active itself by
// the state events, gives it a player at (8, 20, 8) and sends it the
// blocks block selection picks around that player. The gen-server is the
// plain server on a world where nothing is generated yet, so that every
// block its player gets was made by the emerge threads; SIGTERM stops it
// cleanly, saving the map. Output lines on stdout:
//   PORT <port>
//   ACTIVE <peer id>
//   DELETED <peer id> timeout=<0|1>
// The client connects, prints "CONNECTED <own peer id>" and then waits,
// saying nothing, until it is killed.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "net/transport/connection.h"
#include "net/transport/packets.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/support/global_settings.h"
#include "tests/support/scripted_client.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

volatile std::sig_atomic_t g_stop_requested = 0;

void request_stop(int)
{
	g_stop_requested = 1;
}

// Echoes the departure lines of the server to stdout.
class DepartureEcho : public ILogOutput
{
public:
	void logRaw(LogLevel, std::string_view line) override { echo(line); }
	void log(LogLevel, const std::string &, const std::string &, const std::string &,
			std::string_view payload) override
	{
		echo(payload);
	}

private:
	void echo(std::string_view line)
	{
		const std::string_view key = "Server::deletingPeer(): id=";
		const size_t at = line.find(key);
		if (at == std::string_view::npos)
			return;
		std::string rest(line.substr(at + key.size()));
		const size_t comma = rest.find(',');
		const std::string id = rest.substr(0, comma);
		const std::string timeout = rest.find("timeout=1") != std::string::npos ? "1" : "0";
		std::printf("DELETED %s timeout=%s\n", id.c_str(), timeout.c_str());
		std::fflush(stdout);
	}
};

int run_server(const std::string &user, bool real_login, bool pregenerate = true)
{
	vxtest::GlobalSettings settings;
	g_settings->set("mg_name", "singlenode");
	porting::path_user = user;
	vxtest::write_file(user + "/game.conf", "title = Driver game\n");
	mkdir((user + "/mods").c_str(), 0755);
	mkdir((user + "/world").c_str(), 0755);
	vxtest::write_file(user + "/world/world.zm",
			"gameid = drivergame\nbackend = sqlite3\nplayer_backend = sqlite3\n"
			"auth_backend = sqlite3\nmod_storage_backend = sqlite3\n");

	std::vector<std::string> calls;
	ServerParts parts;
	parts.make_connection = [](UDPSocket &&sock,
									con::PeerHandler *handler) -> std::unique_ptr<con::IConnection> {
		return std::make_unique<con::Connection>(con::MAX_PACKET_SIZE, 3.0f, std::move(sock),
				true, handler);
	};
	parts.make_scripting = [&calls](Server *) {
		return std::make_unique<vxtest::FakeScriptHost>(&calls);
	};
	Server server(user + "/world", SubgameSpec("drivergame", user, user + "/mods"), false,
			vxtest::bound_local_socket(), true, std::move(parts));
	server.init();
	// Everyone may chat and use mod channels.
	g_settings->setBool("enable_mod_channels", true);
	server.setPrivilegeSource([](const std::string &) { return std::set<std::string>{"shout"}; });

	DepartureEcho echo;
	g_logger.addOutput(&echo, LL_INFO);

	ServerEnvironment *env = server.getEnv();
	if (!pregenerate)
		std::signal(SIGTERM, request_stop);
	if (pregenerate) {
		std::lock_guard<std::mutex> lock(server.getEnvMutex());
		for (s16 z = -3; z <= 3; z++)
			for (s16 y = -3; y <= 3; y++)
				for (s16 x = -3; x <= 3; x++)
					env->getServerMap().emergeBlock(v3s16(x, y, z), true)->setGenerated(true);
	}
	std::printf("PORT %u\n", server.getBindAddr().getPort());
	std::fflush(stdout);
	server.startThread();

	ClientInterface *clients = server.getClients();
	std::set<session_t> reported;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (std::chrono::steady_clock::now() < end && !g_stop_requested) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		std::lock_guard<std::mutex> lock(server.getEnvMutex());
		if (real_login) {
			// The handshake itself raises the clients; report each arrival
			// in the game once (a later client may get a freed id again).
			std::set<session_t> active;
			for (session_t id : clients->getClientIDs(CS_Active)) {
				active.insert(id);
				if (!reported.count(id)) {
					std::printf("ACTIVE %u\n", id);
					std::fflush(stdout);
				}
			}
			reported = std::move(active);
		}
		for (session_t id : clients->getClientIDs(CS_Created)) {
			if (real_login || clients->getClientState(id) != CS_Created)
				continue;
			RemoteClient *client = clients->getClientNoEx(id, CS_Created);
			const std::string name = "player" + std::to_string(id);
			client->setName(name);
			client->setPendingSerializationVersion(29);
			client->net_proto_version = LATEST_PROTOCOL_VERSION;
			for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
						 CSE_SetDefinitionsSent, CSE_ClientReady})
				clients->event(id, e);
			auto *player = new RemotePlayer(name, server.getItemDefManager());
			PlayerSAO *sao = env->loadPlayer(player, id);
			sao->setBasePosition(v3f(80, 200, 80));
			std::printf("ACTIVE %u\n", id);
			std::fflush(stdout);
		}
		for (session_t id : clients->getClientIDs(CS_Active)) {
			std::vector<PrioritySortedBlockTransfer> queue;
			{
				std::lock_guard<std::recursive_mutex> clock(clients->getLock());
				RemoteClient *client = clients->lockedGetClientNoEx(id, CS_Active);
				if (client)
					client->GetNextBlocks(env, server.getEmergeManager(), 0.02f, queue);
			}
			std::stable_sort(queue.begin(), queue.end());
			for (const auto &b : queue)
				server.SendBlock(b.peer_id, b.pos);
		}
	}
	g_logger.removeOutput(&echo);
	return 0;
}

int run_client(u16 port)
{
	vxtest::ScriptedClient client(port);
	if (!client.waitConnected(10000)) {
		std::printf("ERROR not connected\n");
		return 1;
	}
	std::printf("CONNECTED %u\n", client.peerId());
	std::fflush(stdout);
	for (;;)
		client.receiveFor(1000);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 3 && std::string(argv[1]) == "server")
		return run_server(argv[2], false);
	if (argc == 3 && std::string(argv[1]) == "login-server")
		return run_server(argv[2], true);
	if (argc == 3 && std::string(argv[1]) == "gen-server")
		return run_server(argv[2], false, false);
	if (argc == 3 && std::string(argv[1]) == "client")
		return run_client((u16)std::stoi(argv[2]));
	std::fprintf(stderr, "usage: vx_server_driver server|login-server|gen-server <user folder> | client <port>\n");
	return 2;
}
