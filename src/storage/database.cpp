#include "storage/database.h"

namespace
{

// Half of the 4096 values of each 12-bit field: adding it to every field
// turns the signed components into unsigned fields without borrows.
constexpr u64 BLOCK_KEY_BIAS = 0x800800800ULL;
constexpr u64 BLOCK_KEY_FIELD_MASK = 0xFFF;
constexpr int BLOCK_KEY_FIELD_OFFSET = 2048;

s16 unbiasField(u64 biased, int shift)
{
	return (s16)((int)((biased >> shift) & BLOCK_KEY_FIELD_MASK) - BLOCK_KEY_FIELD_OFFSET);
}

} // namespace

s64 MapDatabase::getBlockAsInteger(const v3s16 &pos)
{
	return (s64)pos.Z * 0x1000000 + (s64)pos.Y * 0x1000 + (s64)pos.X;
}

v3s16 MapDatabase::getIntegerAsBlock(s64 i)
{
	// Unsigned arithmetic: wraps modulo 2^64 for any key.
	const u64 biased = (u64)i + BLOCK_KEY_BIAS;
	return v3s16(unbiasField(biased, 0), unbiasField(biased, 12), unbiasField(biased, 24));
}
