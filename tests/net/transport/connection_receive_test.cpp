// The receive path of a running server connection, fed raw datagrams from
// a test socket: what reaches the owner, what is acknowledged and what is
// dropped with which log line.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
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

constexpr u16 CMD = 0x0100;      // the command of the test messages
constexpr u16 CMD_END = 0xEEEE;  // marks the end of a case

// One datagram of a case.
struct Step
{
	enum Sender
	{
		ZERO,  // sender id 0
		OWN,   // the id the server gave the test socket
		FIXED, // the id in `id`
	} sender = OWN;
	u8 channel = 1;
	Bytes body;       // the packet after the base header
	Bytes raw;        // when not empty, the whole datagram instead
	bool from_other = false; // sent from a second socket
	session_t id = 0;
};

struct Ack
{
	u8 channel;
	u16 seqnum;
	bool operator==(const Ack &o) const { return channel == o.channel && seqnum == o.seqnum; }
};

std::ostream &operator<<(std::ostream &os, const Ack &a)
{
	return os << "ack(" << (int)a.channel << ", " << a.seqnum << ")";
}

struct ReceiveCase
{
	const char *name;
	bool open;                           // the test socket answered its SET_PEER_ID
	std::vector<Step> steps;
	std::vector<std::string> delivered;  // payloads of CMD messages, in order
	std::vector<Ack> acks;               // acknowledgements on channels 1 and 2
	LogLevel level;                      // where the expected line goes
	const char *log;                     // a part of it, or null
	bool removed = false;                // the peer left, not by time-out
	int set_peer_ids = 1;                // SET_PEER_ID datagrams received
};

// The case's name for test listings, not the record's bytes: those hold
// pointers and change from run to run, and so would the test names.
void PrintTo(const ReceiveCase &c, std::ostream *os)
{
	*os << c.name;
}

Step rel(u16 seqnum, const std::string &payload, u8 channel = 1)
{
	Step s;
	s.channel = channel;
	s.body = reliable(seqnum, original(CMD, payload));
	return s;
}

Step unrel(const Bytes &body, Step::Sender sender = Step::OWN, u8 channel = 1)
{
	Step s;
	s.sender = sender;
	s.channel = channel;
	s.body = body;
	return s;
}

Step raw(const Bytes &d)
{
	Step s;
	s.raw = d;
	return s;
}

Bytes split_chunk(u16 seqnum, u16 count, u16 num, const std::string &part)
{
	Bytes b{PACKET_TYPE_SPLIT, (u8)(seqnum >> 8), (u8)seqnum, (u8)(count >> 8), (u8)count,
			(u8)(num >> 8), (u8)num};
	b.insert(b.end(), part.begin(), part.end());
	return b;
}

std::vector<Step> gap_filler(u16 from, u16 to)
{
	std::vector<Step> steps;
	for (u16 s = from;; ++s) {
		steps.push_back(rel(s, "g"));
		if (s == to)
			break;
	}
	return steps;
}

