// Content ids: the 16-bit number a map node stores for its node type. The
// node definition manager hands them out; three are reserved and always
// defined.
#pragma once

#include "base/system/types.h"

typedef u16 content_t;

// Stands for a node whose name has no definition.
constexpr content_t CONTENT_UNKNOWN = 125;
constexpr content_t CONTENT_AIR = 126;
// Not loaded or not known; also the answer of lookups that find no id.
constexpr content_t CONTENT_IGNORE = 127;
