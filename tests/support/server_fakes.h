// Stand-ins for the collaborators a Server is built over that later server
// parts supply (client records, Lua state), a scripted transport for the
// server thread's pacing, and a fake clock. For tests only.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"
#include "server/clients/clientiface.h"
#include "server/core/server_parts.h"

namespace vxtest
{

struct SentMessage
{
	session_t peer_id;
	u16 command;
	std::string payload;
	bool to_all;
};

class FakeRemoteClient : public RemoteClient
{
public:
	FakeRemoteClient(session_t id, ClientState state, u8 ser_ver) :
			RemoteClient(id), state(state), ser_ver(ser_ver)
	{
	}
	ClientState getState() const override { return state; }
	u8 getSerializationVersion() const override { return ser_ver; }

	ClientState state;
	u8 ser_ver;
};

inline std::string payload_of(NetworkPacket *pkt)
{
	Buffer<u8> raw = pkt->oldForgePacket();
	if (raw.getSize() < 2)
		return "";
	return std::string((const char *)*raw + 2, raw.getSize() - 2);
}

class FakeClients : public ClientInterface
{
public:
	FakeClients() : ClientInterface(nullptr) {}
	void add(session_t id, ClientState state, u8 ser_ver = 28)
	{
		clients[id] = std::make_unique<FakeRemoteClient>(id, state, ser_ver);
	}
	RemoteClient *getClientNoEx(session_t id, ClientState min_state) override
	{
		auto it = clients.find(id);
		if (it == clients.end() || it->second->state < min_state)
			return nullptr;
		return it->second.get();
	}
	ClientState getClientState(session_t id) override
	{
		auto it = clients.find(id);
		return it == clients.end() ? CS_Invalid : it->second->state;
	}
	u16 getProtocolVersion(session_t id) override
	{
		auto it = clients.find(id);
		return it == clients.end() ? 0 : it->second->getProtocolVersion();
	}
	std::vector<session_t> getClientIDs(ClientState min_state) override
	{
		std::vector<session_t> ids;
		for (auto &[id, c] : clients)
			if (c->state >= min_state)
				ids.push_back(id);
		return ids;
	}
	void event(session_t id, ClientStateEvent ev) override
	{
		events.emplace_back(id, ev);
		if (ev == CSE_SetDenied && clients.count(id))
			clients[id]->state = CS_Denied;
	}
	void send(session_t id, NetworkPacket *pkt) override
	{
		sent.push_back({id, pkt->getCommand(), payload_of(pkt), false});
	}
	void sendToAll(NetworkPacket *pkt, ClientState min_state) override
	{
		for (session_t id : getClientIDs(min_state))
			sent.push_back({id, pkt->getCommand(), payload_of(pkt), true});
	}

	std::map<session_t, std::unique_ptr<FakeRemoteClient>> clients;
	std::vector<std::pair<session_t, ClientStateEvent>> events;
	std::vector<SentMessage> sent;
};

// The Lua state's calls in order; throws at the named one.
class FakeScriptHost : public ServerScriptHost
{
public:
	explicit FakeScriptHost(std::vector<std::string> *calls) : calls(calls) {}
	void loadBuiltin() override { calls->push_back("loadBuiltin"); }
	void loadMods(const std::vector<ModSpec> &) override { calls->push_back("loadMods"); }
	void saveGlobals() override { calls->push_back("saveGlobals"); }
	void initializeEnvironment(ServerEnvironment *) override
	{
		calls->push_back("initializeEnvironment");
	}
	void initAsync() override { calls->push_back("initAsync"); }

