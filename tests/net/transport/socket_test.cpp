#include <gtest/gtest.h>

#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/system/exceptions.h"
#include "net/transport/socket.h"

namespace
{

class UDPSocketTest : public ::testing::Test
{
protected:
	void SetUp() override { sockets_init(); }

	static Address loopback4(u16 port) { return Address(127, 0, 0, 1, port); }
	static Address loopback6(u16 port)
	{
		IPv6AddressBytes b;
		b.bytes[15] = 1;
		return Address(&b, port);
	}

	// A socket bound to ::1, or an empty one where the host has no IPv6.
	static UDPSocket bound6()
	{
		UDPSocket s;
		try {
			s.Bind(loopback6(0));
		} catch (const SocketException &) {
			s.Close();
		}
		return s;
	}
};

std::string message(const std::exception &e)
{
	return e.what();
}

// Test programs run side by side (ctest -j), and many pick a port for a
// server by binding one and letting it go; their clients send to it until
// the server answers. A receiver here that the system gave the same port
// meanwhile heard those datagrams, and a test that checks all that
// arrives failed now and then on a busy machine. So each receiver hears
// only its test's senders: the kernel drops what comes from another port
// (the first two bytes the filter sees are the UDP source port).
void hear_only(const UDPSocket &receiver, const std::vector<const UDPSocket *> &senders)
{
	ASSERT_LT(senders.size(), 256u);
	const u8 n = (u8)senders.size();
	std::vector<sock_filter> code;
	code.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0));
	for (u8 i = 0; i < n; ++i) {
		// Equal: on to the last instruction, which keeps the datagram.
		code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
				senders[i]->GetLocalAddress().getPort(), (u8)(n - i), 0));
	}
	code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
	code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));
	sock_fprog program{(unsigned short)code.size(), code.data()};
	ASSERT_EQ(setsockopt(receiver.GetHandle(), SOL_SOCKET, SO_ATTACH_FILTER, &program,
			sizeof(program)), 0) << std::strerror(errno);
}

} // namespace

TEST_F(UDPSocketTest, LoopbackRoundTripIPv4)
{
	UDPSocket a, b, stranger;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	stranger.Bind(loopback4(0));
	hear_only(b, {&a});
	const Address to_b = loopback4(b.GetLocalAddress().getPort());
	ASSERT_NE(to_b.getPort(), 0);

	// What another program sends to the port is not heard.
	stranger.Send(to_b, "stray", 5);
	const char payload[] = "hello";
	a.Send(to_b, payload, 5);
	b.setTimeoutMs(2000);
	char buf[64];
	Address sender;
	ASSERT_EQ(b.Receive(sender, buf, sizeof(buf)), 5);
	EXPECT_EQ(std::string(buf, 5), "hello");
	EXPECT_EQ(sender, loopback4(a.GetLocalAddress().getPort()));
	b.setTimeoutMs(0);
	EXPECT_EQ(b.Receive(sender, buf, sizeof(buf)), -1);
}

TEST_F(UDPSocketTest, LoopbackRoundTripIPv6AndMappedIPv4)
{
	UDPSocket server = bound6();
	if (!server.isOpen())
		GTEST_SKIP() << "::1 cannot be bound here";
	const u16 port = server.GetLocalAddress().getPort();
	server.setTimeoutMs(2000);
	char buf[16];
	Address sender;

	UDPSocket c6;
	c6.Bind(loopback6(0));
	hear_only(server, {&c6});
	c6.Send(loopback6(port), "six", 3);
	ASSERT_EQ(server.Receive(sender, buf, sizeof(buf)), 3);
	EXPECT_EQ(sender, loopback6(c6.GetLocalAddress().getPort()));

	// An IPv6 server socket also hears IPv4 peers, as mapped addresses.
	UDPSocket any6 = UDPSocket::CreateEphemeral(true);
	UDPSocket c4;
	c4.Bind(loopback4(0));
	hear_only(any6, {&c4});
	c4.Send(loopback4(any6.GetLocalAddress().getPort()), "four", 4);
	any6.setTimeoutMs(2000);
	ASSERT_EQ(any6.Receive(sender, buf, sizeof(buf)), 4);
	EXPECT_TRUE(sender.isIPv6());
	EXPECT_TRUE(sender.isLocalhost());
	EXPECT_EQ(sender.serializeString(), "::ffff:127.0.0.1");
}

