// The receive thread takes datagrams in bursts (one system call for many
// where the platform allows) and handles them one by one: hostile
// datagrams inside a burst are refused each on its own, and the messages
// of an honest peer in the same burst all arrive, in order. Run with burst
// calls and with one call per datagram.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/transport/connection.h"
#include "net/transport/connection_send.h"
#include "tests/net/transport/connection_fixture.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

class ConnectionBurst : public ::testing::TestWithParam<bool>
{
protected:
	void SetUp() override { UDPSocket::setBurstCalls(GetParam()); }
	void TearDown() override { UDPSocket::setBurstCalls(true); }
};

TEST_P(ConnectionBurst, HostileDatagramsInABurstLeaveTheOthersAlone)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);

	// An honest peer by hand: its first message opens it, and it answers
	// under the id it is given.
	RawPeer honest;
	const session_t id = open_peer(server, server_address, honest);
	ASSERT_NE(id, 0);

	RawPeer hostile;
	const Bytes hostile_datagrams[] = {
			Bytes{0x4F, 0x45, 0x74},                                 // cut header
			datagram(id, 0, original(0x10, "x"), 0x12345678),         // wrong protocol
			datagram(999, 1, original(0x10, "who")),                  // unknown peer
			datagram(id, 7, original(0x10, "chan")),                  // no such channel
			datagram(0, 0, Bytes{con::PACKET_TYPE_SPLIT, 0, 1, 0xFF, 0xFF, 0, 0, 'z'}),
	};
	constexpr int MESSAGES = 40;
	for (int k = 0; k < MESSAGES; ++k) {
		hostile.send(server_address, hostile_datagrams[k % std::size(hostile_datagrams)]);
		honest.send(server_address, datagram(id, 1,
				reliable((u16)(65500 + k), original(0x11, std::to_string(k)))));
	}

	std::vector<std::string> got;
	while (got.size() < MESSAGES) {
		const auto m = receive_message(server, 2000);
		ASSERT_TRUE(m) << "after " << got.size();
		EXPECT_EQ(m->peer_id, id);
		got.push_back(m->payload);
	}
	for (int k = 0; k < MESSAGES; ++k)
		EXPECT_EQ(got[k], std::to_string(k));
	// The split chunk under no id came from a stranger's address: at most
	// a half-open peer for it, never a message.
	EXPECT_FALSE(receive_message(server, 100));
}

// The events of a burst reach the owner together at its end; a peer's
// goodbye in the same burst as its messages still comes after them.
TEST_P(ConnectionBurst, PeerRemovalComesAfterTheMessagesBeforeIt)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);

	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);
	handler.calls.clear();

	constexpr int MESSAGES = 20;
	for (int k = 0; k < MESSAGES; ++k) {
		peer.send(server_address, datagram(id, 1,
				reliable((u16)(65500 + k), original(0x11, std::to_string(k)))));
	}
	peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_DISCO)));

	for (int k = 0; k < MESSAGES; ++k) {
		const auto m = receive_message(server, 2000);
		ASSERT_TRUE(m) << "after " << k;
		EXPECT_EQ(m->payload, std::to_string(k));
		EXPECT_TRUE(handler.calls.empty()) << "the peer went before its message " << k;
	}
	EXPECT_FALSE(receive_message(server, 200));
	EXPECT_EQ(handler.calls,
			(std::vector<RecordingHandler::Call>{{false, id, false}}));
}

// What the server hands the kernel: the calls that carry its reliable
// datagrams on channel 1, and how many such datagrams they carry.
std::atomic<int> g_data_calls{0};
std::atomic<int> g_data_datagrams{0};

bool is_channel_one_reliable(const void *data, size_t size)
{
	const auto *d = (const u8 *)data;
	return size > 7 && d[6] == 1 && d[7] == con::PACKET_TYPE_RELIABLE;
}

