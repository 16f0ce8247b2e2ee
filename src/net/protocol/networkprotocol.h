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

// The login mechanisms, as a bit set in the hello: SRP over the legacy
// password hash, SRP over the password, and the first-time registration of
// a salt and verifier.
enum AuthMechanism : u32
{
	AUTH_MECHANISM_NONE = 0,
	AUTH_MECHANISM_LEGACY_PASSWORD = 1 << 0,
	AUTH_MECHANISM_SRP = 1 << 1,
	AUTH_MECHANISM_FIRST_SRP = 1 << 2,
};
