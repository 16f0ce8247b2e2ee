// One endpoint of the reliable-UDP transport.
//
// The connection owns the socket, the peer table, the command queue (work
// for the send thread) and the event queue (news for the owner), and runs
// the send and receive threads. The owner uses the IConnection operations;
// the two threads use the operations under "For the transport threads",
// which keep the peer table consistent:
//
//   receive role  ->  m_peers_mutex  ->  a peer's m_peer_mutex  ->  a queue's or channel's lock
//
// is the only order in which locks nest. Threads hold peers through
// PeerHelper, so a peer that one thread removes lives on until the last
// holder lets go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/transport/commands.h"
#include "net/transport/peer.h"
#include "net/transport/short_lock.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

namespace con
{

class ConnectionSendThread;
class ConnectionReceiveThread;

// How long the receive thread waits for a datagram before it looks at its
// stop flag.
constexpr int RECEIVE_TIMEOUT_MS = 500;
// After an owner has taken an event from its own wait, the receive thread
// leaves the socket to it this long before it reads the socket again: an
// owner that comes back for the next message takes the datagrams on its own
// thread, instead of this thread waking for each and handing them over.
constexpr int OWNER_RETURN_US = 200;
// What every connection of the system is made with.
constexpr float PEER_TIMEOUT_S = 30.0f;
// Random draws for a free id before a new peer is refused.
constexpr int PEER_ID_DRAWS = 100;
constexpr session_t PEER_ID_FIRST_CLIENT = 2;
constexpr session_t PEER_ID_LAST_CLIENT = 65534;
// Addresses of dropped half-open peers remembered at once.
constexpr size_t FORGOTTEN_HALF_OPEN_MAX = 1024;

class Connection final : public IConnection, public PeerOwner
{
public:
	Connection(u32 max_packet_size, float timeout, UDPSocket &&socket, bool is_server,
			PeerHandler *handler);

	// For tests that run the threads' steps themselves: the threads exist
	// but are never started.
	struct ManualThreads
	{
	};
	Connection(u32 max_packet_size, float timeout, UDPSocket &&socket, bool is_server,
			PeerHandler *handler, ManualThreads);

	// Lets the send thread send what it still holds, then stops both
	// threads and frees the peers.
	~Connection() override;

	Connection(const Connection &) = delete;
	Connection &operator=(const Connection &) = delete;

	// IConnection
	void Connect(Address address) override;
	bool Connected() override;
	void Disconnect() override;
	void DisconnectPeer(session_t peer_id) override;
	bool ReceiveTimeoutMs(NetworkPacket *pkt, u32 timeout_ms) override;
	void Send(session_t peer_id, u8 channelnum, NetworkPacket *pkt, bool reliable) override;
	void SendFromSendThread(session_t peer_id, u8 channelnum, NetworkPacket *pkt,
			bool reliable) override;
	void SendWithSharedTail(session_t peer_id, u8 channelnum, u16 command,
			std::string_view head, const std::shared_ptr<const std::string> &tail,
			bool reliable) override;
	session_t GetPeerID() const override { return m_peer_id; }
	Address GetPeerAddress(session_t peer_id) override;
	float getPeerStat(session_t peer_id, rtt_stat_type type) override;
	float getLocalStat(rate_stat_type type) override;
	void setSplitAllowanceBeforeLogin(u64 bytes) override { m_split_before_login = bytes; }
	void setPeerLoggedIn(session_t peer_id) override;

	// What all peers together may hold of unfinished split messages
	// (SPLIT_BYTES_TOTAL_MAX unless changed), and what they hold.
	void setSplitBudgetTotal(u64 bytes) { m_split_whole.setLimit(bytes); }
	u64 splitBytesHeld() const { return m_split_whole.used(); }

	// What waits to be sent, summed over the peers: for a look at where
	// memory goes under load.
	struct SendBacklog
	{
		// Commands the send thread has not taken yet.
		size_t commands = 0;
		// Reliable messages waiting for sequence numbers, and their bytes.
		size_t reliable_messages = 0;
		size_t reliable_message_bytes = 0;
		// Numbered reliable datagrams waiting for room in a window.
		size_t reliable_datagrams = 0;
		// Unreliable datagrams waiting for a peer's share of the budget,
		// and those dropped so far because a peer had too many waiting.
		size_t unreliable_datagrams = 0;
		u64 unreliable_dropped = 0;
	};
	SendBacklog getSendBacklog();

	// PeerOwner: "con(<socket handle>/<own peer id>)".
	std::string getDesc() override;
	u32 GetProtocolID() const override { return m_protocol_id; }
	PayloadSpares *payloadSpares() override { return &m_spares; }

	// For the transport threads

