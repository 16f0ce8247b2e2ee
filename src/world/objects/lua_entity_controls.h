// What scripts may change on a scripted entity beyond what every unit has:
// its motion, texture modifier and sprite. The scripted entity object
// implements it; the scripts' object handles reach entities through it and
// through UnitSAO for rotation.
#pragma once

#include <string>

#include "base/system/types.h"

class LuaEntityControls
{
public:
	virtual ~LuaEntityControls() = default;

	// World units per second (and per second squared).
	virtual void setVelocity(v3f velocity) = 0;
	virtual v3f getVelocity() const = 0;
	virtual void setAcceleration(v3f acceleration) = 0;
	virtual v3f getAcceleration() const = 0;

	// A changed modifier is sent with the entity's next step; an equal
	// one changes nothing.
	virtual void setTextureMod(const std::string &mod) = 0;
	virtual std::string getTextureMod() const = 0;

	// Queues the reliable set-sprite message.
	virtual void setSprite(v2s16 start_frame, int num_frames, float framelength,
			bool select_x_by_camera) = 0;
};
