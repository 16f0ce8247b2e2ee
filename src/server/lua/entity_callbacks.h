// The game's callbacks of scripted entities and of the object references
// every active object has in the scripts, as the engine calls them. The
// operations are virtual so that tests can stand in for the game.
#pragma once

#include "base/system/types.h"
#include "script/lua/script_api_base.h"

class ServerActiveObject;

class ScriptApiEntity : virtual public ScriptApiBase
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

protected:
	// The state's most derived class names the real type.
	ScriptApiEntity() : ScriptApiBase(ScriptingType::Server) {}
};