	// Dropped while shutting down; otherwise queued and the send thread
	// woken.
	void putCommand(ConnectionCommandPtr c);
	void putEvent(ConnectionEventPtr e);
	// Several events with one wake-up of the owner; events is left empty.
	void putEvents(std::vector<ConnectionEventPtr> &events);
	void TriggerSend();

	// An empty helper for an unknown peer or one pending deletion.
	PeerHelper getPeerNoEx(session_t peer_id);
	// getPeerNoEx for each of ids under one lock of the table, appended to
	// held in their order (empty helpers like getPeerNoEx's). The send thread visits its
	// busy peers several times a pass, many passes a second, and one lock
	// each took a fifth of its time on a full server.
	void holdPeers(const session_t *ids, size_t count, std::vector<PeerHelper> &held);
	// The first usable peer with that address, 0 for none.
	session_t lookupPeer(const Address &sender);
	// Peers neither pending deletion nor half-open.
	u32 getActiveCount();
	// Changes whenever a peer is added to or taken out of the table.
	u64 peerTableVersion() const { return m_peer_table_version.load(); }
	// The peer ids in the order the peers were added.
	std::vector<session_t> getPeerIDs();

	// Server side: a half-open peer with a random free id, told its id by
	// a reliable SET_PEER_ID; 0 when no id is free.
	session_t createPeer(const Address &sender);
	// Client side: the server's peer (id 1, fully open). Throws
	// ConnectionException when it exists already.
	UDPPeer *createServerPeer(const Address &address);
	// Takes the peer out of the table and tells the owner; false when
	// there was no such peer.
	bool deletePeer(session_t peer_id, bool timeout);

	// Server side: a half-open peer that timed out may still have a
	// client behind it that never learned its id and has moved on in its
	// sequence numbers. Its address is kept for a time-out, so that such a
	// client is told to go (DISCO) instead of being taken in again as a new
	// peer whose channels expect the first numbers: those would acknowledge
	// its messages and never deliver them.
	void forgetHalfOpen(const Address &address);
	// Whether the address belongs to such a peer, dropped less than a
	// time-out ago.
	bool wasForgottenHalfOpen(const Address &address);
	// Sends a DISCO from this end straight to an address that has no peer.
	void sendDisconnectTo(const Address &address);

	// For the thread that takes the datagrams, before it files a split
	// datagram that may take bytes: while all peers together would hold
	// more than their total, the oldest unfinished message of the peer
	// holding the most is dropped.
	void makeRoomForSplit(u64 bytes);

	void sendAck(session_t peer_id, u8 channelnum, u16 seqnum);
	void doResendOne(session_t peer_id);
	// A non-zero id also goes to the send thread, which rewrites it into
	// the datagrams still waiting for acknowledgement.
	void SetPeerID(session_t id);

	bool isServer() const { return m_is_server; }
	u32 getMaxPacketSize() const { return m_max_packet_size; }

	UDPSocket &getSocket() { return m_socket; }
	ConnectionCommandQueue &getCommandQueue() { return m_command_queue; }
	bool sendsWaiting() const override { return !m_command_queue.empty(); }
	// Held while a command is taken off the queue and carried out, and by
	// a direct send while it checks that no command waits: reliable
	// messages keep the order of their Send calls.
	std::recursive_mutex &getSendOrderMutex() { return m_send_order_mutex; }
	// Held by the one thread that takes and handles datagrams: the receive
	// thread, or the owner while it waits for a message. Taken before any
	// other lock of the connection.
	std::mutex &receiveRole() { return m_receive_role; }
	// For the receive thread, holding the role: waits while an owner takes
	// the datagrams. False when stop() said to end first.
	// Also while an owner that took an event is likely to come back (for
	// OWNER_RETURN_US after it left); meanwhile the acknowledgements it
	// left go from this thread, off the owner's path.
	template <typename Stop>
	bool waitWhileOwnerReceives(std::unique_lock<std::mutex> &role, Stop stop)
	{
		for (;;) {
			if (stop())
				return false;
			if (m_owners_receiving > 0) {
				// An owner back within the time leaves to this thread what
				// it took before; the peer may wait for them to send on.
				flushAcksLeft();
				m_receiver_parked = true;
				m_owner_left.wait_for(role, std::chrono::milliseconds(RECEIVE_TIMEOUT_MS));
				m_receiver_parked = false;
				continue;
			}
			if (std::chrono::steady_clock::now() >= m_owner_back_by)
				return true;
			flushAcksLeft();
			m_owner_left.wait_until(role, m_owner_back_by);
		}
	}
	// For the receive thread, holding the role: whether it is about to wait
	// (on the socket or in a pause) rather than to take the role again
	// soon. An owner that stops taking datagrams sends the
	// acknowledgements it leaves only then; otherwise the receive thread
	// sends them, off the path of the message the owner just took.
	void setReceiverWaiting(bool waiting) { m_receiver_waiting = waiting; }
	// For the receive thread, holding the role: it is about to read the
	// socket without the role (true), or holds the role again with what
	// it read (false). Meanwhile an owner reads nothing from the socket,
	// so that datagrams are handled in the order they arrived; at the end
	// an owner waiting meanwhile is woken to take the socket again.
	void setReceiverReading(bool reading);
	ConnectionSendThread &getSendThread() { return *m_send_thread; }
	ConnectionReceiveThread &getReceiveThread() { return *m_receive_thread; }

