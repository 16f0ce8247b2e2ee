// Units of the world shared by the map, the definitions and the client.
#pragma once

#include "base/system/types.h"

// World units to a node: node boxes, object positions and speeds use them.
constexpr f32 BS = 10.0f;

// Nodes along each edge of a map block.
constexpr s16 MAP_BLOCKSIZE = 16;

// No node exists beyond this distance from the origin on any axis.
constexpr s16 MAX_MAP_GENERATION_LIMIT = 31007;

// Between degrees and radians, in single precision as the clients compute
// them.
constexpr f32 RAD_TO_DEG = 57.2957764f;
constexpr f32 DEG_TO_RAD = 0.0174532924f;
