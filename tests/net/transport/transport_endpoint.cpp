// Either end of a connection in its own process, for the tests that run
// the transport between two processes (through a lossy relay, beside
// hostile peers).
//
//   vx_transport_endpoint server [--messages N] [--big] [--max-seconds S]
//   vx_transport_endpoint client --port P [--messages N] [--big]
//           [--max-seconds S] [--spread-seconds S]
// and either with --quiet (no error log on stderr) or --log-warnings.
//
// The client sends N reliable messages on each channel (command 0x10 + the
// channel: a u32 index and 96 bytes that depend on it), as many unreliable
// ones (0x20 + channel) and, with --big, one reliable message of the
// largest size the transport accepts (0x30) on channel 2. The server
// checks that some peer delivered every reliable message once and in
// order, and that unreliable ones came at most once; then it tells that
// peer (0x40) and both end. Output lines on stdout:
//   PORT <port>                       (server, first)
//   CONNECTED <own peer id>           (client)
//   BIG <size> <sha-256 hex>          (the sender and the receiver)
//   RESULT reliable=a,b,c unreliable=x,y,z errors=n peers=p
//   ERROR <what>
//   PEAK_RSS_KB <kB>
// The exit status is 0 on success, 1 on a wrong delivery, 2 on time-out.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/packets.h"
#include "net/transport/socket.h"
#include "net/transport/transport.h"

namespace
{

constexpr u16 CMD_KNOCK = 0x01;
constexpr u16 CMD_RELIABLE = 0x10;
constexpr u16 CMD_UNRELIABLE = 0x20;
constexpr u16 CMD_BIG = 0x30;
constexpr u16 CMD_FINISHED = 0x40;
constexpr u32 MESSAGE_SIZE = 100;
// The largest reliable payload: 32,767 bodies of 495 bytes, less the
// command id.
constexpr u32 BIG_SIZE = 32767 * 495 - 2;

using Clock = std::chrono::steady_clock;

struct Options
{
	bool server = false;
	u16 port = 0;
	u32 messages = 1000;
	bool big = false;
	double max_seconds = 120;
	bool quiet = false;
	double spread_seconds = 0; // the client's sends take this long
};

void fill(u8 *d, u32 index)
{
	writeU32(d, index);
	for (u32 k = 4; k < MESSAGE_SIZE; ++k)
		d[k] = (u8)(index * 7 + k);
}

bool check(const u8 *d, u32 size, u32 &index)
{
	if (size != MESSAGE_SIZE)
		return false;
	index = readU32(d);
	for (u32 k = 4; k < MESSAGE_SIZE; ++k)
		if (d[k] != (u8)(index * 7 + k))
			return false;
	return true;
}

std::string sha256_hex(const u8 *data, size_t size)
{
	unsigned char md[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr);
	std::string hex;
	char b[3];
	for (unsigned int i = 0; i < len; ++i) {
		std::snprintf(b, sizeof(b), "%02x", md[i]);
		hex += b;
	}
	return hex;
}

long peak_rss_kb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmHWM:", 0) == 0)
			return std::stol(line.substr(6));
	}
	return -1;
}

void say(const std::string &line)
{
	std::printf("%s\n", line.c_str());
	std::fflush(stdout);
}

class Handler : public con::PeerHandler
{
public:
	void peerAdded(con::IPeer *peer) override { added.insert(peer->id); }
	void deletingPeer(con::IPeer *peer, bool timeout) override { removed.insert(peer->id); }
	std::set<session_t> added, removed;
};

// What one peer has delivered.
struct PeerState
{
	u32 next[con::CHANNEL_COUNT] = {};
	std::set<u32> unreliable[con::CHANNEL_COUNT];
	std::vector<std::string> errors;
	bool big = false;
};

