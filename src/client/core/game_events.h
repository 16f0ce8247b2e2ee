// Game events: what the camera, the local player, the client environment
// and the game loop announce to whoever listens (the sound maker first of
// all). The client only puts events; the game owns the bus that delivers
// them, at once, to the callbacks registered for each type.
#pragma once

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

#include <array>
#include <vector>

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
	GAME_EVENT_TYPE_COUNT = 8,
};

class ZmEvent
{
public:
	// One of GameEventType.
	using Type = u8;

	virtual ~ZmEvent() = default;
	virtual Type getType() const = 0;
};

// An event that carries nothing but its type.
class SimpleTriggerEvent : public ZmEvent
{
public:
	explicit SimpleTriggerEvent(Type type) : m_type(type) {}
	Type getType() const override { return m_type; }

private:
	Type m_type;
};

class NodeDugEvent : public ZmEvent
{
public:
	NodeDugEvent(v3s16 position, MapNode node) : position(position), node(node) {}
	Type getType() const override { return GAME_EVENT_NODE_DUG; }

	v3s16 position;
	// As it was read before it was dug.
	MapNode node;
};

using GameEventCallback = void (*)(ZmEvent *event, void *data);

class ZmEventManager
{
public:
	virtual ~ZmEventManager() = default;
	// Delivers the event to its listeners and deletes it.
	virtual void put(ZmEvent *event) = 0;
	virtual void reg(ZmEvent::Type type, GameEventCallback callback, void *data) = 0;
	// Null data removes every registration of the callback, whatever its data.
	virtual void dereg(ZmEvent::Type type, GameEventCallback callback, void *data) = 0;
};

class EventManager : public ZmEventManager
{
public:
	struct FuncSpec
	{
		GameEventCallback callback;
		// Handed back unchanged; never owned by the bus.
		void *data;
	};
	// In registration order; a pair registered twice is called twice.
	using Dest = std::vector<FuncSpec>;

	void put(ZmEvent *event) override;
	// A callback that changes registrations while an event is being
	// delivered would pull the list out from under the delivery: such calls
	// are refused and logged. So are types outside the eight.
	void reg(ZmEvent::Type type, GameEventCallback callback, void *data) override;
	void dereg(ZmEvent::Type type, GameEventCallback callback, void *data) override;

private:
	bool refuseChange(ZmEvent::Type type, const char *what) const;

	std::array<Dest, GAME_EVENT_TYPE_COUNT> m_type_lists;
	unsigned int m_delivering = 0;
};
