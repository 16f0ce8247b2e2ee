#include "script/lua/object_ref.h"

#include "script/lua/lua_headers.h"
#include "world/common/serveractiveobject.h"

ObjectRef *ObjectRef::checkObject(lua_State *L, int narg)
{
	void *ud = luaL_checkudata(L, narg, className);
	ObjectRef *ref = *static_cast<ObjectRef **>(ud);
	if (!ref)
		luaL_error(L, "Object of type %s has been deleted already", className);
	return ref;
}

ServerActiveObject *ObjectRef::getobject(ObjectRef *ref)
{
	ServerActiveObject *object = ref->m_object;
	if (object && (object->m_pending_removal || object->m_pending_deactivation))
		return nullptr;
	return object;
}
