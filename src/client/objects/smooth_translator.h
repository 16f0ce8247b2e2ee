// Smoothing of the sparse values a server sends (an object's position or
// rotation, a few times a second) into a value for every frame: the shown
// value moves from where it was at the last update towards the new target
// over the time updates are expected to take.
#pragma once

#include <algorithm>
#include <cmath>

#include "base/system/types.h"

template <typename T>
struct SmoothTranslator
{
	T old_value{};
	T current{};
	T target{};
	// Estimated seconds between updates.
	f32 interval = 0.0f;
	f32 elapsed = 0.0f;
	// A final target is never overshot.
	bool target_is_final = true;

	void init(T value)
	{
		old_value = current = target = value;
		interval = elapsed = 0.0f;
		target_is_final = true;
	}

	// update_interval <= 0 estimates the interval from the time since the
	// last update.
	void update(T new_target, bool is_final, f32 update_interval)
	{
		target_is_final = is_final;
		old_value = current;
		target = new_target;
		if (update_interval > 0.0f)
			interval = update_interval;
		else if (interval >= 0.001f && interval <= 1.0f)
			interval = (f32)((double)interval * 0.9 + (double)elapsed * 0.1);
		else
			interval = elapsed;
		elapsed = 0.0f;
	}

	void translate(f32 dtime)
	{
		current = old_value + (target - old_value) * advanceRatio(dtime);
	}

	// As translate, for angles in degrees: every component turns the
	// shorter way round.
	void translateAngles(f32 dtime)
	{
		const f32 ratio = advanceRatio(dtime);
		turnAngle(current.X, old_value.X, target.X, ratio);
		turnAngle(current.Y, old_value.Y, target.Y, ratio);
		turnAngle(current.Z, old_value.Z, target.Z, ratio);
	}

private:
	static void turnAngle(f32 &shown, f32 from, f32 to, f32 ratio)
	{
		f32 d = std::fabs(to - from);
		if (d > 180.0f)
			d = 360.0f - d;
		const f32 step = d * ratio;
		f32 delta = to - shown;
		if (delta < 0.0f)
			delta += 360.0f;
		if (delta > step && 360.0f - delta > step) {
			shown += delta < 180.0f ? step : -step;
			if (shown >= 360.0f)
				shown -= 360.0f;
		} else {
			shown = to;
		}
	}

	f32 advanceRatio(f32 dtime)
	{
		elapsed += dtime;
		f32 ratio = interval > 0.001f ? elapsed / interval * 0.8f : 0.8f;
		// Past a target that is not final the object is expected to go on.
		return std::min(ratio, target_is_final ? 1.0f : 1.5f);
	}
};
