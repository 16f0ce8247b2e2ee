// The dispatch table of every message a server sends, indexed by its
// number, with the point of the handshake each message needs.
#pragma once

#include "base/system/types.h"

class Client;
class NetworkPacket;

enum ToClientRequiredState : s32
{
	// May arrive at any time: the handshake messages.
	TOCLIENT_REQ_NONE = 0,
	// Needs the serialisation version the server's hello sets.
	TOCLIENT_REQ_SERVER_VERSION = 1,
	// A number no message uses; treated like TOCLIENT_REQ_SERVER_VERSION.
	TOCLIENT_REQ_UNUSED = 2,
};

struct ToClientCommandEntry
{
	const char *name;
	ToClientRequiredState state;
	void (*handler)(Client &client, NetworkPacket *pkt);
};

constexpr u16 TOCLIENT_NUM_COMMANDS = 101;
extern const ToClientCommandEntry toClientCommandTable[TOCLIENT_NUM_COMMANDS];

// The outgoing side: the channel and reliability of each message the
// client sends; entries without a name are never sent.
struct ServerCommandFactory
{
	const char *name;
	u8 channel;
	bool reliable;
};

constexpr u16 TOSERVER_NUM_COMMANDS_TABLE = 0x54;
extern const ServerCommandFactory serverCommandFactoryTable[TOSERVER_NUM_COMMANDS_TABLE];