int run_server(const Options &o)
{
	UDPSocket socket;
	socket.Bind(Address(127, 0, 0, 1, 0));
	say("PORT " + std::to_string(socket.GetLocalAddress().getPort()));

	Handler handler;
	std::unique_ptr<con::IConnection> con = con::createZMP(true, std::move(socket), &handler);
	std::map<session_t, PeerState> peers;
	const auto deadline = Clock::now() + std::chrono::milliseconds((long)(o.max_seconds * 1000));
	session_t winner = 0;

	auto complete = [&](const PeerState &p) {
		for (u32 n : p.next)
			if (n != o.messages)
				return false;
		return !o.big || p.big;
	};

	while (!winner) {
		if (Clock::now() > deadline) {
			say("ERROR time-out");
			for (const auto &[id, p] : peers) {
				if (p.next[0] + p.next[1] + p.next[2] > 0) {
					say("STATE peer " + std::to_string(id) + " reliable=" +
							std::to_string(p.next[0]) + "," + std::to_string(p.next[1]) +
							"," + std::to_string(p.next[2]) + " removed=" +
							std::to_string(handler.removed.count(id)));
				}
			}
			say("PEAK_RSS_KB " + std::to_string(peak_rss_kb()));
			return 2;
		}
		NetworkPacket pkt;
		if (!con->ReceiveTimeoutMs(&pkt, 100))
			continue;
		PeerState &p = peers[pkt.getPeerId()];
		const u16 cmd = pkt.getCommand();
		const std::string_view body = pkt.getRemainingNoCopy();
		const u8 *d = (const u8 *)body.data();
		const u32 size = (u32)body.size();
		u32 index = 0;
		if (cmd >= CMD_RELIABLE && cmd < CMD_RELIABLE + con::CHANNEL_COUNT) {
			const u8 ch = cmd - CMD_RELIABLE;
			if (!check(d, size, index))
				p.errors.push_back("corrupt reliable message on channel " + std::to_string(ch));
			else if (index != p.next[ch])
				p.errors.push_back("channel " + std::to_string(ch) + ": got " +
						std::to_string(index) + ", expected " + std::to_string(p.next[ch]));
			p.next[ch] = index + 1;
		} else if (cmd >= CMD_UNRELIABLE && cmd < CMD_UNRELIABLE + con::CHANNEL_COUNT) {
			const u8 ch = cmd - CMD_UNRELIABLE;
			if (!check(d, size, index))
				p.errors.push_back("corrupt unreliable message on channel " + std::to_string(ch));
			else if (!p.unreliable[ch].insert(index).second)
				p.errors.push_back("unreliable message twice: " + std::to_string(index));
		} else if (cmd == CMD_BIG) {
			say("BIG " + std::to_string(size) + " " + sha256_hex(d, size));
			p.big = true;
		}
		if (complete(p))
			winner = pkt.getPeerId();
	}

	const PeerState &p = peers[winner];
	for (const std::string &e : p.errors)
		say("ERROR " + e);
	say("RESULT reliable=" + std::to_string(p.next[0]) + "," + std::to_string(p.next[1]) + "," +
			std::to_string(p.next[2]) + " unreliable=" +
			std::to_string(p.unreliable[0].size()) + "," +
			std::to_string(p.unreliable[1].size()) + "," +
			std::to_string(p.unreliable[2].size()) + " errors=" +
			std::to_string(p.errors.size()) + " peers=" + std::to_string(handler.added.size()));

	NetworkPacket finished(CMD_FINISHED, 0);
	con->Send(winner, 0, &finished, true);
	// The client says goodbye once it has that.
	const auto bye = Clock::now() + std::chrono::seconds(10);
	while (!handler.removed.count(winner) && Clock::now() < bye) {
		NetworkPacket pkt;
		con->ReceiveTimeoutMs(&pkt, 100);
	}
	say("PEAK_RSS_KB " + std::to_string(peak_rss_kb()));
	return p.errors.empty() ? 0 : 1;
}

