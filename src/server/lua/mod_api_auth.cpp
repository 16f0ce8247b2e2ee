#include "server/lua/mod_api_auth.h"

#include "script/convert/field_getters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/world/serverenvironment.h"
#include "storage/database.h"

namespace
{

// Null while the scripts load (reported by the deprecation setting) and
// for a world without an auth database.
AuthDatabase *auth_database(lua_State *L)
{
	auto *env = dynamic_cast<ServerEnvironment *>(ModApiBase::getEnv(L));
	if (!env) {
		log_deprecated(L, "Calling this function during script init is disallowed.", 1,
				false);
		return nullptr;
	}
	return env->getAuthDatabase();
}

// The account table at index 1 into `entry`; false, with the reason in the
// error log for a mistyped field, when a field is missing or of the wrong
// type. A privilege that is not named by a string is a Lua error: it would
// otherwise be stored under whatever text the number or value happens to
// print as.
bool read_account(lua_State *L, bool with_id, AuthEntry &entry)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	if (with_id) {
		s64 id = 0;
		if (!getintfield_s64(L, 1, "id", id))
			return false;
		entry.id = (u64)id;
	}
	if (!getstringfield(L, 1, "name", entry.name) ||
			!getstringfield(L, 1, "password", entry.password))
		return false;

	lua_getfield(L, 1, "privileges");
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		return false;
	}
	const int privs = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, privs) != 0) {
		if (lua_type(L, -2) != LUA_TSTRING)
			luaL_error(L, "privileges: every key must be a privilege name, not a %s",
					luaL_typename(L, -2));
		size_t len = 0;
		const char *name = lua_tolstring(L, -2, &len);
		entry.privileges.emplace_back(name, len);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);

	return getintfield_s64(L, 1, "last_login", entry.last_login);
}

} // namespace

void ModApiAuth::Initialize(lua_State *L, int top)
{
	lua_newtable(L);
	const int auth = lua_gettop(L);
	registerFunction(L, "read", l_auth_read, auth);
	registerFunction(L, "save", l_auth_save, auth);
	registerFunction(L, "create", l_auth_create, auth);
	registerFunction(L, "delete", l_auth_delete, auth);
	registerFunction(L, "list_names", l_auth_list_names, auth);
	registerFunction(L, "reload", l_auth_reload, auth);
	lua_setfield(L, top, "auth");
}

void ModApiAuth::pushAuthEntry(lua_State *L, const AuthEntry &entry)
{
	lua_createtable(L, 0, 5);
	const int table = lua_gettop(L);
	lua_pushnumber(L, (lua_Number)entry.id);
	lua_setfield(L, table, "id");
	lua_pushlstring(L, entry.name.data(), entry.name.size());
	lua_setfield(L, table, "name");
	lua_pushlstring(L, entry.password.data(), entry.password.size());
	lua_setfield(L, table, "password");
	lua_createtable(L, 0, (int)entry.privileges.size());
	for (const std::string &priv : entry.privileges) {
		lua_pushlstring(L, priv.data(), priv.size());
		lua_pushboolean(L, 1);
		lua_rawset(L, -3);
	}
	lua_setfield(L, table, "privileges");
	lua_pushnumber(L, (lua_Number)entry.last_login);
	lua_setfield(L, table, "last_login");
}

int ModApiAuth::l_auth_read(lua_State *L)
{
	AuthDatabase *db = auth_database(L);
	if (!db)
		return 0;
	size_t len = 0;
	const char *name = luaL_checklstring(L, 1, &len);
	AuthEntry entry;
	if (!db->getAuth(std::string(name, len), entry))
		return 0;
	pushAuthEntry(L, entry);
	return 1;
}

int ModApiAuth::l_auth_save(lua_State *L)
{
	AuthDatabase *db = auth_database(L);
	if (!db)
		return 0;
	AuthEntry entry;
	const bool ok = read_account(L, true, entry) && db->saveAuth(entry);
	lua_pushboolean(L, ok);
	return 1;
}

int ModApiAuth::l_auth_create(lua_State *L)
{
	AuthDatabase *db = auth_database(L);
	if (!db)
		return 0;
	AuthEntry entry;
	if (!read_account(L, false, entry))
		return 0;
	// Some backends would overwrite an existing account on create and
	// others fail with a database error: every one refuses it here.
	AuthEntry existing;
	if (db->getAuth(entry.name, existing))
		return 0;
	if (!db->createAuth(entry))
		return 0;
	pushAuthEntry(L, entry);
	return 1;
}

int ModApiAuth::l_auth_delete(lua_State *L)
{
	AuthDatabase *db = auth_database(L);
	if (!db)
		return 0;
	size_t len = 0;
	const char *name = luaL_checklstring(L, 1, &len);
	lua_pushboolean(L, db->deleteAuth(std::string(name, len)));
	return 1;
}

int ModApiAuth::l_auth_list_names(lua_State *L)
{
	AuthDatabase *db = auth_database(L);
	if (!db)
		return 0;
	std::vector<std::string> names;
	db->listNames(names);
	lua_createtable(L, (int)names.size(), 0);
	int i = 1;
	for (const std::string &name : names) {
		lua_pushlstring(L, name.data(), name.size());
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int ModApiAuth::l_auth_reload(lua_State *L)
{
	if (AuthDatabase *db = auth_database(L))
		db->reload();
	return 0;
}
