// core.auth: the world's auth database as the server's Lua sees it, for an
// auth handler written in Lua. Accounts are tables {id, name, password,
// privileges = {name = true, ...}, last_login}. The functions work once the
// server environment exists; during mod loading they return nothing.
#pragma once

#include "script/lua/mod_api_base.h"

struct AuthEntry;

class ModApiAuth : public ModApiBase
{
public:
	// Sets core.auth in the table at `top`.
	static void Initialize(lua_State *L, int top);
	static void pushAuthEntry(lua_State *L, const AuthEntry &entry);

private:
	// read(name) -> account or nothing
	static int l_auth_read(lua_State *L);
	// save(account) -> boolean; false for a malformed account
	static int l_auth_save(lua_State *L);
	// create(account) -> the account as stored, or nothing; the id is the
	// database's, and an existing name is never overwritten
	static int l_auth_create(lua_State *L);
	// delete(name) -> boolean
	static int l_auth_delete(lua_State *L);
	// list_names() -> {name, ...}
	static int l_auth_list_names(lua_State *L);
	// reload() re-reads a backend that caches its accounts
	static int l_auth_reload(lua_State *L);
};
