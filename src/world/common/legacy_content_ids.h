// Content ids of the oldest map formats. Formats 19 and older numbered some
// nodes differently; their ids are first renumbered and then named through
// the fixed legacy name table, which also names the material numbers of
// old item strings.
#pragma once

#include "base/system/types.h"
#include "world/common/content_ids.h"

class NameIdMapping;

// The content id of a node read from map format `version`, renumbered when
// that format is 19 or older; any other id, or a newer format, passes
// unchanged. The node's param1 and param2 never change with it.
content_t mapnode_translate_to_internal(content_t content, u8 version);

// Adds the 42 names of the legacy ids to the mapping (it is not emptied
// first). "unknown" is not among them.
void content_mapnode_get_name_id_mapping(NameIdMapping *nimap);
