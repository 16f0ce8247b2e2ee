#include "net/transport/connection_receive.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "net/transport/con_log.h"
#include "net/transport/connection.h"
#include "net/transport/errors.h"

namespace con
{

namespace
{

u64 clock_seconds()
{
	return porting::getTimeS();
}

// Whether a datagram opens a connection: the reliable packet with the first
// sequence number on channel 0.
bool is_first_datagram(const u8 *data, u32 size)
{
	return size >= BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE && data[6] == 0 &&
			data[BASE_HEADER_SIZE] == PACKET_TYPE_RELIABLE &&
			readU16(data + BASE_HEADER_SIZE + 1) == SEQNUM_INITIAL;
}

// Peer ids run up to 65534; this one marks a broken sender.
constexpr session_t PEER_ID_INVALID = 65535;

} // namespace

const ConnectionReceiveThread::PacketTypeHandler
		ConnectionReceiveThread::packetTypeRouter[4] = {
	&ConnectionReceiveThread::handlePacketType_Control,
	&ConnectionReceiveThread::handlePacketType_Original,
	&ConnectionReceiveThread::handlePacketType_Split,
	&ConnectionReceiveThread::handlePacketType_Reliable,
};

ConnectionReceiveThread::ConnectionReceiveThread() :
	Thread("ConnectionReceive"),
	// Before either thread that reads the socket can use them: this one
	// reads into them outside the receive role.
	// Not cleared: only the pages a burst writes to become memory of the
	// process, rarely more than a few.
	m_buffers(new u8[(size_t)RECEIVE_BURST_MAX * RECEIVE_BUFFER_SIZE]),
	m_second_clock(clock_seconds)
{}

std::string ConnectionReceiveThread::desc()
{
	return m_connection ? m_connection->getDesc() : std::string("con(?)");
}

void *ConnectionReceiveThread::run()
{
	sanity_check(m_connection != nullptr);
	if (trace_enabled())
		dout_con << desc() << "ConnectionReceive thread started" << std::endl;

	UDPSocket &socket = m_connection->getSocket();
	while (!stopRequested()) {
		try {
			{
				// Not even woken by datagrams an owner takes.
				std::unique_lock<std::mutex> role(m_connection->receiveRole());
				if (!m_connection->waitWhileOwnerReceives(role,
						    [this] { return stopRequested(); }))
					break;
				// What an owner that just stopped waiting left to send.
				flushAcks();
				m_connection->setReceiverWaiting(true);
				m_connection->setReceiverReading(true);
			}
			// The wait and the read are one system call, which takes at
			// once what came meanwhile (after a pause, most likely
			// something). What it takes is this thread's to handle, even
			// when an owner has come to wait meanwhile: the owner leaves
			// the socket alone until then, so that nothing overtakes it.
			const int n = socket.ReceiveBurst(m_buffers.get(), RECEIVE_BUFFER_SIZE,
					RECEIVE_BURST_MAX, m_senders, m_sizes, m_views);
			std::unique_lock<std::mutex> role(m_connection->receiveRole());
			m_connection->setReceiverReading(false);
			// The socket turns readable for good when the connection
			// closes it; the stop request tells that from a datagram.
			if (stopRequested())
				break;
			if (n == 0)
				continue;
			// From here this thread sends what an owner leaves.
			m_connection->setReceiverWaiting(false);
			// Without waiting on the socket between them while they come
			// full: one system call per burst.
			m_burst_urgent = false;
			handleBurst(n, false);
			sendAcksWithoutRole(role);
			int taken = n;
			for (int round = 1, last = n;
					round < RECEIVE_BURSTS_IN_A_ROW && last == RECEIVE_BURST_MAX; ++round) {
				last = takeBurst(false);
				sendAcksWithoutRole(role);
				taken += last;
			}
			if (taken > 0 && !m_burst_urgent) {
				m_connection->setReceiverWaiting(true);
				role.unlock();
				std::this_thread::sleep_for(std::chrono::microseconds(ACK_ONLY_PAUSE_US));
			}
		} catch (const std::exception &e) {
			const std::string description = debug_describe_exc(e);
			errorstream << "An unhandled exception occurred: " << description << std::endl;
			FATAL_ERROR(description.c_str());
		}
	}
	return nullptr;
}

int ConnectionReceiveThread::takeBurst(bool by_owner)
{
	// A burst of datagrams is taken with one call and then handled one by
	// one in arrival order, as single datagrams are: no sender gets more
	// than its place in the burst.
	const int n = m_connection->getSocket().ReceiveBurstNow(m_buffers.get(),
			RECEIVE_BUFFER_SIZE, RECEIVE_BURST_MAX, m_senders, m_sizes, m_views);
	handleBurst(n, by_owner);
	return n;
}

namespace
{
// The receive side whose burst this thread is handling, if any: the receive
// thread's own or an owner's that takes the datagrams itself.
thread_local const ConnectionReceiveThread *t_burst_of = nullptr;
} // namespace

void ConnectionReceiveThread::handleBurst(int n, bool by_owner)
{
	{
		m_in_burst = true;
		t_burst_of = this;
		// A datagram that throws ends the burst for this thread too, and
		// lets go of the peer whose bytes it counted.
		struct EndBurst
		{
			ConnectionReceiveThread &thread;
			~EndBurst()
			{
				thread.flushBytesReceived();
				thread.m_in_burst = false;
				t_burst_of = nullptr;
			}
		} end_burst{*this};
		for (int i = 0; i < n; ++i) {
			handleDatagram(m_senders[i], m_views[i], (u32)m_sizes[i]);
		}
		applyAcks();
	}
	m_burst_peer.release();
	// The owner first: it waits for the messages, the peer for the
	// acknowledgements only once its window fills. An owner taking the
	// datagrams has its messages queued already; its acknowledgements go
	// when it stops waiting.
	flushEvents();
}

void ConnectionReceiveThread::noteBytesReceived(UDPPeer *udp, Channel *channel, u32 size)
{
	if (!m_in_burst) {
		channel->UpdateBytesReceived(size);
		return;
	}
	if (channel != m_bytes_channel) {
		flushBytesReceived();
		m_bytes_peer = udp;
		// A peer on its way out is not held: its count goes at once.
		if (!m_bytes_peer) {
			channel->UpdateBytesReceived(size);
			return;
		}
		m_bytes_channel = channel;
	}
	m_bytes_pending += size;
}

void ConnectionReceiveThread::flushBytesReceived()
{
	if (m_bytes_channel && m_bytes_pending > 0)
		m_bytes_channel->UpdateBytesReceived(m_bytes_pending);
	m_bytes_pending = 0;
	m_bytes_channel = nullptr;
	m_bytes_peer.release();
}

bool ConnectionReceiveThread::collectEvent(ConnectionEventPtr &e)
{
	// Other threads put theirs straight away. An owner handling a burst
	// collects its events too: queued one by one, each took the queue's
	// lock twice, once to put and once to take.
	if (t_burst_of != this)
		return false;
	m_burst_events.push_back(std::move(e));
	return true;
}

void ConnectionReceiveThread::flushEvents()
{
	m_connection->putEvents(m_burst_events);
}

void ConnectionReceiveThread::queueAck(Peer *peer, u8 channelnum, u16 seqnum)
{
	if (trace_enabled()) {
		dout_con << desc() << " Queuing ACK to peer_id: " << peer->id << " channel: "
				<< (int)channelnum << " seqnum: " << seqnum << std::endl;
	}
	PendingAck &ack = m_pending_acks.emplace_back();
	ack.to = peer->getAddress();
	writeU32(ack.bytes, m_connection->GetProtocolID());
	writeU16(ack.bytes + 4, m_connection->GetPeerID());
	ack.bytes[6] = channelnum;
	ack.bytes[7] = PACKET_TYPE_CONTROL;
	ack.bytes[8] = CONTROLTYPE_ACK;
	writeU16(ack.bytes + 9, seqnum);
}

void ConnectionReceiveThread::flushAcks()
{
	sendAcks(m_pending_acks, m_ack_arrays);
}

void ConnectionReceiveThread::sendAcksWithoutRole(std::unique_lock<std::mutex> &role)
{
	if (m_pending_acks.empty())
		return;
	// An owner waiting for its next message would wait for the role
	// through this system call, the longest step of a burst; the acks,
	// once taken off the shared list, are this thread's alone.
	m_acks_leaving.swap(m_pending_acks);
	role.unlock();
	sendAcks(m_acks_leaving, m_leaving_arrays);
	role.lock();
}

void ConnectionReceiveThread::sendAcks(std::vector<PendingAck> &acks, AckArrays &arrays)
{
	const size_t n = acks.size();
	if (n == 0)
		return;
	// The arrays keep their capacity from burst to burst.
	arrays.to.clear();
	arrays.data.clear();
	arrays.sizes.assign(n, (int)ACK_DATAGRAM_SIZE);
	for (const PendingAck &ack : acks) {
		arrays.to.push_back(ack.to);
		arrays.data.push_back(ack.bytes);
	}
	// One that cannot be sent is skipped, not the rest after it: the peer
	// resends what stays unacknowledged.
	size_t done = 0, failed = 0;
	while (done < n) {
		done += (size_t)std::max(0, m_connection->getSocket().SendBurst(arrays.to.data() + done,
				arrays.data.data() + done, arrays.sizes.data() + done, (int)(n - done)));
		if (done < n) {
			done++;
			failed++;
		}
	}
	if (failed > 0 && verbose_enabled()) {
		derr_con << desc() << " " << failed << " of " << n
				<< " acknowledgements could not be sent" << std::endl;
	}
	acks.clear();
}

bool ConnectionReceiveThread::handleDatagram(const Address &sender, const u8 *data, u32 size)
{
	// Outside a burst (tests, the fuzz target) each datagram's answers go
	// out with it.
	struct FlushAfter
	{
		ConnectionReceiveThread &thread;
		~FlushAfter()
		{
			if (!thread.m_in_burst)
				thread.flushAcks();
		}
	} flush_after{*this};

	if (!(size == ACK_DATAGRAM_SIZE && data[BASE_HEADER_SIZE] == PACKET_TYPE_CONTROL &&
			    data[BASE_HEADER_SIZE + 1] == CONTROLTYPE_ACK)) {
		m_burst_urgent = true;
		// Whatever this datagram does comes after the acknowledgements
		// before it.
		applyAcks();
	}
	const u32 protocol_id = m_connection->GetProtocolID();
	if (size < BASE_HEADER_SIZE || readU32(data) != protocol_id) {
		if (verbose_enabled()) {
			derr_con << desc() << "Receive(): Invalid incoming packet, " << "size: " << size
					<< ", protocol: " << (size >= 4 ? readU32(data) : 0xFFFFFFFFu)
					<< std::endl;
		}
		return false;
	}

	const session_t sender_id = readU16(data + 4);
	const u8 channelnum = readU8(data + 6);
	if (channelnum >= CHANNEL_COUNT) {
		if (verbose_enabled())
			derr_con << desc() << "Receive(): Invalid channel " << (u32)channelnum << std::endl;
		return false;
	}

	const session_t peer_id = findSender(sender_id, sender, data, size);

	// A burst mostly comes from one peer: it is looked up once, not under
	// the peer table's lock for every datagram, which the owner's sends
	// take too. One that went meanwhile is looked up again (and not found).
	PeerHelper looked_up;
	Peer *peer;
	if (m_in_burst && m_burst_peer && m_burst_peer->id == peer_id &&
			!m_burst_peer->isPendingDeletion()) {
		peer = m_burst_peer.get();
	} else {
		looked_up = m_connection->getPeerNoEx(peer_id);
		if (m_in_burst && looked_up) {
			m_burst_peer = std::move(looked_up);
			peer = m_burst_peer.get();
		} else {
			peer = looked_up.get();
		}
	}
	if (!peer) {
		if (trace_enabled()) {
			dout_con << desc() << " got packet from unknown peer_id: " << peer_id
					<< " Ignoring." << std::endl;
		}
		return false;
	}

	if (peer->getAddress() != sender) {
		if (verbose_enabled()) {
			derr_con << desc() << " Peer " << peer_id
					<< " sending from different address. Ignoring." << std::endl;
		}
		return false;
	}

	if (sender_id == PEER_ID_INEXISTENT) {
		// Only a peer that has not learned its id yet may go unnamed, and
		// that does not count as hearing from it.
		if (!peer->isHalfOpen()) {
			if (verbose_enabled()) {
				derr_con << desc() << " Peer " << peer_id
						<< " sending without peer id?! Ignoring." << std::endl;
			}
			return false;
		}
	} else {
		peer->SetFullyOpen();
		peer->ResetTimeout();
	}

	auto *udp = as_udp_peer(peer);
	if (!udp) {
		if (verbose_enabled()) {
			derr_con << desc() << "Receive(): peer_id=" << peer_id
					<< " isn't an UDPPeer?! Ignoring." << std::endl;
		}
		return false;
	}

	Channel *channel = &udp->channels[channelnum];
	noteBytesReceived(udp, channel, size);

	ReceivedMessage msg;
	const Handled handled = processPacketOf(channel, data + BASE_HEADER_SIZE,
			size - BASE_HEADER_SIZE, udp, channelnum, false, msg);
	if (handled == Handled::Message) {
		if (trace_enabled()) {
			dout_con << desc() << " ProcessPacket from peer_id: " << peer_id
					<< ", channel: " << (u32)channelnum << ", returned "
					<< msg.raw_size << " bytes" << std::endl;
		}
		m_connection->putEvent(ConnectionEvent::dataReceived(peer_id, std::move(msg)));
	}
	// Only this channel's next expected number can have moved, so only its
	// early packets can have become due.
	deliverStored(udp, channelnum);
	return handled != Handled::Invalid;
}

session_t ConnectionReceiveThread::findSender(session_t sender_id, const Address &sender,
		const u8 *data, u32 size)
{
	if (sender_id != PEER_ID_INEXISTENT)
		return sender_id;
	// A client that has its server takes datagrams from nobody else.
	if (m_connection->getPeerNoEx(PEER_ID_SERVER))
		return sender_id;

	const session_t known = m_connection->lookupPeer(sender);
	if (known != PEER_ID_INEXISTENT) {
		// It has not learned its id: our SET_PEER_ID was lost.
		m_connection->doResendOne(known);
		return known;
	}

	// A client never takes strangers in: without its server it has no
	// business with anyone.
	if (!m_connection->isServer())
		return PEER_ID_INEXISTENT;

	// A client whose half-open peer timed out before it learned its id
	// would start over at a new peer in the middle of its numbering: it
	// is told to go, so that it can connect again. Only the first datagram
	// of a connection (its first reliable on channel 0) makes a new peer
	// from such an address.
	if (m_connection->wasForgottenHalfOpen(sender) && !is_first_datagram(data, size)) {
		warningstream << desc() << " " << sender.serializeString()
				<< " kept talking after its connection timed out before it learned its"
				" peer id; telling it to disconnect" << std::endl;
		m_connection->sendDisconnectTo(sender);
		return PEER_ID_INEXISTENT;
	}

	// New peers are paced, refused attempts included.
	const u64 now = m_second_clock.load()();
	if (now == m_peer_creation_second) {
		const int n = m_peers_created_in_second++;
		if (n >= MAX_NEW_PEERS_PER_SECOND) {
			if (!m_peer_creation_warned) {
				warningstream << desc() << "Receive(): More than "
						<< MAX_NEW_PEERS_PER_SECOND
						<< " new clients within 1s. Throttling." << std::endl;
				m_peer_creation_warned = true;
			}
			return PEER_ID_INEXISTENT;
		}
	} else {
		m_peer_creation_second = now;
		m_peer_creation_warned = false;
		m_peers_created_in_second = 1;
	}
	return m_connection->createPeer(sender);
}

void ConnectionReceiveThread::deliverStored(UDPPeer *udp, u8 channelnum)
{
	Channel *channel = &udp->channels[channelnum];
	// A stored DISCO may remove the peer on the way.
	while (!udp->isPendingDeletion()) {
		Handled handled;
		ReceivedMessage msg;
		if (!checkIncomingBuffers(channel, udp, handled, msg))
			return;
		if (handled == Handled::Message)
			m_connection->putEvent(ConnectionEvent::dataReceived(udp->id, std::move(msg)));
	}
}

bool ConnectionReceiveThread::checkIncomingBuffers(Channel *channel, Peer *peer, Handled &handled,
		ReceivedMessage &msg)
{
	u16 first;
	if (!channel->incoming_reliables.getFirstSeqnum(first))
		return false;
	if (first != channel->readNextIncomingSeqNum())
		return false;

	BufferedPacketPtr p = channel->incoming_reliables.popFirst();
	const u8 channelnum = readU8(p->data() + 6);
	const u16 seqnum = p->getSeqnum();
	if (trace_enabled()) {
		dout_con << desc() << "UNBUFFERING TYPE_RELIABLE" << " seqnum=" << seqnum
				<< " peer_id=" << peer->id << " channel=" << (u32)channelnum << std::endl;
	}
	channel->incNextIncomingSeqNum();

	constexpr u32 headers = BASE_HEADER_SIZE + RELIABLE_HEADER_SIZE;
	handled = processPacketOf(channel, p->data() + headers, p->size() - headers, peer,
			channelnum, true, msg);
	return true;
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::processPacket(Channel *channel,
		const u8 *data, u32 size, session_t peer_id, u8 channelnum, bool reliable,
		ReceivedMessage &msg)
{
	PeerHelper peer = m_connection->getPeerNoEx(peer_id);
	if (!peer) {
		errorstream << "Peer not found (possible timeout)" << std::endl;
		return Handled::Silently;
	}
	return processPacketOf(channel, data, size, peer.get(), channelnum, reliable, msg);
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::processPacketOf(Channel *channel,
		const u8 *data, u32 size, Peer *peer, u8 channelnum, bool reliable,
		ReceivedMessage &msg)
{
	// The caller holds the peer; one that went meanwhile (a DISCO, a time-
	// out) takes nothing more.
	if (peer->isPendingDeletion()) {
		errorstream << "Peer not found (possible timeout)" << std::endl;
		return Handled::Silently;
	}
	if (size < 1)
		return Handled::Invalid;
	if (peer->id == PEER_ID_INVALID) {
		errorstream << "Invalid peer_id=" << peer->id << std::endl;
		return Handled::Invalid;
	}
	const u8 type = readU8(data);
	if (type >= PACKET_TYPE_MAX) {
		if (verbose_enabled())
			derr_con << desc() << "Got invalid type=" << (u32)type << std::endl;
		return Handled::Invalid;
	}
	return (this->*packetTypeRouter[type])(channel, data, size, peer, channelnum, reliable,
			msg);
}

void ConnectionReceiveThread::applyAcks()
{
	if (!m_ack_seqnums.empty() && m_ack_peer)
		applyAcks(m_ack_peer.get(), m_ack_channel, m_ack_seqnums);
	m_ack_seqnums.clear();
	m_ack_peer.release();
	m_ack_channel = nullptr;
}

void ConnectionReceiveThread::applyAcks(Peer *peer, Channel *channel,
		const std::vector<u16> &seqnums)
{
	m_acked.clear();
	channel->outgoing_reliables_sent.popSeqnums(seqnums, m_acked);
	const u64 now = porting::getTimeMs();
	// When something waits for room in the window, the send thread is
	// woken once half of it is free, so that it refills while the rest is
	// in flight rather than after the last acknowledgement. With nothing
	// waiting it sleeps on: every wake-up costs a core.
	bool refill = false;
	m_ack_notes.clear();
	m_rtts.clear();
	for (size_t i = 0; i < m_acked.size(); ++i) {
		const auto &[p, in_flight] = m_acked[i];
		if (!p) {
			// In their order: a late one ends the window's fast growth
			// for the acknowledgements after it.
			refill |= channel->noteAcknowledgedAll(m_ack_notes);
			m_ack_notes.clear();
			dout_con << "Sequence number: " << seqnums[i] << " not found in reliable buffer"
					<< std::endl;
			if (verbose_enabled()) {
				derr_con << desc() << "WARNING: ACKed packet not in outgoing queue"
						<< " seqnum=" << seqnums[i] << std::endl;
			}
			channel->UpdatePacketTooLateCounter();
			continue;
		}
		// A resent datagram's acknowledgement may answer any of its
		// copies; timed from the first send it would count the resend
		// wait as round trip, and the resend time-out would grow from it.
		if (p->resend_count == 0) {
			if (now > p->absolute_send_time)
				m_rtts.push_back((float)(now - p->absolute_send_time) / 1000.0f);
			else if (p->totaltime > 0.0f)
				m_rtts.push_back(p->totaltime);
		}
		m_ack_notes.push_back({p->size(), in_flight});
	}
	m_acked.clear();
	if (!m_rtts.empty())
		peer->reportRTTs(m_rtts.data(), m_rtts.size());
	refill |= channel->noteAcknowledgedAll(m_ack_notes);
	if (refill && channel->backlog.load(std::memory_order_acquire)) {
		m_connection->TriggerSend();
		m_burst_urgent = true;
	}
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::handlePacketType_Control(
		Channel *channel, const u8 *data, u32 size, Peer *peer, u8 channelnum,
		bool reliable, ReceivedMessage &msg)
{
	if (size < 2)
		return Handled::Invalid;

	const u8 controltype = readU8(data + 1);
	switch (controltype) {
	case CONTROLTYPE_ACK: {
		if (size < 4)
			return Handled::Invalid;
		const u16 seqnum = readU16(data + 2);
		if (trace_enabled()) {
			dout_con << desc() << " [ CONTROLTYPE_ACK: channelnum=" << (u32)channelnum
					<< ", peer_id=" << peer->id << ", seqnum=" << seqnum << " ]" << std::endl;
		}
		if (m_in_burst) {
			if (m_ack_peer.get() != peer || m_ack_channel != channel) {
				applyAcks();
				m_ack_peer = peer;
				m_ack_channel = channel;
			}
			// Empty for a peer already on its way out: taken at once then.
			if (m_ack_peer) {
				m_ack_seqnums.push_back(seqnum);
				return Handled::Silently;
			}
		}
		m_ack_seqnums.assign(1, seqnum);
		applyAcks(peer, channel, m_ack_seqnums);
		m_ack_seqnums.clear();
		return Handled::Silently;
	}
	case CONTROLTYPE_SET_PEER_ID: {
		if (size < 4)
			return Handled::Invalid;
		const session_t new_id = readU16(data + 2);
		if (trace_enabled())
			dout_con << desc() << "Got new peer id: " << new_id << "... " << std::endl;
		if (m_connection->GetPeerID() == PEER_ID_INEXISTENT) {
			if (trace_enabled())
				dout_con << desc() << "changing own peer id" << std::endl;
			m_connection->SetPeerID(new_id);
		} else if (verbose_enabled()) {
			derr_con << desc() << "WARNING: Not changing existing peer id." << std::endl;
		}
		return Handled::Silently;
	}
	case CONTROLTYPE_PING:
		if (trace_enabled())
			dout_con << desc() << "PING" << std::endl;
		return Handled::Silently;
	case CONTROLTYPE_DISCO:
		if (trace_enabled())
			dout_con << desc() << "DISCO: Removing peer " << peer->id << std::endl;
		if (!m_connection->isServer() && m_connection->GetPeerID() == PEER_ID_INEXISTENT) {
			warningstream << desc() << " The server ended the connection before it gave"
					" this client a peer id (its answers were lost)" << std::endl;
		}
		if (!m_connection->deletePeer(peer->id, false) && verbose_enabled())
			derr_con << desc() << "DISCO: Peer not found" << std::endl;
		return Handled::Silently;
	default:
		if (verbose_enabled())
			derr_con << desc() << "INVALID controltype=" << (u32)controltype << std::endl;
		return Handled::Invalid;
	}
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::handlePacketType_Original(
		Channel *channel, const u8 *data, u32 size, Peer *peer, u8 channelnum,
		bool reliable, ReceivedMessage &msg)
{
	if (size <= ORIGINAL_HEADER_SIZE)
		return Handled::Invalid;
	if (trace_enabled())
		dout_con << desc() << "RETURNING TYPE_ORIGINAL to user" << std::endl;
	msg.clear();
	const u32 room = size > ORIGINAL_HEADER_SIZE + 2 ? size - ORIGINAL_HEADER_SIZE - 2 : 0;
	if (msg.payload.capacity() < room)
		takeSmallSpare(msg.payload, room);
	msg.payload.reserve(room);
	msg.append(data + ORIGINAL_HEADER_SIZE, size - ORIGINAL_HEADER_SIZE);
	return Handled::Message;
}

void ConnectionReceiveThread::takeSmallSpare(std::vector<u8> &payload, u32 room)
{
	PayloadSpares *spares = m_connection ? m_connection->payloadSpares() : nullptr;
	if (!spares)
		return;
	if (m_small_spares.empty())
		spares->takeSmall(m_small_spares);
	if (m_small_spares.empty())
		return;
	// The newest first; one too small goes, so that it does not stand in
	// front of the others for good.
	if (m_small_spares.back().capacity() >= room)
		payload.swap(m_small_spares.back());
	m_small_spares.pop_back();
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::handlePacketType_Split(
		Channel *channel, const u8 *data, u32 size, Peer *peer, u8 channelnum,
		bool reliable, ReceivedMessage &msg)
{
	// Room is made among all peers only for a datagram that the peer's own
	// allowance takes: one over it costs others nothing.
	auto *udp = as_udp_peer(peer);
	const u64 cost = split_datagram_cost_max(size);
	if (udp && udp->m_split_budget.used() + cost <= udp->m_split_budget.limit())
		m_connection->makeRoomForSplit(cost);
	const bool complete = udp ? udp->addSplitBody(channelnum, data, size, reliable, msg)
			: false;

	// A peer that keeps starting messages it never finishes is cut off
	// before its chunks take the memory of everyone else.
	if (udp && udp->splitLimitExceeded()) {
		m_connection->deletePeer(peer->id, false);
		return Handled::Silently;
	}

	if (!complete || msg.raw_size == 0) {
		if (trace_enabled())
			dout_con << desc() << "BUFFERED TYPE_SPLIT" << std::endl;
		return Handled::Silently;
	}
	if (trace_enabled()) {
		dout_con << desc() << "RETURNING TYPE_SPLIT: Constructed full data, " << "size="
				<< msg.raw_size << std::endl;
	}
	return Handled::Message;
}

ConnectionReceiveThread::Handled ConnectionReceiveThread::handlePacketType_Reliable(
		Channel *channel, const u8 *data, u32 size, Peer *peer, u8 channelnum,
		bool reliable, ReceivedMessage &msg)
{
	if (reliable || size < RELIABLE_HEADER_SIZE)
		return Handled::Invalid;

	const u16 seqnum = readU16(data + 1);
	const u16 next = channel->readNextIncomingSeqNum();

	if (!seqnum_in_window(seqnum, next)) {
		if (seqnum_higher(seqnum, next))
			return Handled::Silently; // too new: no acknowledgement
		if (seqnum_higher(next, seqnum)) {
			// Delivered before; its acknowledgement was lost.
			if (trace_enabled()) {
				dout_con << desc() << "RE-SENDING ACK: peer_id: " << peer->id
						<< ", channel: " << (u32)channelnum << ", seqnum: " << seqnum
						<< std::endl;
			}
			queueAck(peer, channelnum, seqnum);
		}
		return Handled::Silently;
	}

	queueAck(peer, channelnum, seqnum);

	if (seqnum != next) {
		BufferedPacketPtr datagram = makePacket(peer->getAddress(), data, size,
				m_connection->GetProtocolID(), peer->id, channelnum);
		try {
			channel->incoming_reliables.insert(datagram, next);
		} catch (const IncomingDataCorruption &) {
			m_connection->putCommand(ConnectionCommand::disconnect_peer(peer->id));
			if (verbose_enabled()) {
				derr_con << desc() << "INVALID, TYPE_RELIABLE peer_id: " << peer->id
						<< ", channel: " << (u32)channelnum << ", seqnum: " << seqnum
						<< "DROPPING CLIENT!" << std::endl;
			}
			return Handled::Silently;
		}
		if (trace_enabled()) {
			dout_con << desc() << "BUFFERING, TYPE_RELIABLE peer_id: " << peer->id
					<< ", channel: " << (u32)channelnum << ", seqnum: " << seqnum
					<< std::endl;
		}
		return Handled::Queued;
	}

	if (trace_enabled()) {
		dout_con << desc() << "RECURSIVE, TYPE_RELIABLE peer_id: " << peer->id
				<< ", channel: " << (u32)channelnum << ", seqnum: " << seqnum << std::endl;
	}
	u16 first;
	if (channel->incoming_reliables.getFirstSeqnum(first) && first == seqnum)
		channel->incoming_reliables.popFirst();
	channel->incNextIncomingSeqNum();
	return processPacketOf(channel, data + RELIABLE_HEADER_SIZE,
			size - RELIABLE_HEADER_SIZE, peer, channelnum, true, msg);
}

} // namespace con