TEST_F(UDPSocketTest, ReceiveWithZeroTimeoutReturnsAtOnce)
{
	UDPSocket s;
	s.Bind(loopback4(0));
	hear_only(s, {});
	s.setTimeoutMs(0);
	char buf[8];
	Address sender;
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(s.Receive(sender, buf, sizeof(buf)), -1);
	// Not a wait of any length (0 is not "no time-out"): bounded only so far
	// that a busy machine cannot reach it.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
	EXPECT_FALSE(s.WaitData(0));
}

TEST_F(UDPSocketTest, ReceiveWaitsForItsTimeout)
{
	UDPSocket s;
	s.Bind(loopback4(0));
	hear_only(s, {});
	s.setTimeoutMs(60);
	char buf[8];
	Address sender;
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(s.Receive(sender, buf, sizeof(buf)), -1);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
}

TEST_F(UDPSocketTest, LongDatagramIsTruncatedToTheBuffer)
{
	UDPSocket a, b;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&a});
	std::string big(1000, 'x');
	big[0] = 'A';
	a.Send(loopback4(b.GetLocalAddress().getPort()), big.data(), (int)big.size());
	b.setTimeoutMs(2000);
	char buf[10];
	Address sender;
	ASSERT_EQ(b.Receive(sender, buf, sizeof(buf)), 10);
	EXPECT_EQ(buf[0], 'A');
	// The rest of the datagram is gone, not delivered later.
	b.setTimeoutMs(0);
	EXPECT_EQ(b.Receive(sender, buf, sizeof(buf)), -1);
}