int counting_burst(int fd, void *msgs, unsigned count, int flags)
{
	const int sent = sendmmsg(fd, (struct mmsghdr *)msgs, count, flags);
	int data = 0;
	for (int i = 0; i < sent; ++i) {
		const struct msghdr &m = ((struct mmsghdr *)msgs)[i].msg_hdr;
		data += is_channel_one_reliable(m.msg_iov[0].iov_base, m.msg_iov[0].iov_len);
	}
	if (data > 0) {
		g_data_calls++;
		g_data_datagrams += data;
	}
	return sent;
}

long counting_single(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	if (is_channel_one_reliable(data, size)) {
		g_data_calls++;
		g_data_datagrams++;
	}
	return sendto(fd, data, size, 0, (const struct sockaddr *)to, to_size);
}

// An owner sending many messages in a row: their datagrams gather into
// bursts, many to a system call where the platform allows, and still
// arrive each once and in order; one sent after a pause leaves at once.
TEST_P(ConnectionBurst, MessagesSentInARowLeaveTogetherInOrder)
{
	struct Restore
	{
		~Restore() { UDPSocket::setSendCallsForTests(nullptr, nullptr); }
	} restore;
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);
	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);
	// Heard under its id, the peer is fully open; its id acknowledged.
	peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_ACK, 65500)));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	// Slow builds (sanitizers) still send within this of each other.
	server.getSendThread().setGatherWindowUs(50000);

	UDPSocket::setSendCallsForTests(counting_burst, counting_single);
	// Within the window that a new channel starts with.
	constexpr int MESSAGES = 60;
	// Sends a run of messages, checks they arrive each once and in order,
	// and gives the send calls that carried them.
	const auto burst = [&](int &calls) {
		g_data_calls = 0;
		g_data_datagrams = 0;
		for (int k = 0; k < MESSAGES; ++k) {
			NetworkPacket pkt = make_packet(0x11, std::to_string(k));
			server.Send(id, 1, &pkt, true);
		}
		// Every datagram acknowledged as it comes, so the window moves.
		std::vector<std::string> got;
		while (got.size() < MESSAGES) {
			const auto d = peer.receive(2000);
			ASSERT_TRUE(d) << "after " << got.size();
			if (d->size() < 13 || (*d)[6] != 1 || (*d)[7] != con::PACKET_TYPE_RELIABLE)
				continue;
			peer.send(server_address, datagram(id, 1,
					control(con::CONTROLTYPE_ACK, u16_at(*d, 8))));
			got.emplace_back(d->begin() + 13, d->end());
		}
		for (int k = 0; k < MESSAGES; ++k)
			ASSERT_EQ(got[k], std::to_string(k));
		for (const Bytes &d : peer.drain(100))
			EXPECT_FALSE(d.size() > 7 && d[6] == 1) << "nothing twice";
		EXPECT_EQ(g_data_datagrams.load(), MESSAGES);
		calls = g_data_calls;
	};
	// A loaded machine can take the processor from the sending thread for
	// most of a gather window, and a run then leaves a datagram at a time:
	// the best of three runs counts.
	int calls = 0;
	for (int attempt = 0; attempt < 3; ++attempt) {
		burst(calls);
		if (HasFatalFailure() || !GetParam() || calls < MESSAGES / 2)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	if (HasFatalFailure())
		return;
	if (GetParam())
		EXPECT_LT(calls, MESSAGES / 2);
	else
		EXPECT_EQ(calls, MESSAGES);

	// After a pause: on the wire when Send returns.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	const int calls_before = g_data_calls;
	NetworkPacket last = make_packet(0x11, "after a pause");
	server.Send(id, 1, &last, true);
	EXPECT_EQ(g_data_calls.load(), calls_before + 1);
	const auto d = peer.receive(2000);
	ASSERT_TRUE(d);
	EXPECT_EQ(std::string(d->begin() + 13, d->end()), "after a pause");
}

