#include "script/api/mod_api_http.h"

#include <cstdlib>
#include <cctype>
#include <cerrno>
#include <string>

#include "base/system/log.h"
#include "base/text/string.h"
#include "net/http/httpfetch.h"
#include "script/convert/field_getters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"

namespace
{

// Each key and value of a form table as text; numbers pass in their
// string form. The walk converts copies, so lua_next keeps its place.
void read_form_fields(lua_State *L, int table, HTTPFetchRequest &req)
{
	lua_pushnil(L);
	while (lua_next(L, table) != 0) {
		lua_pushvalue(L, -2);
		const int key = lua_gettop(L);
		const int value = key - 1;
		std::string name = luaL_checkstring(L, key);
		std::string text = luaL_checkstring(L, value);
		req.form_fields[std::move(name)] = std::move(text);
		lua_pop(L, 2);
	}
}

void push_result(lua_State *L, const HTTPFetchResult &res, bool completed)
{
	lua_newtable(L);
	setboolfield(L, -1, "succeeded", res.succeeded);
	setboolfield(L, -1, "timeout", res.timeout);
	setboolfield(L, -1, "completed", completed);
	setintfield(L, -1, "code", res.response_code);
	lua_pushlstring(L, res.data.data(), res.data.size());
	lua_setfield(L, -2, "data");
}

// "http://..." or "https://...", the scheme in any case.
bool is_web_url(const std::string &url)
{
	const size_t colon = url.find("://");
	if (colon == std::string::npos)
		return false;
	std::string scheme = url.substr(0, colon);
	for (char &c : scheme)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return scheme == "http" || scheme == "https";
}

// The raw functions every form of the API shares.
void push_api_table(lua_State *L, lua_CFunction async, lua_CFunction async_get,
		lua_CFunction sync)
{
	lua_newtable(L);
	lua_pushcfunction(L, async);
	lua_setfield(L, -2, "fetch_async");
	lua_pushcfunction(L, async_get);
	lua_setfield(L, -2, "fetch_async_get");
	if (sync) {
		lua_pushcfunction(L, sync);
		lua_setfield(L, -2, "fetch_sync");
	}
}

} // namespace

void ModApiHttp::read_http_fetch_request(lua_State *L, HTTPFetchRequest &req, bool web_only)
{
	luaL_checktype(L, 1, LUA_TTABLE);

	// Checked before the caller id exists, so the error leaves none behind.
	getstringfield(L, 1, "url", req.url);
	if (web_only) {
		if (!is_web_url(req.url))
			luaL_error(L, "HTTP request: only http:// and https:// addresses can be fetched, not \"%s\"",
					req.url.c_str());
		req.web_only = true;
	}
	req.caller = httpfetch_caller_alloc_secure();
	getstringfield(L, 1, "user_agent", req.user_agent);
	req.multipart = getboolfield_default(L, 1, "multipart", false);

	lua_getfield(L, 1, "timeout");
	if (check_field_or_nil(L, -1, LUA_TNUMBER, "timeout")) {
		const float seconds = (float)lua_tonumber(L, -1);
		const float ms = seconds * 1000.0f;
		// 0 ms means no limit to libcurl and a negative one is no limit
		// either: such a request would hold its fetch slot forever, so the
		// default stays. NaN fails the comparison too.
		if (ms >= 1.0f)
			req.timeout = ms >= 2147483647.0f ? INT32_MAX : (s32)ms;
	}
	lua_pop(L, 1);

	lua_getfield(L, 1, "method");
	if (check_field_or_nil(L, -1, LUA_TSTRING, "method")) {
		int method;
		if (string_to_enum(es_HttpMethod, method, lua_tostring(L, -1)))
			req.method = (HttpMethod)method;
	}
	lua_pop(L, 1);

	// "post_data" wins over "data" and always means POST.
	lua_getfield(L, 1, "post_data");
	if (!lua_isnil(L, -1)) {
		req.method = HTTP_POST;
	} else {
		lua_pop(L, 1);
		lua_getfield(L, 1, "data");
	}
	const int data = lua_gettop(L);
	if (lua_istable(L, data)) {
		read_form_fields(L, data, req);
	} else if (lua_isstring(L, data)) {
		size_t len;
		const char *body = lua_tolstring(L, data, &len);
		req.body.assign(body, len);
	} else {
		// Logs a value of another type once; nil passes silently.
		check_field_or_nil(L, data, LUA_TSTRING, "data");
	}
	lua_pop(L, 1);

	lua_getfield(L, 1, "extra_headers");
	if (check_field_or_nil(L, -1, LUA_TTABLE, "extra_headers")) {
		const int headers = lua_gettop(L);
		for (int i = 1;; ++i) {
			lua_rawgeti(L, headers, i);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				break;
			}
			if (lua_isstring(L, -1))
				req.extra_headers.emplace_back(lua_tostring(L, -1));
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);

	req.quiet = getboolfield_default(L, 1, "quiet", false);
}

