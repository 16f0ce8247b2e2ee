// A client for tests: a temporary user folder, the global settings, a
// transport that keeps what the client sends and hands it what the test
// queues, and a handler table that records what reaches it.
//
//   vxtest::ClientFixture f;                    // settings, user folder
//   auto client = f.makeClient();               // recording table
//   client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
//   f.wire->deliver(TOCLIENT_HELLO, payload);   // the next step receives it
//   client->step(0.1f);
//   f.recorded()                                // {command, state, payload}
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_commands.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"

namespace vxtest
{

// What a transport carries from the client: one message with its channel
// and reliability.
struct WireMessage
{
	session_t peer;
	u8 channel;
	bool reliable;
	u16 command;
	std::string payload;
};

// A connection without sockets: Send keeps the message, ReceiveTimeoutMs
// hands out what the test delivered, oldest first.
class ScriptedWire : public con::IConnection
{
public:
	void Connect(Address address) override { connected_to = address; }
	bool Connected() override { return true; }
	void Disconnect() override { disconnected = true; }
	void DisconnectPeer(session_t peer_id) override {}

	bool ReceiveTimeoutMs(NetworkPacket *pkt, u32 timeout_ms) override
	{
		if (inbound.empty())
			return false;
		const std::string raw = std::move(inbound.front());
		inbound.pop_front();
		const session_t peer = inbound_peer.front();
		inbound_peer.pop_front();
		pkt->putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
		return true;
	}

	void Send(session_t peer_id, u8 channelnum, NetworkPacket *pkt, bool reliable) override
	{
		// The raw form is the command (2 bytes), then the payload.
		const Buffer<u8> raw = pkt->oldForgePacket();
		sent.push_back({peer_id, channelnum, reliable, pkt->getCommand(),
				std::string((const char *)*raw + 2, raw.getSize() - 2)});
	}

	session_t GetPeerID() const override { return 2; }
	Address GetPeerAddress(session_t peer_id) override { return connected_to; }
	float getPeerStat(session_t peer_id, con::rtt_stat_type type) override { return 0.05f; }
	float getLocalStat(con::rate_stat_type type) override { return 0.0f; }
	// Server-side limits: a client's connection has no use for them.
	void setSplitAllowanceBeforeLogin(u64 bytes) override {}
	void setPeerLoggedIn(session_t peer_id) override {}

	// Queues one message from a peer (the server is peer 1).
	void deliver(u16 command, const std::string &payload = "", session_t from = PEER_ID_SERVER)
	{
		std::string raw;
		raw.push_back((char)(command >> 8));
		raw.push_back((char)(command & 0xff));
		raw += payload;
		inbound.push_back(raw);
		inbound_peer.push_back(from);
	}

	std::vector<WireMessage> sentOf(u16 command) const
	{
		std::vector<WireMessage> out;
		for (const WireMessage &m : sent)
			if (m.command == command)
				out.push_back(m);
		return out;
	}

	Address connected_to;
	bool disconnected = false;
	std::deque<std::string> inbound;
	std::deque<session_t> inbound_peer;
	std::vector<WireMessage> sent;
};

// What a recording handler saw: the command, the entry's required state
// and the whole payload.
struct HandledMessage
{
	u16 command;
	ToClientRequiredState state;
	std::string payload;
};

// The real table's names and states, with every handler replaced by one
// that records the message; a test may set `on_message` to act on it
// (read from the packet, throw).
class RecordingTable
{
public:
	RecordingTable()
	{
		current() = this;
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++) {
			entries[i] = toClientCommandTable[i];
			entries[i].handler = &record;
		}
	}
	~RecordingTable() { current() = nullptr; }

	ToClientCommandEntry entries[TOCLIENT_NUM_COMMANDS];
	std::vector<HandledMessage> seen;
	std::function<void(Client &, NetworkPacket *)> on_message;

private:
	static RecordingTable *&current()
	{
		static RecordingTable *table = nullptr;
		return table;
	}
	static void record(Client &client, NetworkPacket *pkt)
	{
		RecordingTable *t = current();
		const u16 cmd = pkt->getCommand();
		t->seen.push_back({cmd, t->entries[cmd].state, std::string(pkt->getRemainingNoCopy())});
		if (t->on_message)
			t->on_message(client, pkt);
	}
};

class ClientFixture
{
public:
	ClientFixture() : game(TestGameDef::CLIENT)
	{
		sockets_init();
		saved_user = porting::path_user;
		saved_cache = porting::path_cache;
		porting::path_user = user.path();
		porting::path_cache = user.path() + "/cache";
	}
	~ClientFixture()
	{
		porting::path_user = saved_user;
		porting::path_cache = saved_cache;
	}

	// A client whose connection is the scripted wire (kept in `wire`
	// once connect has run) and whose handlers record.
	std::unique_ptr<Client> makeClient(ClientParts parts = {})
	{
		if (!parts.command_table)
			parts.command_table = table.entries;
		if (!parts.make_connection)
			parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
				auto w = std::make_unique<ScriptedWire>();
				wire = w.get();
				return std::unique_ptr<con::IConnection>(std::move(w));
			};
		if (!parts.clock_ms)
			parts.clock_ms = [this] { return clock_ms; };
		return std::make_unique<Client>("singleplayer", "", game.idef(), game.ndef(),
				std::move(parts));
	}

	// A connected client at the given session state (the server's
	// serialisation version set from LC_Init on).
	std::unique_ptr<Client> connectedClient(ClientSessionState state = LC_Created)
	{
		auto client = makeClient();
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		if (state != LC_Created) {
			client->setServerVersions(29, 46);
			client->setState(state);
		}
		return client;
	}

	GlobalSettings settings;
	TempDir user;
	TestGameDef game;
	RecordingTable table;
	ScriptedWire *wire = nullptr;
	u64 clock_ms = 1000;

private:
	std::string saved_user;
	std::string saved_cache;
};

} // namespace vxtest
