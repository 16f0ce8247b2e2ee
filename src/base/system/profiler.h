// Named timing and counting statistics from all over the system, shown on
// the client's profiler page, drawn as graphs or printed to the log by a
// dedicated server.
//
// An entry keeps one value and one count: averaged entries (avg) count
// their samples, summed entries (add) and maxima (max) carry a mark in the
// count instead. Graph values are sums taken away once per frame. Every
// thread may report; one mutex guards the tables.
#pragma once

#include <atomic>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

#include "base/system/porting.h"
#include "base/system/types.h"

class Profiler
{
public:
	// The count of an entry made by add / by max.
	static constexpr int COUNT_ADD = -1;
	static constexpr int COUNT_MAX = -4;

	struct DataPair
	{
		float value = 0;
		// Samples of an averaged entry (0 after clear), or a mark.
		int avgcount = 0;

		float getValue() const { return avgcount >= 1 ? value / avgcount : value; }
	};

	typedef std::map<std::string, float> GraphValues;

	Profiler();

	void add(const std::string &name, float value);
	void avg(const std::string &name, float value);
	void max(const std::string &name, float value);

	void graphAdd(const std::string &name, float value);
	// Moves all graph values to the caller; the profiler starts over.
	void graphTake(GraphValues &values);

	// Zeroes every entry (averages lose their samples, marks stay) and
	// restarts the elapsed time; entries and graph values are kept.
	void clear();

	// The average of an averaged entry, else its value; 0 when unknown.
	float getValue(const std::string &name) const;
	u64 getElapsedMs() const;

	// Prints page `page` (from 1) of `pagecount`, one entry a line in name
	// order, and returns how many entries it printed.
	u32 print(std::ostream &o, u32 page = 1, u32 pagecount = 1);

private:
	mutable std::mutex m_mutex;
	std::map<std::string, DataPair> m_data;
	GraphValues m_graphvalues;
	std::atomic<u64> m_start_time;
};

// The process-wide profiler; code reaches it through g_profiler.
extern Profiler main_profiler;
extern Profiler *g_profiler;

enum ScopeProfilerType : u8
{
	PROFILE_ADD = 1,
	PROFILE_AVG = 2,
	PROFILE_GRAPH_ADD = 3,
	PROFILE_MAX = 4,
};

// Times its scope and reports the duration once, at stop() or when it goes
// away, under the name followed by the unit (" [ms]"). A null profiler
// makes it do nothing.
class ScopeProfiler
{
public:
	ScopeProfiler(Profiler *profiler, const std::string &name,
			ScopeProfilerType type = PROFILE_ADD,
			TimePrecision precision = TIME_PREC_MS);
	~ScopeProfiler();
	ScopeProfiler(const ScopeProfiler &) = delete;
	ScopeProfiler &operator=(const ScopeProfiler &) = delete;

	void stop();

private:
	Profiler *m_profiler;
	std::string m_name;
	u64 m_time1;
	ScopeProfilerType m_type;
	TimePrecision m_precision;
};
