// The transport beside what this machine can do with the same datagrams on
// 127.0.0.1, in one run on the same cores (pin the process, e.g. taskset -c
// 2,3):
//
// - the plain limit: one thread sends the datagrams a reliable message
//   becomes (111 bytes for a 100-byte message; 512-byte datagrams for
//   64 KiB) and takes the acknowledgements back, a thread on the other
//   socket takes each datagram with recvfrom and answers with one 11-byte
//   acknowledgement: the connection's send, receive and acknowledgement
//   traffic with nothing in between but the system calls;
// - the batched limit: the same datagrams through sendmmsg and recvmmsg;
// - the best path: the same datagrams, each run of one size to one address
//   (at most 64, the last of a run may be shorter) handed to the kernel as
//   one message it cuts (UDP segmentation offload, as the connection
//   sends), a batch of such messages per sendmmsg, and taken back on a
//   socket that asks for receive-side coalescing (UDP_GRO) with recvmmsg,
//   so that a run arrives as one message; the acknowledgements go the
//   same way;
// - the connection pair with its four threads, as the program runs it.
//
// One-way latency of one 100-byte message: a blocking recvfrom beside the
// pair. The ratios are printed at the end: of the rates, and of the CPU the
// whole process spends on the same messages (limit over connection).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bench/net/connection_pair.h"

using namespace bench_net;

namespace
{

constexpr u32 MAX_DATAGRAM = 512;
constexpr u32 ACK_SIZE = 11;
// Datagrams on the wire at once: about a grown window, and well within the
// sockets' buffers so that loopback drops nothing.
constexpr u32 IN_FLIGHT_MAX = 512;
constexpr u32 BATCH_MAX = 64;
// The sender's stop sign to the receiving thread.
constexpr u32 STOP_SIZE = 1;

// The datagrams of one reliable message of the size: headers of 7 + 3 + 1
// bytes around a message that fits, else 512-byte split datagrams.
std::vector<u32> datagram_sizes(u32 message_size)
{
	const u32 fits = MAX_DATAGRAM - 11;
	if (message_size <= fits)
		return {message_size + 11};
	const u32 chunk = MAX_DATAGRAM - 17;
	std::vector<u32> sizes;
	for (u32 left = message_size; left > 0; left -= std::min(left, chunk))
		sizes.push_back(std::min(left, chunk) + 17);
	return sizes;
}

struct Endpoint
{
	Endpoint()
	{
		fd = socket(AF_INET, SOCK_DGRAM, 0);
		const int buffer = 8 << 20;
		setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
		setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(fd, (sockaddr *)&a, sizeof(a));
		socklen_t len = sizeof(addr);
		getsockname(fd, (sockaddr *)&addr, &len);
	}
	~Endpoint() { close(fd); }

