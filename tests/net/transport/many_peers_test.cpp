// Five hundred clients through one server socket while every socket of the
// process loses some of what it sends: each reliable message arrives once,
// in order on its channel.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "net/transport/connection.h"
#include "net/transport/connection_receive.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/wait.h"

using namespace con;
using namespace vxtest;

namespace
{

constexpr int CLIENTS = 500;
constexpr u32 MESSAGES_PER_CHANNEL = 10;
constexpr u16 CMD_INDEXED = 0x21;
// One datagram in LOSS_IN is lost, spread evenly over all sends.
constexpr u64 LOSS_IN = 20;

std::atomic<u64> g_sends{0};
std::atomic<u64> g_lost{0};

bool lose_this_one()
{
	// A multiplicative hash of the send's number: losses spread without a
	// generator shared between threads.
	const u64 n = ++g_sends;
	if ((n * 0x9E3779B97F4A7C15ull) >> 58 < 64 / LOSS_IN) {
		g_lost++;
		return true;
	}
	return false;
}

int lossy_burst(int fd, void *msgs, unsigned count, int flags)
{
	auto *all = (struct mmsghdr *)msgs;
	struct mmsghdr kept[64];
	unsigned n = 0;
	for (unsigned i = 0; i < count && n < 64; ++i) {
		if (!lose_this_one())
			kept[n++] = all[i];
	}
	if (n > 0 && sendmmsg(fd, kept, n, flags) < (int)n)
		return -1;
	return (int)count;
}

long lossy_single(int fd, const void *data, unsigned long size, const void *to, unsigned to_size)
{
	if (lose_this_one())
		return (long)size;
	return sendto(fd, data, size, 0, (const struct sockaddr *)to, to_size);
}

// Every check of the new-peer pacing falls in a second of its own: the
// clients arrive faster than strangers may.
u64 every_check_a_new_second()
{
	static std::atomic<u64> second{0};
	return ++second;
}

struct Received
{
	u32 next[CHANNEL_COUNT] = {};
	u32 wrong = 0;
};

TEST(ManyPeers, FiveHundredClientsWithLossesGetEveryReliableMessageOnceInOrder)
{
	struct Restore
	{
		~Restore() { UDPSocket::setSendCallsForTests(nullptr, nullptr); }
	} restore;

	RecordingHandler server_handler;
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true,
			&server_handler);
	server.getReceiveThread().setSecondClock(every_check_a_new_second);
	const Address server_address = loopback_address(server.getSocket());

	std::map<session_t, Received> received;
	std::atomic<u32> total{0};
	std::atomic<bool> stop{false};
	std::thread owner([&] {
		while (!stop) {
			NetworkPacket pkt;
			if (!server.ReceiveTimeoutMs(&pkt, 20) || pkt.getCommand() != CMD_INDEXED)
				continue;
			const std::string_view body = pkt.getRemainingNoCopy();
			Received &r = received[pkt.getPeerId()];
			const u8 channel = (u8)body[0];
			const u32 index = readU32((const u8 *)body.data() + 1);
			if (channel >= CHANNEL_COUNT || index != r.next[channel])
				r.wrong++;
			else
				r.next[channel]++;
			total++;
		}
	});

	// The handshake is left whole: what a lost greeting or id costs has
	// tests of its own. Losses start once every client has its id.
	std::vector<std::unique_ptr<RecordingHandler>> handlers;
	std::vector<std::unique_ptr<IConnection>> clients;
	for (int i = 0; i < CLIENTS; ++i) {
		handlers.push_back(std::make_unique<RecordingHandler>());
		clients.push_back(createZMP(false, loopback_socket(), handlers.back().get()));
		clients.back()->Connect(server_address);
	}
	const bool connected = wait_until([&] {
		for (auto &c : clients)
			if (!c->Connected())
				return false;
		return true;
	});
	UDPSocket::setSendCallsForTests(lossy_burst, lossy_single);

	for (u32 index = 0; connected && index < MESSAGES_PER_CHANNEL; ++index) {
		for (auto &c : clients) {
			for (u8 channel = 0; channel < CHANNEL_COUNT; ++channel) {
				std::string body(1 + 4 + 40, (char)index);
				body[0] = (char)channel;
				writeU32((u8 *)body.data() + 1, index);
				NetworkPacket pkt = make_packet(CMD_INDEXED, body);
				c->Send(PEER_ID_SERVER, channel, &pkt, true);
			}
		}
	}

	const u32 expected = CLIENTS * CHANNEL_COUNT * MESSAGES_PER_CHANNEL;
	const bool all = connected && wait_until([&] { return total >= expected; });
	// Repeats would show up after the last expected message.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	stop = true;
	owner.join();

	ASSERT_TRUE(connected) << "not every client got its peer id";
	EXPECT_TRUE(all) << total << " of " << expected;
	EXPECT_EQ(total.load(), expected);
	EXPECT_EQ(received.size(), (size_t)CLIENTS);
	u32 wrong = 0, short_channels = 0;
	for (const auto &[peer, r] : received) {
		wrong += r.wrong;
		for (u32 n : r.next)
			short_channels += n != MESSAGES_PER_CHANNEL;
	}
	EXPECT_EQ(wrong, 0u);
	EXPECT_EQ(short_channels, 0u);
	EXPECT_GT(g_lost.load(), 0u);
	std::cout << "datagrams sent: " << g_sends << ", lost on purpose: " << g_lost << std::endl;
}

} // namespace