	// An in-memory authentication handler with programmable answers; every
	// callback is recorded in calls.
	bool hasAuthHandler() override { return auth_handler; }
	bool getAuth(const std::string &name, std::string *password, s64 *last_login) override
	{
		auto it = auth.find(name);
		if (it == auth.end() || auth_unreadable)
			return false;
		if (password)
			*password = it->second;
		if (last_login)
			*last_login = 1000;
		return true;
	}
	bool createAuth(const std::string &name, const std::string &password) override
	{
		calls->push_back("createAuth " + name);
		auth[name] = password;
		return true;
	}
	bool setPassword(const std::string &name, const std::string &password) override
	{
		calls->push_back("setPassword " + name);
		if (!set_password_ok)
			return false;
		auth[name] = password;
		return true;
	}
	bool on_prejoinplayer(const std::string &name, const std::string &, std::string *reason) override
	{
		calls->push_back("on_prejoinplayer " + name);
		if (prejoin_reason.empty())
			return false;
		*reason = prejoin_reason;
		return true;
	}
	void on_authplayer(const std::string &name, const std::string &, bool success) override
	{
		calls->push_back("on_authplayer " + name + (success ? " true" : " false"));
	}
	void on_joinplayer(ServerActiveObject *, s64 last_login) override
	{
		calls->push_back("on_joinplayer " + std::to_string(last_login));
	}
	void on_dynamic_media_added(u32 token, const std::string &name) override
	{
		calls->push_back("on_dynamic_media_added " + std::to_string(token) + " " + name);
	}

	std::vector<std::string> *calls;
	bool auth_handler = true;
	bool auth_unreadable = false;
	bool set_password_ok = true;
	std::string prejoin_reason;
	std::map<std::string, std::string> auth;
};

// A clock that only moves when told to.
struct FakeClock
{
	std::atomic<u64> now_us{1000000};
};

// A transport that hands out queued packets and records each receive's
// time-out; an empty receive advances the fake clock by its time-out.
class ScriptedConnection : public con::IConnection
{
public:
	explicit ScriptedConnection(FakeClock *clock) : clock(clock) {}

	void Connect(Address) override {}
	bool Connected() override { return true; }
	void Disconnect() override {}
	void DisconnectPeer(session_t id) override { disconnected.push_back(id); }
	bool ReceiveTimeoutMs(NetworkPacket *pkt, u32 timeout_ms) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		timeouts.push_back(timeout_ms);
		if (queue.empty()) {
			if (clock)
				clock->now_us += (u64)timeout_ms * 1000;
			return false;
		}
		auto [peer, cmd, data] = queue.front();
		queue.pop_front();
		std::string raw;
		raw.push_back((char)(cmd >> 8));
		raw.push_back((char)(cmd & 0xff));
		raw += data;
		pkt->putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
		return true;
	}
	void Send(session_t peer_id, u8 channel, NetworkPacket *pkt, bool reliable) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		sends.push_back({peer_id, channel, reliable, pkt->getCommand(), payload_of(pkt)});
	}
	session_t GetPeerID() const override { return PEER_ID_SERVER; }
	Address GetPeerAddress(session_t) override { return peer_address; }
	float getPeerStat(session_t id, con::rtt_stat_type type) override
	{
		auto it = peer_stats.find(id);
		return it == peer_stats.end() ? -1 : it->second[type];
	}
	float getLocalStat(con::rate_stat_type) override { return 0; }
	void setSplitAllowanceBeforeLogin(u64 bytes) override { split_allowance_before_login = bytes; }
	void setPeerLoggedIn(session_t id) override { logged_in.push_back(id); }

	void push(session_t peer, u16 cmd, const std::string &data = "")
	{
		std::lock_guard<std::mutex> lock(mutex);
		queue.emplace_back(peer, cmd, data);
	}

	struct Sent
	{
		session_t peer_id;
		u8 channel;
		bool reliable;
		u16 command;
		std::string payload;
	};

	// The messages of one command sent to one peer, in order.
	std::vector<Sent> sentTo(session_t id, u16 command) const
	{
		std::vector<Sent> out;
		for (const Sent &s : sends)
			if (s.peer_id == id && s.command == command)
				out.push_back(s);
		return out;
	}

	std::mutex mutex;
	FakeClock *clock;
	// What every peer's address is said to be.
	Address peer_address{127, 0, 0, 1, 1};
	std::deque<std::tuple<session_t, u16, std::string>> queue;
	std::vector<u32> timeouts;
	std::vector<Sent> sends;
	std::vector<session_t> disconnected;
	std::vector<session_t> logged_in;
	u64 split_allowance_before_login = 0;
	// The round-trip figures of the peers that have some, in the order
	// of the statistic kinds.
	std::map<session_t, std::array<float, 6>> peer_stats;
};

inline UDPSocket bound_local_socket()
{
	sockets_init();
	UDPSocket sock;
	sock.Bind(Address(127, 0, 0, 1, 0));
	return sock;
}

} // namespace vxtest
