#include "base/math/random.h"

#include <cstring>
#include <string>

#include "base/system/exceptions.h"

s32 PcgRandom::range(s32 min, s32 max)
{
	if (max < min)
		throw PrngException("Invalid range (max < min)");
	if (max == min)
		return min;

	const u32 span = (u32)max - (u32)min;
	if (span == 0xFFFFFFFFu)
		return (s32)((u32)min + next());

	// Drop the draws below 2^32 mod bound so that every value is equally
	// likely.
	const u32 bound = span + 1;
	const u32 threshold = (u32)(-bound) % bound;
	u32 r;
	while ((r = next()) < threshold) {
	}
	return (s32)((u32)min + r % bound);
}

void PcgRandom::bytes(void *out, size_t len)
{
	u8 *outb = (u8 *)out;
	while (len > 0) {
		const u32 r = next();
		const size_t n = len < 4 ? len : 4;
		for (size_t i = 0; i < n; i++)
			outb[i] = (u8)(r >> (8 * i));
		outb += n;
		len -= n;
	}
}

s32 PcgRandom::randNormalDist(s32 min, s32 max, int num_trials)
{
	if (num_trials < 1)
		throw PrngException("Invalid number of trials: " + std::to_string(num_trials) +
				" (must be at least 1)");
	u32 accum = 0;
	for (int i = 0; i < num_trials; i++)
		accum += (u32)range(min, max);
	const float mean = (float)(s32)accum / (float)num_trials;
	return (s32)(mean + (mean >= 0.0f ? 0.5f : -0.5f));
}

s32 PseudoRandom::range(s32 min, s32 max)
{
	if (max < min)
		throw PrngException("Invalid range (max < min)");
	if ((u32)max - (u32)min > 6553)
		throw PrngException("Range too large");
	return min + next() % (max - min + 1);
}
