// Node timers: at most one running timer per node of a map block. When a
// timer expires the server calls the node's timer callback of the game.
//
// A block's NodeTimerList keeps its timers ordered by expiry on a clock of
// its own, which only stepping the block advances. A timer stores its
// expiry, not its elapsed time; the elapsed time is derived whenever it is
// read, so a timer read from disk keeps its remaining time whatever the
// block's clock shows.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "base/system/types.h"

struct NodeTimer
{
	NodeTimer() = default;
	NodeTimer(f32 timeout_, f32 elapsed_, v3s16 position_) :
		timeout(timeout_), elapsed(elapsed_), position(position_)
	{}

	// Seconds from the start to the expiry; 0 stands for "no timer" where
	// a timer is returned by value.
	f32 timeout = 0.0f;
	// Seconds already run.
	f32 elapsed = 0.0f;
	// Relative to the block, 0 to 15 on each axis.
	v3s16 position;
};

class NodeTimerList
{
public:
	// The position must have no timer yet: callers remove the old one.
	void insert(const NodeTimer &timer);
	void remove(v3s16 p);
	// The timer at p with its current elapsed time, or a timer with
	// timeout 0 at p when there is none.
	NodeTimer get(v3s16 p) const;
	// Removes every timer; the clock keeps its time.
	void clear();

	// Advances the clock and hands back the timers that expired, in expiry
	// order (equal expiries in insertion order), their elapsed time
	// including the overshoot. They are gone from the list.
	std::vector<NodeTimer> step(f32 dtime);

	// version is the map format of the enclosing block (24 to 29).
	void serialize(std::ostream &os, u8 version) const;
	// Replaces the timers. Entries with a timeout of 0 or less, outside the
	// block or at a position taken already are skipped with a warning.
	void deSerialize(std::istream &is, u8 version);

	size_t size() const { return m_timers.size(); }
	// The earliest expiry on the list's clock, or -1 without timers.
	f64 getNextTriggerTime() const { return m_next_trigger_time; }

private:
	typedef std::multimap<f64, NodeTimer> TimerMap;

	// The current elapsed time of a timer that expires at `expiry`.
	f32 elapsedAt(f64 expiry, f32 timeout) const
	{
		return (f32)(m_time - expiry) + timeout;
	}
	void updateNextTriggerTime()
	{
		m_next_trigger_time = m_timers.empty() ? -1.0 : m_timers.begin()->first;
	}

	// By expiry; equal expiries keep their insertion order.
	TimerMap m_timers;
	std::map<v3s16, TimerMap::iterator> m_timer_index;
	f64 m_next_trigger_time = -1.0;
	f64 m_time = 0.0;
};
