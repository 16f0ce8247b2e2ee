// Paces the client's frames to fps_max (focused window) or
// fps_max_unfocused: sleeps away what remains of the frame, spinning the
// last 2 ms so pacing does not depend on the system's sleep granularity.
#pragma once

#include "base/system/types.h"

namespace engine
{
class EngineDevice;
}

// Monotonic microseconds and a sleep; tests drive a clock of their own.
class FrameClock
{
public:
	virtual ~FrameClock() = default;
	virtual u64 nowUs() = 0;
	virtual void sleepMs(u64 ms) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
class SystemFrameClock : public FrameClock
{
public:
	u64 nowUs() override;
	void sleepMs(u64 ms) override;
};

class FpsControl
{
public:
	// A null clock is the system's.
	explicit FpsControl(FrameClock *clock = nullptr);

	void reset();
	// Waits as needed and writes the frame's length in seconds.
	void limit(EngineDevice *device, float *dtime);
	// The same with the focus given instead of read from a device.
	void limit(bool window_focused, float *dtime);

	// The shortest frame for a frame rate setting, in microseconds.
	static u64 minFrameTimeUs(float fps);

	u64 last_time = 0;
	u64 busy_time = 0;
	u64 sleep_time = 0;

private:
	static constexpr u64 k_spin_tail_us = 2000;

	FrameClock *m_clock;
};
