// What a scripted entity asks of the world it lives in: the game's entity
// callbacks, the environment its collisions run against, fresh GUIDs and
// the pace of position updates. The server environment implements it; the
// entity object stays below the server, and tests hand in their own.
#pragma once

#include <string>

#include "base/crypto/guid.h"
#include "base/system/types.h"

class Environment;
class ServerActiveObject;
struct CollisionMoveResult;
struct ObjectProperties;
struct ToolCapabilities;

// The game's side of a scripted entity, keyed by the object id.
class ILuaEntityScripts
{
public:
	virtual ~ILuaEntityScripts() = default;

	// Creates the entity's table; false when no entity of that name is
	// registered.
	virtual bool luaentity_Add(u16 id, const char *name) = 0;
	// Deletes the entity's table.
	virtual void luaentity_Remove(u16 id) = 0;
	// Fills the properties from the entity definition.
	virtual void luaentity_GetProperties(u16 id, ServerActiveObject *self,
			ObjectProperties *prop, const std::string &name) = 0;
	virtual void luaentity_Activate(u16 id, const std::string &staticdata, u32 dtime_s) = 0;
	// removal: the entity leaves for good rather than being stored.
	virtual void luaentity_Deactivate(u16 id, bool removal) = 0;
	// The state to store; empty when the entity has no function for it.
	virtual std::string luaentity_GetStaticdata(u16 id) = 0;
	// moveresult is null when the entity did not collide this step.
	virtual void luaentity_Step(u16 id, float dtime, const CollisionMoveResult *moveresult) = 0;
	// True when the game handled the punch itself.
	virtual bool luaentity_Punch(u16 id, ServerActiveObject *puncher,
			float time_from_last_punch, const ToolCapabilities *toolcap, v3f dir,
			s32 damage) = 0;
	// "on_death" and "on_rightclick"; true when the entity has the callback.
	virtual bool luaentity_run_simple_callback(u16 id, ServerActiveObject *other,
			const char *field) = 0;
};

class ILuaEntityHost
{
public:
	virtual ~ILuaEntityHost() = default;

	// Null once the scripts are gone (the server is shutting down).
	virtual ILuaEntityScripts *getEntityScripts() = 0;
	// What physical entities collide with; its game definition gives the
	// node definitions.
	virtual Environment *getCollisionEnvironment() = 0;
	virtual MyGUID nextGUID() = 0;
	// Seconds between position updates clients expect.
	virtual f32 getRecommendedSendInterval() const = 0;
};
