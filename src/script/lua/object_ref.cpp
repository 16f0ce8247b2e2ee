#include "script/lua/object_ref.h"

#include "base/system/debug.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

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

void ObjectRef::create(lua_State *L, ServerActiveObject *object)
{
	auto *block = static_cast<ObjectRef **>(lua_newuserdata(L, sizeof(ObjectRef *)));
	*block = new ObjectRef(object);
	luaL_getmetatable(L, className);
	lua_setmetatable(L, -2);
}

void ObjectRef::set_null(lua_State *L, ServerActiveObject *object)
{
	auto *block = static_cast<ObjectRef **>(luaL_testudata(L, -1, className));
	FATAL_ERROR_IF(!block || !*block || (*block)->m_object != object,
			"ObjectRef table was messed with");
	(*block)->clearObject();
}

int ObjectRef::gc_object(lua_State *L)
{
	auto *block = static_cast<ObjectRef **>(lua_touserdata(L, 1));
	delete *block;
	*block = nullptr;
	return 0;
}

int ObjectRef::l_tostring(lua_State *L)
{
	ObjectRef *ref = checkObject(L, 1);
	ServerActiveObject *object = getobject(ref);
	if (!object) {
		lua_pushfstring(L, "ObjectRef (invalid): %p", ref);
		return 1;
	}
	if (object->getType() == ACTIVEOBJECT_TYPE_LUAENTITY) {
		const std::string name = object->getEntityName();
		lua_pushfstring(L, "ObjectRef (entity): %s (id: %d)", name.c_str(),
				(int)object->getId());
		return 1;
	}
	auto *player = dynamic_cast<PlayerSAO *>(object);
	if (player && player->getPlayer()) {
		lua_pushfstring(L, "ObjectRef (player): %s", player->getPlayer()->getName().c_str());
		return 1;
	}
	lua_pushfstring(L, "ObjectRef (?): %p", ref);
	return 1;
}

void ObjectRef::Register(lua_State *L)
{
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{"__tostring", l_tostring},
		{nullptr, nullptr},
	};
	ModApiBase::registerClass<ObjectRef>(L, nullptr, metamethods);
}

void ObjectRef::addMethods(lua_State *L, const luaL_Reg *methods)
{
	luaL_getmetatable(L, className);
	lua_getfield(L, -1, "__index");
	luaL_register(L, nullptr, methods);
	lua_pop(L, 2);
}