	int fd;
	sockaddr_in addr{};
};

// Up to n datagrams of the sizes to the address; one sendto each, or one
// sendmmsg for the lot.
void send_datagrams(int fd, const sockaddr_in &to, const u8 *data, const u32 *sizes, u32 n,
		bool batched)
{
	if (!batched) {
		for (u32 i = 0; i < n; ++i)
			sendto(fd, data, sizes[i], 0, (const sockaddr *)&to, sizeof(to));
		return;
	}
	mmsghdr msgs[BATCH_MAX];
	iovec iov[BATCH_MAX];
	for (u32 i = 0; i < n; ++i) {
		iov[i] = {const_cast<u8 *>(data), sizes[i]};
		msgs[i] = {};
		msgs[i].msg_hdr.msg_name = const_cast<sockaddr_in *>(&to);
		msgs[i].msg_hdr.msg_namelen = sizeof(to);
		msgs[i].msg_hdr.msg_iov = &iov[i];
		msgs[i].msg_hdr.msg_iovlen = 1;
	}
	for (u32 sent = 0; sent < n;) {
		const int r = sendmmsg(fd, msgs + sent, n - sent, 0);
		if (r <= 0)
			break;
		sent += (u32)r;
	}
}

// Blocks for at least one datagram and takes up to BATCH_MAX when batched
// (one when not); the sizes go to sizes, the count is returned.
u32 receive_datagrams(int fd, u8 (*bufs)[MAX_DATAGRAM], u32 *sizes, bool batched)
{
	if (!batched) {
		sockaddr_in from;
		socklen_t len = sizeof(from);
		const ssize_t r = recvfrom(fd, bufs[0], MAX_DATAGRAM, 0, (sockaddr *)&from, &len);
		if (r < 0)
			return 0;
		sizes[0] = (u32)r;
		return 1;
	}
	mmsghdr msgs[BATCH_MAX];
	iovec iov[BATCH_MAX];
	sockaddr_in from[BATCH_MAX];
	for (u32 i = 0; i < BATCH_MAX; ++i) {
		iov[i] = {bufs[i], MAX_DATAGRAM};
		msgs[i] = {};
		msgs[i].msg_hdr.msg_name = &from[i];
		msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
		msgs[i].msg_hdr.msg_iov = &iov[i];
		msgs[i].msg_hdr.msg_iovlen = 1;
	}
	// Wait for the first, then take what is there.
	const int r = recvmmsg(fd, msgs, BATCH_MAX, MSG_WAITFORONE, nullptr);
	if (r <= 0)
		return 0;
	for (int i = 0; i < r; ++i)
		sizes[i] = msgs[i].msg_len;
	return (u32)r;
}

// The datagrams of a batch of messages of the size, in order.
std::vector<u32> batch_wire(u32 size, int64_t batch)
{
	const std::vector<u32> sizes = datagram_sizes(size);
	std::vector<u32> wire;
	for (int64_t m = 0; m < batch; ++m)
		wire.insert(wire.end(), sizes.begin(), sizes.end());
	return wire;
}

// The client's side of a limit: sends the wire's datagrams, up to step at
// a time, while fewer than IN_FLIGHT_MAX wait for their acknowledgement,
// else takes acknowledgements (blocking, so that it leaves the core to the
// other side meanwhile), and every timed iteration ends with all of them
// acknowledged. send(sizes, n) sends n datagrams, receive() returns the
// acknowledgements it took, 0 after a time-out. False when
// acknowledgements stopped coming.
template <typename Send, typename Receive>
bool run_client(benchmark::State &state, int fd, const std::vector<u32> &wire, u32 step,
		Send send, Receive receive)
{
	timeval wait_max{5, 0};
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait_max, sizeof(wait_max));
	u64 sent = 0, acked = 0;
	bool stalled = false;
	auto take_acks = [&] {
		const u32 n = receive();
		if (n == 0)
			stalled = true;
		acked += n;
	};
	for (auto _ : state) {
		for (size_t at = 0; at < wire.size() && !stalled;) {
			while (!stalled && sent - acked + BATCH_MAX > IN_FLIGHT_MAX)
				take_acks();
			const u32 k = (u32)std::min<size_t>(wire.size() - at, step);
			send(wire.data() + at, k);
			sent += k;
			at += k;
		}
		while (!stalled && acked < sent)
			take_acks();
		if (stalled)
			break;
	}
	return !stalled;
}

void report_limit(benchmark::State &state, bool delivered, u32 size, int64_t batch)
{
	if (!delivered)
		state.SkipWithError("datagrams were lost on loopback");
	state.SetItemsProcessed(state.iterations() * batch);
	state.SetBytesProcessed(state.iterations() * batch * size);
}

// --- The best path ---------------------------------------------------------

// The kernel cuts a message into at most this many datagrams, of at most
// this many bytes in all.
constexpr u32 SEGMENTS_MAX = 64;
constexpr size_t SEGMENTED_BYTES_MAX = 65535 - 40 - 8;
// Room for one coalesced run.
constexpr u32 RUN_BUFFER = 64 * 1024;