TEST_F(UDPSocketTest, ErrorTable)
{
	struct Case
	{
		const char *name;
		std::function<void()> run;
		const char *text;
	} cases[] = {
		{"second Init", [] {
			UDPSocket s;
			s.Init(false);
			s.Init(false);
		}, "Cannot initialize socket twice"},
		{"IPv4 bind on IPv6 socket", [] {
			UDPSocket s;
			s.Init(true);
			s.Bind(loopback4(0));
		}, "Socket and bind address families do not match"},
		{"IPv6 bind on IPv4 socket", [] {
			UDPSocket s;
			s.Init(false);
			s.Bind(loopback6(0));
		}, "Socket and bind address families do not match"},
		{"bind to a taken port", [] {
			UDPSocket a, b;
			a.Bind(loopback4(0));
			b.Bind(loopback4(a.GetLocalAddress().getPort()));
		}, "Failed to bind socket"},
		{"bind to a foreign address", [] {
			UDPSocket s;
			s.Bind(Address(192, 0, 2, 200, 0));
		}, "Failed to bind socket"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		try {
			c.run();
			ADD_FAILURE() << "no exception";
		} catch (const SocketException &e) {
			EXPECT_EQ(message(e), c.text);
		}
	}
}

TEST_F(UDPSocketTest, SendErrors)
{
	UDPSocket s;
	s.Bind(loopback4(0));
	try {
		s.Send(loopback6(30000), "x", 1);
		ADD_FAILURE() << "no exception";
	} catch (const SendFailedException &e) {
		EXPECT_EQ(message(e), "Address family mismatch");
	}
	// Larger than any UDP datagram can be.
	std::string huge(70000, 'x');
	try {
		s.Send(loopback4(9), huge.data(), (int)huge.size());
		ADD_FAILURE() << "no exception";
	} catch (const SendFailedException &e) {
		EXPECT_EQ(message(e), "Failed to send packet");
	}
}

TEST_F(UDPSocketTest, InitNeedsSocketsInit)
{
	sockets_cleanup();
	UDPSocket s;
	try {
		s.Init(false);
		ADD_FAILURE() << "no exception";
	} catch (const SocketException &e) {
		EXPECT_EQ(message(e), "Sockets not initialized");
	}
	sockets_init();
	s.Init(false);
	EXPECT_TRUE(s.isOpen());
	EXPECT_EQ(s.getTimeoutMs(), 0);
}

TEST_F(UDPSocketTest, MoveTransfersTheHandle)
{
	UDPSocket a = UDPSocket::CreateEphemeral(false);
	const int handle = a.GetHandle();
	ASSERT_GE(handle, 0);
	EXPECT_TRUE(a.GetLocalAddress().isAny());
	EXPECT_NE(a.GetLocalAddress().getPort(), 0);
	UDPSocket b(std::move(a));
	EXPECT_EQ(a.GetHandle(), -1);
	EXPECT_EQ(b.GetHandle(), handle);
	UDPSocket c;
	c = std::move(b);
	EXPECT_EQ(b.GetHandle(), -1);
	EXPECT_EQ(c.GetHandle(), handle);
	c.Close();
	EXPECT_FALSE(c.isOpen());
	EXPECT_EQ(UDPSocket().getTimeoutMs(), -1);
}

// Bursts through recvmmsg and through one recvfrom per datagram give the
// same: every waiting datagram in order with its sender and length, long
// ones cut to the buffer, the wait only for the first.
class UDPSocketBurstTest : public UDPSocketTest, public ::testing::WithParamInterface<bool>
{
protected:
	void SetUp() override
	{
		UDPSocketTest::SetUp();
		UDPSocket::setBurstCalls(GetParam());
	}
	void TearDown() override { UDPSocket::setBurstCalls(true); }
};

TEST_P(UDPSocketBurstTest, TakesWhatWaitsInOrder)
{
	UDPSocket a, c, b;
	a.Bind(loopback4(0));
	c.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&a, &c});
	const Address to_b = loopback4(b.GetLocalAddress().getPort());
	const std::string sent[] = {"one", "two", std::string(40, 'L'), "four", "five"};
	for (size_t i = 0; i < std::size(sent); ++i)
		(i % 2 ? c : a).Send(to_b, sent[i].data(), (int)sent[i].size());

	constexpr int SIZE = 16;
	u8 buffers[4 * SIZE];
	Address senders[4];
	int sizes[4];
	b.setTimeoutMs(2000);
	// Four at most: the fifth waits for the next call.
	int n = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	while (n < 4 && std::chrono::steady_clock::now() < deadline)
		n += b.ReceiveBurst(buffers + n * SIZE, SIZE, 4 - n, senders + n, sizes + n);
	ASSERT_EQ(n, 4);
	for (int i = 0; i < 4; ++i) {
		const std::string expected = sent[i].substr(0, SIZE);
		EXPECT_EQ(std::string((const char *)buffers + i * SIZE, sizes[i]), expected) << i;
		EXPECT_EQ(senders[i], loopback4((i % 2 ? c : a).GetLocalAddress().getPort())) << i;
	}
	ASSERT_EQ(b.ReceiveBurst(buffers, SIZE, 4, senders, sizes), 1);
	EXPECT_EQ(std::string((const char *)buffers, sizes[0]), "five");

	// Nothing waits: the time-out passes and nothing is taken.
	b.setTimeoutMs(50);
	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(b.ReceiveBurst(buffers, SIZE, 4, senders, sizes), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
}

