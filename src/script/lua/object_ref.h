// The Lua handle of an active object as the converters see it. A script
// holds a full userdata with the metatable "ObjectRef" whose block is one
// ObjectRef pointer; when the object goes away the pointer is cleared and
// the handle is dead. Here are the handle itself (creation, argument check,
// the way to the object, its text form); the methods a script calls on it
// are added to the class by the server's object API.
#pragma once

#include "script/lua/script_types.h"

class ServerActiveObject;

class ObjectRef
{
public:
	static constexpr const char *className = "ObjectRef";

	explicit ObjectRef(ServerActiveObject *object) : m_object(object) {}

	// The ObjectRef of the argument: a Lua argument error when it is not
	// an ObjectRef userdata, the Lua error "Object of type ObjectRef has
	// been deleted already" when its handle was cleared.
	static ObjectRef *checkObject(lua_State *L, int narg);

	// The object, or null when there is none or it is about to be removed
	// or deactivated.
	static ServerActiveObject *getobject(ObjectRef *ref);

	// Forgets the object (it is being deleted); getobject gives null.
	void clearObject() { m_object = nullptr; }

	// Pushes a new handle on the object (null: one that refers to nothing).
	static void create(lua_State *L, ServerActiveObject *object);
	// Clears the handle on top of the stack, which must refer to `object`:
	// any other value there means the engine lost track of its handles,
	// and the process ends.
	static void set_null(lua_State *L, ServerActiveObject *object);
	// The metatable with __gc and __tostring and an empty methods table.
	static void Register(lua_State *L);
	// Adds the methods (ending with an empty entry) to the class's methods
	// table; Register ran before.
	static void addMethods(lua_State *L, const luaL_Reg *methods);

private:
	static int gc_object(lua_State *L);
	static int l_tostring(lua_State *L);

	ServerActiveObject *m_object;
};
