// The base of the server's and the client's world state: the clock of the
// world (time of day in milli-hours, its speed, the day count and the
// day-night ratio with its override), the line-of-sight test and the
// incremental raycast. Map access, stepping and the choice of active
// objects belong to the two subclasses.
//
// The clock is read from several threads: its fields are guarded by
// m_time_lock, except the speed, which the owner stores without the lock,
// and the day count, which readers take without it (so a reader can see a
// new day a moment before the new time of day).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "base/system/types.h"
#include "engine/core/line3d.h"
#include "world/common/pointedthing.h"

class IGameDef;
class Map;
class RaycastState;

// Milli-hours in a day: 6000 is 06:00, 12000 noon.
constexpr u32 TIME_OF_DAY_UNITS = 24000;

// The day-night light ratio (175 at night to 1000 by day) of a time of day
// in milli-hours, interpolated through dawn and dusk and mirrored about
// noon. Any float is accepted; whole days are reduced away.
u32 time_to_daynight_ratio(f32 time_of_day);

class Environment
{
public:
	// The time of day starts at the setting world_start_time; the clock
	// stands still until the owner sets a speed.
	explicit Environment(IGameDef *gamedef);
	virtual ~Environment() = default;
	Environment(const Environment &) = delete;
	Environment &operator=(const Environment &) = delete;

	// Advances the world by dtime seconds.
	virtual void step(f32 dtime) = 0;
	virtual Map &getMap() = 0;

	// 0 to 23999; moving the clock backwards counts as a new day.
	virtual void setTimeOfDay(u32 time);

	// Appends a PointedThing, with its intersection point, normal and
	// squared distance from the shootline's start, for each pointable
	// active object whose selection box the shootline crosses.
	virtual void getSelectedActiveObjects(const core::line3d<f32> &shootline,
			std::vector<PointedThing> &objects,
			const std::optional<Pointabilities> &pointabilities) = 0;

	u32 getTimeOfDay();
	// The time of day as a fraction of the day; moves smoothly between the
	// whole milli-hours of getTimeOfDay.
	f32 getTimeOfDayF();
	// Advances the clock by dtime real seconds at the current speed.
	void stepTimeOfDay(f32 dtime);
	// Game days per real day. Speeds that are not positive stop the clock.
	void setTimeOfDaySpeed(f32 speed) { m_time_of_day_speed.store(speed); }
	f32 getTimeOfDaySpeed() const { return m_time_of_day_speed.load(); }

	void setDayNightRatioOverride(bool enable, u32 value);
	// 0 to 1000: the override while it is on, else the ratio of the time.
	u32 getDayNightRatio();

	u32 getDayCount() const { return m_day_count.load(); }

	// True when every node on the segment between two world positions is
	// air. Otherwise false, with the first other node (an unloaded one
	// reads as "ignore" and blocks too) in *p when p is given.
	bool line_of_sight(v3f pos1, v3f pos2, v3s16 *p = nullptr);

	// The next thing the ray of state meets, nearest first, or a result of
	// type nothing once the line is exhausted or blocked (raycast.h).
	void continueRaycast(RaycastState *state, PointedThing *result);

	IGameDef *getGameDef() { return m_gamedef; }

protected:
	std::atomic<f32> m_time_of_day_speed{0.0f};

private:
	u32 m_time_of_day;
	f32 m_time_of_day_f;
	// Real seconds stepped but not yet turned into whole milli-hours.
	f32 m_time_conversion_skew = 0.0f;
	bool m_enable_day_night_ratio_override = false;
	u32 m_day_night_ratio_override = 0;
	std::atomic<u32> m_day_count{0};
	IGameDef *m_gamedef;
	std::mutex m_time_lock;
};
