// Reliable delivery over loopback, ENet against our transport's datagram
// pipeline, both on one thread so that only the protocol work differs.
//
// Ours: split, number, frame and send through the peer's reliable command
// path; receive, order in the window, reassemble and acknowledge on the
// other socket; take the acknowledgements back. It is the work the
// connection's two threads will do, without the threads, so its rate is
// the ceiling for the whole connection. ENet cuts messages at its default
// MTU of 1,400 bytes, ours at 512.
//
// Then the whole connection as the program runs it (two threads a side)
// against ENet: throughput, one-way latency of 100-byte messages, and the
// CPU a server's transport threads use while it holds 1,000 quiet peers.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/encoding/serialize.h"
#include "bench/net/connection_pair.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/connection.h"
#include "net/transport/connection_receive.h"
#include "net/transport/errors.h"
#include "net/transport/peer.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

using namespace con;
using namespace bench_net;

namespace
{

// ENet

struct EnetPair
{
	EnetPair()
	{
		enet_initialize();
		ENetAddress any;
		enet_address_set_host(&any, "127.0.0.1");
		any.port = 0;
		server = enet_host_create(&any, 4, 1, 0, 0);
		ENetAddress bound;
		enet_socket_get_address(server->socket, &bound);
		bound.host = any.host;
		client = enet_host_create(nullptr, 1, 1, 0, 0);
		to_server = enet_host_connect(client, &bound, 1, 0);
		bool up = false;
		for (int i = 0; i < 1000 && !up; ++i)
			up = service() & 1;
	}
	~EnetPair()
	{
		enet_host_destroy(client);
		enet_host_destroy(server);
		enet_deinitialize();
	}

	// Bit 0: the client connected.
	int service()
	{
		int flags = 0;
		ENetEvent ev;
		while (enet_host_service(server, &ev, 0) > 0) {
			if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
				received++;
				enet_packet_destroy(ev.packet);
			}
		}
		while (enet_host_service(client, &ev, 0) > 0) {
			if (ev.type == ENET_EVENT_TYPE_CONNECT)
				flags |= 1;
		}
		return flags;
	}

	ENetHost *server, *client;
	ENetPeer *to_server;
	int64_t received = 0;
};

void BM_EnetReliable(benchmark::State &state)
{
	EnetPair pair;
	const int64_t size = state.range(0), batch = batch_for(size);
	std::vector<u8> msg(size, 0x5A);
	for (auto _ : state) {
		pair.received = 0;
		for (int64_t i = 0; i < batch; ++i)
			enet_peer_send(pair.to_server, 0,
					enet_packet_create(msg.data(), msg.size(), ENET_PACKET_FLAG_RELIABLE));
		while (pair.received < batch)
			pair.service();
	}
	state.SetItemsProcessed(state.iterations() * batch);
	state.SetBytesProcessed(state.iterations() * batch * size);
}
BENCHMARK(BM_EnetReliable)->Arg(100)->Arg(64 * 1024)->UseRealTime();

// Ours

class Owner : public PeerOwner
{
public:
	explicit Owner(session_t id) : m_id(id) {}
	std::string getDesc() override { return "con(bench)"; }
	u32 GetProtocolID() const override { return PROTOCOL_ID; }
	session_t GetPeerID() const override { return m_id; }

private:
	session_t m_id;
};

struct OursPair
{
	OursPair() :
		server_owner(PEER_ID_SERVER),
		client_owner(2)
	{
		sockets_init();
		server.Bind(Address(127, 0, 0, 1, 0));
		client.Bind(Address(127, 0, 0, 1, 0));
		server_addr = Address(127, 0, 0, 1, server.GetLocalAddress().getPort());
		client_addr = Address(127, 0, 0, 1, client.GetLocalAddress().getPort());
		to_server = std::make_unique<UDPPeer>(PEER_ID_SERVER, server_addr, &client_owner);
		to_client = std::make_unique<UDPPeer>(2, client_addr, &server_owner);
		to_client->SetFullyOpen();
		// The window as far as it adapts.
		to_server->channels[0].setWindowSize(MAX_RELIABLE_WINDOW_SIZE);
		last = std::chrono::steady_clock::now();
	}

