#include "world/objects/environment.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "world/map/map.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/voxel_line_iterator.h"

// What the clock starts at when no configuration says otherwise.
static const char *const DEFAULT_WORLD_START_TIME = "6125";

Environment::Environment(IGameDef *gamedef) : m_gamedef(gamedef)
{
	std::string start = DEFAULT_WORLD_START_TIME;
	if (g_settings)
		g_settings->getNoEx("world_start_time", start);
	// atoi's reading: leading blanks, a sign and digits; anything else ends
	// the number. strtol gives the same for numbers in range and a defined
	// result for the others, which then saturate as an int.
	long start_time = std::strtol(start.c_str(), nullptr, 10);
	start_time = std::clamp<long>(start_time, INT_MIN, INT_MAX);
	m_time_of_day = (u32)(int)start_time;
	m_time_of_day_f = (f32)m_time_of_day / TIME_OF_DAY_UNITS;
}

void Environment::setTimeOfDay(u32 time)
{
	std::lock_guard<std::mutex> lock(m_time_lock);
	if (time < m_time_of_day)
		m_day_count++;
	m_time_of_day = time;
	m_time_of_day_f = (f32)time / TIME_OF_DAY_UNITS;
}

u32 Environment::getTimeOfDay()
{
	std::lock_guard<std::mutex> lock(m_time_lock);
	return m_time_of_day;
}

f32 Environment::getTimeOfDayF()
{
	std::lock_guard<std::mutex> lock(m_time_lock);
	return m_time_of_day_f;
}

void Environment::stepTimeOfDay(f32 dtime)
{
	std::lock_guard<std::mutex> lock(m_time_lock);

	// A negative or NaN speed has no meaning for the clock; it stands still
	// as at speed 0 instead of running off through a negative unit count.
	f32 speed = m_time_of_day_speed.load();
	if (!(speed > 0.0f))
		speed = 0.0f;
	// Milli-hours per real second.
	const f32 rate = (f32)((f64)speed * TIME_OF_DAY_UNITS / 86400.0);

	if (rate <= 0.0f || !std::isfinite(m_time_conversion_skew + dtime)) {
		// Time that passed while the clock stood still is not owed to it:
		// when the speed comes back the clock goes on from where it stood.
		m_time_conversion_skew = 0.0f;
		return;
	}

	m_time_conversion_skew += dtime;
	const f32 units_f = m_time_conversion_skew * rate;
	u32 units = 0;
	if (units_f >= 4294967295.0f)
		units = 0xFFFFFFFF;
	else if (units_f >= 1.0f)
		units = (u32)units_f;

	bool wrapped = false;
	if (units != 0) {
		const u64 next = (u64)m_time_of_day + units;
		if (next < TIME_OF_DAY_UNITS) {
			m_time_of_day = (u32)next;
		} else {
			m_day_count++;
			m_time_of_day = (u32)(next % TIME_OF_DAY_UNITS);
			m_time_of_day_f = (f32)((f64)m_time_of_day / TIME_OF_DAY_UNITS);
			wrapped = true;
		}
		m_time_conversion_skew -= (f32)units / rate;
	}

	// The fraction moves smoothly every step; the two meet again exactly at
	// each day change.
	if (!wrapped) {
		m_time_of_day_f += speed / 24 / 3600 * dtime;
		if (m_time_of_day_f > 1.0f)
			m_time_of_day_f -= 1.0f;
		if (m_time_of_day_f < 0.0f)
			m_time_of_day_f += 1.0f;
	}
}

void Environment::setDayNightRatioOverride(bool enable, u32 value)
{
	std::lock_guard<std::mutex> lock(m_time_lock);
	m_enable_day_night_ratio_override = enable;
	m_day_night_ratio_override = value;
}

u32 Environment::getDayNightRatio()
{
	std::lock_guard<std::mutex> lock(m_time_lock);
	if (m_enable_day_night_ratio_override)
		return m_day_night_ratio_override;
	return time_to_daynight_ratio(m_time_of_day_f * TIME_OF_DAY_UNITS);
}

u32 time_to_daynight_ratio(f32 time_of_day)
{
	// Dawn, from full night to full day; dusk mirrors it about noon.
	struct Point
	{
		f32 time;
		f32 ratio;
	};
	static const Point dawn[] = {
		{4375, 175}, {4625, 175}, {4875, 250}, {5125, 350}, {5375, 500},
		{5625, 675}, {5875, 875}, {6125, 1000}, {6375, 1000},
	};
	constexpr f32 NIGHT_END = 4625;
	constexpr f32 DAY_START = 6125;
	constexpr u32 NIGHT_RATIO = 175;
	constexpr u32 DAY_RATIO = 1000;

	f32 t = time_of_day;
	if (!std::isfinite(t))
		t = 0;
	t = std::fmod(t, (f32)TIME_OF_DAY_UNITS);
	if (t < 0)
		t += TIME_OF_DAY_UNITS;
	if (t > TIME_OF_DAY_UNITS / 2)
		t = TIME_OF_DAY_UNITS - t;

	if (t <= NIGHT_END)
		return NIGHT_RATIO;
	if (t >= DAY_START)
		return DAY_RATIO;
	for (size_t i = 1; i < std::size(dawn); i++) {
		if (dawn[i].time <= t)
			continue;
		const Point &a = dawn[i - 1];
		const Point &b = dawn[i];
		const f32 f = (t - a.time) / (b.time - a.time);
		return (u32)(f * b.ratio + (1.0f - f) * a.ratio);
	}
	return DAY_RATIO;
}

bool Environment::line_of_sight(v3f pos1, v3f pos2, v3s16 *p)
{
	const v3f start = pos1 / BS;
	const v3f delta = (pos2 - pos1) / BS;
	// A line with a coordinate that is not a number reaches nothing.
	if (!std::isfinite(start.X + start.Y + start.Z + delta.X + delta.Y + delta.Z))
		return false;

	voxalgo::VoxelLineIterator iterator(start, delta);
	Map &map = getMap();
	for (;;) {
		const v3s16 pos = iterator.m_current_node_pos;
		if (map.getNode(pos).getContent() != CONTENT_AIR) {
			if (p)
				*p = pos;
			return false;
		}
		if (!iterator.hasNextVoxel())
			return true;
		iterator.next();
	}
}