int run_client(const Options &o)
{
	UDPSocket socket;
	socket.Bind(Address(127, 0, 0, 1, 0));
	Handler handler;
	std::unique_ptr<con::IConnection> con = con::createZMP(false, std::move(socket), &handler);
	con->Connect(Address(127, 0, 0, 1, o.port));

	// Like a game client that repeats its greeting until answered: each
	// message without an id makes the server send our id again, should
	// the first one have been lost.
	const auto deadline = Clock::now() + std::chrono::milliseconds((long)(o.max_seconds * 1000));
	auto knock = Clock::now();
	while (!con->Connected()) {
		NetworkPacket pkt;
		con->ReceiveTimeoutMs(&pkt, 10);
		if (Clock::now() > knock) {
			NetworkPacket hello(CMD_KNOCK, 0);
			con->Send(PEER_ID_SERVER, 0, &hello, false);
			knock = Clock::now() + std::chrono::milliseconds(200);
		}
		if (Clock::now() > deadline) {
			say("ERROR not connected");
			return 2;
		}
	}
	say("CONNECTED " + std::to_string(con->GetPeerID()));

	u8 d[MESSAGE_SIZE];
	const auto start = Clock::now();
	for (u32 i = 0; i < o.messages; ++i) {
		if (o.spread_seconds > 0) {
			std::this_thread::sleep_until(start + std::chrono::microseconds(
					(long long)(o.spread_seconds * 1e6 * i / o.messages)));
		}
		fill(d, i);
		for (u8 ch = 0; ch < con::CHANNEL_COUNT; ++ch) {
			NetworkPacket r(CMD_RELIABLE + ch, MESSAGE_SIZE);
			r.putRawString((const char *)d, MESSAGE_SIZE);
			con->Send(PEER_ID_SERVER, ch, &r, true);
			NetworkPacket u(CMD_UNRELIABLE + ch, MESSAGE_SIZE);
			u.putRawString((const char *)d, MESSAGE_SIZE);
			con->Send(PEER_ID_SERVER, ch, &u, false);
		}
	}
	if (o.big) {
		std::string big(BIG_SIZE, '\0');
		u32 x = 12345;
		for (char &c : big) {
			x = x * 1103515245 + 12345;
			c = (char)(x >> 16);
		}
		say("BIG " + std::to_string(big.size()) + " " +
				sha256_hex((const u8 *)big.data(), big.size()));
		NetworkPacket b(CMD_BIG, BIG_SIZE);
		b.putRawString(big);
		con->Send(PEER_ID_SERVER, 2, &b, true);
	}

	for (;;) {
		if (Clock::now() > deadline) {
			say("ERROR no answer from the server");
			say(std::string("STATE connected=") + (con->Connected() ? "yes" : "no") +
					" removed=" + std::to_string(handler.removed.size()));
			return 2;
		}
		NetworkPacket pkt;
		if (con->ReceiveTimeoutMs(&pkt, 100) && pkt.getCommand() == CMD_FINISHED)
			break;
	}
	say("FINISHED rtt=" + std::to_string(con->getPeerStat(PEER_ID_SERVER, con::AVG_RTT)));
	// The goodbye is a single unacknowledged datagram: said three times, a
	// lossy link hardly ever leaves the server waiting out its time for it.
	for (int i = 0; i < 3; ++i)
		con->Disconnect();
	// The connection sends its goodbye before it closes.
	con.reset();
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	Options o;
	if (argc < 2) {
		std::fprintf(stderr, "usage: %s server|client [options]\n", argv[0]);
		return 3;
	}
	o.server = std::strcmp(argv[1], "server") == 0;
	for (int i = 2; i < argc; ++i) {
		const std::string a = argv[i];
		const char *next = i + 1 < argc ? argv[i + 1] : "";
		if (a == "--port")
			o.port = (u16)std::atoi(next), ++i;
		else if (a == "--messages")
			o.messages = (u32)std::atol(next), ++i;
		else if (a == "--max-seconds")
			o.max_seconds = std::atof(next), ++i;
		else if (a == "--spread-seconds")
			o.spread_seconds = std::atof(next), ++i;
		else if (a == "--big")
			o.big = true;
		else if (a == "--log-warnings")
			g_logger.addOutput(&stderr_output, LL_WARNING);
		else if (a == "--quiet")
			o.quiet = true;
	}
	// Hostile peers make the error log a flood.
	if (!o.quiet)
		g_logger.addOutput(&stderr_output, LL_ERROR);
	sockets_init();
	try {
		return o.server ? run_server(o) : run_client(o);
	} catch (const std::exception &e) {
		say(std::string("ERROR ") + e.what());
		return 3;
	}
}