// The datagrams of sizes as runs: one message per run of equal sizes,
// ended early by a shorter datagram, as the kernel allows. All the runs go
// in one sendmmsg (repeated while it takes part); returns the datagrams.
void send_runs(int fd, const sockaddr_in &to, const u8 *data, const u32 *sizes, u32 n)
{
	mmsghdr msgs[BATCH_MAX];
	iovec iov[BATCH_MAX];
	alignas(cmsghdr) char control[BATCH_MAX][CMSG_SPACE(sizeof(u16))];
	u32 used = 0;
	for (u32 i = 0; i < n && used < BATCH_MAX;) {
		const u32 segment = sizes[i];
		u32 count = 1;
		size_t bytes = segment;
		while (i + count < n && count < SEGMENTS_MAX && sizes[i + count - 1] == segment &&
				sizes[i + count] <= segment && bytes + sizes[i + count] <= SEGMENTED_BYTES_MAX) {
			bytes += sizes[i + count];
			count++;
		}
		iov[used] = {const_cast<u8 *>(data), bytes};
		msgs[used] = {};
		msghdr &h = msgs[used].msg_hdr;
		h.msg_name = const_cast<sockaddr_in *>(&to);
		h.msg_namelen = sizeof(to);
		h.msg_iov = &iov[used];
		h.msg_iovlen = 1;
		if (count > 1) {
			h.msg_control = control[used];
			h.msg_controllen = sizeof(control[used]);
			cmsghdr *cm = CMSG_FIRSTHDR(&h);
			cm->cmsg_level = SOL_UDP;
			cm->cmsg_type = UDP_SEGMENT;
			cm->cmsg_len = CMSG_LEN(sizeof(u16));
			const u16 seg = (u16)segment;
			std::memcpy(CMSG_DATA(cm), &seg, sizeof(seg));
		}
		used++;
		i += count;
	}
	for (u32 sent = 0; sent < used;) {
		const int r = sendmmsg(fd, msgs + sent, used - sent, 0);
		if (r <= 0)
			break;
		sent += (u32)r;
	}
}

// Coalesced receiving: blocks for one message, takes what waits, and
// returns the datagrams they hold (a run carries its datagram size).
class RunReceiver
{
public:
	explicit RunReceiver(int fd) : m_fd(fd), m_bufs(std::make_unique<u8[]>(size_t(BATCH_MAX) * RUN_BUFFER))
	{
		const int on = 1;
		m_coalescing = setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof(on)) == 0;
	}

	bool coalescing() const { return m_coalescing; }

	u32 receive()
	{
		mmsghdr msgs[BATCH_MAX];
		iovec iov[BATCH_MAX];
		sockaddr_in from[BATCH_MAX];
		for (u32 i = 0; i < BATCH_MAX; ++i) {
			iov[i] = {m_bufs.get() + size_t(i) * RUN_BUFFER, RUN_BUFFER};
			msgs[i] = {};
			msghdr &h = msgs[i].msg_hdr;
			h.msg_name = &from[i];
			h.msg_namelen = sizeof(from[i]);
			h.msg_iov = &iov[i];
			h.msg_iovlen = 1;
			h.msg_control = m_control[i];
			h.msg_controllen = sizeof(m_control[i]);
		}
		const int r = recvmmsg(m_fd, msgs, BATCH_MAX, MSG_WAITFORONE, nullptr);
		if (r <= 0)
			return 0;
		u32 datagrams = 0;
		for (int i = 0; i < r; ++i) {
			u32 segment = 0;
			for (cmsghdr *cm = CMSG_FIRSTHDR(&msgs[i].msg_hdr); cm;
					cm = CMSG_NXTHDR(&msgs[i].msg_hdr, cm)) {
				if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
					int size;
					std::memcpy(&size, CMSG_DATA(cm), sizeof(size));
					segment = (u32)size;
				}
			}
			const u32 len = msgs[i].msg_len;
			datagrams += segment > 0 && len > segment ? (len + segment - 1) / segment : 1;
		}
		return datagrams;
	}

private:
	int m_fd;
	bool m_coalescing = false;
	std::unique_ptr<u8[]> m_bufs;
	alignas(cmsghdr) char m_control[BATCH_MAX][CMSG_SPACE(sizeof(int))];
};

