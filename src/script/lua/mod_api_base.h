// The base of every Lua API module and userdata class: from inside a native
// Lua function it finds the environment that owns the calling state
// (registry slot 1), registers functions and userdata classes, and wraps
// deprecated aliases. It holds no state of its own.
//
// A userdata block holds one pointer to its engine object, set to null when
// the object is deleted; the default __tostring relies on that layout.
#pragma once

#include <string>

#include "base/system/exceptions.h"
#include "script/lua/lua_helper.h"
#include "script/lua/script_api_base.h"

class ModApiBase : protected LuaHelper
{
public:
	static ScriptApiBase *getScriptApiBase(lua_State *L);

	// The owning environment as the mix-in T; LuaError when it is none.
	template <typename T>
	static T *getScriptApi(lua_State *L)
	{
		T *api = dynamic_cast<T *>(getScriptApiBase(L));
		if (!api)
			throw LuaError("Requested unavailable ScriptApi - core engine bug!");
		return api;
	}

	template <typename T = Server>
	static T *getServer(lua_State *L) { return getScriptApiBase(L)->getServer<T>(); }
	template <typename T = Client>
	static T *getClient(lua_State *L) { return getScriptApiBase(L)->getClient<T>(); }
	static IGameDef *getGameDef(lua_State *L);
	static Environment *getEnv(lua_State *L);
	static GUIEngine *getGuiEngine(lua_State *L);
	static SSCSMEnvironment *getSSCSMEnv(lua_State *L);
	static EmergeThread *getEmergeThread(lua_State *L);

	// The folder of the mod whose script is loading; "." outside mod
	// loading and for a mod the game definition does not know.
	static std::string getCurrentModPath(lua_State *L);

	// Stores the function in the table at the index under the name.
	static bool registerFunction(lua_State *L, const char *name, lua_CFunction func,
			int top);

	// Makes the metatable T::className with the metamethods, whose
	// __index and __metatable are a table of the methods; a default
	// __tostring when the metamethods have none. Makes nothing global.
	template <typename T>
	static void registerClass(lua_State *L, const luaL_Reg *methods,
			const luaL_Reg *metamethods)
	{
		registerClass(L, T::className, methods, metamethods, &defaultToString<T>);
	}

	// Pushes a new userdata of the class (its block null, the registry
	// metatable of the name set) and returns its block, to be set to the
	// object after: an allocation failure then leaves nothing to collect.
	static void **newObjectBlock(lua_State *L, const char *class_name);
	// The block of the userdata at the index: the standard argument error
	// for another value, "Object of type <name> has been deleted already"
	// when the block was cleared.
	template <typename T>
	static T *checkObjectOf(lua_State *L, int narg)
	{
		return static_cast<T *>(*checkObjectBlock(L, narg, T::className));
	}

	// __tostring: "<className>: <address>"; a Lua error for a deleted object.
	template <typename T>
	static int defaultToString(lua_State *L)
	{
		return defaultToString(L, T::className);
	}

	// The body of a deprecated alias: warns once per calling location and
	// thread (raising instead in the "error" mode), then runs the
	// replacement with the same arguments.
	static int l_deprecated_function(lua_State *L, const char *good, const char *bad,
			lua_CFunction func);

private:
	static void **checkObjectBlock(lua_State *L, int narg, const char *class_name);
	static void registerClass(lua_State *L, const char *class_name,
			const luaL_Reg *methods, const luaL_Reg *metamethods,
			lua_CFunction tostring);
	static int defaultToString(lua_State *L, const char *class_name);
};
