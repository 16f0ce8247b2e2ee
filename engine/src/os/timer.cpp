#include "engine/os/timer.h"

#include "engine/os/platform.h"

namespace engine
{
namespace os
{

Timer::RealTimeSource Timer::Source = nullptr;
f32 Timer::VirtualTimerSpeed = 1.0f;
s32 Timer::VirtualTimerStopCounter = 0;
u32 Timer::StartRealTime = 0;
u32 Timer::LastVirtualTime = 0;
u32 Timer::StaticTime = 0;

void Timer::setRealTimeSource(RealTimeSource source)
{
	Source = source;
}

u32 Timer::getRealTime()
{
	return Source ? Source() : platform::monotonicMilliseconds();
}

void Timer::initTimer()
{
	initVirtualTimer();
}

void Timer::initVirtualTimer()
{
	StaticTime = StartRealTime = getRealTime();
}

void Timer::tick()
{
	StaticTime = getRealTime();
}

u32 Timer::getTime()
{
	if (isStopped())
		return LastVirtualTime;
	// The unsigned difference stays right across the 2^32 wrap of the
	// real time.
	const u32 elapsed = StaticTime - StartRealTime;
	return LastVirtualTime + static_cast<u32>(static_cast<f32>(elapsed) * VirtualTimerSpeed);
}

void Timer::setTime(u32 time)
{
	StaticTime = StartRealTime = getRealTime();
	LastVirtualTime = time;
}

void Timer::stopTimer()
{
	if (!isStopped())
		LastVirtualTime = getTime();
	--VirtualTimerStopCounter;
}

void Timer::startTimer()
{
	++VirtualTimerStopCounter;
	if (VirtualTimerStopCounter >= 0)
		setTime(LastVirtualTime);
}

void Timer::setSpeed(f32 speed)
{
	// Re-anchor first, so the time so far keeps the old speed.
	setTime(getTime());
	VirtualTimerSpeed = speed < 0.0f ? 0.0f : speed;
}

f32 Timer::getSpeed()
{
	return VirtualTimerSpeed;
}

bool Timer::isStopped()
{
	return VirtualTimerStopCounter < 0;
}

} // namespace os
} // namespace engine
