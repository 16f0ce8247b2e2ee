// The transport's per-datagram work apart from the socket: cutting a
// message into split packets, filing out-of-order reliable datagrams,
// reassembling split messages and picking datagrams for resending; and the
// send thread's timer tick over many quiet peers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <numeric>
#include <random>
#include <vector>

#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/buffers.h"
#include "net/transport/connection.h"
#include "net/transport/connection_send.h"
#include "net/transport/packets.h"

using namespace con;

namespace
{

const Address addr(127, 0, 0, 1, 30000);

void BM_MakeSplitPacket1MiB(benchmark::State &state)
{
	SharedBuffer<u8> msg(1024 * 1024);
	for (auto _ : state) {
		std::list<SharedBuffer<u8>> bodies;
		u16 split = 0;
		makeAutoSplitPacket(msg, MAX_PACKET_SIZE - BASE_HEADER_SIZE - RELIABLE_HEADER_SIZE,
				split, &bodies);
		benchmark::DoNotOptimize(bodies);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * msg.getSize());
}
BENCHMARK(BM_MakeSplitPacket1MiB)->Unit(benchmark::kMicrosecond);

// A 64 KiB message framed into its reliable datagrams as a send does, and
// the datagrams let go as their acknowledgements would: the allocation and
// writing of each datagram.
void BM_FrameReliable64KiB(benchmark::State &state)
{
	std::vector<u8> msg(64 * 1024, 0x5A);
	std::vector<BufferedPacketPtr> out;
	for (auto _ : state) {
		out.clear();
		u16 split = 0;
		makeReliableDatagrams(addr, msg.data(), (u32)msg.size(), false,
				MAX_PACKET_SIZE - BASE_HEADER_SIZE - RELIABLE_HEADER_SIZE, split, PROTOCOL_ID,
				PEER_ID_SERVER, 0, out);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed((int64_t)state.iterations() * msg.size());
	state.SetItemsProcessed((int64_t)state.iterations() * out.size());
}
BENCHMARK(BM_FrameReliable64KiB)->Unit(benchmark::kMicrosecond);

// A full window of 2,048 reliable datagrams arriving shuffled.
void BM_InsertOutOfOrder2048(benchmark::State &state)
{
	std::vector<BufferedPacketPtr> dgs;
	const u8 body[] = {PACKET_TYPE_ORIGINAL, 0, 0};
	for (u16 i = 1; i <= 2048; ++i)
		dgs.push_back(makeReliableDatagram(addr, SharedBuffer<u8>(body, 3),
				(u16)(SEQNUM_INITIAL + i), PROTOCOL_ID, 2, 0));
	std::shuffle(dgs.begin(), dgs.end(), std::mt19937(42));
	for (auto _ : state) {
		ReliablePacketBuffer buf;
		for (auto &p : dgs)
			buf.insert(p, SEQNUM_INITIAL);
		benchmark::DoNotOptimize(buf.size());
	}
	state.counters["inserts/s"] = benchmark::Counter(
			(double)state.iterations() * dgs.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertOutOfOrder2048)->Unit(benchmark::kMicrosecond);

// The send thread's common case: each new datagram is the newest.
void BM_InsertInOrderSentBuffer2048(benchmark::State &state)
{
	std::vector<BufferedPacketPtr> dgs;
	const u8 body[] = {PACKET_TYPE_ORIGINAL, 0, 0};
	for (u16 i = 0; i < 2048; ++i)
		dgs.push_back(makeReliableDatagram(addr, SharedBuffer<u8>(body, 3),
				(u16)(SEQNUM_INITIAL + i), PROTOCOL_ID, 2, 0));
	for (auto _ : state) {
		ReliablePacketBuffer buf;
		for (u16 i = 0; i < dgs.size(); ++i)
			buf.insert(dgs[i], (u16)(SEQNUM_INITIAL + i + 1 + 32768));
		benchmark::DoNotOptimize(buf.size());
	}
	state.counters["inserts/s"] = benchmark::Counter(
			(double)state.iterations() * dgs.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertInOrderSentBuffer2048)->Unit(benchmark::kMicrosecond);

// The largest reliable message (32,767 chunks of 495 bytes, 15.5 MiB; a
// whole 16 MiB needs more chunks than a 512-byte transport may send)
// arriving as split datagrams, chunks in order.
void BM_Reassemble16MiB(benchmark::State &state)
{
	const u32 size = MAX_RELIABLE_BODIES * 495;
	SharedBuffer<u8> msg(size);
	std::list<SharedBuffer<u8>> bodies;
	u16 split = 0;
	makeAutoSplitPacket(msg, MAX_PACKET_SIZE - BASE_HEADER_SIZE - RELIABLE_HEADER_SIZE,
			split, &bodies);
	std::vector<BufferedPacketPtr> dgs;
	for (auto &b : bodies)
		dgs.push_back(makePacket(addr, b, PROTOCOL_ID, 2, 0));
	for (auto _ : state) {
		SplitBudget budget(SPLIT_BYTES_PER_PEER_MAX);
		IncomingSplitBuffer buf;
		buf.setBudget(&budget);
		SharedBuffer<u8> whole;
		for (auto &p : dgs)
			whole = buf.insert(p, true);
		if (whole.getSize() != size)
			state.SkipWithError("not reassembled");
	}
	state.SetBytesProcessed((int64_t)state.iterations() * size);
}
BENCHMARK(BM_Reassemble16MiB)->Unit(benchmark::kMillisecond);

// One resend pass over a full window where every tenth datagram is due.
void BM_GetResend2048(benchmark::State &state)
{
	ReliablePacketBuffer buf;
	const u8 body[] = {PACKET_TYPE_ORIGINAL, 0, 0};
	std::vector<BufferedPacketPtr> dgs;
	for (u16 i = 0; i < 2048; ++i) {
		auto p = makeReliableDatagram(addr, SharedBuffer<u8>(body, 3),
				(u16)(SEQNUM_INITIAL + i), PROTOCOL_ID, 2, 0);
		buf.insert(p, (u16)(SEQNUM_INITIAL + i + 1 + 32768));
		dgs.push_back(p);
	}
	for (auto _ : state) {
		state.PauseTiming();
		for (size_t i = 0; i < dgs.size(); ++i) {
			dgs[i]->time = (i % 10 == 0) ? 1.0f : 0.1f;
			dgs[i]->resend_count = i % 3;
		}
		state.ResumeTiming();
		auto due = buf.getResend(0.2f, 1024);
		benchmark::DoNotOptimize(due);
	}
}
BENCHMARK(BM_GetResend2048)->Unit(benchmark::kMicrosecond);

// The send thread's timer tick on a server with 500 quiet clients: every
// peer looked at (the time-out pass over the whole table) beside the tick
// that looks at the peers with work and at the quiet ones whose visit is
// due. 400 ticks of 10 ms: no ping falls due meanwhile.
struct QuietServer
{
	QuietServer() :
		server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, bound_socket(), true, nullptr,
				Connection::ManualThreads{}),
		send(server.getSendThread())
	{
		send.runCommands(); // the server's own id
		for (u16 n = 0; n < 500; ++n) {
			const session_t id = server.createPeer(Address(127, 0, 0, 1, (u16)(40000 + n)));
			send.runCommands(); // its greeting
			PeerHelper peer = server.getPeerNoEx(id);
			peer->SetFullyOpen();
			as_udp_peer(peer.get())->channels[0].outgoing_reliables_sent.popFirst();
		}
	}

	static UDPSocket bound_socket()
	{
		sockets_init();
		UDPSocket s;
		s.Bind(Address(127, 0, 0, 1, 0));
		return s;
	}

	Connection server;
	ConnectionSendThread &send;
};

void BM_TimerTick500QuietPeersEveryPeer(benchmark::State &state)
{
	QuietServer q;
	for (auto _ : state)
		q.send.runTimeouts(0.01f, 1024);
}
BENCHMARK(BM_TimerTick500QuietPeersEveryPeer)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_TimerTick500QuietPeersDue(benchmark::State &state)
{
	QuietServer q;
	u64 now = 1000000;
	for (auto _ : state)
		q.send.stepDue(now += SEND_TICK_MS);
}
BENCHMARK(BM_TimerTick500QuietPeersDue)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Every datagram received looks its peer up: 500 peers, in a shuffled order
// so that the table is not walked along its own.
void BM_PeerLookup500(benchmark::State &state)
{
	QuietServer q;
	std::vector<session_t> ids = q.server.getPeerIDs();
	std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
	size_t found = 0;
	for (auto _ : state) {
		for (session_t id : ids)
			found += q.server.getPeerNoEx(id) ? 1 : 0;
	}
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ids.size());
}
BENCHMARK(BM_PeerLookup500)->Unit(benchmark::kMicrosecond);

// What the server's step pays to hand one map block's message to the
// transport for each of 200 clients (2 KiB of compressed block, a typical
// surface block): built into a packet per client and copied again into the
// transport's command, against a command that refers to the block's
// shared bytes. The send thread's part (it joins the shared bytes) is
// timed apart in the second pair, over the same messages.
constexpr int BLOCK_CLIENTS = 200;
constexpr u16 BLOCKDATA_COMMAND = 0x20;

std::shared_ptr<const std::string> block_bytes()
{
	std::string s(2048, '\0');
	for (size_t i = 0; i < s.size(); i++)
		s[i] = (char)(i * 131 + 7);
	return std::make_shared<const std::string>(std::move(s));
}

void send_block_as_packets(Connection &c, const std::string &bytes)
{
	for (session_t peer = 2; peer < 2 + BLOCK_CLIENTS; peer++) {
		NetworkPacket pkt(BLOCKDATA_COMMAND, 6 + (u32)bytes.size(), peer);
		pkt << v3s16(1, -2, 3);
		pkt.putRawString(bytes.data(), (u32)bytes.size());
		c.SendFromSendThread(peer, 2, &pkt, true);
	}
}

void send_block_shared(Connection &c, const std::shared_ptr<const std::string> &bytes)
{
	for (session_t peer = 2; peer < 2 + BLOCK_CLIENTS; peer++) {
		u8 head[6];
		writeV3S16(head, v3s16(1, -2, 3));
		c.SendWithSharedTail(peer, 2, BLOCKDATA_COMMAND,
				std::string_view(reinterpret_cast<const char *>(head), 6), bytes, true);
	}
}

template <typename Send>
void block_to_transport(benchmark::State &state, bool time_send_thread, Send send)
{
	Connection c(MAX_PACKET_SIZE, PEER_TIMEOUT_S, QuietServer::bound_socket(), true, nullptr,
			Connection::ManualThreads{});
	ConnectionSendThread &thread = c.getSendThread();
	thread.runCommands();
	for (auto _ : state) {
		if (time_send_thread)
			state.PauseTiming();
		send(c);
		if (time_send_thread)
			state.ResumeTiming();
		else
			state.PauseTiming();
		// No such peers: the commands are taken and dropped.
		thread.runCommands();
		if (!time_send_thread)
			state.ResumeTiming();
	}
	state.SetItemsProcessed((int64_t)state.iterations() * BLOCK_CLIENTS);
}

void BM_BlockToTransport_PacketPerClient(benchmark::State &state)
{
	const auto bytes = block_bytes();
	block_to_transport(state, false, [&](Connection &c) { send_block_as_packets(c, *bytes); });
}
BENCHMARK(BM_BlockToTransport_PacketPerClient)->Unit(benchmark::kMicrosecond);

void BM_BlockToTransport_SharedBytes(benchmark::State &state)
{
	const auto bytes = block_bytes();
	block_to_transport(state, false, [&](Connection &c) { send_block_shared(c, bytes); });
}
BENCHMARK(BM_BlockToTransport_SharedBytes)->Unit(benchmark::kMicrosecond);

void BM_BlockToTransport_PacketPerClient_SendThread(benchmark::State &state)
{
	const auto bytes = block_bytes();
	block_to_transport(state, true, [&](Connection &c) { send_block_as_packets(c, *bytes); });
}
BENCHMARK(BM_BlockToTransport_PacketPerClient_SendThread)->Unit(benchmark::kMicrosecond);

void BM_BlockToTransport_SharedBytes_SendThread(benchmark::State &state)
{
	const auto bytes = block_bytes();
	block_to_transport(state, true, [&](Connection &c) { send_block_shared(c, bytes); });
}
BENCHMARK(BM_BlockToTransport_SharedBytes_SendThread)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
