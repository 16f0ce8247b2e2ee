// What the map needs of a server active object (an entity or a player in
// the server environment): its type and stored state for the block it is
// saved into, its collision box, its attachment parent and the flags the
// environment sets before it removes or deactivates it. The objects
// themselves come with the server environment.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "world/common/activeobject.h"

class ServerEnvironment;

class ServerActiveObject : public ActiveObject
{
public:
	~ServerActiveObject() override = default;

	// A short text naming the object in log lines; a player's object gives
	// the player's name.
	virtual std::string getDescription() = 0;
	// The environment the object lives in, whose scripts run the callbacks
	// of what the object does; null while it is in none.
	ServerEnvironment *getEnv() const { return m_env; }
	// World units, 10 to a node.
	v3f getBasePosition() const { return m_base_position; }

	// The active object type, stored with the object in its map block.
	u8 getType() const override = 0;
	// Replaces `result` with the object's state as it is stored in a map
	// block.
	virtual void getStaticData(std::string *result) const = 0;
	// False when the object has none; otherwise the box in world units.
	bool getCollisionBox(core::aabbox3d<f32> *toset) const override = 0;
	bool collideWithObjects() const override = 0;
	// The object this one is attached to, or null.
	ServerActiveObject *getParent() const override = 0;

	// Set by the environment; the object is gone at the end of the step.
	bool m_pending_removal = false;
	// Set by the environment; the object is stored into its block.
	bool m_pending_deactivation = false;

protected:
	// The id is given when the environment adds the object.
	ServerActiveObject() : ActiveObject(0) {}
	ServerActiveObject(ServerEnvironment *env, v3f pos) :
		ActiveObject(0), m_env(env), m_base_position(pos)
	{}

	ServerEnvironment *m_env = nullptr;
	v3f m_base_position;
};
