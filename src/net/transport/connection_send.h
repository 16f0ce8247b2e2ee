// The send thread of a connection, the only writer to its socket.
//
// Each iteration of its loop, woken by a command or after 50 ms at most:
//   1. runTimeouts: removes timed-out peers, resends overdue reliable
//      datagrams, adapts windows, pings, and numbers waiting reliable
//      commands;
//   2. the commands queued since the last iteration;
//   3. sendPackets: numbered reliable datagrams as far as their windows
//      allow, then the unreliable queue.
// A budget of max_packets_per_iteration datagrams per iteration is spent
// on resends first and the rest shared among the active peers; what a
// peer's share does not cover waits for the next iteration.
#pragma once

#include <deque>
#include <vector>

#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "net/transport/commands.h"
#include "net/transport/peer.h"

namespace con
{

class Connection;

// One unreliable body waiting for the send pass.
struct OutgoingPacket
{
	session_t peer_id;
	u8 channelnum;
	SharedBuffer<u8> data; // everything after the base header
	bool reliable;
	bool ack; // sent even when the peer's quota is used up
};

// A budget shared among the active peers, at least 1 each.
u32 peer_packet_quota(u32 budget, u32 active_peers);

// The loop's time step: the real gap in seconds, at most a tenth.
constexpr float SEND_STEP_MAX_S = 0.1f;
constexpr u32 SEND_WAIT_MS = 50;
// Time-outs, resends, window adjustment and pings run at most this often;
// wake-ups in between only move what waits.
constexpr u64 SEND_TICK_MS = 10;
// A channel numbers further reliable commands only while fewer than this
// many of its datagrams wait for room in the window.
constexpr u32 MAX_QUEUED_RELIABLES = 256;

class ConnectionSendThread : public Thread
{
public:
	// Reads max_packets_per_iteration from the settings.
	ConnectionSendThread(u32 max_packet_size, float timeout);

	void setParent(Connection *parent) { m_connection = parent; }

	// Wakes the loop; any number of calls before it wakes make one
	// iteration.
	void Trigger() { m_wake_semaphore.post(); }

	// The steps of the loop, public for tests that drive a connection
	// whose threads do not run.

	// Waits up to timeout_ms for a trigger, then takes every further one.
	void waitForTrigger(u32 timeout_ms);
	// One iteration after the wait.
	void step(float dtime);
	// An iteration between two ticks: the waiting reliable commands, the
	// queued commands and the send pass, without timers.
	void stepBetweenTicks();
	void runTimeouts(float dtime, u32 peer_packet_quota);
	// Handles the queued commands up to the end of the queue or to a
	// CONNCMD_NONE.
	void runCommands();
	void sendPackets(float dtime, u32 peer_packet_quota);
	// Whether the loop must go on after a stop request.
	bool packetsQueued();

	void processReliableCommand(ConnectionCommandPtr &c);
	void processNonReliableCommand(ConnectionCommandPtr &c);

	// Sending primitives
	void send(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data);
	void sendAsPacket(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data,
			bool ack = false);
	// True when the datagram went onto the wire now.
	bool rawSendAsPacket(session_t peer_id, u8 channelnum, const SharedBuffer<u8> &data,
			bool reliable);
	void sendAsPacketReliable(BufferedPacketPtr &p, Channel *channel);
	// A reliable send command carried out on the calling thread: numbered
	// and queued as the send thread would, then what the window allows of
	// the channel's numbered datagrams sent at once. The caller holds the
	// connection's send order lock.
	void sendReliableNow(UDPPeer *peer, ConnectionCommandPtr &c);
	void rawSend(const BufferedPacket *p);
	void resendReliable(Channel &channel, const BufferedPacket *p, float resend_timeout);

	u32 getMaxPacketsPerIteration() const { return m_max_packets_per_iteration; }
	u32 getIterationPacketsLeft() const { return m_iteration_packets_left; }
	size_t getOutgoingQueueSize() const { return m_outgoing_queue.size(); }

protected:
	void *run() override;

private:
	// Sends up to max of the channel's numbered datagrams as far as its
	// window allows, with one system call where the platform has it, and
	// keeps them for acknowledgement; the number sent. The caller holds the
	// peer's send lock.
	u32 sendQueuedReliables(Channel &chan, u8 channelnum, u32 max);
	void sendBatch(const std::vector<BufferedPacketPtr> &batch);
	// The datagrams in order, many to a system call where the platform
	// allows.
	void sendBurst(const std::vector<const BufferedPacket *> &packets);
	// A resend's bookkeeping and log line, without the send.
	void noteResend(Channel &channel, const BufferedPacket *p, float resend_timeout);
	void keepForAcknowledgement(BufferedPacketPtr &p, Channel *channel);
	// RunCommandQueues under the peer's send lock; the commands it took.
	u32 takeWaitingCommands(UDPPeer *udp);
	// PutReliableSendCommand under the peer's send lock.
	void putReliableSendCommand(Peer *peer, ConnectionCommandPtr &c);
	bool rawSendAsPacket(Peer *peer, u8 channelnum, const SharedBuffer<u8> &data,
			bool reliable);
	std::string desc();

	Connection *m_connection = nullptr;
	const u32 m_max_packet_size;
	const float m_timeout;
	std::deque<OutgoingPacket> m_outgoing_queue;
	Semaphore m_wake_semaphore;
	u32 m_iteration_packets_left = 0;
	u32 m_max_packets_per_iteration = 1;
	// Waiting reliable commands the last time-out pass turned into
	// datagrams.
	u32 m_commands_taken = 0;
	const u32 m_max_queued_reliables = MAX_QUEUED_RELIABLES;

};

} // namespace con
