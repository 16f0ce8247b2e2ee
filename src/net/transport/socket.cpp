#include "net/transport/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <fcntl.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/log.h"

std::atomic<bool> g_sockets_initialized{false};

void sockets_init()
{
	g_sockets_initialized = true;
}

void sockets_cleanup()
{
	g_sockets_initialized = false;
}

namespace
{

constexpr int RECEIVE_BUFFER_BYTES = 2 << 20;

// The platform's socket address for an Address; returns its length.
socklen_t to_sockaddr(const Address &a, struct sockaddr_storage &ss)
{
	std::memset(&ss, 0, sizeof(ss));
	if (a.isIPv6()) {
		auto *sa = (struct sockaddr_in6 *)&ss;
		sa->sin6_family = AF_INET6;
		sa->sin6_port = htons(a.getPort());
		std::memcpy(&sa->sin6_addr, a.getAddress6().bytes, 16);
		return sizeof(*sa);
	}
	auto *sa = (struct sockaddr_in *)&ss;
	sa->sin_family = AF_INET;
	sa->sin_port = htons(a.getPort());
	sa->sin_addr.s_addr = htonl(a.getAddress4());
	return sizeof(*sa);
}

Address from_sockaddr(const struct sockaddr_storage &ss)
{
	if (ss.ss_family == AF_INET6) {
		const auto *sa = (const struct sockaddr_in6 *)&ss;
		IPv6AddressBytes bytes;
		std::memcpy(bytes.bytes, &sa->sin6_addr, 16);
		return Address(&bytes, ntohs(sa->sin6_port));
	}
	const auto *sa = (const struct sockaddr_in *)&ss;
	return Address(ntohl(sa->sin_addr.s_addr), ntohs(sa->sin_port));
}

} // namespace

// A socket that asks for it (UDP_GRO) gets a run of datagrams of one size
// from one sender as one message: a run the peer handed to its kernel as
// one message to cut (see SendBurst) then crosses this host's kernel whole
// instead of being cut again on delivery, which was most of a busy
// receiver's time on one machine, and a network card may join datagrams it
// received one by one. Such a message carries the size of its datagrams
// (the last may be shorter); the socket splits it and hands its datagrams
// out one by one, as they would have come. A message can hold more than
// the caller asked for: the rest waits here, copied out of the receiving
// thread's room, until the next receive.
struct UDPSocket::HeldDatagrams
{
	struct Datagram
	{
		size_t offset;
		size_t size;
		Address sender;
	};
	struct Generation
	{
		std::vector<u8> bytes;
		std::vector<Datagram> datagrams;
	};
	// Those being handed out, and those a call took beyond its burst
	// while handing out the last of the first: kept apart, so that the
	// views of a call stay valid through it.
	Generation out, in;
	size_t next = 0;

	bool waiting() const { return next < out.datagrams.size(); }
	// At the start of a call: the previous call's views are over.
	void turn()
	{
		if (waiting())
			return;
		std::swap(out, in);
		in.bytes.clear();
		in.datagrams.clear();
		next = 0;
	}
	void keep(const u8 *bytes, size_t size, const Address &sender)
	{
		in.datagrams.push_back({in.bytes.size(), size, sender});
		in.bytes.insert(in.bytes.end(), bytes, bytes + size);
	}
	void clear()
	{
		out = {};
		in = {};
		next = 0;
	}
};

namespace
{

// The room the kernel writes joined runs into, one per receiving thread,
// not per socket: a message may be as long as the longest UDP datagram, so
// each of a call's messages needs that much. Pages the messages never
// reach are never used. A call takes at most MESSAGES messages: from many
// senders (a server) that is a datagram each, and a run of one sender
// comes as one.
struct RunRoom
{
	static constexpr int MESSAGES = 16;
	static constexpr size_t MESSAGE_BYTES = 64 * 1024;

	u8 *message(int i) { return bytes.get() + (size_t)i * MESSAGE_BYTES; }

	static RunRoom &ofThisThread()
	{
		thread_local RunRoom room;
		return room;
	}