template <typename T>
std::vector<T> concat(std::vector<std::vector<T>> parts)
{
	std::vector<T> all;
	for (auto &p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

std::vector<std::string> with_gap(std::vector<std::string> head, size_t gap,
		std::vector<std::string> tail)
{
	head.insert(head.end(), gap, "g");
	head.insert(head.end(), tail.begin(), tail.end());
	return head;
}

const Bytes msg_a = original(CMD, "a");

const ReceiveCase cases[] = {
	{"short datagram", true, {raw({0x4F, 0x45, 0x74})}, {}, {}, LL_VERBOSE,
			"Receive(): Invalid incoming packet, size: 3, protocol: 4294967295"},
	{"six bytes", true, {raw({0x4F, 0x45, 0x74, 0x03, 0x00, 0x00})}, {}, {}, LL_VERBOSE,
			"Receive(): Invalid incoming packet, size: 6, protocol: 1329951747"},
	{"foreign protocol", true, {raw(datagram(0, 1, msg_a, 0x4F457404))}, {}, {}, LL_VERBOSE,
			"protocol: 1329951748"},
	{"channel 3", true, {unrel(msg_a, Step::OWN, 3)}, {}, {}, LL_VERBOSE,
			"Receive(): Invalid channel 3"},
	{"unknown peer id", true, {[] { Step s = unrel(msg_a, Step::FIXED); s.id = 999; return s; }()},
			{}, {}, LL_TRACE, " got packet from unknown peer_id: 999 Ignoring."},
	{"known id from another address", true,
			{[] { Step s = unrel(msg_a); s.from_other = true; return s; }()}, {}, {},
			LL_VERBOSE, " sending from different address. Ignoring."},
	{"half-open peer without its id", false, {unrel(original(CMD, "h"), Step::ZERO)}, {"h"},
			{}, LL_VERBOSE, "(force): ", false, 2},
	{"open peer without its id", true, {unrel(original(CMD, "o"), Step::ZERO)}, {}, {},
			LL_VERBOSE, " sending without peer id?! Ignoring."},
	{"ordering from 65500 across the wrap", true,
			concat<Step>({{rel(65501, "b"), rel(0, "c"), rel(65499, "old"), rel(32732, "far"),
					rel(65500, "a")},
					gap_filler(65502, 65535)}),
			with_gap({"a", "b"}, 34, {"c"}),
			concat<Ack>({{{1, 65501}, {1, 0}, {1, 65499}, {1, 65500}}, [] {
				std::vector<Ack> acks;
				for (u32 s = 65502; s <= 65535; ++s)
					acks.push_back({1, (u16)s});
				return acks;
			}()}),
			LL_TRACE, "RE-SENDING ACK: peer_id: "},
	{"the same packet twice", true, {rel(65500, "x"), rel(65500, "x")}, {"x"},
			{{1, 65500}, {1, 65500}}, LL_TRACE, "RE-SENDING ACK"},
	{"an early packet twice", true, {rel(65501, "y"), rel(65501, "y"), rel(65500, "x")},
			{"x", "y"}, {{1, 65501}, {1, 65501}, {1, 65500}}, LL_MAX, nullptr},
	{"another packet under an early number", true, {rel(65501, "y"), rel(65501, "zz")}, {},
			{{1, 65501}, {1, 65501}}, LL_VERBOSE, "seqnum: 65501DROPPING CLIENT!", true},
	{"malformed packets", true,
			{unrel(reliable(65500, reliable(65501, msg_a))), unrel({4, 0, 1, 'x'}),
					unrel({PACKET_TYPE_ORIGINAL}), unrel({PACKET_TYPE_CONTROL}),
					unrel({PACKET_TYPE_CONTROL, CONTROLTYPE_ACK, 0}),
					unrel({PACKET_TYPE_CONTROL, 9}), unrel({PACKET_TYPE_RELIABLE, 0xFF}),
					unrel(split_chunk(1, 2, 2, "x")), unrel({PACKET_TYPE_SPLIT, 0, 1}),
					unrel(original(CMD, "still here"))},
			{"still here"}, {{1, 65500}}, LL_VERBOSE, "Got invalid type=4"},
	{"split message out of order", true,
			{unrel(split_chunk(7, 3, 2, "ree")), unrel(split_chunk(7, 3, 0, "\x01")),
					unrel(split_chunk(7, 3, 0, "\x01")), unrel(split_chunk(7, 3, 1, std::string("\x00th", 3)))},
			{"three"}, {}, LL_TRACE, "RETURNING TYPE_SPLIT: Constructed full data, size=7"},
	{"disconnect notice", true, {unrel(control(CONTROLTYPE_DISCO), Step::OWN, 0)}, {}, {},
			LL_TRACE, "DISCO: Removing peer ", true},
	{"acknowledgement of nothing sent", true, {unrel(control(CONTROLTYPE_ACK, 1234))}, {}, {},
			LL_VERBOSE, "WARNING: ACKed packet not in outgoing queue seqnum=1234"},
	{"peer id offered to a server", true, {unrel(control(CONTROLTYPE_SET_PEER_ID, 9))}, {},
			{}, LL_VERBOSE, "WARNING: Not changing existing peer id."},
};

class ReceivePath : public ::testing::TestWithParam<ReceiveCase>
{};

std::vector<Ack> acks_in(const std::vector<Bytes> &datagrams)
{
	std::vector<Ack> acks;
	for (const Bytes &d : datagrams) {
		if (is_control(d, CONTROLTYPE_ACK) && d.size() == 11 && d[6] != 0)
			acks.push_back({d[6], u16_at(d, 9)});
	}
	return acks;
}

TEST_P(ReceivePath, HandlesEachDatagramAsDescribed)
{
	const ReceiveCase &c = GetParam();
	LogCapture errors(LL_ERROR), warnings(LL_WARNING), verbose(LL_VERBOSE);
	std::optional<LogCapture> trace;
	if (c.level == LL_TRACE)
		trace.emplace(LL_TRACE);

	RecordingHandler handler;
	UDPSocket ss = loopback_socket();
	const Address server_addr = loopback_address(ss);
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, std::move(ss), true, &handler);
	RawPeer peer, other, marker;

	// The hello: an empty reliable message on channel 0 without an id.
	peer.send(server_addr, datagram(0, 0, reliable(SEQNUM_INITIAL, {PACKET_TYPE_ORIGINAL})));
	ASSERT_TRUE(pump_until(server, [&] { return !handler.calls.empty(); }, 5000));
	const session_t id = handler.calls[0].id;
	std::optional<Bytes> set_id;
	while ((set_id = peer.receive(5000)) && !is_reliable_control(*set_id, CONTROLTYPE_SET_PEER_ID)) {
	}
	ASSERT_TRUE(set_id);
	EXPECT_EQ(u16_at(*set_id, 12), id);
	if (c.open) {
		peer.send(server_addr, datagram(id, 0, control(CONTROLTYPE_ACK, u16_at(*set_id, 8))));
	}

	for (const Step &s : c.steps) {
		Bytes d = s.raw;
		if (d.empty()) {
			const session_t sender = s.sender == Step::ZERO ? 0 :
					s.sender == Step::OWN ? id : s.id;
			d = datagram(sender, s.channel, s.body);
		}
		(s.from_other ? other : peer).send(server_addr, d);
	}

	// A message from a third socket ends the case: one receive thread
	// takes datagrams in order, and the send thread acknowledges in order.
	marker.send(server_addr, datagram(0, 0, reliable(SEQNUM_INITIAL, original(CMD_END, ""))));
	std::vector<Message> got;
	ASSERT_TRUE(pump_until(server, [&] {
		return !got.empty() && got.back().command == CMD_END;
	}, 5000, &got));
	while (auto d = marker.receive(5000)) {
		if (is_control(*d, CONTROLTYPE_ACK))
			break;
	}
	// A peer disconnected for its data leaves once the notice is sent.
	if (c.removed) {
		pump_until(server, [&] {
			for (const auto &call : handler.calls)
				if (!call.added && call.id == id)
					return true;
			return false;
		}, 5000, &got);
	}
	const std::vector<Bytes> datagrams = peer.drain(50);

	std::vector<std::string> delivered;
	for (const Message &m : got) {
		if (m.command == CMD) {
			EXPECT_EQ(m.peer_id, id);
			delivered.push_back(m.payload);
		}
	}
	EXPECT_EQ(delivered, c.delivered);
	EXPECT_EQ(acks_in(datagrams), c.acks);

	int set_peer_ids = 1;
	bool disco = false;
	for (const Bytes &d : datagrams) {
		set_peer_ids += is_reliable_control(d, CONTROLTYPE_SET_PEER_ID);
		disco = disco || is_control(d, CONTROLTYPE_DISCO);
	}
	EXPECT_EQ(set_peer_ids, c.set_peer_ids);

	bool removed = false;
	for (const auto &call : handler.calls) {
		if (!call.added && call.id == id) {
			removed = true;
			EXPECT_FALSE(call.timeout);
		}
	}
	EXPECT_EQ(removed, c.removed);
	EXPECT_EQ(server.GetPeerID(), PEER_ID_SERVER);

	if (c.log) {
		const LogCapture &capture = c.level == LL_TRACE ? *trace :
				c.level == LL_VERBOSE ? verbose :
				c.level == LL_WARNING ? warnings : errors;
		EXPECT_TRUE(contains(capture.lines(), c.log)) << "missing: " << c.log;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivePath, ::testing::ValuesIn(cases),
		[](const ::testing::TestParamInfo<ReceiveCase> &info) {
			std::string name;
			for (const char *p = info.param.name; *p; ++p)
				name += std::isalnum((unsigned char)*p) ? *p : '_';
			return name;
		});

// A server whose receive steps the test runs, paced by the given clock.
struct PacedServer
{
	explicit PacedServer(ConnectionReceiveThread::SecondClock clock) :
		server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true, &handler,
				Connection::ManualThreads{})
	{
		server.getReceiveThread().setSecondClock(clock);
	}

	// A greeting from 127.0.0.1:port; false when it was dropped.
	bool greet(u16 port)
	{
		return server.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, port),
				hello.data(), (u32)hello.size());
	}

	RecordingHandler handler;
	Connection server;
	const Bytes hello = datagram(0, 0, reliable(SEQNUM_INITIAL, {PACKET_TYPE_ORIGINAL}));
};

