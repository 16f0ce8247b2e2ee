// Login messages in any order and shape from one new peer: each input is a
// run of messages (a byte choosing the command, a u16 length, the
// payload) through the receive phase, then the peer leaves. Whatever
// arrives, nothing escapes the receive phase, every message is taken, and
// once the peer is gone no player is left holding its id.
#include <algorithm>
#include <stdexcept>

#include "server/world/serverenvironment.h"
#include "tests/server/core/login_server.h"
#include "tests/support/fuzz.h"
#include "world/objects/remoteplayer.h"

VX_FUZZ_TARGET(server_login)
{
	static const u16 commands[] = {0x02, 0x11, 0x40, 0x41, 0x43, 0x50, 0x51, 0x52, 0x53};
	// A fresh server per input: what one input registers or stores cannot
	// steer the next.
	vxtest::LoginServer s;
	const session_t peer = 2;
	s.arrive(peer);
	size_t at = 0;
	for (int n = 0; n < 32 && at + 3 <= size; n++) {
		const u16 command = commands[data[at] % (sizeof(commands) / sizeof(commands[0]))];
		size_t len = (size_t)(data[at + 1] << 8 | data[at + 2]);
		at += 3;
		len = std::min(len, size - at);
		s.send(peer, command, std::string((const char *)data + at, len));
		at += len;
		if (!s.con->queue.empty())
			throw std::logic_error("a message was left in the queue");
	}
	s.leave(peer);
	for (RemotePlayer *player : s.server->getEnv()->getPlayers())
		if (player->getPeerId() == peer)
			throw std::logic_error("a player still holds the id of a peer that left");
	return 0;
}
