// A thin wrapper over one UDP socket of the platform. The transport's send
// thread only sends and its receive thread only receives on the same socket;
// the wrapper has no lock of its own and needs none for that split.
#pragma once

#include <atomic>
#include <memory>

#include "base/system/types.h"
#include "net/transport/address.h"

// Set by sockets_init, cleared by sockets_cleanup; UDPSocket::Init refuses
// to run without it.
extern std::atomic<bool> g_sockets_initialized;

// Start-up calls this once before any socket exists. On POSIX there is no
// socket library to start, so it only records that start-up has run.
void sockets_init();
void sockets_cleanup();

class UDPSocket
{
public:
	UDPSocket();
	~UDPSocket();
	UDPSocket(const UDPSocket &) = delete;
	UDPSocket &operator=(const UDPSocket &) = delete;
	UDPSocket(UDPSocket &&other) noexcept;
	UDPSocket &operator=(UDPSocket &&other) noexcept;

	// Creates the socket. Throws SocketException.
	void Init(bool ipv6);
	// Binds, creating the socket first when needed. Throws SocketException.
	void Bind(Address addr);
	// One datagram. Throws SendFailedException.
	void Send(const Address &destination, const void *data, int size);
	// One datagram of at most size bytes (a longer one is cut), or -1 when
	// none arrived within the time-out or the receive failed.
	int Receive(Address &sender, void *data, int size);
	// Takes a burst: waits up to the time-out for the first datagram, then
	// takes those already waiting, up to max. Datagram i lands in
	// buffers + i * buffer_size (cut to buffer_size like Receive) with its
	// length in sizes[i] and its sender in senders[i]. Returns how many
	// arrived, 0 for none, and 0 at once after InterruptReceive. One system
	// call waits and takes the whole burst where the platform has one
	// (recvmmsg), else a wait and one call per datagram.
	// Given views, the datagrams may be left where the socket took them
	// instead of being copied to the buffers: datagram i's bytes are at
	// views[i], valid until the next receive on this socket or this thread.
	int ReceiveBurst(u8 *buffers, int buffer_size, int max, Address *senders, int *sizes,
			const u8 **views = nullptr);
	// ReceiveBurst without the wait: only what is there already.
	int ReceiveBurstNow(u8 *buffers, int buffer_size, int max, Address *senders,
			int *sizes, const u8 **views = nullptr);
	// Sends n datagrams, datagram i of sizes[i] bytes at data[i] to to[i],
	// in order, with one system call for many where the platform has one
	// (sendmmsg). Datagrams of one size in a row to one address go as one
	// message that the kernel cuts into those datagrams (UDP segmentation
	// offload), each with the bytes it would have had alone; a route that
	// refuses that turns it off for the socket. A call that takes only part
	// of them is followed by one for the rest; a full send buffer is waited
	// for and retried a few times.
	// Returns how many of the first datagrams went out: at a result r < n,
	// datagram r could not be sent and none after it was tried. Never
	// throws.
	int SendBurst(const Address *to, const u8 *const *data, const int *sizes, int n);
	// Tests stand in for the system's send calls (Send's too) to play partial sends and
	// full buffers; nullptr puts the system's back. The burst call gets
	// and returns what sendmmsg does (msgs is a struct mmsghdr array), the
	// single one what sendto does; both leave their error in errno. A
	// test's burst call sees one message per datagram unless cut_runs
	// lets runs of one size go as one message, as they do to the system.
	typedef int (*BurstSendCall)(int fd, void *msgs, unsigned count, int flags);
	typedef long (*SingleSendCall)(int fd, const void *data, unsigned long size,
			const void *to, unsigned to_size);
	static void setSendCallsForTests(BurstSendCall burst, SingleSendCall single,
			bool cut_runs = false);
	// The one-call-per-datagram path for every socket of the process, as
	// on platforms without burst calls; for tests of both.
	static void setBurstCalls(bool use);
	static bool burstCalls();
	// The same for this socket alone, for a benchmark that sets one
	// endpoint's two paths side by side while the others keep theirs;
	// and whether this socket makes burst calls (both switches on).
	void setOwnBurstCalls(bool use) { m_burst_calls.store(use, std::memory_order_relaxed); }
	bool usesBurstCalls() const
	{
		return burstCalls() && m_burst_calls.load(std::memory_order_relaxed);
	}

	// Whether the socket became readable within the time (<= 0: no wait).
	bool WaitData(int timeout_ms);
	// Waits up to the time for the socket or another descriptor to become
	// readable: WAIT_SOCKET and WAIT_OTHER tell which did, 0 neither.
	static constexpr int WAIT_SOCKET = 1, WAIT_OTHER = 2;
	int WaitDataOr(int other_fd, int timeout_ms);
	// Throws SocketException.
	Address GetLocalAddress() const;

	int GetHandle() const { return m_handle; }
	void setTimeoutMs(int timeout_ms) { m_timeout_ms = timeout_ms; }
	int getTimeoutMs() const { return m_timeout_ms; }
	bool isOpen() const { return m_handle >= 0; }
	void Close();
	// Ends receiving for good: a Receive waiting on another thread returns
	// at once, and every later one too. Sending still works.
	void InterruptReceive();

	// A socket bound to the any-address of the family on a port the system
	// picks.
	static UDPSocket CreateEphemeral(bool ipv6);

private:
	int receiveOne(Address &sender, void *data, int size, int timeout_ms);
	int receiveBurst(u8 *buffers, int buffer_size, int max, Address *senders, int *sizes,
			int timeout_ms, const u8 **views);
	// receiveBurst's work; views are set only where the datagrams were not
	// copied to the buffers.
	int receiveToBuffers(u8 *buffers, int buffer_size, int max, Address *senders,
			int *sizes, int timeout_ms, const u8 **views);
	// Where the kernel hands runs of datagrams over whole: takes them and
	// hands out their datagrams as receiveBurst would.
	int receiveRuns(u8 *buffers, int buffer_size, int max, Address *senders, int *sizes,
			int timeout_ms, const u8 **views);

	// The socket's own receive time-out (SO_RCVTIMEO) in milliseconds, set
	// for the burst receive that waits inside its call; false when the
	// system refused it (the burst then polls first).
	bool setReceiveWait(int timeout_ms);

	int m_handle = -1;
	int m_timeout_ms = -1;
	u16 m_addr_family = 0;
	// What setReceiveWait last set; 0: the system's default, no time-out.
	int m_receive_wait_ms = 0;
	std::atomic<bool> m_burst_calls{true};
	// Whether burst calls may send datagrams of one size to one address as
	// one message for the kernel to cut (off once the route refused it).
	std::atomic<bool> m_segment_sends{true};
	// Datagrams split from runs taken whole and not yet handed out; null
	// where the kernel does not join runs (socket.cpp says why it does).
	struct HeldDatagrams;
	std::unique_ptr<HeldDatagrams> m_held;
	// Whether m_held has datagrams, for a wait on another thread that must
	// not sleep while it does.
	std::atomic<bool> m_held_waiting{false};
};

// A wake-up another thread can wait for beside a socket (WaitDataOr): an
// eventfd where the platform has one, else a pipe. Signals before a wait
// are kept; clear() takes them all.
class WakeSignal
{
public:
	WakeSignal();
	~WakeSignal();
	WakeSignal(const WakeSignal &) = delete;
	WakeSignal &operator=(const WakeSignal &) = delete;

	void signal();
	void clear();
	// Whether a signal came (or was there) within the time; takes none.
	bool wait(int timeout_ms);
	int fd() const { return m_read_fd; }

private:
	int m_read_fd = -1;
	int m_write_fd = -1;
};
