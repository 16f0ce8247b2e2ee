// A client list for tests of the server's messages: clients with a chosen
// state and protocol, every message recorded with the channel and
// reliability the message table gives it, and a server built over it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "server/clients/server_send_table.h"
#include "tests/server/core/python_oracle.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

class ProtocolClient : public FakeRemoteClient
{
public:
	ProtocolClient(session_t id, ClientState state, u16 proto) :
			FakeRemoteClient(id, state, 29), proto(proto)
	{
	}
	u16 getProtocolVersion() const override { return proto; }
	std::string getLangCode() const override { return lang; }

	u16 proto;
	std::string lang;
};

struct RecordedMessage
{
	session_t peer_id;
	u16 command;
	u8 channel;
	bool reliable;
	std::string payload;
};

class RecordingClients : public FakeClients
{
public:
	ProtocolClient *add(session_t id, ClientState state, u16 proto)
	{
		auto c = std::make_unique<ProtocolClient>(id, state, proto);
		ProtocolClient *raw = c.get();
		clients[id] = std::move(c);
		return raw;
	}
	void send(session_t id, NetworkPacket *pkt) override { record(id, pkt); }
	void sendToAll(NetworkPacket *pkt, ClientState min_state) override
	{
		for (session_t id : getClientIDs(min_state))
			record(id, pkt);
	}

	std::vector<RecordedMessage> sent;

private:
	void record(session_t id, NetworkPacket *pkt)
	{
		const ClientCommandFactory &f = clientCommandFactoryTable[pkt->getCommand()];
		sent.push_back({id, pkt->getCommand(), f.channel, f.reliable, payload_of(pkt)});
	}
};

// A message from a peer as the transport hands it over: the command
// number, big-endian, then the payload.
inline NetworkPacket peer_packet(session_t peer, u16 cmd, const std::string &data)
{
	std::string raw{(char)(cmd >> 8), (char)(cmd & 0xff)};
	raw += data;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
	return pkt;
}

inline std::string hex(const std::string &s)
{
	static const char *d = "0123456789abcdef";
	std::string out;
	for (unsigned char c : s) {
		out += d[c >> 4];
		out += d[c & 15];
	}
	return out;
}

// Runs the client-side reader over (protocol, message) pairs; one decoded
// line each.
inline std::vector<std::string> decode_all(const TempDir &dir,
		const std::vector<std::pair<u16, RecordedMessage>> &msgs)
{
	const std::string path = dir.file("messages.txt");
	{
		std::ofstream f(path);
		for (const auto &[proto, m] : msgs)
			f << m.command << " " << proto << " " << hex(m.payload) << "\n";
	}
	return python_lines({std::string(VX_SOURCE_DIR) + "/tests/tools/toclient_reader.py", path});
}

// A server over the scripted transport and recording clients, not
// initialised; buildInitialised() gives one with a world of its own.
class RecordingServerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		server = std::make_unique<Server>(user.file("world"),
				SubgameSpec("testgame", user.file("game")), false, bound_local_socket(),
				true, parts());
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	// Settings read and an environment made over a dummy-backed world
	// (its map in map_backend).
	void buildInitialised()
	{
		server.reset();
		g_settings->set("mg_name", "singlenode");
		user.write("games/testgame/game.conf", "title = Test game\n");
		ASSERT_EQ(run_process("mkdir", {"-p", user.file("games/testgame/mods")}).exit_status, 0);
		user.write("worlds/w/world.zm", "gameid = testgame\nbackend = " + map_backend + "\n"
				"player_backend = dummy\nauth_backend = dummy\n"
				"mod_storage_backend = dummy\n");
		ServerParts p = parts();
		p.make_scripting = [this](Server *) {
			std::unique_ptr<FakeScriptHost> host = makeScriptHost();
			script = host.get();
			return host;
		};
		server = makeServer(user.file("worlds/w"),
				SubgameSpec("testgame", user.file("games/testgame"),
						user.file("games/testgame/mods")),
				std::move(p));
		server->init();
	}

	// What buildInitialised builds the server and its Lua state with;
	// tests that need their own stand-ins override them.
	virtual std::unique_ptr<FakeScriptHost> makeScriptHost()
	{
		return std::make_unique<FakeScriptHost>(&script_calls);
	}
	virtual std::unique_ptr<Server> makeServer(const std::string &world,
			const SubgameSpec &game, ServerParts p)
	{
		return std::make_unique<Server>(world, game, simple_singleplayer,
				bound_local_socket(), !simple_singleplayer, std::move(p));
	}

	// The world's map backend for buildInitialised.
	std::string map_backend = "dummy";
	// buildInitialised makes the server of a local game of one player.
	bool simple_singleplayer = false;
	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	RecordingClients *clients = nullptr;
	std::vector<std::string> script_calls;
	FakeScriptHost *script = nullptr; // after buildInitialised()
	std::unique_ptr<Server> server;

private:
	ServerParts parts()
	{
		ServerParts p;
		p.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<ScriptedConnection>(&clock);
		};
		p.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<RecordingClients>();
			clients = c.get();
			return c;
		};
		return p;
	}

	std::string m_old_user;
};

} // namespace vxtest
