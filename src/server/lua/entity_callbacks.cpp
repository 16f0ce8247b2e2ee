#include "server/lua/entity_callbacks.h"

#include "base/system/debug.h"

void ScriptApiEntity::luaentity_on_detach(u16 id, ServerActiveObject *parent)
{
	not_available_yet("ScriptApiEntity::luaentity_on_detach");
}

void ScriptApiEntity::luaentity_on_detach_child(u16 id, ServerActiveObject *child)
{
	not_available_yet("ScriptApiEntity::luaentity_on_detach_child");
}

void ScriptApiEntity::luaentity_on_attach_child(u16 id, ServerActiveObject *child)
{
	not_available_yet("ScriptApiEntity::luaentity_on_attach_child");
}

void ScriptApiEntity::addObjectReference(ServerActiveObject *obj)
{
	ScriptApiBase::addObjectReference(obj);
}

void ScriptApiEntity::removeObjectReference(ServerActiveObject *obj)
{
	ScriptApiBase::removeObjectReference(obj);
}