// While no owner waits, the receive thread waits inside its read of the
// socket; an owner that comes to wait meanwhile leaves the socket to it
// until that read ends. A read that brings no message (a ping) must still
// hand the socket back: the owner then takes the next datagrams itself,
// in order, long before its own wait or the thread's read would time out.
TEST_P(ConnectionBurst, AnOwnerComingDuringTheThreadsReadGetsTheSocketBack)
{
	RecordingHandler handler;
	UDPSocket server_socket = loopback_socket();
	const Address server_address = loopback_address(server_socket);
	con::Connection server(512, 30.0f, std::move(server_socket), true, &handler);
	RawPeer peer;
	const session_t id = open_peer(server, server_address, peer);
	ASSERT_NE(id, 0);
	peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_ACK, 65500)));

	constexpr int MESSAGES = 20;
	auto fastest = std::chrono::steady_clock::duration::max();
	for (int round = 0; round < 3; ++round) {
		// No owner for a while: the receive thread is inside its read.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		std::thread sender([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_PING)));
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			for (int k = 0; k < MESSAGES; ++k) {
				const int n = round * MESSAGES + k;
				peer.send(server_address, datagram(id, 1,
						reliable((u16)(65500 + n), original(0x11, std::to_string(n)))));
			}
		});
		const auto start = std::chrono::steady_clock::now();
		for (int k = 0; k < MESSAGES; ++k) {
			NetworkPacket pkt;
			ASSERT_TRUE(server.ReceiveTimeoutMs(&pkt, 2000)) << "round " << round << ", " << k;
			EXPECT_EQ(std::string(pkt.getRemainingNoCopy()),
					std::to_string(round * MESSAGES + k));
		}
		fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
		sender.join();
		if (HasFatalFailure())
			return;
	}
	// Well within the receive thread's own time-out for a read. An owner
	// left waiting would wait that long in every round; the fastest round
	// is what counts, as under ThreadSanitizer on a loaded machine one
	// round took 750 ms with the socket handed back as it should be.
	EXPECT_LT(fastest, std::chrono::milliseconds(con::RECEIVE_TIMEOUT_MS - 100));
}

INSTANTIATE_TEST_SUITE_P(BurstAndSingleCalls, ConnectionBurst, ::testing::Bool());

// A server connection and one raw peer whose window has room for a whole
// run, burst calls on; each test puts in its own send calls, taken out
// again after the connection has closed.
class ConnectionGather : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UDPSocket::setBurstCalls(true);
		UDPSocket server_socket = loopback_socket();
		server_address = loopback_address(server_socket);
		server = std::make_unique<con::Connection>(
				512, 30.0f, std::move(server_socket), true, &handler);
		id = open_peer(*server, server_address, peer);
		ASSERT_NE(id, 0);
		peer.send(server_address, datagram(id, 0, control(con::CONTROLTYPE_ACK, 65500)));
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	void TearDown() override
	{
		server.reset();
		UDPSocket::setSendCallsForTests(nullptr, nullptr);
	}

	// The channel-one reliable messages the peer receives, each
	// acknowledged, until there are `count` of them or the deadline passes.
	// One sent again (a loaded machine held the acknowledgements back past
	// the server's resend time-out) is acknowledged again and counted once,
	// as a real peer would.
	std::vector<std::string> receiveRun(size_t count)
	{
		std::vector<std::string> got;
		for (Deadline d; d.pending() && got.size() < count;) {
			const auto dg = peer.receive(200);
			if (!dg || dg->size() < 13 || (*dg)[6] != 1 ||
					(*dg)[7] != con::PACKET_TYPE_RELIABLE)
				continue;
			const u16 seqnum = u16_at(*dg, 8);
			peer.send(server_address, datagram(id, 1, control(con::CONTROLTYPE_ACK, seqnum)));
			if (m_seen_seqnums.insert(seqnum).second)
				got.emplace_back(dg->begin() + 13, dg->end());
		}
		return got;
	}

	RecordingHandler handler;
	Address server_address;
	std::unique_ptr<con::Connection> server;
	RawPeer peer;
	session_t id = 0;
	std::set<u16> m_seen_seqnums;
};

