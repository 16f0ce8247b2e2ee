// One mod channel message relayed to the 100 peers of its channel, beside
// building the same 100 messages by hand (the floor every relay pays).
#include <benchmark/benchmark.h>

#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"

namespace
{

constexpr session_t PEERS = 100;

class CountingClients : public ClientInterface
{
public:
	CountingClients() : ClientInterface(nullptr) {}
	RemoteClient *getClientNoEx(session_t, ClientState) override { return nullptr; }
	ClientState getClientState(session_t) override { return CS_Active; }
	std::vector<session_t> getClientIDs(ClientState) override { return {}; }
	void event(session_t, ClientStateEvent) override {}
	void send(session_t, NetworkPacket *pkt) override
	{
		bytes += pkt->getSize();
		messages++;
	}
	void sendToAll(NetworkPacket *pkt, ClientState) override { bytes += pkt->getSize(); }
	u64 bytes = 0;
	u64 messages = 0;
};

struct Fixture
{
	Fixture()
	{
		porting::path_user = dir.path();
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<CountingClients>();
			clients = c.get();
			return c;
		};
		server = std::make_unique<Server>(dir.path() + "/world", SubgameSpec("g", dir.path()),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		server->joinModChannel("bench");
		for (session_t p = 2; p < 2 + PEERS; p++)
			server->getModChannelMgr()->joinChannel("bench", p);
	}
	vxtest::GlobalSettings settings;
	BenchDir dir;
	CountingClients *clients = nullptr;
	std::unique_ptr<Server> server;
};

const std::string MESSAGE(64, 'm');

void BM_RelayTo100Peers(benchmark::State &state)
{
	Fixture f;
	for (auto _ : state)
		f.server->sendModChannelMessage("bench", MESSAGE);
	state.SetItemsProcessed(state.iterations());
	state.counters["sent/s"] = benchmark::Counter((double)f.clients->messages,
			benchmark::Counter::kIsRate);
}

void BM_BuildFloor100(benchmark::State &state)
{
	u64 bytes = 0;
	for (auto _ : state) {
		for (session_t p = 2; p < 2 + PEERS; p++) {
			NetworkPacket pkt(TOCLIENT_MODCHANNEL_MSG, 0, p);
			pkt << std::string_view("bench") << std::string_view("") << std::string_view(MESSAGE);
			bytes += pkt.getSize();
		}
	}
	benchmark::DoNotOptimize(bytes);
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_RelayTo100Peers);
BENCHMARK(BM_BuildFloor100);

BENCHMARK_MAIN();
