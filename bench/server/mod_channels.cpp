// One mod channel message relayed to the 100 peers of its channel, beside
// building the same 100 messages by hand (the floor every relay pays).
#include <benchmark/benchmark.h>

#include "bench/support/counting_server.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"

namespace
{

constexpr session_t PEERS = 100;

struct ChannelFixture : CountingServer
{
	ChannelFixture()
	{
		server->joinModChannel("bench");
		for (session_t p = 2; p < 2 + PEERS; p++)
			server->getModChannelMgr()->joinChannel("bench", p);
	}
};

const std::string MESSAGE(64, 'm');

void BM_RelayTo100Peers(benchmark::State &state)
{
	ChannelFixture f;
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
