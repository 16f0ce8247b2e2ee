// The device's clock: real milliseconds and a virtual (game) time that can
// stop and run at a speed. Every timer of the process reads one clock.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/types.h"

namespace engine
{

class ITimer : public virtual IReferenceCounted
{
public:
	// Milliseconds of a monotonic clock; wraps at 2^32.
	virtual u32 getRealTime() const = 0;
	// The virtual time as of the last tick.
	virtual u32 getTime() const = 0;
	virtual void setTime(u32 time) = 0;
	// Stops nest: each stop needs one start.
	virtual void stop() = 0;
	virtual void start() = 0;
	// Virtual milliseconds per real millisecond; a negative speed is 0.
	virtual void setSpeed(f32 speed = 1.0f) = 0;
	virtual f32 getSpeed() const = 0;
	virtual bool isStopped() const = 0;
	// Moves the virtual time up to now; the device calls it once a frame.
	virtual void tick() = 0;
};

} // namespace engine
