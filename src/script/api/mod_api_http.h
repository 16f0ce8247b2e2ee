// HTTP requests from Lua through the process's HTTP fetcher. Server mods
// get the API only when the configuration trusts them, and only while their
// main chunk runs; the main menu and its workers always have it.
// Asynchronous requests hand back a handle to poll; synchronous ones wait
// and are allowed on worker threads only.
#pragma once

#include "script/lua/mod_api_base.h"

struct HTTPFetchRequest;

class ModApiHttp : public ModApiBase
{
public:
	// The main menu's state gets "get_http_api"; every other state
	// "request_http_api" and "set_http_api_lua".
	static void Initialize(lua_State *L, int top);
	// Worker states of the main menu.
	static void InitializeAsync(lua_State *L, int top);

private:
	// Argument 1 as a request with a freshly allocated secure caller id.
	// web_only: an address of another scheme than http or https is a Lua
	// error, and redirects may not leave those two either.
	static void read_http_fetch_request(lua_State *L, HTTPFetchRequest &req, bool web_only = false);
	static int fetch_sync(lua_State *L, bool web_only);
	static int fetch_async(lua_State *L, bool web_only);

	static int l_http_fetch_sync(lua_State *L);
	static int l_http_fetch_async(lua_State *L);
	// The main menu's forms: web addresses only.
	static int l_web_fetch_sync(lua_State *L);
	static int l_web_fetch_async(lua_State *L);
	static int l_http_fetch_async_get(lua_State *L);
	static int l_request_http_api(lua_State *L);
	static int l_set_http_api_lua(lua_State *L);
	static int l_get_http_api(lua_State *L);
};
