#include "script/lua/script_errors.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_types.h"

namespace
{

// Hashes of texts already written by script_log_unique on this thread: one
// number per text, never the text itself.
thread_local std::vector<u64> t_logged_hashes;

constexpr u32 LOG_HASH_SEED = 0xBADBABE;

bool is_builtin_source(const char *source)
{
	if (!source || source[0] != '@')
		return false;
	const std::string builtin = porting::getDataPath("builtin") + DIR_DELIM;
	return std::strncmp(source + 1, builtin.c_str(), builtin.size()) == 0;
}

// The frame a report names: from the depth up, the first Lua function
// outside the built-in layer, so that a call made through pcall, another
// C function or a built-in wrapper is shown where the mod made it (a mod
// author can act on that, not on "[C]:-1" or a built-in line); the frame
// at the depth itself when no such frame is above it. False without one.
bool reported_frame(lua_State *L, int stack_depth, lua_Debug &ar)
{
	if (!lua_getstack(L, stack_depth, &ar))
		return false;
	FATAL_ERROR_IF(!lua_getinfo(L, "Sl", &ar), "lua_getinfo() failed");
	lua_Debug above;
	for (int level = stack_depth; lua_getstack(L, level, &above); ++level) {
		FATAL_ERROR_IF(!lua_getinfo(L, "Sl", &above), "lua_getinfo() failed");
		if (std::strcmp(above.what, "C") != 0 && !is_builtin_source(above.source)) {
			ar = above;
			break;
		}
	}
	return true;
}

// The message, then " (at <chunk>:<line>)" for the frame reported_frame
// picks, and the mod that is loading, when one is.
std::string script_log_add_source(lua_State *L, std::string message, int stack_depth)
{
	if (stack_depth <= 0)
		return message;
	lua_Debug ar;
	if (reported_frame(L, stack_depth, ar)) {
		message.append(" (at ");
		if (ar.source && ar.source[0] == '@')
			message.append(ar.source + 1);
		else
			message.append(ar.short_src);
		message.append(":").append(std::to_string(ar.currentline));
	} else {
		message.append(" (at ?:?");
	}
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	if (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0) {
		size_t len = 0;
		const char *mod = lua_tolstring(L, -1, &len);
		message.append(", loading mod '").append(mod, len).append("'");
	}
	lua_pop(L, 1);
	message.append(")");
	return message;
}

const char *error_kind(int pcall_result)
{
	switch (pcall_result) {
	case LUA_ERRRUN:
		return "Runtime";
	case LUA_ERRMEM:
		return "OOM";
	case LUA_ERRERR:
		return "Double fault";
	default:
		return "Unknown";
	}
}

int append_dump_chunk(lua_State *, const void *p, size_t size, void *out)
{
	static_cast<std::string *>(out)->append(static_cast<const char *>(p), size);
	return 0;
}

} // namespace

std::string script_get_backtrace(lua_State *L)
{
	// Called from engine code outside any protected call, so a mod that
	// replaced or removed debug.traceback must not turn this into an
	// unprotected error: raw reads, and a protected call.
	lua_pushliteral(L, "debug");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		return "(no backtrace: debug is not a table)";
	}
	lua_pushliteral(L, "traceback");
	lua_rawget(L, -2);
	std::string result;
	if (lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1)) {
		size_t len = 0;
		const char *text = lua_tolstring(L, -1, &len);
		result.assign(text, len);
	} else {
		result = "(no backtrace: debug.traceback failed)";
	}
	lua_pop(L, 2);
	return result;
}

int script_exception_wrapper(lua_State *L, lua_CFunction f)
{
	// The Lua error is raised only after the handler has ended, so no C++
	// exception is in flight while LuaJIT unwinds this frame.
	try {
		return f(L);
	} catch (const char *s) {
		lua_pushstring(L, s);
	} catch (const std::exception &e) {
		const std::string text = debug_describe_exc(e);
		lua_pushlstring(L, text.data(), text.size());
	}
	return lua_error(L);
}

int script_error_handler(lua_State *L)
{
	lua_getglobal(L, "core");
	if (lua_istable(L, -1)) {
		lua_getfield(L, -1, "error_handler");
		if (!lua_isnil(L, -1)) {
			lua_pushvalue(L, 1);
			lua_pushinteger(L, 2);
			lua_call(L, 2, 1);
			return 1;
		}
		lua_pop(L, 1);
	}
	lua_getglobal(L, "debug");
	lua_getfield(L, -1, "traceback");
	lua_getglobal(L, "tostring");
	lua_pushvalue(L, 1);
	lua_call(L, 1, 1);
	lua_pushinteger(L, 2);
	lua_call(L, 2, 1);
	return 1;
}

void script_error(lua_State *L, int pcall_result, const char *mod, const char *fxn)
{
	if (pcall_result == 0)
		return;

	size_t len = 0;
	const char *descr = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;

	char head[256];
	porting::zm_snprintf(head, sizeof(head), "%s error from mod '%s' in callback %s(): ",
			error_kind(pcall_result), mod ? mod : "??", fxn ? fxn : "??");
	std::string message(head);
	if (descr)
		message.append(descr, len);
	else
		message.append("<no description>");

	if (pcall_result == LUA_ERRMEM) {
		const int kilobytes = lua_gc(L, LUA_GCCOUNT, 0);
		message.append("\nCurrent Lua memory usage: ")
				.append(std::to_string(kilobytes / 1024))
				.append(" MB");
	}
	throw LuaError(message);
}

bool script_log_unique(lua_State *L, std::string message, std::ostream &stream,
		int stack_depth)
{
	return log_once(t_logged_hashes, script_log_add_source(L, std::move(message), stack_depth),
			stream);
}

void forget_logged_table_fields();
void forget_deprecated_locations();

void forget_logged_places()
{
	t_logged_hashes.clear();
	forget_logged_table_fields();
	forget_deprecated_locations();
}

bool log_once(std::vector<u64> &seen, const std::string &text, std::ostream &stream)
{
	const u64 hash = murmur_hash_64_ua(text.data(), text.size(), LOG_HASH_SEED);
	if (std::find(seen.begin(), seen.end(), hash) != seen.end())
		return false;
	seen.push_back(hash);
	stream << text << std::endl;
	return true;
}

void log_deprecated(lua_State *L, std::string message, int stack_depth, bool once)
{
	const DeprecatedHandlingMode mode = get_deprecated_handling_mode();
	if (mode == DEPRECATED_IGNORE)
		return;

	bool log_backtrace = true;
	if (once) {
		log_backtrace = script_log_unique(L, message, warningstream, stack_depth);
	} else {
		warningstream << script_log_add_source(L, message, stack_depth) << std::endl;
	}

	if (mode == DEPRECATED_ERROR)
		throw LuaError(message);
	if (log_backtrace)
		infostream << script_get_backtrace(L) << std::endl;
}

std::string dump_function_to_string(lua_State *L, int idx)
{
	std::string out;
	lua_pushvalue(L, idx);
	const int failed = lua_dump(L, append_dump_chunk, &out);
	lua_pop(L, 1);
	if (failed)
		throw LuaError("Unable to dump function");
	return out;
}