	void send(const NetworkPacket &pkt)
	{
		ConnectionCommandPtr c = ConnectionCommand::send(PEER_ID_SERVER, 0, &pkt, true);
		to_server->PutReliableSendCommand(c, MAX_PACKET_SIZE);
	}

	// The client's send work: queued commands, the window, resends.
	void client_send()
	{
		Channel &chan = to_server->channels[0];
		to_server->RunCommandQueues(MAX_PACKET_SIZE, 256);
		const auto now = std::chrono::steady_clock::now();
		const float dtime = std::chrono::duration<float>(now - last).count();
		last = now;
		chan.outgoing_reliables_sent.incrementTimeouts(dtime);
		for (auto &p : chan.outgoing_reliables_sent.getResend(to_server->getResendTimeout(), 64))
			client.Send(p->address, p->data(), p->size());
		// A burst per round that the receiving socket can hold.
		for (int n = 0; n < 128 && !chan.queued_reliables.empty() &&
				chan.outgoing_reliables_sent.size() < chan.getWindowSize(); ++n) {
			BufferedPacketPtr p = chan.queued_reliables.front();
			chan.queued_reliables.pop();
			p->absolute_send_time = porting::getTimeMs();
			chan.outgoing_reliables_sent.insert(p,
					(u16)(chan.readOutgoingSequenceNumber() + 32768));
			client.Send(p->address, p->data(), p->size());
		}
	}

	void deliver(Channel &chan, const u8 *inner, u32 size, u8 channelnum)
	{
		if (size < 1)
			return;
		if (inner[0] == PACKET_TYPE_ORIGINAL) {
			delivered++;
		} else if (inner[0] == PACKET_TYPE_SPLIT) {
			BufferedPacketPtr dg = makePacket(client_addr, inner, size, PROTOCOL_ID, 2, channelnum);
			if (to_client->addSplitPacket(channelnum, dg, true).getSize() > 0)
				delivered++;
		}
	}

	// The server's receive work: order, reassemble, acknowledge.
	void server_receive()
	{
		Address from;
		int n;
		while ((n = server.Receive(from, buf, sizeof(buf))) >= (int)BASE_HEADER_SIZE) {
			const u8 channelnum = buf[6];
			if (buf[7] != PACKET_TYPE_RELIABLE || n < 10 || channelnum >= CHANNEL_COUNT)
				continue;
			Channel &chan = to_client->channels[channelnum];
			chan.UpdateBytesReceived(n);
			const u16 seqnum = readU16(buf + 8);
			u8 ack[BASE_HEADER_SIZE + 4];
			writeU32(ack, PROTOCOL_ID);
			writeU16(ack + 4, PEER_ID_SERVER);
			ack[6] = channelnum;
			ack[7] = PACKET_TYPE_CONTROL;
			ack[8] = CONTROLTYPE_ACK;
			writeU16(ack + 9, seqnum);
			server.Send(from, ack, sizeof(ack));

			const u16 next = chan.readNextIncomingSeqNum();
			if (seqnum == next) {
				chan.incNextIncomingSeqNum();
				deliver(chan, buf + 10, n - 10, channelnum);
				u16 first;
				while (chan.incoming_reliables.getFirstSeqnum(first) &&
						first == chan.readNextIncomingSeqNum()) {
					BufferedPacketPtr p = chan.incoming_reliables.popFirst();
					chan.incNextIncomingSeqNum();
					deliver(chan, p->data() + 10, p->size() - 10, channelnum);
				}
			} else if (seqnum_in_window(seqnum, next)) {
				BufferedPacketPtr p = makePacket(from, buf + 7, n - 7, PROTOCOL_ID, 2, channelnum);
				try {
					chan.incoming_reliables.insert(p, next);
				} catch (const IncomingDataCorruption &) {
				}
			}
		}
	}