// A single send that takes longer than the gather window (a loaded machine,
// a slow network stack): the owner's following sends still count as in a
// row, since the gap is timed from where the slow one ended.
long slow_single(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	if (is_channel_one_reliable(data, size))
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	return counting_single(fd, data, size, to, to_size);
}

TEST_F(ConnectionGather, SlowSingleSendsDoNotBreakARunIntoSingleCalls)
{
	server->getSendThread().setGatherWindowUs(2000);

	g_data_calls = 0;
	g_data_datagrams = 0;
	UDPSocket::setSendCallsForTests(counting_burst, slow_single);
	constexpr int MESSAGES = 60;
	for (int k = 0; k < MESSAGES; ++k) {
		NetworkPacket pkt = make_packet(0x11, std::to_string(k));
		server->Send(id, 1, &pkt, true);
	}
	const std::vector<std::string> got = receiveRun(MESSAGES);
	ASSERT_EQ(got.size(), (size_t)MESSAGES);
	for (int k = 0; k < MESSAGES; ++k)
		ASSERT_EQ(got[k], std::to_string(k));
	// A burst's call counts its datagrams once the system has taken them,
	// which may be after the peer has read them all.
	for (Deadline d; d.pending() && g_data_datagrams.load() < MESSAGES;)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(g_data_datagrams.load(), MESSAGES);
	// Timed from the start of the previous send, every one of them would
	// have left alone: 60 calls. A slow run (a sanitizer build) breaks a
	// few more runs apart, so the bound sits halfway.
	EXPECT_LT(g_data_calls.load(), MESSAGES / 2);
}

} // namespace

namespace
{

// The thread that last put a channel-one reliable datagram on the wire.
std::atomic<std::thread::id> g_data_sender;
// Whether a datagram holding "answer" was handed to the kernel: set once
// the call carrying it has returned, from whichever thread made it.
std::atomic<bool> g_answer_out{false};

bool holds_answer(const void *data, size_t size)
{
	return std::string_view((const char *)data, size).find("answer") != std::string_view::npos;
}

int sender_noting_burst(int fd, void *msgs, unsigned count, int flags)
{
	const auto *m = (const struct mmsghdr *)msgs;
	if (is_channel_one_reliable(m[0].msg_hdr.msg_iov[0].iov_base, m[0].msg_hdr.msg_iov[0].iov_len))
		g_data_sender = std::this_thread::get_id();
	bool answer = false;
	for (unsigned i = 0; i < count; ++i) {
		const struct iovec &v = m[i].msg_hdr.msg_iov[0];
		answer = answer || holds_answer(v.iov_base, v.iov_len);
	}
	const int sent = counting_burst(fd, msgs, count, flags);
	if (answer && sent > 0)
		g_answer_out = true;
	return sent;
}

long sender_noting_single(int fd, const void *data, unsigned long size, const void *to,
		unsigned to_size)
{
	if (is_channel_one_reliable(data, size))
		g_data_sender = std::this_thread::get_id();
	const long sent = counting_single(fd, data, size, to, to_size);
	if (holds_answer(data, size) && sent > 0)
		g_answer_out = true;
	return sent;
}

} // namespace

