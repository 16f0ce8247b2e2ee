// The receive side of a connection. Its thread reads the socket, except
// while the owner waits for a message: then the owner's thread reads and
// handles the datagrams itself, under the same receive role, so that one
// thread at a time does this work.
//
// Every datagram is checked, matched to its peer (a server makes a new
// peer for an unknown address, at most 30 a second), and taken apart:
// control packets act on the transport, reliable packets are acknowledged
// and delivered in order (early ones wait in the channel), split chunks
// are reassembled. Each complete message goes to the owner as a
// DATA_RECEIVED event. Bad datagrams are dropped with a log line and never
// reach the owner; the work for the send thread (acknowledgements, peer
// ids, resends, disconnections) goes through the command queue.
#pragma once

#include <vector>

#include <atomic>
#include <memory>
#include <mutex>

#include "base/encoding/pointer.h"
#include "base/threads/thread.h"
#include "net/transport/peer.h"

namespace con
{

class Connection;

// The receive buffer; a longer datagram is cut to it.
constexpr u32 RECEIVE_BUFFER_SIZE = 1500;
// A whole acknowledgement: base header and the 4-byte control packet.
constexpr u32 ACK_DATAGRAM_SIZE = 11;
// Datagrams the receive thread takes with one call at most: the most that
// one read of coalesced runs brings (16 runs of up to 64 datagrams, as this
// transport sends them), so that none of them is copied aside for the next
// burst. At 64 the runs beyond the first were copied out whole, and each
// burst of 64 sent its own acknowledgements and woke the owner.
constexpr int RECEIVE_BURST_MAX = 1024;
// Full bursts the receive thread takes one after another before it waits
// on the socket again: a full burst says more are waiting.
constexpr int RECEIVE_BURSTS_IN_A_ROW = 4;
// After a burst of nothing but acknowledgements that ask for no send, the
// receive thread lets the next ones gather this long before it looks again:
// a sender then takes them in bursts instead of waking for every few.
constexpr int ACK_ONLY_PAUSE_US = 100;
// New peers a server makes per clock second at most.
constexpr int MAX_NEW_PEERS_PER_SECOND = 30;

class ConnectionReceiveThread : public Thread
{
public:
	ConnectionReceiveThread();

	void setParent(Connection *parent) { m_connection = parent; }

	// How one packet was taken.
	enum class Handled
	{
		Message,  // a complete message for the owner
		Silently, // consumed without a message (control, chunk, repeat)
		Queued,   // an early reliable packet, kept for its turn
		Invalid,  // malformed or unacceptable, dropped
	};

	// The steps of the loop, public for tests and the fuzz target.

	// Takes one datagram as it came off the socket. Returns false when it
	// was dropped before any peer saw it or as invalid.
	bool handleDatagram(const Address &sender, const u8 *data, u32 size);
	// One packet without the base header; the message goes into msg.
	Handled processPacket(Channel *channel, const u8 *data, u32 size, session_t peer_id,
			u8 channelnum, bool reliable, ReceivedMessage &msg);
	// Delivers the stored reliable packet of the channel whose turn has
	// come; false when there is none. The caller holds the channel's peer.
	bool checkIncomingBuffers(Channel *channel, Peer *peer, Handled &handled,
			ReceivedMessage &msg);

	// Called by the connection for every event put: while this thread, or
	// an owner's taking the datagrams, handles a burst, the events that
	// thread puts itself (messages, peers added or removed) are kept and
	// reach the owner together at the burst's end, in the order they were
	// put, with one wake-up. False when the event is to be queued at once.
	bool collectEvent(ConnectionEventPtr &e);

	// Takes the datagrams waiting on the socket, without waiting, and
	// handles them as one burst; the caller holds the connection's receive
	// role. The acknowledgements stay gathered: the owner's thread, which
	// calls it while it waits for a message (by_owner), sends them with
	// flushAcks when it stops waiting, this thread's loop after each burst.
	// Returns how many datagrams it took.
	int takeBurst(bool by_owner);
	// Handles the first n datagrams in the receive buffers as one burst;
	// under the receive role.
	void handleBurst(int n, bool by_owner);
	// Sends the acknowledgements gathered so far; under the receive role.
	void flushAcks();
	// The whole-second clock that paces new peers; tests fix it.
	typedef u64 (*SecondClock)();
	void setSecondClock(SecondClock clock) { m_second_clock = clock; }

protected:
	void *run() override;

private:
	// Delivers every stored packet of the channel whose turn has come.
	void deliverStored(UDPPeer *peer, u8 channelnum);
	// processPacket for a peer already looked up and held by the caller:
	// a datagram's peer is resolved once and passed down.
	Handled processPacketOf(Channel *channel, const u8 *data, u32 size, Peer *peer,
			u8 channelnum, bool reliable, ReceivedMessage &msg);
	// The id a datagram's sender goes by, 0 when it is not accepted.
	// data and size: the whole datagram, which tells a client's first
	// datagram from later ones.
	session_t findSender(session_t sender_id, const Address &sender, const u8 *data,
			u32 size);

