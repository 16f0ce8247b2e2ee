// How each message to a client travels: its name for logs, the channel and
// whether it is sent reliably. Bulk data (blocks, media files) has a
// channel of its own so it cannot hold up chat, HUD and position messages.
// Node changes and node metadata share the blocks' channel: messages of one
// channel arrive in the order sent, and a change that overtook the block it
// changes (a lost datagram of the block resent meanwhile) would be undone by
// the block's older bytes.
#pragma once

#include "base/system/types.h"
#include "net/protocol/toclient.h"

struct ClientCommandFactory
{
	const char *name; // null: never sent
	u8 channel;
	bool reliable;
};

extern const ClientCommandFactory clientCommandFactoryTable[TOCLIENT_NUM_MSG_TYPES];
