// A server over its real client table, environment and map, with the
// scripted transport keeping every message, for the tests and benchmarks
// of what the step tells clients about objects and map changes. Objects of
// the test kind choose their send type, initialisation data and messages.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "world/block/mapblock.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace vxtest
{

class TestObject : public ServerActiveObject
{
public:
	TestObject(IServerObjectHost *host, v3f pos, u8 send_type, std::string init) :
			ServerActiveObject(host, pos), send_type(send_type), init(std::move(init))
	{
	}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	u8 getSendType() const override { return send_type; }
	std::string getClientInitializationData(u16) override
	{
		if (on_init)
			on_init();
		return init;
	}
	void getStaticData(std::string *) const override {}
	bool isStaticAllowed() const override { return false; }
	ServerActiveObject *getParent() const override { return parent; }

	void queue(const std::string &data, bool reliable = true)
	{
		m_messages_out.emplace(getId(), reliable, data);
	}

	u8 send_type;
	std::string init;
	ServerActiveObject *parent = nullptr;
	std::function<void()> on_init;
};

// Counters and gauges by name and label value ("name" or "name|value").
class KeyedMetrics : public MetricsBackend
{
public:
	explicit KeyedMetrics(std::map<std::string, MetricCounterPtr> *counters,
			std::map<std::string, MetricGaugePtr> *gauges) :
			counters(counters), gauges(gauges)
	{
	}
	MetricCounterPtr addCounter(const std::string &name, const std::string &help,
			Labels labels) override
	{
		auto c = MetricsBackend::addCounter(name, help, labels);
		(*counters)[key(name, labels)] = c;
		return c;
	}
	MetricGaugePtr addGauge(const std::string &name, const std::string &help,
			Labels labels) override
	{
		auto g = MetricsBackend::addGauge(name, help, labels);
		(*gauges)[key(name, labels)] = g;
		return g;
	}
	static std::string key(const std::string &name, Labels labels)
	{
		std::string k = name;
		for (const auto &[l, v] : labels)
			k += "|" + v;
		return k;
	}
	std::map<std::string, MetricCounterPtr> *counters;
	std::map<std::string, MetricGaugePtr> *gauges;
};

// A transport that counts what is sent instead of keeping it, for timing
// the server's side alone.
class CountingConnection : public ScriptedConnection
{
public:
	using ScriptedConnection::ScriptedConnection;
	void Send(session_t, u8, NetworkPacket *pkt, bool) override
	{
		messages++;
		bytes += pkt->getSize();
	}
	size_t messages = 0;
	size_t bytes = 0;
};

class ObjectUpdatesServer
{
public:
	using MakeConnection = std::function<std::unique_ptr<con::IConnection>(
			UDPSocket &&, con::PeerHandler *)>;

	// make_clients: a client table of the caller's kind (default the real
	// one). Without record_sends the transport only counts (`counting`).
	// make_connection: a transport of the caller's kind instead (`con` and
	// `counting` stay null).
	explicit ObjectUpdatesServer(std::function<std::unique_ptr<ClientInterface>(
					std::shared_ptr<con::IConnection>)>
					make_clients = nullptr,
			bool record_sends = true, MakeConnection make_connection = nullptr)
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		write_server_world_files(user);
		ServerParts parts;
		parts.make_connection = [this, record_sends, make_connection](UDPSocket &&socket,
				con::PeerHandler *handler) -> std::unique_ptr<con::IConnection> {
			if (make_connection)
				return make_connection(std::move(socket), handler);
			if (!record_sends) {
				auto c = std::make_unique<CountingConnection>(&clock);
				con = counting = c.get();
				return c;
			}
			auto c = std::make_unique<ScriptedConnection>(&clock);
			con = c.get();
			return c;
		};
		parts.clock_us = [this] { return clock.now_us.load(); };
		parts.make_clients = std::move(make_clients);
		parts.make_scripting = [this](Server *) {
			return std::make_unique<FakeScriptHost>(&script_calls);
		};
		parts.make_metrics = [this] { return std::make_unique<KeyedMetrics>(&counters, &gauges); };
		server = std::make_unique<Server>(user.file("worlds/w"),
				SubgameSpec("testgame", user.file("games/testgame"),
						user.file("games/testgame/mods")),
				false, bound_local_socket(), true, std::move(parts));
		server->init();
		env = server->getEnv();
	}
	~ObjectUpdatesServer()
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	RemoteClient *client(session_t id)
	{
		return server->getClients()->getClientNoEx(id, CS_Invalid);
	}

	// A peer raised by the login's events to `state` (serialisation
	// version 29) speaking `proto`, with a player at `pos` (world units)
	// when it has a name.
	PlayerSAO *connect(session_t id, const std::string &name, v3f pos,
			ClientState state = CS_Active, u16 proto = LATEST_PROTOCOL_VERSION)
	{
		con::IPeer peer(id);
		server->peerAdded(&peer);
		ClientInterface *clients = server->getClients();
		RemoteClient *c = client(id);
		c->setName(name);
		c->setPendingSerializationVersion(29);
		c->net_proto_version = proto;
		for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
					 CSE_SetDefinitionsSent, CSE_ClientReady}) {
			if (clients->getClientState(id) >= state)
				break;
			clients->event(id, e);
		}
		if (name.empty())
			return nullptr;
		auto *player = new RemotePlayer(name, server->getItemDefManager());
		PlayerSAO *sao = env->loadPlayer(player, id);
		if (sao)
			sao->setBasePosition(pos);
		return sao;
	}

	TestObject *addObject(v3f pos, u8 send_type = ACTIVEOBJECT_TYPE_GENERIC,
			const std::string &init = "")
	{
		auto obj = std::make_unique<TestObject>(env, pos, send_type, init);
		TestObject *raw = obj.get();
		if (env->addActiveObject(std::move(obj)) == 0)
			return nullptr;
		return raw;
	}

	// The blocks around the origin, loaded and marked as held by the
	// client.
	void loadBlocks(s16 r = 1)
	{
		for (s16 z = -r; z <= r; z++)
			for (s16 y = -r; y <= r; y++)
				for (s16 x = -r; x <= r; x++)
					env->getServerMap().emergeBlock(v3s16(x, y, z), true)->setGenerated(true);
	}
	void giveBlock(session_t id, v3s16 block)
	{
		client(id)->SentBlock(block);
		client(id)->GotBlock(block);
	}

	void rangeUpdate()
	{
		std::lock_guard<std::mutex> lock(server->getEnvMutex());
		server->sendActiveObjectRangeUpdates();
	}
	// The objects' queued messages reach the environment in its step.
	void forwardMessages()
	{
		std::lock_guard<std::mutex> lock(server->getEnvMutex());
		env->step(0.001f);
		server->sendActiveObjectMessagesToClients();
	}
	void drain()
	{
		std::lock_guard<std::mutex> lock(server->getEnvMutex());
		server->sendMapEditEvents();
	}

	std::vector<ScriptedConnection::Sent> sentTo(session_t id, u16 command)
	{
		return con->sentTo(id, command);
	}

	double counter(const std::string &key) { return counters.at(key)->get(); }
	double gauge(const std::string &key) { return gauges.at(key)->get(); }

	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	std::vector<std::string> script_calls;
	ScriptedConnection *con = nullptr;
	CountingConnection *counting = nullptr;
	std::map<std::string, MetricCounterPtr> counters;
	std::map<std::string, MetricGaugePtr> gauges;
	std::unique_ptr<Server> server;
	ServerEnvironment *env = nullptr;

private:
	std::string m_old_user;
};

} // namespace vxtest
