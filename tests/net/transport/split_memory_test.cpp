// Memory that unfinished split messages may hold: a small allowance for
// peers that have not logged in, the full one for peers in the game, a
// total for all peers where the largest holders give up their oldest
// messages first, and memory handed back when a hoarding peer goes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <malloc.h>
#include <thread>

#include "net/transport/connection.h"
#include "net/transport/connection_receive.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

using namespace con;
using namespace vxtest;

namespace
{

constexpr u16 CHUNK_DATA = 480;
constexpr u16 CMD_LOGIN = 0x10;
constexpr u16 CMD_ECHO = 0x11;
constexpr u16 CMD_LARGE = 0x12;

// An unreliable split datagram of the given message on channel 0.
Bytes split_chunk(session_t id, u16 seqnum, u16 count, u16 num, const Bytes &data)
{
	Bytes body{PACKET_TYPE_SPLIT, (u8)(seqnum >> 8), (u8)seqnum, (u8)(count >> 8), (u8)count,
			(u8)(num >> 8), (u8)num};
	body.insert(body.end(), data.begin(), data.end());
	return datagram(id, 0, body);
}

// The raw message (command first) cut into chunk payloads.
std::vector<Bytes> cut(u16 command, size_t payload_size)
{
	Bytes raw{(u8)(command >> 8), (u8)command};
	for (size_t i = 0; i < payload_size; ++i)
		raw.push_back((u8)(i * 13));
	std::vector<Bytes> parts;
	for (size_t at = 0; at < raw.size(); at += CHUNK_DATA)
		parts.emplace_back(raw.begin() + at, raw.begin() + std::min(raw.size(), at + CHUNK_DATA));
	return parts;
}

long rss_kb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return -1;
}

// A server whose receive steps the test runs; peers are addresses on
// 127.0.0.1 that greet it by hand.
struct HandFedServer
{
	HandFedServer() :
		server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true, &handler,
				Connection::ManualThreads{})
	{
	}

	bool feed(u16 port, const Bytes &d)
	{
		return server.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, port), d.data(),
				(u32)d.size());
	}

	// The id of the peer made for the port.
	session_t greet(u16 port)
	{
		feed(port, datagram(0, 0, reliable(SEQNUM_INITIAL, {PACKET_TYPE_ORIGINAL})));
		return server.lookupPeer(Address(127, 0, 0, 1, port));
	}

	size_t unfinished(session_t id)
	{
		PeerHelper peer = server.getPeerNoEx(id);
		auto *udp = as_udp_peer(peer.get());
		return udp ? udp->channels[0].incoming_splits.size() : 0;
	}

	// Messages delivered so far, by command.
	std::vector<Message> take()
	{
		std::vector<Message> got;
		NetworkPacket pkt;
		while (server.ReceiveTimeoutMs(&pkt, 0)) {
			got.push_back({pkt.getPeerId(), pkt.getCommand(),
					std::string(pkt.getRemainingNoCopy())});
			pkt = NetworkPacket();
		}
		return got;
	}

	RecordingHandler handler;
	Connection server;
};

struct AllowanceCase
{
	const char *name;
	u64 allowance_before_login; // 0: logins make no difference
	bool logged_in;
	size_t payload;
	bool delivered; // else the peer is cut off
};

const AllowanceCase allowance_cases[] = {
		{"login sized message before login", SPLIT_BYTES_BEFORE_LOGIN, false, 6000, true},
		{"large message before login", SPLIT_BYTES_BEFORE_LOGIN, false, 200000, false},
		{"large message after login", SPLIT_BYTES_BEFORE_LOGIN, true, 200000, true},
		{"server that does not tell logins apart", 0, false, 200000, true},
};

void PrintTo(const AllowanceCase &c, std::ostream *os)
{
	*os << c.name;
}

class SplitAllowance : public ::testing::TestWithParam<AllowanceCase>
{
};

