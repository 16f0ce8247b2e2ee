// A stopwatch: from construction (or start) to its first stop, adding the
// elapsed time to a counter of the caller's or writing it to the info log.
// Belongs to one thread.
#pragma once

#include <string>

#include "base/system/porting.h"
#include "base/system/types.h"

class TimeTaker
{
public:
	// result, when given, receives the durations instead of the log.
	TimeTaker(const std::string &name, u64 *result = nullptr,
			TimePrecision precision = TIME_PREC_MS);
	~TimeTaker() { stop(); }
	TimeTaker(const TimeTaker &) = delete;
	TimeTaker &operator=(const TimeTaker &) = delete;

	// Restarts the measurement; a stopped TimeTaker stays stopped.
	void start() { m_time1 = porting::getTime(m_precision); }

	// The duration on the first call, 0 afterwards. Logs "<name> took
	// <n><unit>" unless quiet, a counter was given or the name is empty.
	u64 stop(bool quiet = false);

	// Time since the start, running or not.
	u64 getTimerTime();

private:
	std::string m_name;
	u64 *m_result;
	u64 m_time1;
	bool m_running = true;
	TimePrecision m_precision;
};