// A short pause of the owner (its thread lost the processor) does not end a
// run of sends: the next one still gathers and leaves from the send thread.
// A message the owner takes ends the run: its answer leaves inside Send.
TEST_F(ConnectionGather, AShortPauseKeepsARunAndAnAnswerLeavesAtOnce)
{
	// Wide enough that a slow build's run stays a run; a pause of one and
	// a half windows is then short.
	constexpr u64 WINDOW_US = 5000;
	server->getSendThread().setGatherWindowUs(WINDOW_US);
	UDPSocket::setSendCallsForTests(sender_noting_burst, sender_noting_single);
	const auto send = [&](const std::string &text) {
		NetworkPacket pkt = make_packet(0x11, text);
		server->Send(id, 1, &pkt, true);
	};
	const auto sent_here = [&] { return g_data_sender.load() == std::this_thread::get_id(); };

	// A loaded machine may stretch the pause past what keeps a run: then
	// the next try counts.
	bool kept = false;
	int sent_messages = 0;
	for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
		for (int k = 0; k < 10; ++k)
			send("run " + std::to_string(sent_messages++));
		const auto run_end = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::microseconds(3 * WINDOW_US / 2));
		g_data_sender = std::thread::id();
		const bool short_pause = std::chrono::steady_clock::now() - run_end <
				std::chrono::microseconds(3 * WINDOW_US);
		send("run " + std::to_string(sent_messages++));
		for (Deadline d; d.pending() && g_data_sender.load() == std::thread::id();)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_NE(g_data_sender.load(), std::thread::id());
		kept = short_pause && !sent_here();
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	EXPECT_TRUE(kept) << "gathered and left from the send thread";

	// The peer's message, taken by the owner, and its answer at once.
	for (int k = 0; k < 10; ++k)
		send("run " + std::to_string(sent_messages++));
	peer.send(server_address, datagram(id, 2, reliable(65500, original(0x21, "question"))));
	NetworkPacket question;
	for (Deadline d; d.pending() && question.getCommand() != 0x21;) {
		question.clear();
		server->ReceiveTimeoutMs(&question, 100);
	}
	ASSERT_EQ(question.getCommand(), 0x21);
	// On the wire when Send returns: sent by the owner, or by the send
	// thread while it flushed the run it watched and took the answer with
	// it, if the owner waited for that flush.
	g_answer_out = false;
	send("answer");
	EXPECT_TRUE(g_answer_out.load()) << "on the wire when Send returned";

	// All of them reach the peer, in order.
	const size_t total = (size_t)sent_messages + 1;
	const std::vector<std::string> got = receiveRun(total);
	ASSERT_EQ(got.size(), total);
	for (int k = 0; k < sent_messages; ++k)
		EXPECT_EQ(got[k], "run " + std::to_string(k));
	EXPECT_EQ(got.back(), "answer");
}

// An owner that goes to wait for a message right after a run of sends
// sends what the run gathered itself, before it waits: the peer may be
// waiting for those datagrams to answer.
TEST_F(ConnectionGather, AnOwnerAboutToWaitSendsWhatItGathered)
{
	// The send thread would flush only after a pause this long, or after
	// watching the run for its longest.
	server->getSendThread().setGatherWindowUs(50000);
	UDPSocket::setSendCallsForTests(sender_noting_burst, sender_noting_single);

	// A loaded machine may keep the owner from its wait until the send
	// thread's longest watch is over: then the next try counts.
	bool sent_by_owner = false;
	int sent_messages = 0;
	for (int attempt = 0; attempt < 3 && !sent_by_owner; ++attempt) {
		for (int k = 0; k < 10; ++k) {
			NetworkPacket pkt = make_packet(0x11, "run " + std::to_string(sent_messages++));
			server->Send(id, 1, &pkt, true);
		}
		g_data_sender = std::thread::id();
		NetworkPacket nothing;
		EXPECT_FALSE(server->ReceiveTimeoutMs(&nothing, 20));
		sent_by_owner = g_data_sender.load() == std::this_thread::get_id();
		EXPECT_EQ(server->getSendThread().gatheredCount(), 0u);
	}
	EXPECT_TRUE(sent_by_owner) << "the rest of the run left from the waiting owner";

	const std::vector<std::string> got = receiveRun((size_t)sent_messages);
	ASSERT_EQ(got.size(), (size_t)sent_messages);
	for (int k = 0; k < sent_messages; ++k)
		EXPECT_EQ(got[k], "run " + std::to_string(k));
}