	void client_receive_acks()
	{
		Address from;
		int n;
		while ((n = client.Receive(from, buf, sizeof(buf))) >= 11) {
			Channel &chan = to_server->channels[buf[6] % CHANNEL_COUNT];
			try {
				BufferedPacketPtr p = chan.outgoing_reliables_sent.popSeqnum(readU16(buf + 9));
				const u64 now = porting::getTimeMs();
				if (now > p->absolute_send_time)
					to_server->reportRTT((now - p->absolute_send_time) / 1000.0f);
				chan.UpdateBytesSent(p->size());
			} catch (const NotFoundException &) {
				chan.UpdatePacketTooLateCounter();
			}
		}
	}

	void pump()
	{
		client_send();
		server_receive();
		client_receive_acks();
	}

	Owner server_owner, client_owner;
	UDPSocket server, client;
	Address server_addr, client_addr;
	std::unique_ptr<UDPPeer> to_server, to_client;
	std::chrono::steady_clock::time_point last;
	int64_t delivered = 0;
	u8 buf[1500];
};

void BM_OursReliable(benchmark::State &state)
{
	OursPair pair;
	reliable_batches(state, [&](const NetworkPacket &pkt) { pair.send(pkt); },
			[&](int64_t batch) {
				pair.delivered = 0;
				while (pair.delivered < batch)
					pair.pump();
			});
}
BENCHMARK(BM_OursReliable)->Arg(100)->Arg(64 * 1024)->UseRealTime();

void BM_ConnectionReliable(benchmark::State &state)
{
	connection_reliable(state);
}
BENCHMARK(BM_ConnectionReliable)->Arg(100)->Arg(64 * 1024)->UseRealTime();

void BM_ConnectionLatency100(benchmark::State &state)
{
	connection_latency100(state);
}
BENCHMARK(BM_ConnectionLatency100)->Iterations(5000)->UseRealTime();

void BM_EnetLatency100(benchmark::State &state)
{
	EnetPair pair;
	std::vector<double> us;
	u8 msg[100] = {};
	for (auto _ : state) {
		stamp(msg);
		enet_peer_send(pair.to_server, 0,
				enet_packet_create(msg, sizeof(msg), ENET_PACKET_FLAG_RELIABLE));
		enet_host_flush(pair.client);
		bool got = false;
		while (!got) {
			ENetEvent ev;
			// Each side serviced as soon as it has something, as ours is
			// by its threads.
			if (enet_host_service(pair.server, &ev, 0) > 0 &&
					ev.type == ENET_EVENT_TYPE_RECEIVE) {
				us.push_back(since_us(ev.packet->data));
				enet_packet_destroy(ev.packet);
				got = true;
			}
			enet_host_service(pair.client, &ev, 0);
		}
	}
	report_latency(state, us);
}
BENCHMARK(BM_EnetLatency100)->Iterations(5000)->UseRealTime();

// A server holding 1,000 connected peers that say nothing: the CPU its two
// threads use, read from the system's per-thread clocks.
double transport_thread_cpu_s()
{
	double total = 0;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string name;
		std::getline(comm, name);
		if (name != "ConnectionSend" && name != "ConnectionRecei")
			continue;
		std::ifstream stat(task.path() / "stat");
		std::string all((std::istreambuf_iterator<char>(stat)), {});
		// Fields after the parenthesised name: utime and stime are 14, 15.
		std::istringstream rest(all.substr(all.rfind(')') + 2));
		std::string field;
		unsigned long long utime = 0, stime = 0;
		for (int i = 3; i <= 15 && rest >> field; ++i) {
			if (i == 14)
				utime = std::stoull(field);
			if (i == 15)
				stime = std::stoull(field);
		}
		total += (double)(utime + stime) / sysconf(_SC_CLK_TCK);
	}
	return total;
}

u64 every_call_a_new_second()
{
	static std::atomic<u64> second{0};
	return ++second;
}