int ModApiHttp::fetch_sync(lua_State *L, bool web_only)
{
	HTTPFetchRequest req;
	read_http_fetch_request(L, req, web_only);
	infostream << "Mod performs HTTP request with URL " << req.url << std::endl;

	HTTPFetchResult res;
	bool completed;
	try {
		completed = httpfetch_sync_interruptible(req, res);
	} catch (...) {
		httpfetch_caller_free(req.caller);
		throw;
	}
	// The wait ran on an id of its own; this one only named the request.
	httpfetch_caller_free(req.caller);
	push_result(L, res, completed);
	return 1;
}

int ModApiHttp::fetch_async(lua_State *L, bool web_only)
{
	HTTPFetchRequest req;
	read_http_fetch_request(L, req, web_only);
	infostream << "Mod performs HTTP request with URL " << req.url << std::endl;
	httpfetch_async(req);

	const std::string handle = std::to_string(req.caller);
	lua_pushlstring(L, handle.data(), handle.size());
	return 1;
}

int ModApiHttp::l_http_fetch_sync(lua_State *L)
{
	return fetch_sync(L, false);
}

int ModApiHttp::l_http_fetch_async(lua_State *L)
{
	return fetch_async(L, false);
}

int ModApiHttp::l_web_fetch_sync(lua_State *L)
{
	return fetch_sync(L, true);
}

int ModApiHttp::l_web_fetch_async(lua_State *L)
{
	return fetch_async(L, true);
}

int ModApiHttp::l_http_fetch_async_get(lua_State *L)
{
	const char *handle = luaL_checkstring(L, 1);
	// Anything but a whole decimal number names no request.
	u64 caller = 0;
	char *end = nullptr;
	errno = 0;
	if (*handle >= '0' && *handle <= '9') {
		const unsigned long long v = strtoull(handle, &end, 10);
		if (errno == 0 && end && *end == '\0')
			caller = v;
	}

	HTTPFetchResult res;
	const bool completed = caller >= HTTPFETCH_CID_START && httpfetch_async_get(caller, res);
	// Every request has its own id and one result: once handed out, the id
	// and its queue are released instead of leaking per request.
	if (completed)
		httpfetch_caller_free(caller);
	push_result(L, res, completed);
	return 1;
}

int ModApiHttp::l_request_http_api(lua_State *L)
{
	if (!ScriptApiSecurity::checkWhitelisted(L, "secure.http_mods") &&
			!ScriptApiSecurity::checkWhitelisted(L, "secure.trusted_mods")) {
		lua_pushnil(L);
		return 1;
	}

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_HTTP_API);
	push_api_table(L, l_http_fetch_async, l_http_fetch_async_get, nullptr);
	// Unprotected: the built-in function's errors are the caller's.
	lua_call(L, 1, 1);
	return 1;
}

int ModApiHttp::l_set_http_api_lua(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TFUNCTION);
	lua_settop(L, 1);
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_HTTP_API);
	return 0;
}

int ModApiHttp::l_get_http_api(lua_State *L)
{
	push_api_table(L, l_web_fetch_async, l_http_fetch_async_get, l_web_fetch_sync);
	return 1;
}

void ModApiHttp::Initialize(lua_State *L, int top)
{
	if (getGuiEngine(L)) {
		registerFunction(L, "get_http_api", l_get_http_api, top);
	} else {
		registerFunction(L, "request_http_api", l_request_http_api, top);
		registerFunction(L, "set_http_api_lua", l_set_http_api_lua, top);
	}
}

void ModApiHttp::InitializeAsync(lua_State *L, int top)
{
	registerFunction(L, "get_http_api", l_get_http_api, top);
}