	std::unique_ptr<u8[]> bytes = std::make_unique_for_overwrite<u8[]>(MESSAGES * MESSAGE_BYTES);
};

// Hands out one datagram, cut to the caller's slot like one that came
// alone: copied into the slot, or where it is when the caller takes views.
void hand_out(const u8 *datagram, size_t size, const Address &from, u8 *buffer,
		int buffer_size, Address &sender, int &stored, const u8 **view)
{
	const size_t kept = std::min(size, (size_t)buffer_size);
	if (view)
		*view = datagram;
	else
		std::memcpy(buffer, datagram, kept);
	stored = (int)kept;
	sender = from;
}

} // namespace

UDPSocket::UDPSocket() = default;

UDPSocket::~UDPSocket()
{
	Close();
}

UDPSocket::UDPSocket(UDPSocket &&other) noexcept :
	m_handle(other.m_handle),
	m_timeout_ms(other.m_timeout_ms),
	m_addr_family(other.m_addr_family),
	m_receive_wait_ms(other.m_receive_wait_ms),
	m_burst_calls(other.m_burst_calls.load()),
	m_segment_sends(other.m_segment_sends.load()),
	m_held(std::move(other.m_held)),
	m_held_waiting(other.m_held_waiting.load())
{
	other.m_handle = -1;
}

UDPSocket &UDPSocket::operator=(UDPSocket &&other) noexcept
{
	if (this != &other) {
		Close();
		m_handle = other.m_handle;
		m_timeout_ms = other.m_timeout_ms;
		m_addr_family = other.m_addr_family;
		m_receive_wait_ms = other.m_receive_wait_ms;
		m_burst_calls = other.m_burst_calls.load();
		m_segment_sends = other.m_segment_sends.load();
		m_held = std::move(other.m_held);
		m_held_waiting = other.m_held_waiting.load();
		other.m_handle = -1;
	}
	return *this;
}