// The owner's wait: a burst taken without waiting, and a wait that ends
// for a datagram or for another thread's signal, telling which.
TEST_P(UDPSocketBurstTest, TakesWithoutWaitingAndWaitsBesideASignal)
{
	UDPSocket a, b;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&a});
	b.setTimeoutMs(5000);
	constexpr int SIZE = 16;
	u8 buffers[4 * SIZE];
	Address senders[4];
	int sizes[4];
	WakeSignal wake;

	const auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(b.ReceiveBurstNow(buffers, SIZE, 4, senders, sizes), 0);
	EXPECT_EQ(b.WaitDataOr(wake.fd(), 50), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));

	// Signals before the wait are kept, and clear takes them all.
	wake.signal();
	wake.signal();
	EXPECT_EQ(b.WaitDataOr(wake.fd(), 2000), UDPSocket::WAIT_OTHER);
	wake.clear();
	EXPECT_EQ(b.WaitDataOr(wake.fd(), 0), 0);

	a.Send(loopback4(b.GetLocalAddress().getPort()), "hello", 5);
	EXPECT_EQ(b.WaitDataOr(wake.fd(), 2000), UDPSocket::WAIT_SOCKET);
	ASSERT_EQ(b.ReceiveBurstNow(buffers, SIZE, 4, senders, sizes), 1);
	EXPECT_EQ(std::string((const char *)buffers, sizes[0]), "hello");
	EXPECT_EQ(b.WaitDataOr(wake.fd(), 0), 0);
}

