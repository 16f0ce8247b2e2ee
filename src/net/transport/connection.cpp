#include "net/transport/connection.h"

#include <algorithm>

#include "base/encoding/serialize.h"
#include "base/math/numeric.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/con_log.h"
#include "net/transport/connection_receive.h"
#include "net/transport/connection_send.h"
#include "net/transport/errors.h"

namespace con
{

namespace
{

int default_peer_id_draw(int min, int max)
{
	// The process-wide generator carries its own lock.
	return myrand_range(min, max);
}

} // namespace

u32 message_body_count(u32 raw_size, u32 max_packet_size, bool reliable)
{
	const u32 room = max_packet_size - BASE_HEADER_SIZE -
			(reliable ? RELIABLE_HEADER_SIZE : 0);
	if (raw_size + ORIGINAL_HEADER_SIZE <= room)
		return 1;
	const u32 chunk = room - SPLIT_HEADER_SIZE;
	return (u32)(((u64)raw_size + chunk - 1) / chunk);
}

Connection::Connection(u32 max_packet_size, float timeout, UDPSocket &&socket,
		bool is_server, PeerHandler *handler, ManualThreads) :
	m_socket(std::move(socket)),
	m_max_packet_size(max_packet_size),
	m_is_server(is_server),
	m_send_thread(std::make_unique<ConnectionSendThread>(max_packet_size, timeout)),
	m_receive_thread(std::make_unique<ConnectionReceiveThread>()),
	m_timeout(timeout),
	m_peer_handler(handler),
	m_peer_id_draw(default_peer_id_draw)
{
	m_socket.setTimeoutMs(RECEIVE_TIMEOUT_MS);
	if (is_server)
		SetPeerID(PEER_ID_SERVER);
	m_send_thread->setParent(this);
	m_receive_thread->setParent(this);
}

Connection::Connection(u32 max_packet_size, float timeout, UDPSocket &&socket,
		bool is_server, PeerHandler *handler) :
	Connection(max_packet_size, timeout, std::move(socket), is_server, handler,
			ManualThreads{})
{
	start();
}

void Connection::start()
{
	m_direct_sends = true;
	m_owner_takes_datagrams = true;
	m_send_thread->start();
	m_receive_thread->start();
}

Connection::~Connection()
{
	m_shutting_down = true;
	// An owner's thread about to wait flushes nothing here any more; the
	// send thread sends what is gathered before it ends.
	m_send_thread->detachOwnerLink();
	m_send_thread->stop();
	m_receive_thread->stop();
	// The send thread may still wait for acknowledgements of what it
	// drains, so the receive side stays open until it is done.
	m_send_thread->wait();
	m_socket.InterruptReceive();
	m_receive_thread->wait();

	// Both threads are gone: nobody holds a peer any more.
	for (auto &[id, peer] : m_peers)
		delete peer;
	m_peers.clear();
	m_peer_ids.clear();
	m_send_thread.reset();
	m_receive_thread.reset();
}

std::unique_ptr<IConnection> createZMP(bool is_server, UDPSocket &&socket,
		PeerHandler *handler)
{
	return std::make_unique<Connection>(MAX_PACKET_SIZE, PEER_TIMEOUT_S, std::move(socket),
			is_server, handler);
}

// Owner's operations

void Connection::Connect(Address address)
{
	putCommand(ConnectionCommand::connect(address));
}

bool Connection::Connected()
{
	std::lock_guard<ShortLock> lock(m_peers_mutex);
	if (m_peers.size() != 1)
		return false;
	if (m_peers.find(PEER_ID_SERVER) == m_peers.end())
		return false;
	return m_peer_id != PEER_ID_INEXISTENT;
}

void Connection::Disconnect()
{
	putCommand(ConnectionCommand::disconnect());
}

void Connection::DisconnectPeer(session_t peer_id)
{
	putCommand(ConnectionCommand::disconnect_peer(peer_id));
}

bool Connection::ReceiveTimeoutMs(NetworkPacket *pkt, u32 timeout_ms)
{
	for (;;) {
		ConnectionEventPtr e = nextEvent(timeout_ms);
		if (!e)
			return false;
		if (e->type != CONNEVENT_NONE && trace_enabled())
			dout_con << getDesc() << ": Receive: got event: " << e->describe() << std::endl;

		switch (e->type) {
		case CONNEVENT_NONE:
			return false;
		case CONNEVENT_DATA_RECEIVED:
			if (e->has_message) {
				// A message is at least its command id.
				if (e->message.raw_size < 2)
					continue;
				pkt->putRawPacket(e->message.command(), std::move(e->message.payload),
						e->peer_id);
				// What the packet held before, for a later message.
				m_spares.give(std::move(e->message.payload));
				note_message_taken();
				return true;
			}
			if (e->data.getSize() < 2)
				continue;
			pkt->putRawPacket(*e->data, (u32)e->data.getSize(), e->peer_id);
			note_message_taken();
			return true;
		case CONNEVENT_PEER_ADDED: {
			// The handlers read only the id, and must not keep the peer.
			IPeer peer(e->peer_id);
			if (m_peer_handler)
				m_peer_handler->peerAdded(&peer);
			continue;
		}
		case CONNEVENT_PEER_REMOVED: {
			IPeer peer(e->peer_id);
			if (m_peer_handler)
				m_peer_handler->deletingPeer(&peer, e->timeout);
			continue;
		}
		default:
			continue;
		}
	}
}

namespace
{

// Throws for a message that could not be sent whole.
// payload_size: the message's bytes after its command id.
void check_sendable(session_t peer_id, u8 channelnum, u16 command, u64 payload_size,
		bool reliable, u32 max_packet_size)
{
	if (channelnum >= CHANNEL_COUNT) {
		throw BaseException("Invalid channel " + std::to_string(channelnum) +
				" for peer_id=" + std::to_string(peer_id) + " command=" +
				std::to_string(command));
	}
	// A message goes out whole or not at all: the receiver numbers at most
	// 32,767 reliable bodies at once and reassembles at most 32,768
	// chunks, so a larger message could only be lost on the way.
	const u32 limit = reliable ? MAX_RELIABLE_BODIES : MAX_SPLIT_CHUNKS;
	const u64 raw_size = command == 0 ? 0 : payload_size + 2;
	if (raw_size > UINT32_MAX ||
			message_body_count((u32)raw_size, max_packet_size, reliable) > limit) {
		throw BaseException(std::string("Packet too big to send ") +
				(reliable ? "reliably" : "unreliably") + ", peer_id=" +
				std::to_string(peer_id) + " command=" + std::to_string(command) +
				" size=" + std::to_string(payload_size));
	}
}

void check_sendable(session_t peer_id, u8 channelnum, NetworkPacket *pkt, bool reliable,
		u32 max_packet_size)
{
	check_sendable(peer_id, channelnum, pkt->getCommand(), pkt->getSize(), reliable,
			max_packet_size);
}

} // namespace

void Connection::Send(session_t peer_id, u8 channelnum, NetworkPacket *pkt, bool reliable)
{
	check_sendable(peer_id, channelnum, pkt, reliable, m_max_packet_size);
	if (reliable && m_direct_sends && !m_shutting_down) {
		// Numbered, framed straight from the packet and sent here while the
		// window has room and no command waits before this one; what must
		// wait is copied and left to the send thread, in order.
		std::lock_guard<std::recursive_mutex> order(m_send_order_mutex);
		if (m_command_queue.empty()) {
			PeerHelper peer = getPeerNoEx(peer_id);
			if (auto *udp = as_udp_peer(peer.get())) {
				m_send_thread->sendReliableNow(udp, channelnum, *pkt);
				return;
			}
		}
		putCommand(ConnectionCommand::send(peer_id, channelnum, pkt, reliable));
		return;
	}
	putCommand(ConnectionCommand::send(peer_id, channelnum, pkt, reliable));
}

void Connection::SendFromSendThread(session_t peer_id, u8 channelnum, NetworkPacket *pkt,
		bool reliable)
{
	check_sendable(peer_id, channelnum, pkt, reliable, m_max_packet_size);
	// Behind whatever waits already, as Send keeps the order too.
	putCommand(ConnectionCommand::send(peer_id, channelnum, pkt, reliable));
}

void Connection::SendWithSharedTail(session_t peer_id, u8 channelnum, u16 command,
		std::string_view head, const std::shared_ptr<const std::string> &tail, bool reliable)
{
	check_sendable(peer_id, channelnum, command, (u64)head.size() + tail->size(), reliable,
			m_max_packet_size);
	putCommand(ConnectionCommand::sendWithSharedTail(peer_id, channelnum, command, head, tail,
			reliable));
}

Connection::SendBacklog Connection::getSendBacklog()
{
	SendBacklog b;
	b.commands = m_command_queue.size();
	for (session_t peer_id : getPeerIDs()) {
		PeerHelper peer = getPeerNoEx(peer_id);
		auto *udp = as_udp_peer(peer.get());
		if (!udp)
			continue;
		std::lock_guard<std::mutex> lock(udp->m_send_mutex);
		for (const Channel &chan : udp->channels) {
			b.reliable_messages += chan.queued_commands.size();
			for (const ConnectionCommandPtr &c : chan.queued_commands)
				b.reliable_message_bytes += c->data.getSize();
			b.reliable_datagrams += chan.queued_reliables.size();
		}
	}
	b.unreliable_datagrams = m_send_thread->waitingUnreliables();
	b.unreliable_dropped = m_send_thread->droppedUnreliables();
	return b;
}

Address Connection::GetPeerAddress(session_t peer_id)
{
	PeerHelper peer = getPeerNoEx(peer_id);
	if (!peer)
		throw PeerNotFoundException("No address for peer found!");
	return peer->getAddress();
}

float Connection::getPeerStat(session_t peer_id, rtt_stat_type type)
{
	PeerHelper peer = getPeerNoEx(peer_id);
	if (!peer)
		return -1.0f;
	return peer->getStat(type);
}

float Connection::getLocalStat(rate_stat_type type)
{
	if ((unsigned)type > AVG_KBPS_LOST)
		FATAL_ERROR("Connection::getLocalStat Invalid stat type");
	PeerHelper peer = getPeerNoEx(PEER_ID_SERVER);
	// A client keeps asking after its server timed out: nothing flows.
	if (!peer)
		return 0.0f;
	auto *udp = as_udp_peer(peer.get());
	if (!udp)
		return 0.0f;
	float total = 0.0f;
	for (Channel &chan : udp->channels)
		total += chan.getRateStat(type);
	return total;
}

std::string Connection::getDesc()
{
	return "con(" + std::to_string(m_socket.GetHandle()) + "/" +
			std::to_string(m_peer_id.load()) + ")";
}

// For the transport threads

void Connection::putCommand(ConnectionCommandPtr c)
{
	if (m_shutting_down)
		return;
	m_command_queue.push_back(std::move(c));
	m_send_thread->Trigger();
}

namespace
{
// Set on an owner's thread while it takes datagrams: the events it puts
// itself need no wake-up.
thread_local bool t_owner_receiving = false;
} // namespace

ConnectionEventPtr Connection::takeEventNow()
{
	// The owners' own lock, which the threads putting events never take:
	// the shared queue's lock is taken once for all the events waiting
	// instead of once for each.
	std::lock_guard<std::mutex> taken(m_taken_events_mutex);
	if (m_taken_events.empty()) {
		std::lock_guard<std::mutex> lock(m_event_queue.getMutex());
		m_taken_events.swap(m_event_queue.getQueue());
	}
	if (m_taken_events.empty())
		return nullptr;
	ConnectionEventPtr e = std::move(m_taken_events.front());
	m_taken_events.pop_front();
	// The events come from the receiving thread's core: the next one is
	// fetched while this one is handled, not when it is asked for.
	if (!m_taken_events.empty()) {
		const char *next = reinterpret_cast<const char *>(m_taken_events.front().get());
		__builtin_prefetch(next);
		__builtin_prefetch(next + 64);
	}
	return e;
}

ConnectionEventPtr Connection::nextEvent(u32 timeout_ms)
{
	ConnectionEventPtr e = takeEventNow();
	if (e || timeout_ms == 0)
		return e;
	// Whatever this thread gathered in its last run of sends (to this
	// connection or another) leaves before it waits: its peer may wait
	// for it to answer.
	flush_owner_gathered();
	if (!m_owner_takes_datagrams || t_owner_receiving)
		return m_event_queue.pop_frontNoEx(timeout_ms);

	{
		std::lock_guard<std::mutex> role(m_receive_role);
		// Left by the last wait when the receive thread had no turn yet;
		// while it leaves the socket to this owner it sends them itself.
		if (std::chrono::steady_clock::now() >= m_owner_back_by)
			m_receive_thread->flushAcks();
		++m_owners_receiving;
	}
	t_owner_receiving = true;
	m_owners_waiting.fetch_add(1);
	// Pairs with the fence in wakeWaitingOwner: an event put from now on
	// either is seen below or signals the wait.
	std::atomic_thread_fence(std::memory_order_seq_cst);
	const u64 start = porting::getTimeMs();
	for (;;) {
		e = takeEventNow();
		if (e)
			break;
		const u64 waited = porting::getTimeMs() - start;
		if (waited >= timeout_ms)
			break;
		// While the receive thread is inside its read, what arrives is
		// its: this owner waits for the events it puts, or for the end of
		// its read, and takes the socket again after that.
		int ready;
		if (m_receiver_reading.load()) {
			ready = m_owner_wake.wait((int)(timeout_ms - waited)) ? UDPSocket::WAIT_OTHER : 0;
		} else {
			ready = m_socket.WaitDataOr(m_owner_wake.fd(), (int)(timeout_ms - waited));
		}
		if (ready & UDPSocket::WAIT_OTHER)
			m_owner_wake.clear();
		if (ready & UDPSocket::WAIT_SOCKET) {
			std::lock_guard<std::mutex> role(m_receive_role);
			// Datagrams taken before those the receive thread holds would
			// be handled first, out of their order.
			if (m_receiver_reading.load())
				continue;
			m_receive_thread->takeBurst(true);
			// Waiting on, the owner answers at once: the peer may be
			// waiting for these acknowledgements to send the rest.
			if (m_event_queue.empty())
				m_receive_thread->flushAcks();
		}
	}
	m_owners_waiting.fetch_sub(1);
	t_owner_receiving = false;
	bool wake_receiver;
	{
		std::lock_guard<std::mutex> role(m_receive_role);
		// A parked receive thread wakes now and sends the
		// acknowledgements, off the path of the message just taken; so
		// does one that is on its way to take the role, and one that
		// leaves the socket to this owner for a while.
		if (m_receiver_waiting || m_owners_receiving > 1)
			m_receive_thread->flushAcks();
		--m_owners_receiving;
		if (e) {
			// Likely back soon for the next: the receive thread leaves the
			// socket alone meanwhile, and is woken only if it parked for
			// the whole wait.
			m_owner_back_by = std::chrono::steady_clock::now() +
					std::chrono::microseconds(OWNER_RETURN_US);
			wake_receiver = m_receiver_parked;
		} else {
			m_owner_back_by = {};
			wake_receiver = true;
		}
	}
	if (wake_receiver)
		m_owner_left.notify_all();
	return e;
}

void Connection::setReceiverReading(bool reading)
{
	m_receiver_reading.store(reading);
	if (reading)
		return;
	// Pairs with the fence after an owner counts itself waiting: either
	// it sees the read over, or its wait is signalled here.
	std::atomic_thread_fence(std::memory_order_seq_cst);
	if (m_owners_waiting.load() > 0)
		m_owner_wake.signal();
}

void Connection::flushAcksLeft()
{
	m_receive_thread->flushAcks();
}

void Connection::wakeWaitingOwner()
{
	std::atomic_thread_fence(std::memory_order_seq_cst);
	if (!t_owner_receiving && m_owners_waiting.load() > 0)
		m_owner_wake.signal();
}

void Connection::putEvent(ConnectionEventPtr e)
{
	if (m_receive_thread->collectEvent(e))
		return;
	m_event_queue.push_back(std::move(e));
	wakeWaitingOwner();
}

void Connection::putEvents(std::vector<ConnectionEventPtr> &events)
{
	if (events.empty())
		return;
	m_event_queue.push_back_all(events);
	wakeWaitingOwner();
}

void Connection::TriggerSend()
{
	m_send_thread->Trigger();
}

Peer *Connection::findPeerLocked(session_t peer_id)
{
	auto it = m_peers.find(peer_id);
	if (it == m_peers.end())
		return nullptr;
	FATAL_ERROR_IF(it->second->id != peer_id, "Invalid peer id");
	return it->second;
}

PeerHelper Connection::getPeerNoEx(session_t peer_id)
{
	std::lock_guard<ShortLock> lock(m_peers_mutex);
	return PeerHelper(findPeerLocked(peer_id));
}

void Connection::holdPeers(const session_t *ids, size_t count, std::vector<PeerHelper> &held)
{
	held.reserve(held.size() + count);
	// A few dozen at a time: the owner and the receive thread wait for the
	// table meanwhile, spinning first, and hundreds at once kept them
	// waiting long enough to sleep.
	constexpr size_t PER_LOCK = 32;
	for (size_t start = 0; start < count; start += PER_LOCK) {
		std::lock_guard<ShortLock> lock(m_peers_mutex);
		for (size_t i = start; i < std::min(count, start + PER_LOCK); ++i)
			held.emplace_back(findPeerLocked(ids[i]));
	}
}

session_t Connection::lookupPeer(const Address &sender)
{
	std::lock_guard<ShortLock> lock(m_peers_mutex);
	for (const auto &[id, peer] : m_peers) {
		if (peer->isPendingDeletion())
			continue;
		if (peer->getAddress() == sender)
			return id;
	}
	return PEER_ID_INEXISTENT;
}

u32 Connection::getActiveCount()
{
	std::lock_guard<ShortLock> lock(m_peers_mutex);
	u32 count = 0;
	for (const auto &[id, peer] : m_peers) {
		if (!peer->isPendingDeletion() && !peer->isHalfOpen())
			count++;
	}
	return count;
}

std::vector<session_t> Connection::getPeerIDs()
{
	std::lock_guard<ShortLock> lock(m_peers_mutex);
	return m_peer_ids;
}

session_t Connection::createPeer(const Address &sender)
{
	const session_t peer_id = addPeer(sender);
	// Logged outside the peer table's lock, which the log's own lock must
	// never nest in.
	if (peer_id == PEER_ID_INEXISTENT)
		errorstream << getDesc() << " ran out of peer ids" << std::endl;
	else if (trace_enabled())
		dout_con << getDesc() << "createPeer(): giving peer_id=" << peer_id << std::endl;
	return peer_id;
}

session_t Connection::addPeer(const Address &sender)
{
	// Held throughout, so that no thread sees the peer before its
	// SET_PEER_ID command is queued.
	std::lock_guard<ShortLock> lock(m_peers_mutex);

	const PeerIdDraw draw = m_peer_id_draw;
	session_t peer_id = 0;
	for (int i = 0; i < PEER_ID_DRAWS; ++i) {
		peer_id = (session_t)draw(PEER_ID_FIRST_CLIENT, PEER_ID_LAST_CLIENT);
		if (m_peers.find(peer_id) == m_peers.end())
			break;
		if (m_peers.empty())
			break;
	}
	if (m_peers.find(peer_id) != m_peers.end())
		return PEER_ID_INEXISTENT;

	const u64 before_login = m_split_before_login;
	auto *peer = new UDPPeer(peer_id, sender, this, &m_split_whole,
			before_login > 0 ? before_login : SPLIT_BYTES_PER_PEER_MAX);
	m_peers[peer_id] = peer;
	m_peer_ids.push_back(peer_id);
	m_peer_table_version++;

	putCommand(ConnectionCommand::createPeer(peer_id));
	putEvent(ConnectionEvent::peerAdded(peer_id, sender));
	return peer_id;
}

UDPPeer *Connection::createServerPeer(const Address &address)
{
	if (getPeerNoEx(PEER_ID_SERVER))
		throw ConnectionException("Already connected to a server");

	auto *peer = new UDPPeer(PEER_ID_SERVER, address, this, &m_split_whole);
	peer->SetFullyOpen();

	std::lock_guard<ShortLock> lock(m_peers_mutex);
	m_peers[peer->id] = peer;
	m_peer_ids.push_back(peer->id);
	m_peer_table_version++;
	return peer;
}

void Connection::setPeerLoggedIn(session_t peer_id)
{
	PeerHelper peer = getPeerNoEx(peer_id);
	if (auto *udp = as_udp_peer(peer.get()))
		udp->m_split_budget.setLimit(SPLIT_BYTES_PER_PEER_MAX);
}

void Connection::makeRoomForSplit(u64 bytes)
{
	if (m_split_whole.used() + bytes <= m_split_whole.limit())
		return;
	const std::vector<session_t> peer_ids = getPeerIDs();
	while (m_split_whole.used() + bytes > m_split_whole.limit()) {
		PeerHelper largest;
		u64 largest_used = 0;
		for (session_t peer_id : peer_ids) {
			PeerHelper peer = getPeerNoEx(peer_id);
			auto *udp = as_udp_peer(peer.get());
			if (udp && udp->m_split_budget.used() > largest_used) {
				largest_used = udp->m_split_budget.used();
				largest = std::move(peer);
			}
		}
		auto *udp = as_udp_peer(largest.get());
		if (!udp || udp->dropOldestSplit() == 0)
			return;
	}
}

bool Connection::deletePeer(session_t peer_id, bool timeout)
{
	Peer *peer;
	{
		std::lock_guard<ShortLock> lock(m_peers_mutex);
		auto it = m_peers.find(peer_id);
		if (it == m_peers.end())
			return false;
		peer = it->second;
		m_peers.erase(it);
		auto id_it = std::find(m_peer_ids.begin(), m_peer_ids.end(), peer_id);
		if (id_it != m_peer_ids.end())
			m_peer_ids.erase(id_it);
		m_peer_table_version++;
	}

	putEvent(ConnectionEvent::peerRemoved(peer_id, timeout, peer->getAddress()));
	peer->Drop();
	return true;
}

void Connection::forgetHalfOpen(const Address &address)
{
	std::lock_guard<std::mutex> lock(m_forgotten_mutex);
	if (m_forgotten_half_open.size() >= FORGOTTEN_HALF_OPEN_MAX)
		m_forgotten_half_open.erase(m_forgotten_half_open.begin());
	m_forgotten_half_open.emplace_back(address, porting::getTimeMs());
}

bool Connection::wasForgottenHalfOpen(const Address &address)
{
	std::lock_guard<std::mutex> lock(m_forgotten_mutex);
	if (m_forgotten_half_open.empty())
		return false;
	const u64 now = porting::getTimeMs();
	const u64 keep_ms = (u64)(m_timeout * 1000.0f);
	auto fresh = m_forgotten_half_open.begin();
	while (fresh != m_forgotten_half_open.end() && now - fresh->second > keep_ms)
		++fresh;
	m_forgotten_half_open.erase(m_forgotten_half_open.begin(), fresh);
	for (const auto &[forgotten, when] : m_forgotten_half_open) {
		if (forgotten == address)
			return true;
	}
	return false;
}

void Connection::sendDisconnectTo(const Address &address)
{
	u8 d[BASE_HEADER_SIZE + 2];
	writeU32(d, m_protocol_id);
	writeU16(d + 4, m_peer_id);
	d[6] = 0;
	d[7] = PACKET_TYPE_CONTROL;
	d[8] = CONTROLTYPE_DISCO;
	try {
		m_socket.Send(address, d, sizeof(d));
	} catch (const SendFailedException &e) {
		if (verbose_enabled())
			derr_con << getDesc() << " sending a disconnect failed: " << e.what() << std::endl;
	}
}

void Connection::sendAck(session_t peer_id, u8 channelnum, u16 seqnum)
{
	if (trace_enabled()) {
		dout_con << getDesc() << " Queuing ACK command to peer_id: " << peer_id
				<< " channel: " << (int)channelnum << " seqnum: " << seqnum << std::endl;
	}
	putCommand(ConnectionCommand::ack(peer_id, channelnum, seqnum));
	m_send_thread->Trigger();
}

void Connection::doResendOne(session_t peer_id)
{
	putCommand(ConnectionCommand::resend_one(peer_id));
}

void Connection::SetPeerID(session_t id)
{
	m_peer_id = id;
	if (id != PEER_ID_INEXISTENT)
		putCommand(ConnectionCommand::peer_id_set(id));
}

} // namespace con
