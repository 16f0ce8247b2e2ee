// The game's callbacks of scripted entities and of the object references
// every active object has in the scripts, as the engine calls them. The
// operations are virtual so that tests can stand in for the game.
#pragma once

#include <string>
#include <unordered_set>

#include "base/system/types.h"
#include "script/lua/script_api_base.h"
#include "world/objects/luaentity_host.h"

class ServerActiveObject;

class ScriptApiEntity : virtual public ScriptApiBase, public ILuaEntityScripts
{
public:

	// Attachment changes of the entity `id`.
	virtual void luaentity_on_detach(u16 id, ServerActiveObject *parent);
	virtual void luaentity_on_detach_child(u16 id, ServerActiveObject *child);
	virtual void luaentity_on_attach_child(u16 id, ServerActiveObject *child);

	// Every object in the environment has a reference in the scripts from
	// its registration until it is removed or stored: the engine's own
	// handle table, core.object_refs and core.objects_by_guid.
	virtual void addObjectReference(ServerActiveObject *obj);
	virtual void removeObjectReference(ServerActiveObject *obj);

	// The entities' own callbacks.
	bool luaentity_Add(u16 id, const char *name) override;
	void luaentity_Remove(u16 id) override;
	void luaentity_GetProperties(u16 id, ServerActiveObject *self, ObjectProperties *prop,
			const std::string &name) override;
	void luaentity_Activate(u16 id, const std::string &staticdata, u32 dtime_s) override;
	void luaentity_Deactivate(u16 id, bool removal) override;
	std::string luaentity_GetStaticdata(u16 id) override;
	void luaentity_Step(u16 id, float dtime, const CollisionMoveResult *moveresult) override;
	bool luaentity_Punch(u16 id, ServerActiveObject *puncher, float time_from_last_punch,
			const ToolCapabilities *toolcap, v3f dir, s32 damage) override;
	bool luaentity_run_simple_callback(u16 id, ServerActiveObject *other,
			const char *field) override;

protected:
	// The state's most derived class names the real type.
	ScriptApiEntity() : ScriptApiBase(ScriptingType::Server) {}

	// Reports, once per entity name and state, an initial property found
	// at the top level of the entity table at the index (through its
	// definition) instead of in "initial_properties".
	void logDeprecationForExistingProperties(lua_State *L, int index,
			const std::string &name);

private:
	// Inside a call: pushes core.luaentities[id] (LuaError when that is
	// not a table).
	void pushEntityTable(u16 id, const char *label);
	// Inside a call, with the error handler at `handler`: pushes the
	// entity's callback and the entity table above it and answers true, or
	// pushes nothing and answers false when the field is nil. Any other
	// value is a LuaError naming the entity.
	bool pushEntityCallback(u16 id, const char *field, const char *label, int handler);

	std::unordered_set<std::string> m_deprecation_reported;
};
