// Platform layer: the only place that talks to the operating system's
// own interfaces (time, folders, signals, secure random, processes).
#pragma once

#include <cstdint>

#include "irrlichttypes.h"

enum TimePrecision : uint8_t
{
	TIME_PREC_S,
	TIME_PREC_MS,
	TIME_PREC_US,
	TIME_PREC_NS,
};

namespace porting
{

// Monotonic clock reading in the given unit; serves only for differences.
u64 getTime(TimePrecision prec);

inline u64 getTimeS() { return getTime(TIME_PREC_S); }
inline u64 getTimeMs() { return getTime(TIME_PREC_MS); }
inline u64 getTimeUs() { return getTime(TIME_PREC_US); }
inline u64 getTimeNs() { return getTime(TIME_PREC_NS); }

} // namespace porting
