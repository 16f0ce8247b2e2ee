#include "server/lua/server_callbacks.h"

#include "base/math/numeric.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/field_getters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/lua/callback_lists.h"

namespace
{

constexpr int TOKEN_DRAWS = 101;

// The engine side of a type check: outside a protected call a Lua error
// would reach the panic function, so the failure is thrown instead.
[[noreturn]] void throw_type_error(lua_State *L, int index, const char *what,
		const char *expected)
{
	throw LuaError(std::string(what) + ": " + expected + " expected, got " +
			luaL_typename(L, index));
}

void push_token(lua_State *L, u32 token)
{
	// Tokens above 2^31 stay positive as numbers, unlike lua_rawgeti's int.
	lua_pushnumber(L, (lua_Number)token);
}

} // namespace

void ScriptApiServer::getAuthHandler()
{
	lua_State *L = getStack();
	push_core_field(L, "registered_auth_handler");
	if (lua_isnil(L, -1)) {
		lua_pop(L, 1);
		push_core_field(L, "builtin_auth_handler");
	}
	setOriginFromTableRaw(-1, "getAuthHandler");
	if (!lua_istable(L, -1))
		throw LuaError("Authentication handler table not valid");
}

void ScriptApiServer::pushAuthFunction(const char *field)
{
	lua_State *L = getStack();
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	getAuthHandler();
	// Raw: a metatable of the mod's table cannot run outside a protected call.
	lua_pushstring(L, field);
	lua_rawget(L, -2);
	lua_remove(L, -2);
	if (lua_type(L, -1) != LUA_TFUNCTION)
		throw LuaError(std::string("Authentication handler missing ") + field);
}

bool ScriptApiServer::getAuth(const std::string &playername, std::string *dst_password,
		std::set<std::string> *dst_privs, s64 *dst_last_login)
{
	SCRIPT_CALL_PROLOGUE;
	pushAuthFunction("get_auth");
	const int error_handler = lua_gettop(L) - 1;
	lua_pushlstring(L, playername.data(), playername.size());
	const int result = lua_pcall(L, 1, 1, error_handler);
	if (result != 0)
		scriptError(result, "getAuth");

	if (lua_isnil(L, -1))
		return false;
	if (!lua_istable(L, -1))
		throw_type_error(L, -1, "getAuth", "table");
	const int entry = lua_gettop(L);

	// Everything is checked before a destination is written: a malformed
	// entry leaves the caller's values as they were.
	std::string password;
	if (!getstringfield(L, entry, "password", password))
		throw LuaError("Authentication handler didn't return password");

	std::set<std::string> privs;
	lua_getfield(L, entry, "privileges");
	if (!lua_istable(L, -1))
		throw LuaError("Authentication handler didn't return privilege table");
	const int table = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, table) != 0) {
		// lua_tolstring would turn a number key into text and break lua_next.
		if (lua_type(L, -2) != LUA_TSTRING) {
			throw LuaError(std::string("Authentication handler returned a privilege "
									   "table with a key that is a ") +
					luaL_typename(L, -2) + ", not a string");
		}
		if (lua_toboolean(L, -1)) {
			size_t len = 0;
			const char *key = lua_tolstring(L, -2, &len);
			privs.emplace(key, len);
		}
		lua_pop(L, 1);
	}
	lua_pop(L, 1);

	s64 last_login = 0;
	if (!getintfield_s64(L, entry, "last_login", last_login))
		throw LuaError("Authentication handler didn't return last_login");

	if (dst_password)
		*dst_password = std::move(password);
	if (dst_privs)
		*dst_privs = std::move(privs);
	if (dst_last_login)
		*dst_last_login = last_login;
	return true;
}

void ScriptApiServer::callAuthFunction(const char *field, const std::string &playername,
		const std::string &password, int nresults, const char *label)
{
	lua_State *L = getStack();
	pushAuthFunction(field);
	const int error_handler = lua_gettop(L) - 1;
	lua_pushlstring(L, playername.data(), playername.size());
	lua_pushlstring(L, password.data(), password.size());
	const int result = lua_pcall(L, 2, nresults, error_handler);
	if (result != 0)
		scriptError(result, label);
}

