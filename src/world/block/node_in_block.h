#pragma once

// A node's place inside its block as the block formats store it in one
// 16-bit word: x in the low four bits, then y, then z.

#include "base/system/types.h"

inline u16 pack_node_in_block(v3s16 p)
{
	return (u16)(p.Z * 256 + p.Y * 16 + p.X);
}

// z is not masked: a stored z above 15 names no node of the block, and the
// readers refuse it rather than wrap it into the block.
inline v3s16 unpack_node_in_block(u16 packed)
{
	return v3s16(packed & 15, (packed >> 4) & 15, packed >> 8);
}