TEST_P(SplitAllowance, LargeMessagesOnlyFromPeersThatLoggedIn)
{
	const AllowanceCase &c = GetParam();
	HandFedServer s;
	s.server.setSplitAllowanceBeforeLogin(c.allowance_before_login);
	const session_t id = s.greet(3000);
	ASSERT_NE(id, 0);
	if (c.logged_in)
		s.server.setPeerLoggedIn(id);

	const std::vector<Bytes> parts = cut(CMD_LARGE, c.payload);
	for (size_t i = 0; i < parts.size(); ++i)
		s.feed(3000, split_chunk(id, 7, (u16)parts.size(), (u16)i, parts[i]));

	bool delivered = false;
	for (const Message &m : s.take())
		delivered |= m.command == CMD_LARGE && m.payload.size() == c.payload;
	EXPECT_EQ(delivered, c.delivered);
	EXPECT_EQ((bool)s.server.getPeerNoEx(id), c.delivered);
	// Whatever happened, nothing of the message is held any more.
	EXPECT_EQ(s.server.splitBytesHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitAllowance, ::testing::ValuesIn(allowance_cases),
		[](const ::testing::TestParamInfo<AllowanceCase> &info) {
			std::string name;
			for (const char *p = info.param.name; *p; ++p)
				name += std::isalnum((unsigned char)*p) ? *p : '_';
			return name;
		});

TEST(SplitTotal, LargestHolderGivesUpItsOldestMessageFirstLoggedOnce)
{
	LogCapture warnings(LL_WARNING);
	HandFedServer s;
	const session_t a = s.greet(3001), b = s.greet(3002), c = s.greet(3003);
	ASSERT_TRUE(a && b && c);
	const Bytes data(CHUNK_DATA, 0x5A);

	// a: three unfinished messages of ten chunks, 1 the oldest; b: one of
	// five.
	for (u16 seqnum : {1, 2, 3})
		for (u16 n = 0; n < 10; ++n)
			s.feed(3001, split_chunk(a, seqnum, 11, n, data));
	for (u16 n = 0; n < 5; ++n)
		s.feed(3002, split_chunk(b, 9, 6, n, data));
	ASSERT_EQ(s.unfinished(a), 3u);
	const u64 held = s.server.splitBytesHeld();
	ASSERT_GT(held, 0u);

	// Room for nothing more: c's first chunk costs a's oldest message.
	s.server.setSplitBudgetTotal(held);
	s.feed(3003, split_chunk(c, 4, 3, 0, data));
	EXPECT_EQ(s.unfinished(a), 2u);
	EXPECT_EQ(s.unfinished(b), 1u);
	EXPECT_EQ(s.unfinished(c), 1u);
	EXPECT_LE(s.server.splitBytesHeld(), held);

	// a is still the largest holder: its next oldest (2) goes as well.
	s.server.setSplitBudgetTotal(s.server.splitBytesHeld());
	s.feed(3003, split_chunk(c, 4, 3, 1, data));
	EXPECT_EQ(s.unfinished(a), 1u);
	EXPECT_EQ(s.unfinished(c), 1u);
	EXPECT_EQ(warnings.count("oldest unfinished messages are dropped"), 1u);

	// Message 3 was kept whole: its last chunk completes it, and every
	// peer stayed connected.
	s.server.setSplitBudgetTotal(SPLIT_BYTES_TOTAL_MAX);
	s.feed(3001, split_chunk(a, 3, 11, 10, data));
	size_t delivered = 0;
	for (const Message &m : s.take())
		delivered += m.peer_id == a;
	EXPECT_EQ(delivered, 1u);
	EXPECT_TRUE(s.server.getPeerNoEx(a) && s.server.getPeerNoEx(b) && s.server.getPeerNoEx(c));
}

// A peer over its own allowance is cut off; the others keep what they
// hold even while the total is full.
TEST(SplitTotal, PeerOverItsOwnAllowanceCostsOthersNothing)
{
	HandFedServer s;
	s.server.setSplitAllowanceBeforeLogin(SPLIT_BYTES_BEFORE_LOGIN);
	const session_t player = s.greet(3005), stranger = s.greet(3006);
	ASSERT_TRUE(player && stranger);
	s.server.setPeerLoggedIn(player);
	const Bytes data(CHUNK_DATA, 0x11);
	for (u16 n = 0; n < 50; ++n)
		s.feed(3005, split_chunk(player, 1, 60, n, data));
	// The stranger fills its allowance while the total has room.
	const u64 chunk_cost = split_datagram_cost_max((u32)split_chunk(stranger, 0, 2, 0, data).size());
	u16 n = 0;
	for (;; ++n) {
		PeerHelper peer = s.server.getPeerNoEx(stranger);
		auto *udp = as_udp_peer(peer.get());
		ASSERT_NE(udp, nullptr);
		if (udp->m_split_budget.used() + chunk_cost > udp->m_split_budget.limit())
			break;
		peer.release();
		s.feed(3006, split_chunk(stranger, (u16)(n / 20), 32768, n % 20, data));
	}
	// Its next chunk finds the total full too.
	s.server.setSplitBudgetTotal(s.server.splitBytesHeld());
	s.feed(3006, split_chunk(stranger, (u16)(n / 20), 32768, n % 20, data));
	EXPECT_FALSE(s.server.getPeerNoEx(stranger));
	EXPECT_EQ(s.unfinished(player), 1u);
}

TEST(SplitTotal, MemoryOfAHoardingPeerReturnsWhenItGoes)
{
	HandFedServer s;
	const session_t id = s.greet(3004);
	ASSERT_NE(id, 0);
	s.server.setPeerLoggedIn(id);
	// What earlier tests freed would hide the growth.
	malloc_trim(0);
	const long before_kb = rss_kb();

	// Two messages that never finish: about 40 MB held.
	const Bytes data(CHUNK_DATA, 0x33);
	for (u16 seqnum : {1, 2})
		for (u16 n = 0; n < 30000; ++n)
			s.feed(3004, split_chunk(id, seqnum, 32768, n, data));
	// The process goes on allocating above what the peer held.
	std::vector<std::unique_ptr<Bytes>> later;
	for (int i = 0; i < 64; ++i)
		later.push_back(std::make_unique<Bytes>(256, (u8)i));
	const long grown_kb = rss_kb() - before_kb;
	ASSERT_GT(grown_kb, 20 * 1024);

	s.feed(3004, datagram(id, 0, control(CONTROLTYPE_DISCO)));
	EXPECT_FALSE(s.server.getPeerNoEx(id));
	EXPECT_EQ(s.server.splitBytesHeld(), 0u);
	const long left_kb = rss_kb() - before_kb;
	std::cout << "held by the peer: " << grown_kb / 1024 << " MiB; left after it went: "
			<< left_kb / 1024 << " MiB" << std::endl;
	EXPECT_LT(left_kb, grown_kb / 4);
}

// A peer by hand that greets the server, takes the id it is given and then
// starts split messages that it never finishes.
class Hoarder
{
public:
	explicit Hoarder(const Address &server) : m_server(server) {}

	// Greets until the server answers with an id; false when none came.
	bool open()
	{
		for (Deadline d; d.pending();) {
			m_peer.send(m_server, datagram(0, 0, reliable(SEQNUM_INITIAL,
					original(CMD_ECHO, "hi"))));
			for (const Bytes &r : m_peer.drain(100)) {
				if (is_reliable_control(r, CONTROLTYPE_SET_PEER_ID))
					m_id = u16_at(r, 12);
			}
			if (m_id)
				return true;
		}
		return false;
	}

	void hoard()
	{
		// A new message every 40 chunks, each announced as the largest.
		const u16 seqnum = (u16)(m_sent / 40);
		try {
			m_peer.send(m_server, split_chunk(m_id, seqnum, 32768, (u16)(m_sent % 40), m_data));
		} catch (const std::exception &) {
			// A full send buffer: the next round tries again.
		}
		m_sent++;
	}

	void leave()
	{
		try {
			m_peer.send(m_server, datagram(m_id, 0, control(CONTROLTYPE_DISCO)));
		} catch (const std::exception &) {
		}
	}

private:
	RawPeer m_peer;
	const Address m_server;
	session_t m_id = 0;
	u32 m_sent = 0;
	const Bytes m_data = Bytes(CHUNK_DATA, 0x77);
};

TEST(SplitTotal, FiftyPeersThatNeverLogInBesideAPlayer)
{
	constexpr int HOARDERS = 50;
	constexpr int CHUNKS_EACH = 3000;

	RecordingHandler server_handler;
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true,
			&server_handler);
	server.setSplitAllowanceBeforeLogin(SPLIT_BYTES_BEFORE_LOGIN);
	const Address server_address = loopback_address(server.getSocket());

	// The server's owner: logs in whoever asks and echoes.
	std::atomic<bool> stop{false};
	std::atomic<int> large_received{0};
	std::thread owner([&] {
		while (!stop) {
			NetworkPacket pkt;
			if (!server.ReceiveTimeoutMs(&pkt, 20))
				continue;
			if (pkt.getCommand() == CMD_LOGIN) {
				server.setPeerLoggedIn(pkt.getPeerId());
				NetworkPacket ok = make_packet(CMD_LOGIN, "");
				server.Send(pkt.getPeerId(), 0, &ok, true);
			} else if (pkt.getCommand() == CMD_ECHO) {
				NetworkPacket echo = make_packet(CMD_ECHO, std::string(pkt.getRemainingNoCopy()));
				server.Send(pkt.getPeerId(), 0, &echo, true);
			} else if (pkt.getCommand() == CMD_LARGE) {
				large_received++;
			}
		}
	});

	RecordingHandler client_handler;
	std::unique_ptr<IConnection> client = createZMP(false, loopback_socket(), &client_handler);
	client->Connect(server_address);
	NetworkPacket login = make_packet(CMD_LOGIN, "player");
	client->Send(PEER_ID_SERVER, 0, &login, true);
	std::optional<Message> answer = receive_message(*client, 10000);
	ASSERT_TRUE(answer && answer->command == CMD_LOGIN);

	std::vector<std::unique_ptr<Hoarder>> hoarders;
	for (int i = 0; i < HOARDERS; ++i) {
		hoarders.push_back(std::make_unique<Hoarder>(server_address));
		ASSERT_TRUE(hoarders.back()->open()) << "hoarder " << i;
	}
	malloc_trim(0);
	const long baseline_kb = rss_kb();

	std::atomic<bool> hoarding{true};
	std::atomic<u64> held_peak{0};
	std::atomic<long> rss_peak_kb{baseline_kb};
	std::thread attack([&] {
		auto next_round = std::chrono::steady_clock::now();
		for (int round = 0; round < CHUNKS_EACH; ++round) {
			for (auto &h : hoarders)
				h->hoard();
			if (round % 50 == 0) {
				held_peak = std::max<u64>(held_peak, server.splitBytesHeld());
				rss_peak_kb = std::max(rss_peak_kb.load(), rss_kb());
			}
			next_round += std::chrono::microseconds(1000);
			std::this_thread::sleep_until(next_round);
		}
		hoarding = false;
	});

	// The player's round trips and a large message of its own go on all the
	// while.
	int round_trips = 0;
	double slowest_s = 0;
	NetworkPacket large = make_packet(CMD_LARGE, std::string(2 * 1024 * 1024, 'L'));
	client->Send(PEER_ID_SERVER, 2, &large, true);
	while (hoarding) {
		const auto start = std::chrono::steady_clock::now();
		NetworkPacket echo = make_packet(CMD_ECHO, std::to_string(round_trips));
		client->Send(PEER_ID_SERVER, 0, &echo, true);
		std::optional<Message> back = receive_message(*client, 10000);
		ASSERT_TRUE(back && back->payload == std::to_string(round_trips));
		slowest_s = std::max(slowest_s,
				std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		round_trips++;
	}
	attack.join();
	EXPECT_TRUE(wait_until([&] { return large_received == 1; }));

	const u64 held_bound = HOARDERS * SPLIT_BYTES_BEFORE_LOGIN + SPLIT_BYTES_PER_PEER_MAX;
	const long rss_bound_kb = 48 * 1024;
	std::cout << "split data held at most: " << held_peak / 1024 << " KiB; resident memory "
			<< "above the start at most: " << (rss_peak_kb - baseline_kb) / 1024 << " MiB (bound "
			<< rss_bound_kb / 1024 << "); player round trips: " << round_trips
			<< ", slowest " << slowest_s << " s" << std::endl;
	EXPECT_LE(held_peak, held_bound);
	EXPECT_LT(rss_peak_kb - baseline_kb, rss_bound_kb);
	EXPECT_GT(round_trips, 10);
	EXPECT_LT(slowest_s, 2.0);

	// Gone, they hold nothing; the memory falls back.
	for (auto &h : hoarders)
		h->leave();
	EXPECT_TRUE(wait_until([&] { return server.splitBytesHeld() == 0; }));
	EXPECT_LT(rss_kb() - baseline_kb, rss_bound_kb / 2);

	stop = true;
	owner.join();
}

} // namespace