// A burst receive waiting on another thread ends at once when receiving is
// interrupted (as a closing connection does), with nothing taken: the mark
// the system leaves for the end of receiving is no datagram, and every
// later receive returns at once too.
TEST_P(UDPSocketBurstTest, InterruptEndsAWaitingBurstWithNothingTaken)
{
	UDPSocket b;
	b.Bind(loopback4(0));
	hear_only(b, {});
	b.setTimeoutMs(5000);
	constexpr int SIZE = 16;
	u8 buffers[4 * SIZE];
	Address senders[4];
	int sizes[4];
	std::atomic<int> got{-1};
	const auto t0 = std::chrono::steady_clock::now();
	std::thread waiter([&] { got = b.ReceiveBurst(buffers, SIZE, 4, senders, sizes); });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	b.InterruptReceive();
	waiter.join();
	EXPECT_EQ(got.load(), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
	EXPECT_EQ(b.ReceiveBurst(buffers, SIZE, 4, senders, sizes), 0);
}

INSTANTIATE_TEST_SUITE_P(BurstAndSingleCalls, UDPSocketBurstTest, ::testing::Bool());

namespace
{

// The system's send calls as a test plays them: a burst call takes at most
// a few datagrams, and some calls find the buffer full.
struct SendScript
{
	const char *name;
	bool burst_calls;
	unsigned most_per_call; // burst calls only; 0: no limit
	int full_every;         // every n-th call fails; 0: none
	int full_error;         // what such a call reports
	bool full_for_good;     // every call fails
};

std::atomic<int> g_script_calls{0};
const SendScript *g_script = nullptr;

bool script_fails()
{
	const int call = ++g_script_calls;
	if (g_script->full_for_good || (g_script->full_every && call % g_script->full_every == 0)) {
		errno = g_script->full_error;
		return true;
	}
	return false;
}

int scripted_burst(int fd, void *msgs, unsigned count, int flags)
{
	if (script_fails())
		return -1;
	if (g_script->most_per_call)
		count = std::min(count, g_script->most_per_call);
	return sendmmsg(fd, (struct mmsghdr *)msgs, count, flags);
}

long scripted_single(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	if (script_fails())
		return -1;
	return sendto(fd, data, size, 0, (const struct sockaddr *)to, to_size);
}

const SendScript send_scripts[] = {
		{"burst taking three a call", true, 3, 0, 0, false},
		{"burst finding the buffer full", true, 0, 2, EAGAIN, false},
		{"burst without buffer space", true, 5, 3, ENOBUFS, false},
		{"single finding the buffer full", false, 0, 3, EAGAIN, false},
		{"burst full for good", true, 0, 0, EAGAIN, true},
		{"single full for good", false, 0, 0, ENOBUFS, true},
};

void PrintTo(const SendScript &s, std::ostream *os)
{
	*os << s.name;
}

} // namespace

class UDPSocketSendScript : public UDPSocketTest, public ::testing::WithParamInterface<SendScript>
{
protected:
	void SetUp() override
	{
		UDPSocketTest::SetUp();
		g_script = &GetParam();
		g_script_calls = 0;
		UDPSocket::setBurstCalls(GetParam().burst_calls);
		UDPSocket::setSendCallsForTests(scripted_burst, scripted_single);
	}
	void TearDown() override
	{
		UDPSocket::setSendCallsForTests(nullptr, nullptr);
		UDPSocket::setBurstCalls(true);
	}
};

// Every datagram arrives once and in order, or, when nothing goes through,
// the call gives up soon and says none went.
TEST_P(UDPSocketSendScript, EveryDatagramOnceInOrder)
{
	const SendScript &script = GetParam();
	UDPSocket a, b;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&a});
	const Address to_b = loopback4(b.GetLocalAddress().getPort());

	constexpr int N = 150;
	std::vector<std::string> bodies;
	std::vector<Address> to(N, to_b);
	std::vector<const u8 *> data;
	std::vector<int> sizes;
	for (int i = 0; i < N; ++i)
		bodies.push_back("datagram " + std::to_string(i));
	for (const std::string &body : bodies) {
		data.push_back((const u8 *)body.data());
		sizes.push_back((int)body.size());
	}

	const auto t0 = std::chrono::steady_clock::now();
	const int sent = a.SendBurst(to.data(), data.data(), sizes.data(), N);
	if (script.full_for_good) {
		EXPECT_EQ(sent, 0);
		EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
		return;
	}
	ASSERT_EQ(sent, N);

	UDPSocket::setSendCallsForTests(nullptr, nullptr);
	char buf[64];
	Address from;
	b.setTimeoutMs(2000);
	for (int i = 0; i < N; ++i) {
		const int n = b.Receive(from, buf, sizeof(buf));
		ASSERT_GT(n, 0) << i;
		EXPECT_EQ(std::string(buf, n), bodies[i]);
	}
	b.setTimeoutMs(50);
	EXPECT_EQ(b.Receive(from, buf, sizeof(buf)), -1) << "a datagram came twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, UDPSocketSendScript, ::testing::ValuesIn(send_scripts),
		[](const ::testing::TestParamInfo<SendScript> &info) {
			std::string name;
			for (const char *p = info.param.name; *p; ++p)
				name += std::isalnum((unsigned char)*p) ? *p : '_';
			return name;
		});

namespace
{

std::atomic<int> g_burst_calls_seen{0}, g_single_calls_seen{0};

int counted_burst(int fd, void *msgs, unsigned count, int flags)
{
	++g_burst_calls_seen;
	return sendmmsg(fd, (struct mmsghdr *)msgs, count, flags);
}

long counted_single(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	++g_single_calls_seen;
	return sendto(fd, data, size, 0, (const struct sockaddr *)to, to_size);
}

} // namespace