void BM_IdleServer1000Peers(benchmark::State &state)
{
	sockets_init();
	NoHandler handler;
	UDPSocket ss;
	ss.Bind(Address(127, 0, 0, 1, 0));
	const Address server_addr(127, 0, 0, 1, ss.GetLocalAddress().getPort());
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, std::move(ss), true, &handler);
	// Not a second's worth of new peers at a time: all come at once.
	server.getReceiveThread().setSecondClock(every_call_a_new_second);

	// Clients made by hand: greet, take the id, answer what is reliable.
	constexpr int PEERS = 1000;
	std::vector<UDPSocket> clients(PEERS);
	std::vector<session_t> ids(PEERS, 0);
	for (auto &c : clients) {
		c.Bind(Address(127, 0, 0, 1, 0));
		c.setTimeoutMs(0);
	}
	const u8 hello[] = {0x4F, 0x45, 0x74, 0x03, 0, 0, 0, PACKET_TYPE_RELIABLE, 0xFF, 0xDC,
			PACKET_TYPE_ORIGINAL};
	auto ack = [&](int i, u8 channel, u8 seq_hi, u8 seq_lo) {
		u8 a[11] = {0x4F, 0x45, 0x74, 0x03, 0, 0, channel, PACKET_TYPE_CONTROL,
				CONTROLTYPE_ACK, seq_hi, seq_lo};
		writeU16(a + 4, ids[i]);
		clients[i].Send(server_addr, a, sizeof(a));
	};
	// Takes the server's datagrams: the id, and acknowledges what is
	// reliable.
	auto answer = [&](int from, int to) {
		for (int i = from; i < to; ++i) {
			u8 buf[1500];
			Address sender;
			int n;
			while ((n = clients[i].Receive(sender, buf, sizeof(buf))) >= 10) {
				if (buf[7] != PACKET_TYPE_RELIABLE)
					continue;
				if (n >= 14 && buf[10] == PACKET_TYPE_CONTROL &&
						buf[11] == CONTROLTYPE_SET_PEER_ID)
					ids[i] = readU16(buf + 12);
				ack(i, buf[6], buf[8], buf[9]);
			}
		}
	};
	// Fifty at a time, so that the greetings fit the server's socket.
	constexpr int BATCH = 50;
	for (int from = 0; from < PEERS; from += BATCH) {
		const int to = std::min(PEERS, from + BATCH);
		for (;;) {
			bool all = true;
			for (int i = from; i < to; ++i) {
				if (ids[i] == 0) {
					clients[i].Send(server_addr, hello, sizeof(hello));
					all = false;
				}
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			answer(from, to);
			if (all)
				break;
		}
	}
	// Each says something under its id, until the server counts it as
	// open.
	while (server.getActiveCount() < PEERS) {
		for (int i = 0; i < PEERS; ++i)
			ack(i, 0, 0xFF, 0xDC);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		answer(0, PEERS);
	}

	for (auto _ : state) {
		const double cpu0 = transport_thread_cpu_s();
		const auto t0 = std::chrono::steady_clock::now();
		while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
			answer(0, PEERS);
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		const double wall = std::chrono::duration<double>(
				std::chrono::steady_clock::now() - t0).count();
		state.counters["cpu_percent"] = 100.0 * (transport_thread_cpu_s() - cpu0) / wall;
		state.counters["peers"] = server.getActiveCount();
	}
}
BENCHMARK(BM_IdleServer1000Peers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Prints ours/ENet per message size after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &r : runs) {
			auto it = r.counters.find("items_per_second");
			if (it != r.counters.end())
				rates[r.benchmark_name()] = it->second;
		}
	}
	void Finalize() override
	{
		ConsoleReporter::Finalize();
		for (const char *arg : {"100", "65536"}) {
			const auto e = rates.find(std::string("BM_EnetReliable/") + arg + "/real_time");
			if (e == rates.end() || e->second <= 0)
				continue;
			for (const char *ours : {"BM_OursReliable", "BM_ConnectionReliable"}) {
				const auto o = rates.find(std::string(ours) + "/" + arg + "/real_time");
				if (o != rates.end())
					GetOutputStream() << ours << "/ENet, " << arg << "-byte messages: "
							<< o->second / e->second << "\n";
			}
		}
	}

private:
	std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
	return run_with_reporter<RatioReporter>(argc, argv);
}
