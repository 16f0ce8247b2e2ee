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

bool ScriptApiEntity::luaentity_Add(u16 id, const char *name)
{
	not_available_yet("ScriptApiEntity::luaentity_Add");
}

void ScriptApiEntity::luaentity_Remove(u16 id)
{
	not_available_yet("ScriptApiEntity::luaentity_Remove");
}

void ScriptApiEntity::luaentity_GetProperties(u16 id, ServerActiveObject *self,
		ObjectProperties *prop, const std::string &name)
{
	not_available_yet("ScriptApiEntity::luaentity_GetProperties");
}

void ScriptApiEntity::luaentity_Activate(u16 id, const std::string &staticdata, u32 dtime_s)
{
	not_available_yet("ScriptApiEntity::luaentity_Activate");
}

void ScriptApiEntity::luaentity_Deactivate(u16 id, bool removal)
{
	not_available_yet("ScriptApiEntity::luaentity_Deactivate");
}

std::string ScriptApiEntity::luaentity_GetStaticdata(u16 id)
{
	not_available_yet("ScriptApiEntity::luaentity_GetStaticdata");
}

void ScriptApiEntity::luaentity_Step(u16 id, float dtime, const CollisionMoveResult *moveresult)
{
	not_available_yet("ScriptApiEntity::luaentity_Step");
}

bool ScriptApiEntity::luaentity_Punch(u16 id, ServerActiveObject *puncher,
		float time_from_last_punch, const ToolCapabilities *toolcap, v3f dir, s32 damage)
{
	not_available_yet("ScriptApiEntity::luaentity_Punch");
}

bool ScriptApiEntity::luaentity_run_simple_callback(u16 id, ServerActiveObject *other,
		const char *field)
{
	not_available_yet("ScriptApiEntity::luaentity_run_simple_callback");
}
