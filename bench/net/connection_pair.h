// The whole connection as the program runs it, two threads a side, for the
// transport benchmarks that set it beside ENet and beside the machine's
// limit: a connected pair on 127.0.0.1, batches of reliable messages and
// one-way latency of single 100-byte messages.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

namespace bench_net
{

using namespace con;

// Messages per timed iteration: enough to keep a window busy.
inline int64_t batch_for(int64_t size)
{
	return size <= 1024 ? 256 : 16;
}

// Sends batches of messages of the benchmark's size with send(packet) and
// waits for each batch with wait(count).
template <typename Send, typename Wait>
void reliable_batches(benchmark::State &state, Send send, Wait wait)
{
	const int64_t size = state.range(0), batch = batch_for(size);
	NetworkPacket pkt(0x31, size);
	pkt.putRawString(std::string(size - 2, 'Z'));
	for (auto _ : state) {
		for (int64_t i = 0; i < batch; ++i)
			send(pkt);
		wait(batch);
	}
	state.SetItemsProcessed(state.iterations() * batch);
	state.SetBytesProcessed(state.iterations() * batch * size);
}

// Ours, whole: a server and a client connection with their threads, as
// the program runs them. The owner's thread sends a batch and the
// server's owner takes every message out through ReceiveTimeoutMs.

class NoHandler : public PeerHandler
{
public:
	void peerAdded(IPeer *) override {}
	void deletingPeer(IPeer *, bool) override {}
};

struct ConnectionPair
{
	ConnectionPair()
	{
		sockets_init();
		UDPSocket ss;
		ss.Bind(Address(127, 0, 0, 1, 0));
		const Address server_addr(127, 0, 0, 1, ss.GetLocalAddress().getPort());
		server = createZMP(true, std::move(ss), &handler);
		UDPSocket cs;
		cs.Bind(Address(127, 0, 0, 1, 0));
		client = createZMP(false, std::move(cs), &handler);
		client->Connect(server_addr);
		NetworkPacket pkt;
		while (!client->Connected())
			client->ReceiveTimeoutMs(&pkt, 10);
		// A message under the client's id opens its peer on the server.
		NetworkPacket hello(0x30, 0);
		client->Send(PEER_ID_SERVER, 0, &hello, true);
		while (!server->ReceiveTimeoutMs(&pkt, 10)) {
		}
		client_id = pkt.getPeerId();
	}

	NoHandler handler;
	std::unique_ptr<IConnection> server, client;
	session_t client_id = 0;
};

inline void connection_reliable(benchmark::State &state)
{
	ConnectionPair pair;
	reliable_batches(state,
			[&](NetworkPacket &pkt) { pair.client->Send(PEER_ID_SERVER, 0, &pkt, true); },
			[&](int64_t batch) {
				// One packet cleared for each message, as the server's and
				// the client's receive loops do.
				NetworkPacket in;
				for (int64_t got = 0; got < batch;) {
					in.clear();
					if (pair.server->ReceiveTimeoutMs(&in, 1000))
						got++;
				}
			});
}

// One-way latency of single 100-byte reliable messages: the send time
// travels in the message.
inline void report_latency(benchmark::State &state, std::vector<double> &us)
{
	if (us.empty())
		return;
	std::sort(us.begin(), us.end());
	state.counters["p50_us"] = us[us.size() / 2];
	state.counters["p99_us"] = us[us.size() * 99 / 100];
}

inline double since_us(const u8 *stamp)
{
	const u64 then = readU64(stamp);
	const u64 now = (u64)std::chrono::duration_cast<std::chrono::nanoseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count();
	return (now - then) / 1000.0;
}

inline void stamp(u8 *at)
{
	writeU64(at, (u64)std::chrono::duration_cast<std::chrono::nanoseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count());
}

inline void connection_latency100(benchmark::State &state)
{
	ConnectionPair pair;
	std::vector<double> us;
	u8 msg[98] = {};
	for (auto _ : state) {
		stamp(msg);
		NetworkPacket pkt(0x31, sizeof(msg));
		pkt.putRawString((const char *)msg, sizeof(msg));
		pair.client->Send(PEER_ID_SERVER, 0, &pkt, true);
		NetworkPacket in;
		while (!pair.server->ReceiveTimeoutMs(&in, 1000)) {
		}
		us.push_back(since_us((const u8 *)in.getRemainingNoCopy().data()));
	}
	report_latency(state, us);
}

// The whole program run with a reporter that adds its ratios at the end.
template <typename Reporter>
int run_with_reporter(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	Reporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}

} // namespace bench_net