// The clock of the pacing stands still: every attempt falls in one second.
u64 frozen_second()
{
	return 1000;
}

TEST(ReceivePathThrottle, AtMostThirtyNewPeersPerSecondWithOneWarning)
{
	LogCapture warnings(LL_WARNING);
	PacedServer s(frozen_second);
	for (u16 port = 1; port <= 32; ++port)
		s.greet(port);

	EXPECT_EQ(s.server.getPeerIDs().size(), 30u);
	EXPECT_EQ(count_containing(warnings.lines(),
			"Receive(): More than 30 new clients within 1s. Throttling."), 1u);
	// A known address is no new peer and passes.
	EXPECT_TRUE(s.greet(1));
}

u64 second_of_test = 2000;
u64 test_second()
{
	return second_of_test;
}

TEST(ReceivePathThrottle, ANewSecondAllowsThirtyMore)
{
	LogCapture warnings(LL_WARNING);
	PacedServer s(test_second);
	u16 port = 1;
	for (int second = 0; second < 2; ++second) {
		second_of_test = 2000 + second;
		for (int i = 0; i < 40; ++i)
			s.greet(port++);
	}
	EXPECT_EQ(s.server.getPeerIDs().size(), 60u);
	EXPECT_EQ(count_containing(warnings.lines(), "Throttling."), 2u);
}

