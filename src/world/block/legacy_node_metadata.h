// The node metadata of map format 22 and older, where every node's metadata
// had a numeric kind (generic, sign, chest, furnace, locked chest) with a
// body of its own. Reading converts each entry into today's form: string
// keys, an inventory and, for furnaces, a running node timer. Nothing
// writes this form any more.
#pragma once

#include <iosfwd>

class NodeMetadataList;
class NodeTimerList;
class IItemDefManager;

// Replaces the list and the timers with what the stream holds. Throws
// SerializationError on malformed data, keeping the entries converted
// before it.
void content_nodemeta_deserialize_legacy(std::istream &is, NodeMetadataList *meta,
		NodeTimerList *timers, IItemDefManager *item_def_mgr);
