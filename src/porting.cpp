#include "porting.h"

#include <ctime>

#include "debug.h"

namespace porting
{

u64 getTime(TimePrecision prec)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	const u64 s = (u64)ts.tv_sec;
	const u64 ns = (u64)ts.tv_nsec;
	switch (prec) {
	case TIME_PREC_S:
		return s;
	case TIME_PREC_MS:
		return s * 1000 + ns / 1000000;
	case TIME_PREC_US:
		return s * 1000000 + ns / 1000;
	case TIME_PREC_NS:
		return s * 1000000000 + ns;
	}
	FATAL_ERROR("Called getTime with invalid time precision");
}

} // namespace porting
