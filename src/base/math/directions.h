// The six face neighbours of a node, in the order light and liquid passes
// visit them: +Z, +Y, +X, -Z, -Y, -X.
#pragma once

#include "base/system/types.h"

extern const v3s16 g_6dirs[6];
