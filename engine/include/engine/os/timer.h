// The process-wide millisecond clock (os::Timer) and the device's ITimer
// over it (CTimer). The virtual time moves only at tick(), so everything
// drawn in one frame sees one time.
#pragma once

#include "engine/os/ITimer.h"
#include "engine/types.h"

namespace engine
{
namespace os
{

class Timer
{
public:
	// Where real milliseconds come from: the monotonic clock unless a test
	// puts its own source in (null restores the monotonic clock).
	typedef u32 (*RealTimeSource)();
	static void setRealTimeSource(RealTimeSource source);

	static u32 getRealTime();
	// Anchors the virtual time at the present real time; LastVirtualTime
	// stays, so a new device continues the game time.
	static void initTimer();
	static void initVirtualTimer();
	static void tick();

	static u32 getTime();
	static void setTime(u32 time);
	static void stopTimer();
	static void startTimer();
	static void setSpeed(f32 speed);
	static f32 getSpeed();
	static bool isStopped();

private:
	static RealTimeSource Source;
	static f32 VirtualTimerSpeed;
	static s32 VirtualTimerStopCounter;
	static u32 StartRealTime;
	static u32 LastVirtualTime;
	static u32 StaticTime;
};

} // namespace os

class CTimer : public ITimer
{
public:
	CTimer() { os::Timer::initTimer(); }

	u32 getRealTime() const override { return os::Timer::getRealTime(); }
	u32 getTime() const override { return os::Timer::getTime(); }
	void setTime(u32 time) override { os::Timer::setTime(time); }
	void stop() override { os::Timer::stopTimer(); }
	void start() override { os::Timer::startTimer(); }
	void setSpeed(f32 speed = 1.0f) override { os::Timer::setSpeed(speed); }
	f32 getSpeed() const override { return os::Timer::getSpeed(); }
	bool isStopped() const override { return os::Timer::isStopped(); }
	void tick() override { os::Timer::tick(); }
};

} // namespace engine
