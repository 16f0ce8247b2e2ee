// A server process beside 200 hostile sockets: random datagrams, datagrams
// that pass the first checks, greetings that make half-open peers, and
// split messages that never end, reliable and not, for ten seconds. A
// working client talks to the same server all the while.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "net/transport/packets.h"
#include "net/transport/socket.h"
#include "tests/support/background_process.h"

using namespace vxtest;

namespace
{

constexpr int HOSTILE_SOCKETS = 200;
constexpr int ATTACK_SECONDS = 10;
// Each socket sends this many datagrams a second: 20,000 in all.
constexpr int ROUNDS_PER_SECOND = 100;

typedef std::vector<u8> Bytes;

Bytes header(session_t sender, u8 channel)
{
	Bytes d(7);
	writeU32(d.data(), con::PROTOCOL_ID);
	writeU16(d.data() + 4, sender);
	d[6] = channel;
	return d;
}

// One hostile socket. Noisy ones send anything at all, datagrams that
// pass the first checks and greetings that make half-open peers; hoarders
// greet once, take the id the server gives them and then send chunks of
// split messages that never complete, reliable (kept until the peer goes)
// and not (kept until they time out).
class Attacker
{
public:
	Attacker(u32 seed, bool hoarder) : m_rng(seed), m_hoarder(hoarder)
	{
		m_socket.Bind(Address(127, 0, 0, 1, 0));
		m_socket.setTimeoutMs(0);
	}

	void send(const Address &to)
	{
		if (m_hoarder)
			learnId();
		const Bytes d = m_hoarder ? hoard() : noise();
		try {
			m_socket.Send(to, d.data(), (int)d.size());
		} catch (const SendFailedException &) {
			// A full send buffer: the next turn tries again.
		}
	}

private:
	// The server's SET_PEER_ID, if it came; a new one after a disconnect.
	void learnId()
	{
		u8 buf[1500];
		Address from;
		int n;
		while ((n = m_socket.Receive(from, buf, sizeof(buf))) >= 14) {
			if (buf[7] == con::PACKET_TYPE_RELIABLE && buf[10] == con::PACKET_TYPE_CONTROL &&
					buf[11] == con::CONTROLTYPE_SET_PEER_ID) {
				m_id = readU16(buf + 12);
				m_reliable_seqnum = 65500;
			}
			if (n >= 9 && buf[7] == con::PACKET_TYPE_CONTROL && buf[8] == con::CONTROLTYPE_DISCO)
				m_id = 0;
		}
	}

	Bytes greeting()
	{
		Bytes d = header(0, 0);
		d.insert(d.end(), {con::PACKET_TYPE_RELIABLE, 0xFF, 0xDC, con::PACKET_TYPE_ORIGINAL});
		return d;
	}

	Bytes hoard()
	{
		if (m_id == 0)
			return m_turn++ % 64 == 0 ? greeting() : noise();
		const bool reliable = m_turn++ % 2;
		Bytes d = header(m_id, 1);
		if (reliable) {
			d.push_back(con::PACKET_TYPE_RELIABLE);
			d.resize(d.size() + 2);
			writeU16(d.data() + d.size() - 2, m_reliable_seqnum++);
		}
		d.push_back(con::PACKET_TYPE_SPLIT);
		d.resize(d.size() + 6);
		u8 *h = d.data() + d.size() - 6;
		// A new message now and then, each as large as a message may be.
		if (m_turn % 20000 == 0)
			m_split_seqnum++;
		writeU16(h, (u16)(m_split_seqnum + reliable * 30000));
		writeU16(h + 2, 32768);
		writeU16(h + 4, (u16)(m_turn / 2 % 32767));
		d.resize(512, 0x5A);
		return d;
	}

