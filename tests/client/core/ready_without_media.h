// For live tests that need a server's world but not its media: a client
// that answers the media announcement with "ready" at once, and a user
// folder of its own for the test's length.
#pragma once

#include <string>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

// The client's command table with the media announcement answered by
// "ready"; it must outlive the client it is handed to.
struct ReadyWithoutMediaCommands
{
	ToClientCommandEntry table[TOCLIENT_NUM_COMMANDS];

	ReadyWithoutMediaCommands()
	{
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			table[i] = toClientCommandTable[i];
		table[TOCLIENT_ANNOUNCE_MEDIA].handler = &readyWithoutMedia;
	}

	static void readyWithoutMedia(Client &client, NetworkPacket *)
	{
		client.sendReady();
		client.setState(LC_Ready);
	}
};

// The user folder points at a new temporary folder until this goes.
class TemporaryUserFolder
{
public:
	TemporaryUserFolder() : m_saved(porting::path_user) { porting::path_user = m_dir.path(); }
	~TemporaryUserFolder() { porting::path_user = m_saved; }
	TemporaryUserFolder(const TemporaryUserFolder &) = delete;
	TemporaryUserFolder &operator=(const TemporaryUserFolder &) = delete;

private:
	TempDir m_dir;
	std::string m_saved;
};

} // namespace vxtest
