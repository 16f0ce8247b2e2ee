// What players do in inventories and forms: moving, dropping and crafting
// items, and the fields of submitted forms, each within what the player may
// touch.
#pragma once

#include <map>
#include <string>

class NetworkPacket;

// Fields submitted together stop counting at this many bytes of names and
// values.
constexpr size_t FORMSPEC_FIELDS_MAX_BYTES = 655360;

// Reads a field list (u16 count, then names with u16 and values with u32
// lengths) at the packet's read position into fields, names cleaned of
// every escape, values of all but escapes; a later name replaces an earlier
// one. Every field is read; false when they come to
// FORMSPEC_FIELDS_MAX_BYTES or more. Throws PacketError for a truncated
// list.
bool pkt_read_formspec_fields(NetworkPacket *pkt, std::map<std::string, std::string> &fields);