void ScriptApiServer::createAuth(const std::string &playername, const std::string &password)
{
	SCRIPT_CALL_PROLOGUE;
	callAuthFunction("create_auth", playername, password, 0, "createAuth");
}

bool ScriptApiServer::setPassword(const std::string &playername, const std::string &password)
{
	SCRIPT_CALL_PROLOGUE;
	callAuthFunction("set_password", playername, password, 1, "setPassword");
	return lua_toboolean(L, -1) != 0;
}

bool ScriptApiServer::on_chat_message(const std::string &name, const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_chat_messages");
	lua_pushlstring(L, name.data(), name.size());
	lua_pushlstring(L, message.data(), message.size());
	runCallbacksRaw(2, UNTIL_TRUE, "on_chat_message");
	return lua_toboolean(L, -1) != 0;
}

void ScriptApiServer::on_mods_loaded()
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_mods_loaded");
	runCallbacksRaw(0, RUN_ALL, "on_mods_loaded");
}

void ScriptApiServer::on_shutdown()
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_shutdown");
	runCallbacksRaw(0, RUN_ALL, "on_shutdown");
}

std::string ScriptApiServer::formatChatMessage(const std::string &name,
		const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	push_core_field(L, "format_chat_message");
	lua_pushlstring(L, name.data(), name.size());
	lua_pushlstring(L, message.data(), message.size());
	const int result = lua_pcall(L, 2, 1, error_handler);
	if (result != 0)
		scriptError(result, "formatChatMessage");
	const int type = lua_type(L, -1);
	if (type != LUA_TSTRING && type != LUA_TNUMBER) {
		lua_pushfstring(L, "core.format_chat_message returned a %s, not a string",
				lua_typename(L, type));
		scriptError(LUA_ERRRUN, "formatChatMessage");
	}
	size_t len = 0;
	const char *line = lua_tolstring(L, -1, &len);
	return std::string(line, len);
}

u32 ScriptApiServer::allocateDynamicMediaCallback(lua_State *L, int f_idx)
{
	if (f_idx < 0)
		f_idx = lua_gettop(L) + f_idx + 1;
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "dynamic_media_callbacks");
	luaL_checktype(L, -1, LUA_TTABLE);
	const int table = lua_gettop(L);

	u32 token = 0;
	for (int draws = 1;; draws++) {
		token = myrand();
		push_token(L, token);
		lua_rawget(L, table);
		const bool free = lua_isnil(L, -1);
		lua_pop(L, 1);
		if (free)
			break;
		if (draws == TOKEN_DRAWS)
			FATAL_ERROR("Ran out of callbacks IDs?!");
	}
	push_token(L, token);
	lua_pushvalue(L, f_idx);
	lua_rawset(L, table);
	lua_pop(L, 2);
	verbosestream << "allocateDynamicMediaCallback() = " << token << std::endl;
	return token;
}

void ScriptApiServer::freeDynamicMediaCallback(u32 token)
{
	SCRIPT_CALL_PROLOGUE;
	verbosestream << "freeDynamicMediaCallback(" << token << ")" << std::endl;
	push_core_field(L, "dynamic_media_callbacks");
	if (!lua_istable(L, -1))
		throw_type_error(L, -1, "core.dynamic_media_callbacks", "table");
	push_token(L, token);
	lua_pushnil(L);
	lua_rawset(L, -3);
}

void ScriptApiServer::on_dynamic_media_added(u32 token, const std::string &playername)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	push_core_field(L, "dynamic_media_callbacks");
	if (!lua_istable(L, -1))
		throw_type_error(L, -1, "core.dynamic_media_callbacks", "table");
	push_token(L, token);
	lua_rawget(L, -2);
	if (lua_type(L, -1) != LUA_TFUNCTION)
		throw_type_error(L, -1, "on_dynamic_media_added", "function");
	lua_pushlstring(L, playername.data(), playername.size());
	const int result = lua_pcall(L, 1, 0, error_handler);
	if (result != 0)
		scriptError(result, "on_dynamic_media_added");
}