	Bytes noise()
	{
		switch (m_turn++ % 4) {
		case 0: {
			Bytes d(m_rng() % 600);
			for (u8 &b : d)
				b = (u8)m_rng();
			return d;
		}
		case 1: {
			Bytes d = header(m_rng() % 3 ? 0 : (session_t)m_rng(), (u8)(m_rng() % 4));
			d.resize(7 + m_rng() % 40);
			for (size_t i = 7; i < d.size(); ++i)
				d[i] = (u8)m_rng();
			return d;
		}
		case 2:
			return greeting();
		default: {
			Bytes d = header(0, (u8)(m_rng() % 3));
			d.insert(d.end(), {con::PACKET_TYPE_CONTROL, (u8)(m_rng() % 5), (u8)m_rng(),
					(u8)m_rng()});
			return d;
		}
		}
	}

	UDPSocket m_socket;
	std::mt19937 m_rng;
	const bool m_hoarder;
	session_t m_id = 0;
	u32 m_turn = 0;
	u16 m_split_seqnum = 0;
	u16 m_reliable_seqnum = 65500;
};

std::string value_after(const std::string &out, const std::string &key)
{
	std::istringstream is(out);
	std::string line;
	while (std::getline(is, line))
		if (line.rfind(key + " ", 0) == 0)
			return line.substr(key.size() + 1);
	return std::string();
}

TEST(TransportHostilePeers, ServerStaysUpWithinItsMemoryAndTheClientGetsThrough)
{
	sockets_init();
	BackgroundProcess server(VX_TRANSPORT_ENDPOINT,
			{"server", "--messages", "2000", "--max-seconds", "60", "--quiet"});
	const auto port_line = server.readLine(30);
	ASSERT_TRUE(port_line && port_line->rfind("PORT ", 0) == 0);
	const Address server_addr(127, 0, 0, 1, (u16)std::stoi(port_line->substr(5)));

	// The client is connected when the attack starts.
	BackgroundProcess client(VX_TRANSPORT_ENDPOINT,
			{"client", "--port", port_line->substr(5), "--messages", "2000",
					"--spread-seconds", std::to_string(ATTACK_SECONDS), "--max-seconds", "60",
					"--quiet"});
	const auto connected = client.readLine(30);
	ASSERT_TRUE(connected && connected->rfind("CONNECTED ", 0) == 0);

	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	const int thread_count = 2;
	for (int t = 0; t < thread_count; ++t) {
		threads.emplace_back([&, t] {
			std::vector<std::unique_ptr<Attacker>> attackers;
			for (int i = t; i < HOSTILE_SOCKETS; i += thread_count)
				attackers.push_back(std::make_unique<Attacker>(1000 + i, i % 2 == 0));
			// Rounds at a fixed pace: a load the server can take in, not a
			// flood that no UDP server outlives.
			auto next_round = std::chrono::steady_clock::now();
			while (!stop) {
				for (auto &a : attackers)
					a->send(server_addr);
				next_round += std::chrono::microseconds(1000000 / ROUNDS_PER_SECOND);
				std::this_thread::sleep_until(next_round);
			}
		});
	}

	const ProcessResult c = client.wait(90);
	stop = true;
	for (auto &t : threads)
		t.join();
	const ProcessResult s = server.wait(30);

	EXPECT_TRUE(c.exited && c.exit_status == 0) << c.out << c.err;
	EXPECT_TRUE(s.exited && s.exit_status == 0) << s.out << s.err;
	const std::string result = value_after(s.out, "RESULT");
	EXPECT_EQ(result.rfind("reliable=2000,2000,2000 ", 0), 0u) << s.out;
	EXPECT_NE(result.find(" errors=0 "), std::string::npos) << s.out;
	// Hostile addresses became peers, at most 30 a second.
	const size_t peers_at = result.find("peers=");
	ASSERT_NE(peers_at, std::string::npos);
	const int peers = std::stoi(result.substr(peers_at + 6));
	EXPECT_GT(peers, 30);
	EXPECT_LE(peers, 30 * (ATTACK_SECONDS + 10));
	const long peak_kb = std::stol(value_after(s.out, "PEAK_RSS_KB"));
	std::cout << "server peak RSS: " << peak_kb / 1024 << " MiB, peers made: " << peers
			<< std::endl;
	EXPECT_LT(peak_kb, 1024 * 1024) << "server peak RSS in kB";
}

} // namespace
