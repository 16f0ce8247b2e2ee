#include "script/lua/mod_api_base.h"

#include <unordered_set>

#include "base/math/numeric.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "content/mods.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "world/common/gamedef.h"

namespace
{
constexpr u32 LOCATION_HASH_SEED = 0xBADBABE;

// Hashes of the locations already warned about by deprecated aliases on
// this thread.
thread_local std::unordered_set<u64> t_deprecated_locations;
} // namespace

// Called through forget_logged_places only.
void forget_deprecated_locations()
{
	t_deprecated_locations.clear();
}

ScriptApiBase *ModApiBase::getScriptApiBase(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
	auto *script = static_cast<ScriptApiBase *>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	return script;
}

IGameDef *ModApiBase::getGameDef(lua_State *L)
{
	return getScriptApiBase(L)->getGameDef();
}

Environment *ModApiBase::getEnv(lua_State *L)
{
	return getScriptApiBase(L)->getEnv();
}

GUIEngine *ModApiBase::getGuiEngine(lua_State *L)
{
	return getScriptApiBase(L)->getGuiEngine();
}

SSCSMEnvironment *ModApiBase::getSSCSMEnv(lua_State *L)
{
	return getScriptApiBase(L)->getSSCSMEnv();
}

EmergeThread *ModApiBase::getEmergeThread(lua_State *L)
{
	return getScriptApiBase(L)->getEmergeThread();
}

std::string ModApiBase::getCurrentModPath(lua_State *L)
{
	const std::string mod_name = ScriptApiBase::getCurrentModNameInsecure(L);
	if (mod_name.empty())
		return ".";
	IGameDef *gamedef = getGameDef(L);
	const ModSpec *spec = gamedef ? gamedef->getModSpec(mod_name) : nullptr;
	if (!spec)
		return ".";
	return spec->path;
}

bool ModApiBase::registerFunction(lua_State *L, const char *name, lua_CFunction func,
		int top)
{
	lua_pushcfunction(L, func);
	lua_setfield(L, top, name);
	return true;
}

void **ModApiBase::newObjectBlock(lua_State *L, const char *class_name)
{
	auto **block = static_cast<void **>(lua_newuserdata(L, sizeof(void *)));
	*block = nullptr;
	luaL_getmetatable(L, class_name);
	lua_setmetatable(L, -2);
	return block;
}

void **ModApiBase::checkObjectBlock(lua_State *L, int narg, const char *class_name)
{
	auto **block = static_cast<void **>(luaL_checkudata(L, narg, class_name));
	if (!*block)
		luaL_error(L, "Object of type %s has been deleted already", class_name);
	return block;
}

void ModApiBase::registerClass(lua_State *L, const char *class_name,
		const luaL_Reg *methods, const luaL_Reg *metamethods, lua_CFunction tostring)
{
	luaL_newmetatable(L, class_name);
	const int metatable = lua_gettop(L);
	if (metamethods)
		luaL_register(L, nullptr, metamethods);

	lua_newtable(L);
	const int methodtable = lua_gettop(L);
	if (methods)
		luaL_register(L, nullptr, methods);

	lua_pushvalue(L, methodtable);
	lua_setfield(L, metatable, "__index");

	lua_getfield(L, metatable, "__tostring");
	const bool has_tostring = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (!has_tostring) {
		lua_pushcfunction(L, tostring);
		lua_setfield(L, metatable, "__tostring");
	}

	// getmetatable() on an instance gives the methods; scripts cannot
	// replace the metatable.
	lua_pushvalue(L, methodtable);
	lua_setfield(L, metatable, "__metatable");

	lua_pop(L, 2);
}

int ModApiBase::defaultToString(lua_State *L, const char *class_name)
{
	void *object = *static_cast<void **>(luaL_checkudata(L, 1, class_name));
	if (!object)
		luaL_error(L, "Object of type %s has been deleted already", class_name);
	lua_pushfstring(L, "%s: %p", class_name, object);
	return 1;
}

int ModApiBase::l_deprecated_function(lua_State *L, const char *good, const char *bad,
		lua_CFunction func)
{
	const DeprecatedHandlingMode mode = get_deprecated_handling_mode();
	if (mode == DEPRECATED_IGNORE)
		return func(L);

	const u64 start_us = porting::getTimeUs();

	std::string location;
	lua_Debug ar;
	if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar))
		location = std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
	else
		location = "<tail call optimized coroutine> " + script_get_backtrace(L);

	const u64 hash = murmur_hash_64_ua(location.data(), location.size(), LOCATION_HASH_SEED);
	if (t_deprecated_locations.insert(hash).second) {
		const std::string message = std::string("Call to deprecated function '") + bad +
				"', use '" + good + "' instead";
		warningstream << message << " at " << location << std::endl;
		if (mode == DEPRECATED_ERROR)
			throw LuaError(message);
	}

	g_profiler->avg("l_deprecated_function", (float)(porting::getTimeUs() - start_us));
	return func(L);
}