// The limit for reliable messages of the benchmark's size on the best path.
void BM_LimitBestPath(benchmark::State &state)
{
	const u32 size = (u32)state.range(0);
	const int64_t batch = batch_for(size);
	Endpoint client, server;
	auto server_runs = std::make_unique<RunReceiver>(server.fd);
	auto client_runs = std::make_unique<RunReceiver>(client.fd);
	if (!server_runs->coalescing() || !client_runs->coalescing()) {
		state.SkipWithError("this kernel has no receive-side coalescing (UDP_GRO)");
		return;
	}
	// A coalesced run cannot tell a stop datagram from a short last one:
	// the stop is a flag, and a datagram only wakes the receiver.
	std::atomic<bool> stop{false};
	std::thread receiver([&] {
		const u8 ack[ACK_SIZE] = {0x4F, 0x45, 0x74, 0x03, 0, 1, 0, 0, 0, 0xFF, 0xDC};
		const std::vector<u32> ack_sizes(SEGMENTS_MAX * BATCH_MAX, ACK_SIZE);
		std::vector<u8> acks(size_t(SEGMENTS_MAX) * ACK_SIZE);
		for (size_t i = 0; i < acks.size(); ++i)
			acks[i] = ack[i % ACK_SIZE];
		while (!stop.load(std::memory_order_acquire)) {
			const u32 data = server_runs->receive();
			for (u32 sent = 0; sent < data;) {
				const u32 k = std::min(data - sent, SEGMENTS_MAX * BATCH_MAX);
				send_runs(server.fd, client.addr, acks.data(), ack_sizes.data(), k);
				sent += k;
			}
		}
	});
	std::vector<u8> data(RUN_BUFFER, 0x5A);
	// As the other limits: up to BATCH_MAX datagrams a step.
	const bool delivered = run_client(state, client.fd, batch_wire(size, batch), BATCH_MAX,
			[&](const u32 *wire, u32 k) { send_runs(client.fd, server.addr, data.data(), wire, k); },
			[&] { return client_runs->receive(); });
	stop.store(true, std::memory_order_release);
	const u32 wake = STOP_SIZE;
	send_datagrams(client.fd, server.addr, data.data(), &wake, 1, false);
	receiver.join();
	report_limit(state, delivered, size, batch);
}

// The limit for reliable messages of the benchmark's size, plain or
// batched.
void limit_reliable(benchmark::State &state, bool batched)
{
	const u32 size = (u32)state.range(0);
	const int64_t batch = batch_for(size);
	Endpoint client, server;

	// The server's side: every datagram answered by an acknowledgement.
	std::thread receiver([&] {
		u8 bufs[BATCH_MAX][MAX_DATAGRAM];
		u32 got[BATCH_MAX];
		const u8 ack[ACK_SIZE] = {0x4F, 0x45, 0x74, 0x03, 0, 1, 0, 0, 0, 0xFF, 0xDC};
		const std::vector<u32> ack_sizes(BATCH_MAX, ACK_SIZE);
		for (;;) {
			const u32 n = receive_datagrams(server.fd, bufs, got, batched);
			bool stop = false;
			u32 data = 0;
			for (u32 i = 0; i < n; ++i) {
				if (got[i] == STOP_SIZE)
					stop = true;
				else
					data++;
			}
			for (u32 sent = 0; sent < data;) {
				const u32 k = std::min(data - sent, BATCH_MAX);
				send_datagrams(server.fd, client.addr, ack, ack_sizes.data(), k, batched);
				sent += k;
			}
			if (stop)
				return;
		}
	});
	std::vector<u8> data(MAX_DATAGRAM, 0x5A);
	u8 bufs[BATCH_MAX][MAX_DATAGRAM];
	u32 got[BATCH_MAX];
	const bool delivered = run_client(state, client.fd, batch_wire(size, batch),
			batched ? BATCH_MAX : 16,
			[&](const u32 *wire, u32 k) {
				send_datagrams(client.fd, server.addr, data.data(), wire, k, batched);
			},
			[&] { return receive_datagrams(client.fd, bufs, got, batched); });
	const u32 stop_size = STOP_SIZE;
	send_datagrams(client.fd, server.addr, data.data(), &stop_size, 1, false);
	receiver.join();
	report_limit(state, delivered, size, batch);
}

void BM_LimitPlain(benchmark::State &state)
{
	limit_reliable(state, false);
}
BENCHMARK(BM_LimitPlain)->Arg(100)->Arg(64 * 1024)->UseRealTime()->MeasureProcessCPUTime();

