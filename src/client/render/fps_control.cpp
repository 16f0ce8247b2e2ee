#include "client/render/fps_control.h"

#include <cmath>
#include <ctime>

#include "base/settings/settings.h"
#include "engine/device/EngineDevice.h"

u64 SystemFrameClock::nowUs()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (u64)ts.tv_sec * 1000000u + (u64)ts.tv_nsec / 1000u;
}

void SystemFrameClock::sleepMs(u64 ms)
{
	timespec req{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
	timespec rem;
	// A signal cuts a sleep short: sleep the rest.
	while (nanosleep(&req, &rem) != 0)
		req = rem;
}

namespace
{
SystemFrameClock g_system_frame_clock;
}

FpsControl::FpsControl(FrameClock *clock) :
	m_clock(clock ? clock : &g_system_frame_clock)
{
}

void FpsControl::reset()
{
	last_time = m_clock->nowUs();
}

u64 FpsControl::minFrameTimeUs(float fps)
{
	// 0, negative and "nan" all mean one frame per second.
	if (!(fps >= 1.0f))
		fps = 1.0f;
	return (u64)(1000000.0f / fps);
}

void FpsControl::limit(EngineDevice *device, float *dtime)
{
	limit(device->isWindowFocused(), dtime);
}

void FpsControl::limit(bool window_focused, float *dtime)
{
	const float fps = g_settings->getFloat(window_focused ? "fps_max" : "fps_max_unfocused");
	const u64 frame_time_min = minFrameTimeUs(fps);

	u64 now = m_clock->nowUs();
	busy_time = now >= last_time ? now - last_time : 0;

	if (busy_time < frame_time_min) {
		sleep_time = frame_time_min - busy_time;
		const u64 start = now;
		if (sleep_time > k_spin_tail_us)
			m_clock->sleepMs((sleep_time - k_spin_tail_us) / 1000);
		while (m_clock->nowUs() - start < sleep_time) {
		}
	} else {
		sleep_time = 0;
	}

	now = m_clock->nowUs();
	*dtime = now > last_time ? (float)(now - last_time) / 1000000.0f : 0.0f;
	last_time = now;
}