// One socket switched to a call per datagram keeps it through a move (as
// into a connection) while another socket of the process still sends in
// bursts; what it sends arrives whole and in order either way.
TEST_F(UDPSocketTest, OwnBurstSwitchLeavesOtherSocketsAlone)
{
	UDPSocket::setSendCallsForTests(counted_burst, counted_single);
	UDPSocket plain, burst, b;
	plain.Bind(loopback4(0));
	burst.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&plain, &burst});
	plain.setOwnBurstCalls(false);
	UDPSocket moved(std::move(plain));
	EXPECT_FALSE(moved.usesBurstCalls());
	EXPECT_TRUE(burst.usesBurstCalls());

	const Address to_b = loopback4(b.GetLocalAddress().getPort());
	const std::vector<Address> to(3, to_b);
	const std::string bodies[] = {"one", "two", "three"};
	const u8 *data[3];
	int sizes[3];
	for (int i = 0; i < 3; ++i) {
		data[i] = (const u8 *)bodies[i].data();
		sizes[i] = (int)bodies[i].size();
	}
	g_burst_calls_seen = g_single_calls_seen = 0;
	ASSERT_EQ(moved.SendBurst(to.data(), data, sizes, 3), 3);
	EXPECT_EQ(g_single_calls_seen.load(), 3);
	EXPECT_EQ(g_burst_calls_seen.load(), 0);
	ASSERT_EQ(burst.SendBurst(to.data(), data, sizes, 3), 3);
	EXPECT_EQ(g_single_calls_seen.load(), 3);
	EXPECT_EQ(g_burst_calls_seen.load(), 1);
	UDPSocket::setSendCallsForTests(nullptr, nullptr);

	char buf[16];
	Address from;
	b.setTimeoutMs(2000);
	for (int i = 0; i < 6; ++i) {
		const int n = b.Receive(from, buf, sizeof(buf));
		ASSERT_GT(n, 0) << i;
		EXPECT_EQ(std::string(buf, n), bodies[i % 3]) << i;
	}
}

namespace
{

// What the burst calls handed to the kernel: messages, the datagrams they
// stood for, and the calls that asked the kernel to cut messages.
struct BurstCalls
{
	int calls = 0, messages = 0, datagrams = 0, cutting_calls = 0;
};
BurstCalls g_seen;
// The errno a call with a message to cut fails with; 0: such calls go.
int g_cut_error = 0;

int watched_burst(int fd, void *msgs, unsigned count, int flags)
{
	auto *m = (struct mmsghdr *)msgs;
	int cut = 0;
	for (unsigned i = 0; i < count; ++i)
		cut += m[i].msg_hdr.msg_controllen > 0;
	g_seen.calls++;
	g_seen.cutting_calls += cut > 0;
	if (cut > 0 && g_cut_error != 0) {
		errno = g_cut_error;
		return -1;
	}
	// Part of a call goes, as the system may send.
	count = std::min(count, 3u);
	const int sent = sendmmsg(fd, m, count, flags);
	for (int i = 0; i < sent; ++i) {
		g_seen.messages++;
		g_seen.datagrams += (int)m[i].msg_hdr.msg_iovlen;
	}
	return sent;
}

struct Outgoing
{
	int receiver;
	int size;
};

} // namespace

