// Helpers the message builders share: strings that name the message and
// field they were refused for instead of wrapping their length.
#pragma once

#include <string>
#include <string_view>

#include "net/protocol/networkpacket.h"

// Throws PacketError "<command>: <field> too long (<n> bytes)" when the
// value does not fit a u16 byte count.
void put_string16(NetworkPacket &pkt, const char *field, std::string_view value);
// The same for a u32 byte count (at most 64 MiB).
void put_long_string(NetworkPacket &pkt, const char *field, std::string_view value);
// The same for a UTF-16 text of at most 65535 units.
void put_wide(NetworkPacket &pkt, const char *field, std::wstring_view value);
// Throws PacketError naming the command and field for a count over 65535.
u16 checked_count16(const NetworkPacket &pkt, const char *field, size_t count);