void BM_LimitBatched(benchmark::State &state)
{
	limit_reliable(state, true);
}
BENCHMARK(BM_LimitBatched)->Arg(100)->Arg(64 * 1024)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK(BM_LimitBestPath)->Arg(100)->Arg(64 * 1024)->UseRealTime()->MeasureProcessCPUTime();

void BM_ConnectionReliable(benchmark::State &state)
{
	connection_reliable(state);
}
BENCHMARK(BM_ConnectionReliable)->Arg(100)->Arg(64 * 1024)->UseRealTime()->MeasureProcessCPUTime();

// One 100-byte message's datagram to a thread blocked in recvfrom, which
// answers; the next goes when the answer is back.
void BM_LimitLatency100(benchmark::State &state)
{
	Endpoint client, server;
	std::vector<double> us;
	us.reserve(state.max_iterations);
	std::thread receiver([&] {
		u8 buf[MAX_DATAGRAM];
		const u8 ack[ACK_SIZE] = {};
		for (;;) {
			const ssize_t n = recv(server.fd, buf, sizeof(buf), 0);
			if (n <= (ssize_t)STOP_SIZE)
				return;
			us.push_back(since_us(buf + 11));
			sendto(server.fd, ack, sizeof(ack), 0, (const sockaddr *)&client.addr,
					sizeof(client.addr));
		}
	});
	u8 msg[111] = {};
	for (auto _ : state) {
		stamp(msg + 11);
		sendto(client.fd, msg, sizeof(msg), 0, (const sockaddr *)&server.addr,
				sizeof(server.addr));
		u8 ack[ACK_SIZE];
		recv(client.fd, ack, sizeof(ack), 0);
	}
	sendto(client.fd, msg, STOP_SIZE, 0, (const sockaddr *)&server.addr, sizeof(server.addr));
	receiver.join();
	report_latency(state, us);
}
BENCHMARK(BM_LimitLatency100)->Iterations(5000)->UseRealTime();

void BM_ConnectionLatency100(benchmark::State &state)
{
	connection_latency100(state);
}
BENCHMARK(BM_ConnectionLatency100)->Iterations(5000)->UseRealTime();

// Prints the connection's rate as a share of each limit, and its latency
// as a multiple of the blocking receive's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &r : runs) {
			if (r.error_occurred)
				continue;
			const auto items = r.counters.find("items_per_second");
			if (items != r.counters.end()) {
				rates[r.benchmark_name()] = items->second;
				cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
			}
			const auto p50 = r.counters.find("p50_us");
			if (p50 != r.counters.end())
				latencies[r.benchmark_name()] = p50->second;
		}
	}

	void Finalize() override
	{
		ConsoleReporter::Finalize();
		for (const char *arg : {"100", "65536"}) {
			const std::string ours_name = std::string("BM_ConnectionReliable/") + arg +
					"/process_time/real_time";
			const auto ours = rates.find(ours_name);
			if (ours == rates.end())
				continue;
			for (const char *limit : {"BM_LimitPlain", "BM_LimitBatched", "BM_LimitBestPath"}) {
				const std::string limit_name = std::string(limit) + "/" + arg + "/process_time/real_time";
				const auto l = rates.find(limit_name);
				if (l == rates.end() || l->second <= 0)
					continue;
				// The same messages per iteration on both sides: the
				// process's CPU for them, limit over ours.
				GetOutputStream() << "connection/" << (limit + 3) << ", " << arg
						<< "-byte messages: rate " << ours->second / l->second << ", CPU "
						<< cpu[limit_name] / cpu[ours_name] << "\n";
			}
		}
		const auto ours = latencies.find("BM_ConnectionLatency100/iterations:5000/real_time");
		const auto limit = latencies.find("BM_LimitLatency100/iterations:5000/real_time");
		if (ours != latencies.end() && limit != latencies.end() && limit->second > 0) {
			GetOutputStream() << "connection/blocking receive, latency p50: "
					<< ours->second / limit->second << "\n";
		}
	}

private:
	std::map<std::string, double> rates, cpu, latencies;
};

} // namespace

int main(int argc, char **argv)
{
	return run_with_reporter<RatioReporter>(argc, argv);
}