// Datagrams of one size in a row to one address leave as one message that
// the kernel cuts, and still arrive one by one with their own bytes, in
// order at each receiver: runs broken by another size, another address, a
// shorter last datagram, a single one, runs longer than one message may
// be, more messages than one call takes, calls that take only part of the
// messages.
// A route that refuses to cut makes the socket send one message per
// datagram from then on, losing and repeating none.
TEST_F(UDPSocketTest, RunsOfOneSizeGoAsOneMessageAndArriveAsTheirDatagrams)
{
	const Outgoing plan[] = {{0, 111}, {0, 111}, {0, 111}, {0, 111}, {0, 60}, {1, 111},
			{1, 111}, {1, 111}, {0, 200}, {0, 200}, {0, 111}, {1, 512}, {1, 512},
			{1, 512}, {1, 512}, {1, 300}, {0, 11}, {1, 11}, {0, 11}, {0, 11}};
	std::vector<Outgoing> all(std::begin(plan), std::end(plan));
	for (int i = 0; i < 90; ++i) // past the 64 datagrams of one cut message
		all.push_back({0, 40});
	for (int i = 0; i < 150; ++i) // pairs by turns: past the 64 messages of one call
		all.push_back({(i / 2) % 2, 30});
	for (int cut_error : {0, EIO}) {
		SCOPED_TRACE(cut_error);
		g_seen = {};
		g_cut_error = cut_error;
		UDPSocket::setSendCallsForTests(watched_burst, nullptr, true);
		UDPSocket a, r[2];
		a.Bind(loopback4(0));
		std::vector<Address> to;
		for (UDPSocket &s : r) {
			s.Bind(loopback4(0));
			hear_only(s, {&a});
		}
		std::vector<std::string> bodies;
		std::vector<const u8 *> data;
		std::vector<int> sizes;
		for (size_t i = 0; i < all.size(); ++i) {
			std::string body((size_t)all[i].size, (char)('a' + i % 26));
			std::memcpy(body.data(), &i, std::min(sizeof(i), body.size()));
			bodies.push_back(body);
			to.push_back(loopback4(r[all[i].receiver].GetLocalAddress().getPort()));
		}
		for (const std::string &body : bodies) {
			data.push_back((const u8 *)body.data());
			sizes.push_back((int)body.size());
		}
		const int n = (int)all.size();
		ASSERT_EQ(a.SendBurst(to.data(), data.data(), sizes.data(), n), n);
		// Again, after a refusal: no more messages to cut are tried.
		ASSERT_EQ(a.SendBurst(to.data(), data.data(), sizes.data(), n), n);
		UDPSocket::setSendCallsForTests(nullptr, nullptr);
		if (cut_error == 0) {
			EXPECT_EQ(g_seen.datagrams, 2 * n);
			EXPECT_LT(g_seen.messages, n) << "no run went as one message";
		} else {
			EXPECT_EQ(g_seen.cutting_calls, 1) << "cut messages tried after the refusal";
			EXPECT_EQ(g_seen.messages, 2 * n);
		}

		char buf[600];
		Address from;
		for (UDPSocket &s : r)
			s.setTimeoutMs(2000);
		for (int round = 0; round < 2; ++round) {
			for (size_t i = 0; i < all.size(); ++i) {
				const int got = r[all[i].receiver].Receive(from, buf, sizeof(buf));
				ASSERT_EQ(got, all[i].size) << round << " " << i;
				EXPECT_EQ(std::string(buf, got), bodies[i]) << round << " " << i;
			}
		}
		for (UDPSocket &s : r) {
			s.setTimeoutMs(50);
			EXPECT_EQ(s.Receive(from, buf, sizeof(buf)), -1) << "a datagram came twice";
		}
	}
	g_cut_error = 0;
}
// A run that crosses the kernel whole (the receiving socket joins runs) is
// handed out as its datagrams: across bursts that each take fewer than the
// run holds, each datagram cut to the buffer like one that came alone, and
// a wait while some are still held returns at once. The same with views
// (datagrams left where the socket took them), and from more senders than
// one call of the socket takes messages: a burst then takes them in
// several calls, and what the first left in the socket's room must still
// read as it came (with a datagram from each sender, after each of
// several calls).
TEST_F(UDPSocketTest, JoinedRunsAreHandedOutAsTheirDatagramsAcrossBursts)
{
	struct Case
	{
		const char *name;
		int senders;
		bool views;
	};
	for (const Case &c : {Case{"one sender, copied", 1, false}, Case{"one sender, views", 1, true},
			     Case{"many senders, copied", 40, false},
			     Case{"many senders, views", 40, true},
			     Case{"a datagram from each sender, views", 100, true}}) {
		SCOPED_TRACE(c.name);
		UDPSocket b;
		b.Bind(loopback4(0));
		const Address to_b = loopback4(b.GetLocalAddress().getPort());
		constexpr int N = 100;
		std::vector<std::string> bodies;
		for (int i = 0; i < N; ++i) {
			// Each sender's datagrams of one size (so that they join), the
			// senders' of different ones, some cut to the buffer: where
			// the first call's datagrams are moved before the next reads
			// must not depend on their sizes.
			const int size = 200 - (i % c.senders) * 37 % 140;
			std::string body(i + 1 == N ? 50 : size, (char)('a' + i % 26));
			body[0] = (char)i;
			bodies.push_back(body);
		}
		// Sender k sends datagrams k, k + senders, ... as one burst; the
		// senders go in turn, so the order of arrival is known.
		std::vector<UDPSocket> from(c.senders);
		std::vector<const UDPSocket *> all_senders;
		for (UDPSocket &f : from) {
			f.Bind(loopback4(0));
			all_senders.push_back(&f);
		}
		hear_only(b, all_senders);
		std::vector<u16> port_of(N);
		std::vector<int> order;
		for (int k = 0; k < c.senders; ++k) {
			std::vector<Address> to;
			std::vector<const u8 *> data;
			std::vector<int> sizes;
			for (int i = k; i < N; i += c.senders) {
				to.push_back(to_b);
				data.push_back((const u8 *)bodies[i].data());
				sizes.push_back((int)bodies[i].size());
				port_of[i] = from[k].GetLocalAddress().getPort();
				order.push_back(i);
			}
			ASSERT_EQ(from[k].SendBurst(to.data(), data.data(), sizes.data(), (int)to.size()),
					(int)to.size());
		}

		constexpr int BUFFER = 120, MAX = 64;
		std::vector<u8> buffers(MAX * BUFFER);
		Address senders[MAX];
		int got[MAX];
		const u8 *views[MAX];
		b.setTimeoutMs(2000);
		int taken = 0;
		// Fewer than a run holds at first, then whole bursts.
		for (int max = 7; taken < N; max = MAX) {
			const int n = b.ReceiveBurst(buffers.data(), BUFFER, max, senders, got,
					c.views ? views : nullptr);
			ASSERT_GT(n, 0) << "after " << taken;
			for (int i = 0; i < n; ++i, ++taken) {
				const std::string &want = bodies[order[taken]];
				const int kept = std::min((int)want.size(), BUFFER);
				const u8 *at = c.views ? views[i] : buffers.data() + i * BUFFER;
				ASSERT_EQ(got[i], kept) << taken;
				EXPECT_EQ(std::string((const char *)at, kept), want.substr(0, kept)) << taken;
				EXPECT_EQ(senders[i].getPort(), port_of[order[taken]]);
			}
			if (taken < N && c.senders == 1) {
				EXPECT_TRUE(b.WaitData(0)) << "after " << taken;
			}
		}
		EXPECT_EQ(b.ReceiveBurstNow(buffers.data(), BUFFER, MAX, senders, got), 0)
				<< "a datagram came twice";
		EXPECT_FALSE(b.WaitData(0));
	}
}

// The socket asks for runs whole: a run sent as one message reaches it as
// one, which the kernel gives only to a socket that asked for that.
TEST_F(UDPSocketTest, ARunSentWholeArrivesWhole)
{
	UDPSocket a, b;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	hear_only(b, {&a});
	const int probe = socket(AF_INET, SOCK_DGRAM, 0);
	const int on = 1;
	const bool kernel_joins = setsockopt(probe, SOL_UDP, UDP_GRO, &on, sizeof(on)) == 0;
	close(probe);
	if (!kernel_joins)
		GTEST_SKIP() << "this kernel does not join runs";
	constexpr int N = 10, SIZE = 200;
	const std::string body(SIZE, 'r');
	std::vector<Address> to(N, loopback4(b.GetLocalAddress().getPort()));
	std::vector<const u8 *> data(N, (const u8 *)body.data());
	std::vector<int> sizes(N, SIZE);
	ASSERT_EQ(a.SendBurst(to.data(), data.data(), sizes.data(), N), N);
	ASSERT_TRUE(b.WaitData(2000));
	std::vector<u8> message(65536);
	EXPECT_EQ(recv(b.GetHandle(), message.data(), message.size(), MSG_DONTWAIT), N * SIZE);
}
