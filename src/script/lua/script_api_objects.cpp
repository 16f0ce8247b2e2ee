// The Lua handles of the server's active objects (members of ScriptApiBase).
#include "script/lua/script_api_base.h"

#include "base/system/debug.h"
#include "base/system/log.h"
#include "script/lua/lua_headers.h"
#include "script/lua/object_ref.h"
#include "world/common/serveractiveobject.h"

namespace
{

// The registry key of the engine's own table of handles, by object id.
char g_engine_refs_key;

// Pushes the engine's table of handles, making it on first use.
void push_engine_refs(lua_State *L)
{
	lua_pushlightuserdata(L, &g_engine_refs_key);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -1))
		return;
	lua_pop(L, 1);
	lua_newtable(L);
	lua_pushlightuserdata(L, &g_engine_refs_key);
	lua_pushvalue(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes core[name] when it is a table; otherwise logs what a mod did to it
// and pushes nothing. Raw reads: this runs outside any protected call.
bool push_core_table(lua_State *L, const char *name)
{
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (lua_istable(L, -1)) {
		lua_pushstring(L, name);
		lua_rawget(L, -2);
		lua_remove(L, -2);
		if (lua_istable(L, -1))
			return true;
	}
	errorstream << "ScriptApiBase: core." << name << " is a " << luaL_typename(L, -1)
			<< ", not a table; a mod replaced it. Object handles are kept by the "
			   "engine alone." << std::endl;
	lua_pop(L, 1);
	return false;
}

std::string text_of(lua_State *L, int index)
{
	lua_getglobal(L, "tostring");
	lua_pushvalue(L, index < 0 ? index - 1 : index);
	if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1)) {
		lua_pop(L, 1);
		return "?";
	}
	std::string text = lua_tostring(L, -1);
	lua_pop(L, 1);
	return text;
}

} // namespace

void ScriptApiBase::addObjectReference(ServerActiveObject *cobj)
{
	SCRIPT_CALL_PROLOGUE;
	const u16 id = cobj->getId();

	ObjectRef::create(L, cobj);
	const int ref = lua_gettop(L);

	push_engine_refs(L);
	lua_pushvalue(L, ref);
	lua_rawseti(L, -2, id);
	lua_pop(L, 1);

	if (push_core_table(L, "object_refs")) {
		lua_pushvalue(L, ref);
		lua_rawseti(L, -2, id);
		lua_pop(L, 1);
	}

	const std::string guid = cobj->getGUID();
	if (push_core_table(L, "objects_by_guid")) {
		lua_pushlstring(L, guid.data(), guid.size());
		lua_rawget(L, -2);
		if (!lua_isnil(L, -1)) {
			errorstream << "ScriptApiBase::addObjectReference(): Found duplicate GUID \""
					<< guid << "\" while creating object id=" << id << ". previous was \""
					<< text_of(L, -1) << "\"" << std::endl;
		}
		lua_pop(L, 1);
		lua_pushlstring(L, guid.data(), guid.size());
		lua_pushvalue(L, ref);
		lua_rawset(L, -3);
		lua_pop(L, 1);
	}
}

void ScriptApiBase::removeObjectReference(ServerActiveObject *cobj)
{
	SCRIPT_CALL_PROLOGUE;
	const u16 id = cobj->getId();

	push_engine_refs(L);
	lua_rawgeti(L, -1, id);
	ObjectRef::set_null(L, cobj);
	const int ref = lua_gettop(L);
	lua_pushnil(L);
	lua_rawseti(L, -3, id);

	if (push_core_table(L, "object_refs")) {
		lua_rawgeti(L, -1, id);
		if (!lua_rawequal(L, -1, ref)) {
			errorstream << "ScriptApiBase::removeObjectReference(): core.object_refs["
					<< id << "] was changed by a mod; the entry is removed." << std::endl;
		}
		lua_pop(L, 1);
		lua_pushnil(L);
		lua_rawseti(L, -2, id);
		lua_pop(L, 1);
	}

	if (push_core_table(L, "objects_by_guid")) {
		const std::string guid = cobj->getGUID();
		lua_pushlstring(L, guid.data(), guid.size());
		lua_pushnil(L);
		lua_rawset(L, -3);
		lua_pop(L, 1);
	}
}

void ScriptApiBase::objectrefGetOrCreate(lua_State *L, ServerActiveObject *cobj)
{
	if (!cobj) {
		ObjectRef::create(L, nullptr);
		return;
	}
	if (cobj->getId() == 0) {
		FATAL_ERROR("ScriptApiBase::objectrefGetOrCreate(): Pushing orphan ObjectRef. "
					"Please open a bug report for this.");
	}
	push_engine_refs(L);
	lua_rawgeti(L, -1, cobj->getId());
	lua_remove(L, -2);
	if (cobj->isGone()) {
		warningstream << "ScriptApiBase::objectrefGetOrCreate(): "
				<< "Pushing ObjectRef to removed/deactivated object"
				<< ", this is probably a bug." << std::endl;
	}
}
