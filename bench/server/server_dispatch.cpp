// The server's packet dispatch: one packet through the command table with
// its state checks under the environment mutex, against a bare mutex lock
// and an indirect call as the floor; small messages end to end from a
// client, against the bare transport; and the CPU an idle running server
// thread costs over the real transport.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "base/system/porting.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/scripted_client.h"
#include "tests/support/server_fakes.h"
#include "bench/support/bench_dir.h"

namespace
{

struct DispatchFixture
{
	DispatchFixture(bool scripted)
	{
		porting::path_user = dir.path();
		ServerParts parts;
		if (scripted) {
			parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
				return std::make_unique<vxtest::ScriptedConnection>(nullptr);
			};
		}
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<vxtest::FakeClients>();
			clients = c.get();
			return c;
		};
		parts.ingame_handler = [](NetworkPacket *) {};
		server = std::make_unique<Server>(dir.path() + "/world", SubgameSpec("g", dir.path()),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		clients->add(11, CS_Active);
	}
	vxtest::GlobalSettings settings;
	BenchDir dir;
	vxtest::FakeClients *clients = nullptr;
	std::unique_ptr<Server> server;
};

void BM_ProcessData(benchmark::State &state)
{
	DispatchFixture f(true);
	std::string raw{0x00, 0x39, 1, 2, 3, 4};
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 11);
	for (auto _ : state) {
		std::lock_guard<std::mutex> lock(f.server->getEnvMutex());
		f.server->ProcessData(&pkt);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessData);

// The floor: the same lock and one indirect call.
void BM_MutexAndCall(benchmark::State &state)
{
	std::mutex m;
	std::function<void(int)> f = [](int x) { benchmark::DoNotOptimize(x); };
	for (auto _ : state) {
		std::lock_guard<std::mutex> lock(m);
		f(1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexAndCall);

// Share of one core an idle started server thread uses (counter
// "cpu_pct"), over the real transport on 127.0.0.1.
void BM_IdleServerCpu(benchmark::State &state)
{
	DispatchFixture f(false);
	f.server->startThread();
	for (auto _ : state) {
		rusage a, b;
		getrusage(RUSAGE_SELF, &a);
		auto t0 = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::seconds(10));
		getrusage(RUSAGE_SELF, &b);
		double cpu = (b.ru_utime.tv_sec - a.ru_utime.tv_sec) +
				(b.ru_utime.tv_usec - a.ru_utime.tv_usec) * 1e-6 +
				(b.ru_stime.tv_sec - a.ru_stime.tv_sec) +
				(b.ru_stime.tv_usec - a.ru_stime.tv_usec) * 1e-6;
		double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		state.counters["cpu_pct"] = 100.0 * cpu / wall;
	}
	f.server->stopThread();
}
BENCHMARK(BM_IdleServerCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kMessages = 100000;

// Small messages from a scripted client through the transport into the
// running server's dispatch, end to end.
void BM_EndToEndMessages(benchmark::State &state)
{
	DispatchFixture f(false);
	f.server->setStepSettings({0.09f, false});
	const u16 port = f.server->getBindAddr().getPort();
	vxtest::ScriptedClient client(port);
	if (!client.waitConnected()) {
		state.SkipWithError("no connection");
		return;
	}
	// A logged-in client: its messages reach their handler.
	f.clients->add(client.peerId(), CS_Active);
	f.server->startThread();
	for (auto _ : state) {
		const double start = f.server->m_packet_recv_counter->get();
		for (int i = 0; i < kMessages; i++)
			client.send(0x39, "abcd");
		while (f.server->m_packet_recv_counter->get() < start + kMessages)
			client.receiveFor(1);
	}
	state.SetItemsProcessed(state.iterations() * kMessages);
	f.server->stopThread();
}
BENCHMARK(BM_EndToEndMessages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same messages into a bare server-side connection that
// only takes them.
struct NullHandler : con::PeerHandler
{
	void peerAdded(con::IPeer *) override {}
	void deletingPeer(con::IPeer *, bool) override {}
};

void BM_TransportOnly(benchmark::State &state)
{
	NullHandler handler;
	UDPSocket sock = vxtest::bound_local_socket();
	const u16 port = sock.GetLocalAddress().getPort();
	std::unique_ptr<con::IConnection> server = con::createZMP(true, std::move(sock), &handler);
	std::atomic<int> taken{0};
	std::atomic<bool> done{false};
	std::thread receiver([&] {
		NetworkPacket pkt;
		while (!done) {
			pkt.clear();
			if (server->ReceiveTimeoutMs(&pkt, 5))
				taken++;
		}
	});
	vxtest::ScriptedClient client(port);
	if (!client.waitConnected()) {
		done = true;
		receiver.join();
		state.SkipWithError("no connection");
		return;
	}
	for (auto _ : state) {
		const int start = taken;
		for (int i = 0; i < kMessages; i++)
			client.send(0x20, "abcd");
		while (taken < start + kMessages)
			client.receiveFor(1);
	}
	state.SetItemsProcessed(state.iterations() * kMessages);
	done = true;
	receiver.join();
}
BENCHMARK(BM_TransportOnly)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
