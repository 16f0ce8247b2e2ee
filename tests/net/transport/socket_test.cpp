#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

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

} // namespace

TEST_F(UDPSocketTest, LoopbackRoundTripIPv4)
{
	UDPSocket a, b;
	a.Bind(loopback4(0));
	b.Bind(loopback4(0));
	const Address to_b = loopback4(b.GetLocalAddress().getPort());
	ASSERT_NE(to_b.getPort(), 0);

	const char payload[] = "hello";
	a.Send(to_b, payload, 5);
	b.setTimeoutMs(2000);
	char buf[64];
	Address sender;
	ASSERT_EQ(b.Receive(sender, buf, sizeof(buf)), 5);
	EXPECT_EQ(std::string(buf, 5), "hello");
	EXPECT_EQ(sender, loopback4(a.GetLocalAddress().getPort()));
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
	c6.Send(loopback6(port), "six", 3);
	ASSERT_EQ(server.Receive(sender, buf, sizeof(buf)), 3);
	EXPECT_EQ(sender, loopback6(c6.GetLocalAddress().getPort()));

	// An IPv6 server socket also hears IPv4 peers, as mapped addresses.
	UDPSocket any6 = UDPSocket::CreateEphemeral(true);
	UDPSocket c4;
	c4.Bind(loopback4(0));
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

INSTANTIATE_TEST_SUITE_P(BurstAndSingleCalls, UDPSocketBurstTest, ::testing::Bool());