	// Tests replace the draw of new peer ids (by default the process-wide
	// generator over [min, max]).
	typedef int (*PeerIdDraw)(int min, int max);
	void setPeerIdDraw(PeerIdDraw draw) { m_peer_id_draw = draw; }

private:
	void start();
	// createPeer's work under the peer table's lock.
	session_t addPeer(const Address &sender);
	// The next event within the time; while it waits, the owner's thread
	// takes and handles the datagrams itself.
	ConnectionEventPtr nextEvent(u32 timeout_ms);
	// The first event waiting, without waiting for one.
	ConnectionEventPtr takeEventNow();
	// Wakes an owner waiting in nextEvent for an event another thread put.
	void wakeWaitingOwner();
	// The acknowledgements that an owner's wait left; under m_receive_role.
	void flushAcksLeft();

	UDPSocket m_socket;
	ConnectionCommandQueue m_command_queue;
	ConnectionEventQueue m_event_queue;
	// Events an owner took off the queue together and hands out one by
	// one, ahead of any put since.
	std::deque<ConnectionEventPtr> m_taken_events;
	std::mutex m_taken_events_mutex;

	std::atomic<session_t> m_peer_id{PEER_ID_INEXISTENT};
	const u32 m_protocol_id = PROTOCOL_ID;
	const u32 m_max_packet_size;
	const bool m_is_server;

	// Every peer's split budget draws from it: it outlives them.
	SplitBudget m_split_whole{SPLIT_BYTES_TOTAL_MAX};
	// Buffers of messages the owner is done with, for the next large ones;
	// the peers use it, so it outlives them too.
	PayloadSpares m_spares;
	std::atomic<u64> m_split_before_login{0};

	// Hashed: every datagram received looks its peer up, and a tree of a
	// few hundred peers cost a cache miss per level.
	std::unordered_map<session_t, Peer *> m_peers;
	std::vector<session_t> m_peer_ids;
	// The table's entry for the id, nullptr for none; m_peers_mutex held.
	Peer *findPeerLocked(session_t peer_id);
	ShortLock m_peers_mutex;
	std::atomic<u64> m_peer_table_version{0};

	std::unique_ptr<ConnectionSendThread> m_send_thread;
	std::unique_ptr<ConnectionReceiveThread> m_receive_thread;

	// Addresses of timed-out half-open peers and when they were dropped
	// (milliseconds), oldest first; at most FORGOTTEN_HALF_OPEN_MAX.
	std::vector<std::pair<Address, u64>> m_forgotten_half_open;
	std::mutex m_forgotten_mutex;
	const float m_timeout;

	PeerHandler *const m_peer_handler;
	std::atomic<bool> m_shutting_down{false};
	// Reliable messages go out on the caller's thread while nothing waits
	// for the send thread; off for connections whose threads tests drive.
	std::atomic<bool> m_direct_sends{false};
	std::recursive_mutex m_send_order_mutex;
	std::atomic<PeerIdDraw> m_peer_id_draw;

	std::mutex m_receive_role;
	// Owners taking the datagrams, under m_receive_role; told when one
	// leaves.
	int m_owners_receiving = 0;
	std::condition_variable m_owner_left;
	// The receive thread waits for m_owner_left while an owner takes the
	// datagrams, under m_receive_role.
	bool m_receiver_parked = false;
	// Until when the receive thread leaves the socket to an owner that has
	// just taken an event; under m_receive_role.
	std::chrono::steady_clock::time_point m_owner_back_by{};
	// See setReceiverWaiting; under m_receive_role.
	bool m_receiver_waiting = true;
	// See setReceiverReading; written under m_receive_role.
	std::atomic<bool> m_receiver_reading{false};
	// Owners waiting beside the socket for the wake signal.
	std::atomic<int> m_owners_waiting{0};
	WakeSignal m_owner_wake;
	// Off for connections whose threads tests drive.
	std::atomic<bool> m_owner_takes_datagrams{false};
};

// The most bodies a message of raw_size bytes becomes in datagrams of
// max_packet_size bytes, reliable or not (1 when it fits one datagram).
u32 message_body_count(u32 raw_size, u32 max_packet_size, bool reliable);

} // namespace con