TEST(ReceivePathClient, TakesDatagramsOnlyFromItsServer)
{
	RecordingHandler handler;
	Connection client(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), false, &handler,
			Connection::ManualThreads{});
	const Bytes hello = datagram(0, 0, reliable(SEQNUM_INITIAL, original(CMD, "?")));
	// Before it connects a client makes no peers for strangers.
	EXPECT_FALSE(client.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, 9), hello.data(),
			(u32)hello.size()));
	EXPECT_TRUE(client.getPeerIDs().empty());

	client.createServerPeer(Address(127, 0, 0, 1, 10));
	const Bytes from_server = datagram(PEER_ID_SERVER, 0,
			reliable(SEQNUM_INITIAL, original(CMD, "!")));
	EXPECT_FALSE(client.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, 9),
			from_server.data(), (u32)from_server.size()));
	EXPECT_FALSE(client.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, 10),
			hello.data(), (u32)hello.size()));
	EXPECT_TRUE(client.getReceiveThread().handleDatagram(Address(127, 0, 0, 1, 10),
			from_server.data(), (u32)from_server.size()));
	NetworkPacket pkt;
	ASSERT_TRUE(client.ReceiveTimeoutMs(&pkt, 0));
	EXPECT_EQ(pkt.getPeerId(), PEER_ID_SERVER);
	EXPECT_EQ(pkt.getRemainingNoCopy(), "!");
}

} // namespace