void UDPSocket::Init(bool ipv6)
{
	if (!g_sockets_initialized)
		throw SocketException("Sockets not initialized");
	if (m_handle >= 0)
		throw SocketException("Cannot initialize socket twice");

	m_addr_family = ipv6 ? AF_INET6 : AF_INET;
	// Close-on-exec: a child process (a server started by the client)
	// must not inherit the port.
	m_handle = socket(m_addr_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	if (m_handle < 0) {
		const std::string msg = "Failed to create socket: " + std::to_string(errno);
		verbosestream << msg << std::endl;
		throw SocketException(msg);
	}
	m_timeout_ms = 0;
	// A transport peer may put a whole reliable window (up to 2,048
	// datagrams) on the wire at once; what the receive buffer cannot hold
	// is lost and stalls the channel until it is resent. The system caps
	// the request at its own maximum, so a refusal changes nothing.
	const int receive_buffer = RECEIVE_BUFFER_BYTES;
	setsockopt(m_handle, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
#if defined(__linux__)
	// A kernel older than the segment option would ignore it and send a
	// run as one long datagram: only one that knows the option cuts runs.
	int segment = 0;
	socklen_t segment_len = sizeof(segment);
	m_segment_sends = getsockopt(m_handle, SOL_UDP, UDP_SEGMENT, &segment, &segment_len) == 0;
	const int join_runs = 1;
	if (setsockopt(m_handle, SOL_UDP, UDP_GRO, &join_runs, sizeof(join_runs)) == 0)
		m_held = std::make_unique<HeldDatagrams>();
#endif
}

void UDPSocket::Bind(Address addr)
{
	if (m_handle < 0)
		Init(addr.isIPv6());

	if (addr.getFamily() != m_addr_family) {
		static const char *msg = "Socket and bind address families do not match";
		errorstream << "Bind failed: " << msg << std::endl;
		throw SocketException(msg);
	}

	if (m_addr_family == AF_INET6) {
		// Also serve IPv4 peers through IPv4-mapped addresses.
		const int off = 0;
		if (setsockopt(m_handle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0) {
			const int e = errno;
			errorstream << "Failed to disable V6ONLY: " << e
					<< "\nTry disabling ipv6_server to fix this." << std::endl;
			throw SocketException(std::to_string(e));
		}
	}

	struct sockaddr_storage ss;
	const socklen_t len = to_sockaddr(addr, ss);
	if (bind(m_handle, (const struct sockaddr *)&ss, len) < 0) {
		tracestream << (int)m_handle << ": Bind failed: " << errno << std::endl;
		throw SocketException("Failed to bind socket");
	}
}

namespace
{

// Messages one send call hands over, and datagrams they stand for: runs
// of one size are one message each, so a call carries many runs (a burst's
// acknowledgements, a large message's datagrams) instead of one.
constexpr int SEND_BURST_MAX = 64;
constexpr int SEND_DATAGRAMS_MAX = 1024;
// Datagrams one message cut by the kernel stands for at most: older
// kernels refuse more than 64 (newer ones 128), and a refusal would turn
// cutting off for the socket.
constexpr unsigned SEGMENTS_MAX = 64;
// What one message cut into datagrams by the kernel may hold: an IP
// datagram's length, less the headers.
constexpr size_t SEGMENTED_BYTES_MAX = 65535 - 40 - 8;
// A send that found the buffer full is retried this often, each time after
// waiting up to SEND_ROOM_WAIT_MS for room.
constexpr int SEND_FULL_RETRIES = 8;
constexpr int SEND_ROOM_WAIT_MS = 5;

#if defined(__linux__)
int system_burst_send(int fd, void *msgs, unsigned count, int flags)
{
	return sendmmsg(fd, (struct mmsghdr *)msgs, count, flags);
}
#endif

long system_single_send(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	return (long)sendto(fd, data, size, 0, (const struct sockaddr *)to, (socklen_t)to_size);
}

#if defined(__linux__)
std::atomic<UDPSocket::BurstSendCall> g_burst_send{system_burst_send};
// Whether burst calls send runs of one size as one message to cut.
std::atomic<bool> g_cut_runs{true};
#endif
std::atomic<UDPSocket::SingleSendCall> g_single_send{system_single_send};

// Errors after which the same datagram may go through a moment later.
bool send_buffer_full(int error)
{
	return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

void wait_for_send_room(int fd)
{
	struct pollfd pfd;
	pfd.fd = fd;
	pfd.events = POLLOUT;
	pfd.revents = 0;
	// ENOBUFS may leave the socket writable while the device queue is
	// full: the wait is then no wait, and the retries are few.
	if (poll(&pfd, 1, SEND_ROOM_WAIT_MS) > 0 && (pfd.revents & POLLOUT) != 0)
		return;
}

} // namespace

void UDPSocket::Send(const Address &destination, const void *data, int size)
{
	if (destination.getFamily() != m_addr_family)
		throw SendFailedException("Address family mismatch");

	struct sockaddr_storage ss;
	const socklen_t len = to_sockaddr(destination, ss);
	const long sent = g_single_send.load()(m_handle, data, (unsigned long)std::max(size, 0),
			&ss, (unsigned)len);
	if (sent != size)
		throw SendFailedException("Failed to send packet");
}

int UDPSocket::Receive(Address &sender, void *data, int size)
{
	if (m_held) {
		int received = 0;
		const int n = receiveRuns(static_cast<u8 *>(data), std::max(size, 0), 1, &sender,
				&received, m_timeout_ms, nullptr);
		return n == 1 ? received : -1;
	}
	return receiveOne(sender, data, size, m_timeout_ms);
}

int UDPSocket::receiveOne(Address &sender, void *data, int size, int timeout_ms)
{
	if (size < 0)
		size = 0;

	struct sockaddr_storage ss;
	socklen_t len = sizeof(ss);
	// Under load a datagram is usually waiting already: try to take it
	// without the poll, and wait only when there is none. Without
	// MSG_TRUNC the kernel cuts a longer datagram to the buffer and reports
	// the bytes stored.
	ssize_t received = recvfrom(m_handle, data, size, MSG_DONTWAIT,
			(struct sockaddr *)&ss, &len);
	if (received < 0) {
		if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitData(timeout_ms))
			return -1;
		len = sizeof(ss);
		received = recvfrom(m_handle, data, size, MSG_DONTWAIT,
				(struct sockaddr *)&ss, &len);
		if (received < 0)
			return -1;
	}

	// A socket of one family only hears from that family: IPv4 peers of an
	// IPv6 socket arrive as IPv4-mapped addresses.
	sender = from_sockaddr(ss);
	return (int)received;
}

namespace
{
#if defined(__linux__)
std::atomic<bool> g_burst_calls{true};
#else
std::atomic<bool> g_burst_calls{false};
#endif
} // namespace

void UDPSocket::setBurstCalls(bool use)
{
#if defined(__linux__)
	g_burst_calls = use;
#else
	(void)use;
#endif
}

bool UDPSocket::burstCalls()
{
	return g_burst_calls;
}

void UDPSocket::setSendCallsForTests(BurstSendCall burst, SingleSendCall single,
		bool cut_runs)
{
#if defined(__linux__)
	g_burst_send = burst ? burst : system_burst_send;
	g_cut_runs = !burst || cut_runs;
#else
	(void)burst;
	(void)cut_runs;
#endif
	g_single_send = single ? single : system_single_send;
}

int UDPSocket::SendBurst(const Address *to, const u8 *const *data, const int *sizes, int n)
{
	int done = 0;
	int full_retries = 0;
	while (done < n) {
		if (to[done].getFamily() != m_addr_family)
			return done;
		int result;
#if defined(__linux__)
		if (usesBurstCalls()) {
			struct mmsghdr msgs[SEND_BURST_MAX];
			struct iovec iov[SEND_DATAGRAMS_MAX];
			// One more than messages: the next datagram's address is
			// written before it is known whether it joins a message.
			struct sockaddr_storage dest[SEND_BURST_MAX + 1];
			// Datagrams each message of the call stands for.
			int count[SEND_BURST_MAX];
			alignas(struct cmsghdr) char control[SEND_BURST_MAX][CMSG_SPACE(sizeof(u16))];
			const bool segments = m_segment_sends.load(std::memory_order_relaxed) &&
					g_cut_runs.load(std::memory_order_relaxed);
			// Up to the first datagram of another family, which the next
			// round reports.
			unsigned used = 0, datagrams = 0;
			while (datagrams < (unsigned)SEND_DATAGRAMS_MAX && done + (int)datagrams < n &&
					to[done + datagrams].getFamily() == m_addr_family) {
				const int at = done + (int)datagrams;
				iov[datagrams].iov_base = const_cast<u8 *>(data[at]);
				iov[datagrams].iov_len = (size_t)std::max(sizes[at], 0);
				const socklen_t dest_len = to_sockaddr(to[at], dest[used]);
				// A datagram of the same size to the same address as the
				// one before joins its message: the kernel cuts the
				// message into datagrams of that size, each with the bytes
				// it would have had alone.
				if (segments && used > 0) {
					mmsghdr &prev = msgs[used - 1];
					const size_t seg = prev.msg_hdr.msg_iov[0].iov_len;
					const size_t last = prev.msg_hdr.msg_iov[prev.msg_hdr.msg_iovlen - 1].iov_len;
					const size_t total = seg * prev.msg_hdr.msg_iovlen;
					if (last == seg && iov[datagrams].iov_len <= seg &&
							iov[datagrams].iov_len > 0 &&
							(unsigned)count[used - 1] < SEGMENTS_MAX &&
							total + iov[datagrams].iov_len <= SEGMENTED_BYTES_MAX &&
							prev.msg_hdr.msg_namelen == dest_len &&
							std::memcmp(prev.msg_hdr.msg_name, &dest[used], dest_len) == 0) {
						prev.msg_hdr.msg_iovlen++;
						count[used - 1]++;
						datagrams++;
						continue;
					}
				}
				if (used == (unsigned)SEND_BURST_MAX)
					break;
				std::memset(&msgs[used], 0, sizeof(msgs[used]));
				msgs[used].msg_hdr.msg_name = &dest[used];
				msgs[used].msg_hdr.msg_namelen = dest_len;
				msgs[used].msg_hdr.msg_iov = &iov[datagrams];
				msgs[used].msg_hdr.msg_iovlen = 1;
				count[used] = 1;
				used++;
				datagrams++;
			}
			bool cut = false;
			for (unsigned i = 0; segments && i < used; ++i) {
				if (count[i] < 2)
					continue;
				cut = true;
				msghdr &h = msgs[i].msg_hdr;
				h.msg_control = control[i];
				h.msg_controllen = sizeof(control[i]);
				struct cmsghdr *cm = CMSG_FIRSTHDR(&h);
				cm->cmsg_level = SOL_UDP;
				cm->cmsg_type = UDP_SEGMENT;
				cm->cmsg_len = CMSG_LEN(sizeof(u16));
				const u16 seg = (u16)h.msg_iov[0].iov_len;
				std::memcpy(CMSG_DATA(cm), &seg, sizeof(seg));
			}
			const int messages = g_burst_send.load()(m_handle, msgs, used, 0);
			if (messages < 0 && cut && (errno == EIO || errno == EINVAL)) {
				// The route cannot cut messages (no checksum offload):
				// from now on one message per datagram.
				m_segment_sends.store(false, std::memory_order_relaxed);
				continue;
			}
			result = messages;
			if (messages > 0) {
				result = 0;
				for (int i = 0; i < messages; ++i)
					result += count[i];
			}
		} else
#endif
		{
			struct sockaddr_storage ss;
			const socklen_t len = to_sockaddr(to[done], ss);
			const long size = std::max(sizes[done], 0);
			const long sent = g_single_send.load()(m_handle, data[done],
					(unsigned long)size, &ss, (unsigned)len);
			// A datagram goes whole or not at all.
			result = sent == size ? 1 : (sent < 0 ? -1 : 0);
		}
		if (result > 0) {
			done += result;
			full_retries = 0;
			continue;
		}
		if (result < 0 && send_buffer_full(errno) && full_retries++ < SEND_FULL_RETRIES) {
			wait_for_send_room(m_handle);
			continue;
		}
		return done;
	}
	return done;
}

int UDPSocket::ReceiveBurst(u8 *buffers, int buffer_size, int max, Address *senders,
		int *sizes, const u8 **views)
{
	return receiveBurst(buffers, buffer_size, max, senders, sizes, m_timeout_ms, views);
}

int UDPSocket::ReceiveBurstNow(u8 *buffers, int buffer_size, int max, Address *senders,
		int *sizes, const u8 **views)
{
	return receiveBurst(buffers, buffer_size, max, senders, sizes, 0, views);
}

int UDPSocket::receiveBurst(u8 *buffers, int buffer_size, int max, Address *senders,
		int *sizes, int timeout_ms, const u8 **views)
{
	const int n = receiveToBuffers(buffers, buffer_size, max, senders, sizes, timeout_ms,
			views);
	if (views && !m_held) {
		for (int i = 0; i < n; ++i)
			views[i] = buffers + (size_t)i * buffer_size;
	}
	return n;
}

int UDPSocket::receiveToBuffers(u8 *buffers, int buffer_size, int max, Address *senders,
		int *sizes, int timeout_ms, const u8 **views)
{
	if (max <= 0)
		return 0;
	if (buffer_size < 0)
		buffer_size = 0;
	if (m_held)
		return receiveRuns(buffers, buffer_size, max, senders, sizes, timeout_ms, views);
#if defined(__linux__)
	if (usesBurstCalls()) {
		constexpr int MAX_BURST = 64;
		max = std::min(max, MAX_BURST);
		struct mmsghdr msgs[MAX_BURST];
		struct iovec iov[MAX_BURST];
		struct sockaddr_storage from[MAX_BURST];
		for (int i = 0; i < max; ++i) {
			iov[i].iov_base = buffers + (size_t)i * buffer_size;
			iov[i].iov_len = (size_t)buffer_size;
			std::memset(&msgs[i], 0, sizeof(msgs[i]));
			msgs[i].msg_hdr.msg_name = &from[i];
			msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
			msgs[i].msg_hdr.msg_iov = &iov[i];
			msgs[i].msg_hdr.msg_iovlen = 1;
		}
		int n;
		if (timeout_ms > 0 && setReceiveWait(timeout_ms)) {
			// The wait for the first datagram is the receive call's own:
			// one system call instead of a poll and then the read, and it
			// takes at once what waits already.
			n = recvmmsg(m_handle, msgs, max, MSG_WAITFORONE, nullptr);
			if (n < 0)
				return 0;
		} else {
			// As in Receive: take what waits, and poll only when nothing
			// does.
			n = recvmmsg(m_handle, msgs, max, MSG_DONTWAIT, nullptr);
			if (n < 0) {
				if ((errno != EAGAIN && errno != EWOULDBLOCK) || timeout_ms == 0 ||
						!WaitData(timeout_ms))
					return 0;
				n = recvmmsg(m_handle, msgs, max, MSG_DONTWAIT, nullptr);
				if (n < 0)
					return 0;
			}
		}
		// After InterruptReceive the kernel reports an empty entry without
		// a sender: the end of receiving, not a datagram.
		for (int i = 0; i < n; ++i) {
			if (msgs[i].msg_hdr.msg_namelen == 0) {
				n = i;
				break;
			}
		}
		for (int i = 0; i < n; ++i) {
			// A datagram longer than its buffer is cut; the length stored is
			// what counts, as with recvfrom.
			sizes[i] = (int)std::min<unsigned>(msgs[i].msg_len, (unsigned)buffer_size);
			senders[i] = from_sockaddr(from[i]);
		}
		return n;
	}
#endif
	int n = 0;
	while (n < max) {
		// Only the first datagram is waited for.
		const int got = receiveOne(senders[n], buffers + (size_t)n * buffer_size,
				buffer_size, n == 0 ? timeout_ms : 0);
		if (got < 0)
			break;
		sizes[n++] = got;
	}
	return n;
}

int UDPSocket::receiveRuns(u8 *buffers, int buffer_size, int max, Address *senders,
		int *sizes, int timeout_ms, const u8 **views)
{
	HeldDatagrams &held = *m_held;
	held.turn();
	int n = 0;
	while (n < max && held.waiting()) {
		const HeldDatagrams::Datagram &d = held.out.datagrams[held.next++];
		hand_out(held.out.bytes.data() + d.offset, d.size, d.sender,
				buffers + (size_t)n * buffer_size, buffer_size, senders[n], sizes[n],
				views ? views + n : nullptr);
		n++;
	}
#if defined(__linux__)
	// A call that filled the room is followed by another for what waits
	// still, without a wait, as one burst call would have taken it.
	for (bool room_filled = true; n < max && room_filled;) {
		RunRoom &room = RunRoom::ofThisThread();
		if (views) {
			// The next round writes over the room: what the last one left
			// there goes to the caller's buffers first, one after another
			// rather than a slot each, so that a burst of many small
			// datagrams touches no more of them than its bytes.
			size_t copied = 0;
			for (int i = 0; i < n; ++i) {
				const auto at = reinterpret_cast<uintptr_t>(views[i]);
				if (at >= reinterpret_cast<uintptr_t>(room.message(0)) &&
						at < reinterpret_cast<uintptr_t>(room.message(RunRoom::MESSAGES))) {
					u8 *const to = buffers + copied;
					std::memcpy(to, views[i], (size_t)sizes[i]);
					views[i] = to;
				}
				// Every datagram keeps its room below the next, copied
				// or not: the total stays within max slots.
				copied += (size_t)sizes[i];
			}
		}
		// One message a call where the process makes no burst calls.
		const int slots = usesBurstCalls() ? std::min(max - n, RunRoom::MESSAGES) : 1;
		struct mmsghdr msgs[RunRoom::MESSAGES];
		struct iovec iov[RunRoom::MESSAGES];
		struct sockaddr_storage from[RunRoom::MESSAGES];
		alignas(struct cmsghdr) char control[RunRoom::MESSAGES][CMSG_SPACE(sizeof(int))];
		for (int i = 0; i < slots; ++i) {
			iov[i].iov_base = room.message(i);
			iov[i].iov_len = RunRoom::MESSAGE_BYTES;
			std::memset(&msgs[i], 0, sizeof(msgs[i]));
			struct msghdr &h = msgs[i].msg_hdr;
			h.msg_name = &from[i];
			h.msg_namelen = sizeof(from[i]);
			h.msg_iov = &iov[i];
			h.msg_iovlen = 1;
			h.msg_control = control[i];
			h.msg_controllen = sizeof(control[i]);
		}
		// The same waits as receiveBurst, and none once something is
		// handed out already.
		const int wait_ms = n > 0 ? 0 : timeout_ms;
		int got;
		if (wait_ms > 0 && setReceiveWait(wait_ms)) {
			got = recvmmsg(m_handle, msgs, slots, MSG_WAITFORONE, nullptr);
		} else {
			got = recvmmsg(m_handle, msgs, slots, MSG_DONTWAIT, nullptr);
			if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ms != 0 &&
					WaitData(wait_ms))
				got = recvmmsg(m_handle, msgs, slots, MSG_DONTWAIT, nullptr);
		}
		room_filled = got == slots;
		for (int i = 0; i < got; ++i) {
			// After InterruptReceive the kernel reports an empty entry
			// without a sender: the end of receiving, not a datagram.
			if (msgs[i].msg_hdr.msg_namelen == 0) {
				room_filled = false;
				break;
			}
			const size_t length = msgs[i].msg_len;
			size_t datagram = length;
			for (struct cmsghdr *cm = CMSG_FIRSTHDR(&msgs[i].msg_hdr); cm;
					cm = CMSG_NXTHDR(&msgs[i].msg_hdr, cm)) {
				if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
					int size;
					std::memcpy(&size, CMSG_DATA(cm), sizeof(size));
					if (size > 0)
						datagram = (size_t)size;
				}
			}
			const Address sender = from_sockaddr(from[i]);
			const u8 *message = room.message(i);
			// An empty datagram is a message of its own, handed out once.
			size_t offset = 0;
			do {
				const size_t size = std::min(datagram, length - offset);
				if (n < max) {
					hand_out(message + offset, size, sender,
							buffers + (size_t)n * buffer_size, buffer_size, senders[n],
							sizes[n], views ? views + n : nullptr);
					n++;
				} else {
					held.keep(message + offset, size, sender);
				}
				offset += size;
			} while (offset < length);
		}
	}
#endif
	m_held_waiting.store(held.waiting() || !held.in.datagrams.empty(),
			std::memory_order_release);
	return n;
}

bool UDPSocket::setReceiveWait(int timeout_ms)
{
	if (timeout_ms == m_receive_wait_ms)
		return true;
	struct timeval tv;
	tv.tv_sec = timeout_ms / 1000;
	tv.tv_usec = (timeout_ms % 1000) * 1000;
	if (setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0)
		return false;
	m_receive_wait_ms = timeout_ms;
	return true;
}

bool UDPSocket::WaitData(int timeout_ms)
{
	// Datagrams split from a run are there already.
	if (m_held_waiting.load(std::memory_order_acquire))
		return true;
	struct pollfd pfd;
	pfd.fd = m_handle;
	pfd.events = POLLIN;
	pfd.revents = 0;
	const int result = poll(&pfd, 1, timeout_ms > 0 ? timeout_ms : 0);
	if (result == 0)
		return false;
	if (result < 0) {
		// Interrupted, or the socket was closed under the poll.
		if (errno == EINTR || errno == EBADF)
			return false;
		tracestream << (int)m_handle << ": poll failed: " << errno << std::endl;
		throw SocketException("poll failed");
	}
	return pfd.revents != 0;
}

int UDPSocket::WaitDataOr(int other_fd, int timeout_ms)
{
	struct pollfd pfd[2];
	pfd[0].fd = m_handle;
	pfd[1].fd = other_fd;
	for (struct pollfd &p : pfd) {
		p.events = POLLIN;
		p.revents = 0;
	}
	if (m_held_waiting.load(std::memory_order_acquire)) {
		// Datagrams split from a run are there already: only look at
		// the other.
		return WAIT_SOCKET | (poll(&pfd[1], 1, 0) > 0 ? WAIT_OTHER : 0);
	}
	const int result = poll(pfd, 2, timeout_ms > 0 ? timeout_ms : 0);
	if (result <= 0) {
		if (result < 0 && errno != EINTR && errno != EBADF) {
			tracestream << (int)m_handle << ": poll failed: " << errno << std::endl;
			throw SocketException("poll failed");
		}
		return 0;
	}
	return (pfd[0].revents != 0 ? WAIT_SOCKET : 0) | (pfd[1].revents != 0 ? WAIT_OTHER : 0);
}

Address UDPSocket::GetLocalAddress() const
{
	struct sockaddr_storage ss;
	socklen_t len = sizeof(ss);
	if (getsockname(m_handle, (struct sockaddr *)&ss, &len) != 0)
		throw SocketException("Failed to get socket port: " + std::to_string(errno));
	return from_sockaddr(ss);
}

void UDPSocket::InterruptReceive()
{
	// On an unconnected UDP socket this reports ENOTCONN, yet the kernel
	// still marks the receive side shut and wakes every poll on it.
	if (m_handle >= 0)
		shutdown(m_handle, SHUT_RD);
}

void UDPSocket::Close()
{
	if (m_handle >= 0) {
		close(m_handle);
		m_handle = -1;
	}
	m_receive_wait_ms = 0;
	if (m_held) {
		m_held->clear();
		m_held_waiting = false;
	}
}

UDPSocket UDPSocket::CreateEphemeral(bool ipv6)
{
	UDPSocket socket;
	Address any;
	if (ipv6)
		any.setAddress((const IPv6AddressBytes *)nullptr);
	else
		any.setAddress(0u);
	// The socket closes its handle as it unwinds when Bind throws.
	socket.Bind(any);
	return socket;
}

WakeSignal::WakeSignal()
{
#if defined(__linux__)
	m_read_fd = m_write_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (m_read_fd < 0)
		throw SocketException("eventfd failed: " + std::to_string(errno));
#else
	int fds[2];
	if (pipe(fds) != 0)
		throw SocketException("pipe failed: " + std::to_string(errno));
	for (int fd : fds) {
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
		fcntl(fd, F_SETFD, FD_CLOEXEC);
	}
	m_read_fd = fds[0];
	m_write_fd = fds[1];
#endif
}

WakeSignal::~WakeSignal()
{
	if (m_write_fd != m_read_fd)
		close(m_write_fd);
	close(m_read_fd);
}

void WakeSignal::signal()
{
#if defined(__linux__)
	const u64 one = 1;
	[[maybe_unused]] ssize_t n = write(m_write_fd, &one, sizeof(one));
#else
	const u8 one = 1;
	[[maybe_unused]] ssize_t n = write(m_write_fd, &one, sizeof(one));
#endif
}

bool WakeSignal::wait(int timeout_ms)
{
	struct pollfd pfd;
	pfd.fd = m_read_fd;
	pfd.events = POLLIN;
	pfd.revents = 0;
	return poll(&pfd, 1, timeout_ms > 0 ? timeout_ms : 0) > 0 && pfd.revents != 0;
}

void WakeSignal::clear()
{
	u8 drain[64];
	while (read(m_read_fd, drain, sizeof(drain)) > 0) {
	}
}
