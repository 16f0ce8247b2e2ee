// Deterministic pseudo-random generators: the same seed gives the same
// sequence on every machine, so worlds generate identically everywhere.
//
// PcgRandom is PCG32 (64-bit state, odd increment, XSH RR output).
// PseudoRandom is a 32-bit linear congruential generator with a 15-bit
// output whose exact sequence shapes existing worlds.
//
// A generator object belongs to one caller and has no lock; the process-wide
// generator g_pcgrand (base/math/numeric.h) wraps one with a mutex.
#pragma once

#include <cstddef>

#include "base/system/types.h"

class PcgRandom
{
public:
	static constexpr u64 DEFAULT_STATE = 0x853c49e6748fea9bULL;
	static constexpr u64 DEFAULT_SEQ = 0xda3e39cb94b95bdbULL;

	PcgRandom(u64 state = DEFAULT_STATE, u64 seq = DEFAULT_SEQ) { seed(state, seq); }

	void seed(u64 state, u64 seq = DEFAULT_SEQ)
	{
		m_state = 0U;
		m_inc = (seq << 1u) | 1u;
		next();
		m_state += state;
		next();
	}

	u32 next()
	{
		const u64 oldstate = m_state;
		m_state = oldstate * MULTIPLIER + m_inc;
		const u32 xorshifted = (u32)(((oldstate >> 18u) ^ oldstate) >> 27u);
		const u32 rot = (u32)(oldstate >> 59u);
		return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
	}

	// Uniform in [min, max]; throws PrngException when max < min.
	s32 range(s32 min, s32 max);
	// Four bytes per draw, lowest byte first.
	void bytes(void *out, size_t len);
	// The rounded mean of num_trials draws of range(min, max).
	s32 randNormalDist(s32 min, s32 max, int num_trials = 6);

	void getState(u64 state[2]) const
	{
		state[0] = m_state;
		state[1] = m_inc;
	}
	void setState(const u64 state[2])
	{
		m_state = state[0];
		m_inc = state[1];
	}

	static constexpr u64 MULTIPLIER = 6364136223846793005ULL;

private:
	u64 m_state;
	u64 m_inc;
};

class PseudoRandom
{
public:
	static constexpr s32 RANDOM_MAX = 32767;

	PseudoRandom(s32 seed = 0) : m_next(seed) {}

	void seed(s32 seed) { m_next = seed; }

	s32 next()
	{
		m_next = (s32)((u32)m_next * 1103515245u + 12345u);
		return (m_next / 65536) & RANDOM_MAX;
	}

	// min + next() mod (max - min + 1); spans above 6553 throw
	// PrngException, as does max < min.
	s32 range(s32 min, s32 max);

	s32 getState() const { return m_next; }

private:
	s32 m_next;
};
