// Identifiers shared by the transport and the message code of the client
// and the server.
#pragma once

#include "base/system/types.h"

// The newest version of the message protocol this build speaks.
constexpr u16 LATEST_PROTOCOL_VERSION = 54;
// The oldest version this build still speaks.
constexpr u16 OLDEST_PROTOCOL_VERSION = 37;

// A peer's id on a connection.
typedef u16 session_t;

// No id yet (a client before the server assigned one), or an unknown sender.
constexpr session_t PEER_ID_INEXISTENT = 0;
// The server, as seen from both sides.
constexpr session_t PEER_ID_SERVER = 1;