namespace
{

// The bytes a burst brings are counted on the channel of each datagram's
// peer, whatever the order in which peers and channels take turns within
// the burst and across bursts.
TEST(ReceivePathBursts, EachChannelCountsTheBytesOfItsOwnDatagrams)
{
	RecordingHandler handler;
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true, &handler,
			Connection::ManualThreads{});
	const Address server_address = loopback_address(server.getSocket());
	RawPeer a, b;
	const session_t ids[2] = {server.createPeer(a.address()), server.createPeer(b.address())};
	ASSERT_NE(ids[0], 0);
	ASSERT_NE(ids[1], 0);

	struct Sent
	{
		int peer;
		u8 channel;
		size_t payload;
	};
	const Sent order[] = {{0, 1, 10}, {0, 1, 200}, {0, 2, 30}, {1, 1, 40}, {0, 1, 50},
			{1, 2, 60}, {1, 2, 70}, {0, 0, 80}, {1, 1, 90}};
	u32 expected[2][CHANNEL_COUNT] = {};
	for (const Sent &s : order) {
		const Bytes d = datagram(ids[s.peer], s.channel,
				original(CMD, std::string(s.payload, 'x')));
		(s.peer == 0 ? a : b).send(server_address, d);
		expected[s.peer][s.channel] += (u32)d.size();
	}
	int taken = 0;
	for (Deadline d; d.pending() && taken < (int)std::size(order);) {
		std::lock_guard<std::mutex> role(server.receiveRole());
		taken += server.getReceiveThread().takeBurst(false);
	}
	ASSERT_EQ(taken, (int)std::size(order));

	// The rates come out every ten seconds: over 10.24 s a rate in KiB/s
	// times 10,485.76 is the count of bytes.
	for (int peer = 0; peer < 2; ++peer) {
		PeerHelper held = server.getPeerNoEx(ids[peer]);
		UDPPeer *udp = as_udp_peer(held.get());
		ASSERT_NE(udp, nullptr);
		for (u8 c = 0; c < CHANNEL_COUNT; ++c) {
			udp->channels[c].UpdateTimers(10.24f);
			EXPECT_NEAR(udp->channels[c].getRateStat(CUR_KBPS_RECEIVED) * 10485.76f,
					(float)expected[peer][c], 0.01f)
					<< "peer " << peer << ", channel " << (int)c;
		}
	}
}

TEST(ReceivePathLimits, PeerHoardingSplitMessagesIsCutOffAtItsBudget)
{
	LogCapture errors(LL_ERROR);
	RecordingHandler handler;
	Connection server(MAX_PACKET_SIZE, PEER_TIMEOUT_S, loopback_socket(), true, &handler,
			Connection::ManualThreads{});
	const Address from(127, 0, 0, 1, 40000);
	const session_t id = server.createPeer(from);
	ConnectionReceiveThread &recv = server.getReceiveThread();

	// Reliable chunks of five messages that never complete, in order: each
	// is acknowledged and kept, until the peer holds its budget.
	u16 seqnum = SEQNUM_INITIAL;
	u32 sent = 0;
	Bytes chunk = split_chunk(0, 32768, 0, std::string(498 - 10, 'h'));
	while (server.getPeerNoEx(id) && sent < 200000) {
		writeU16(chunk.data() + 1, (u16)(sent % 5));
		writeU16(chunk.data() + 5, (u16)(sent / 5));
		const Bytes d = datagram(id, 1, reliable(seqnum++, chunk));
		recv.handleDatagram(from, d.data(), (u32)d.size());
		sent++;
	}
	EXPECT_FALSE(server.getPeerNoEx(id));
	// 64 MiB of 498-byte payloads, give or take the bookkeeping.
	EXPECT_GT(sent, 90000u);
	EXPECT_LT(sent, 140000u);
	EXPECT_TRUE(contains(errors.lines(), "holds more than 67108864 bytes of unfinished split"));
	NetworkPacket pkt;
	server.ReceiveTimeoutMs(&pkt, 0);
	EXPECT_EQ(handler.calls.back(), (RecordingHandler::Call{false, id, false}));
}

} // namespace
