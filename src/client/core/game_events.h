// Game events: what the camera, the local player, the client environment
// and the game loop announce to whoever listens (the sound maker first of
// all). The client only puts events; the game owns the bus that delivers
// them.
#pragma once

#include "base/system/types.h"

enum GameEventType : u8
{
	GAME_EVENT_VIEW_BOBBING_STEP = 0,
	GAME_EVENT_CAMERA_PUNCH_LEFT = 1,
	GAME_EVENT_CAMERA_PUNCH_RIGHT = 2,
	GAME_EVENT_PLAYER_FALLING_DAMAGE = 3,
	GAME_EVENT_PLAYER_DAMAGE = 4,
	GAME_EVENT_NODE_DUG = 5,
	GAME_EVENT_PLAYER_JUMP = 6,
	GAME_EVENT_PLAYER_REGAIN_GROUND = 7,
};

class ZmEvent
{
public:
	virtual ~ZmEvent() = default;
	virtual u8 getType() const = 0;
};

// An event that carries nothing but its type.
class SimpleTriggerEvent : public ZmEvent
{
public:
	explicit SimpleTriggerEvent(u8 type) : m_type(type) {}
	u8 getType() const override { return m_type; }

private:
	u8 m_type;
};

class ZmEventManager
{
public:
	virtual ~ZmEventManager() = default;
	// Delivers the event to its listeners and deletes it.
	virtual void put(ZmEvent *event) = 0;
};