	Handled handlePacketType_Control(Channel *channel, const u8 *data, u32 size,
			Peer *peer, u8 channelnum, bool reliable, ReceivedMessage &msg);
	Handled handlePacketType_Original(Channel *channel, const u8 *data, u32 size,
			Peer *peer, u8 channelnum, bool reliable, ReceivedMessage &msg);
	Handled handlePacketType_Split(Channel *channel, const u8 *data, u32 size,
			Peer *peer, u8 channelnum, bool reliable, ReceivedMessage &msg);
	Handled handlePacketType_Reliable(Channel *channel, const u8 *data, u32 size,
			Peer *peer, u8 channelnum, bool reliable, ReceivedMessage &msg);

	typedef Handled (ConnectionReceiveThread::*PacketTypeHandler)(Channel *channel,
			const u8 *data, u32 size, Peer *peer, u8 channelnum, bool reliable,
			ReceivedMessage &msg);
	static const PacketTypeHandler packetTypeRouter[4];

	std::string desc();

	// Acknowledgements are sent by this thread itself, gathered over a
	// burst of received datagrams and sent with one call at its end (or at
	// once for a datagram handled outside a burst). Each is still its own
	// datagram, in the order of the packets it answers.
	void queueAck(Peer *peer, u8 channelnum, u16 seqnum);

	struct PendingAck
	{
		Address to;
		u8 bytes[ACK_DATAGRAM_SIZE];
	};
	// Under the receive role: whichever thread holds it adds to the list.
	std::vector<PendingAck> m_pending_acks;
	// What one call of sendAcks hands to the socket.
	struct AckArrays
	{
		std::vector<Address> to;
		std::vector<const u8 *> data;
		std::vector<int> sizes;
	};
	AckArrays m_ack_arrays;
	// The loop's acknowledgements on their way out after it let go of the
	// role, and their arrays: this thread's only.
	std::vector<PendingAck> m_acks_leaving;
	AckArrays m_leaving_arrays;
	void sendAcks(std::vector<PendingAck> &acks, AckArrays &arrays);
	// The loop's step after a burst, the role held on entry and on return:
	// the acknowledgements leave without it.
	void sendAcksWithoutRole(std::unique_lock<std::mutex> &role);
	std::unique_ptr<u8[]> m_buffers;
	// Small message buffers the owner gave back, taken from the
	// connection's spares a batch at a time; under the receive role.
	std::vector<std::vector<u8>> m_small_spares;
	// Puts a spare with room for room bytes into payload, if one is there.
	void takeSmallSpare(std::vector<u8> &payload, u32 room);
	Address m_senders[RECEIVE_BURST_MAX];
	int m_sizes[RECEIVE_BURST_MAX] = {};
	// Where each datagram of the burst is: in m_buffers, or left where
	// the socket took it (a run taken whole), valid until the next receive.
	const u8 *m_views[RECEIVE_BURST_MAX] = {};
	bool m_in_burst = false;
	// Whether the datagrams taken since the loop last waited held anything
	// but acknowledgements that need no send.
	bool m_burst_urgent = true;
	std::vector<ConnectionEventPtr> m_burst_events;
	void flushEvents();

	// The bytes a burst's datagrams bring, counted per channel and added to
	// the channel's count once for a run of them: the count is an atomic
	// the send thread takes and clears, and its locked addition per
	// datagram waited for every store before it, a datagram's worth of
	// them.
	PeerHelper m_bytes_peer;
	Channel *m_bytes_channel = nullptr;
	u32 m_bytes_pending = 0;
	void noteBytesReceived(UDPPeer *udp, Channel *channel, u32 size);
	void flushBytesReceived();

	// Acknowledgements that follow each other in a burst for one channel of
	// one peer take effect together, with one lock of each store they
	// change instead of two per datagram (which the sending owner takes as
	// well), before the next datagram of another kind or for another
	// channel, and at the burst's end.
	PeerHelper m_ack_peer;
	// The peer the burst's last datagram came from, held until its end.
	PeerHelper m_burst_peer;
	Channel *m_ack_channel = nullptr;
	std::vector<u16> m_ack_seqnums;
	void applyAcks();
	// The acknowledgements of the numbers on the channel of the peer, the
	// caller holding the peer.
	void applyAcks(Peer *peer, Channel *channel, const std::vector<u16> &seqnums);
	std::vector<std::pair<BufferedPacketPtr, u32>> m_acked;
	std::vector<Channel::Acknowledged> m_ack_notes;
	// The round trips the acknowledgements of one applyAcks measured.
	std::vector<float> m_rtts;

	Connection *m_connection = nullptr;
	u64 m_peer_creation_second = 0;
	int m_peers_created_in_second = 0;
	bool m_peer_creation_warned = false;
	std::atomic<SecondClock> m_second_clock;
};

} // namespace con
