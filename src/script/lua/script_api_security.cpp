#include "script/lua/script_api_security.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/crypto/hashing.h"
#include "base/encoding/hex.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "content/mods.h"
#include "content/subgames.h"
#include "script/lua/builtin_files.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_vfs.h"
#include "script/lua/safe_load.h"
#include "world/common/gamedef.h"

bool g_disable_mod_security = false;

namespace
{

// The globals a sandboxed script keeps, copied from the unrestricted ones.
const char *const GLOBALS_WHITELIST[] = {
	"assert", "core", "collectgarbage", "DIR_DELIM", "PLATFORM", "error",
	"getfenv", "getmetatable", "ipairs", "next", "pairs", "pcall", "print",
	"rawequal", "rawget", "rawset", "select", "setfenv", "setmetatable",
	"tonumber", "tostring", "type", "unpack", "_VERSION", "xpcall",
	"coroutine", "string", "table", "math", "bit",
};

const char *const IO_WHITELIST[] = {"close", "flush", "read", "type", "write"};
const char *const OS_WHITELIST[] = {"clock", "date", "difftime", "getenv", "time"};
const char *const DEBUG_WHITELIST[] = {"gethook", "traceback", "upvalueid", "sethook", "debug"};
const char *const PACKAGE_WHITELIST[] = {"config", "cpath", "path", "searchpath"};
const char *const JIT_WHITELIST[] = {
	"arch", "flush", "off", "on", "opt", "os", "status", "version", "version_num",
};

// The globals of the client-side mods' sandbox.
const char *const CLIENT_GLOBALS_WHITELIST[] = {
	"assert", "core", "DIR_DELIM", "error", "ipairs", "next", "pairs", "pcall", "print",
	"rawequal", "rawget", "rawset", "select", "setfenv", "getmetatable", "setmetatable",
	"tonumber", "tostring", "type", "unpack", "_VERSION", "xpcall", "coroutine", "string",
	"table", "math", "bit",
};
// The server-sent client mods': no print, and string is built apart.
const char *const SSCSM_GLOBALS_WHITELIST[] = {
	"assert", "core", "DIR_DELIM", "error", "ipairs", "next", "pairs", "pcall", "rawequal",
	"rawget", "rawset", "select", "setfenv", "getmetatable", "setmetatable", "tonumber",
	"tostring", "type", "unpack", "_VERSION", "xpcall", "coroutine", "table", "math", "bit",
};
const char *const CLIENT_OS_WHITELIST[] = {"clock", "date", "difftime", "time"};
const char *const SSCSM_OS_WHITELIST[] = {"difftime", "time"};
const char *const IN_MEMORY_DEBUG_WHITELIST[] = {"traceback"};
// No string.dump: code sent by a server must not see bytecode.
const char *const SSCSM_STRING_WHITELIST[] = {
	"byte", "char", "find", "format", "gmatch", "gsub", "len", "lower", "match", "rep",
	"reverse", "sub", "upper",
};

// What the scripts' default input and output read from and write to.
constexpr const char *NULL_DEVICE = "/dev/null";

constexpr const char *SECURITY_LOG_PREFIX = "ScriptApiSecurity: ";

int l_nop(lua_State *)
{
	return 0;
}

template <size_t N>
void copy_fields(lua_State *L, int from, int to, int env, const char *const (&names)[N])
{
	for (const char *name : names) {
		lua_getfield(L, from, name);
		recursive_copy(L, env);
		lua_setfield(L, to, name);
	}
}

// Pushes a new table holding copies of the listed fields of the backup's
// library `lib` (which must be a table) and the given replacements, and
// stores it as the sandbox global of the same name.
template <size_t N>
void build_library(lua_State *L, int backup, int sandbox, const char *lib,
		const char *const (&names)[N], const luaL_Reg *replacements)
{
	lua_getfield(L, backup, lib);
	const int from = lua_gettop(L);
	lua_newtable(L);
	const int to = lua_gettop(L);
	if (lua_istable(L, from))
		copy_fields(L, from, to, sandbox, names);
	for (const luaL_Reg *r = replacements; r && r->name; r++) {
		lua_pushcfunction(L, r->func);
		lua_setfield(L, to, r->name);
	}
	lua_setfield(L, sandbox, lib);
	lua_pop(L, 1);
}

// The library function `lib`.`name` of the unrestricted globals.
void push_original(lua_State *L, const char *lib, const char *name)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);
	lua_getfield(L, -1, lib);
	lua_getfield(L, -1, name);
	lua_remove(L, -2);
	lua_remove(L, -2);
}

[[noreturn]] void throw_blocked(bool write, const char *path)
{
	throw LuaError(std::string("Mod security: Blocked attempted ") +
			(write ? "write to " : "read from ") + path);
}

void require_path(lua_State *L, const char *path, bool write)
{
	if (!ScriptApiSecurity::checkPath(L, path, write, nullptr))
		throw_blocked(write, path);
}

// io.input, io.output and io.lines: a path (a string or a number) must
// pass the check, a file handle passes untested.
int guarded_io_call(lua_State *L, const char *name, bool write, int results)
{
	const bool is_path = lua_isstring(L, 1);
	if (is_path)
		require_path(L, lua_tostring(L, 1), write);
	const int top = lua_gettop(L);
	push_original(L, "io", name);
	// The C library stops at the first NUL byte: hand over the very bytes
	// that were checked.
	if (is_path)
		lua_pushstring(L, lua_tostring(L, 1));
	else if (lua_isnone(L, 1))
		lua_pushnil(L);
	else
		lua_pushvalue(L, 1);
	lua_call(L, 1, results);
	return lua_gettop(L) - top;
}

// The folder made absolute (links resolved), "" when it does not exist.
std::string existing_folder(const std::string &folder)
{
	return folder.empty() ? std::string() : fs::AbsolutePath(folder);
}

bool inside(const std::string &abs_path, const std::string &abs_folder)
{
	return !abs_folder.empty() && fs::PathStartsWith(abs_path, abs_folder);
}

// Whether no component of the path is named ".git" in any letter case.
bool outside_git(const std::string &abs_path)
{
	std::string lower = abs_path;
	for (char &c : lower) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	lower += '/';
	return lower.find("/.git/") == std::string::npos;
}

} // namespace

void recursive_copy(lua_State *L, int env_index)
{
	if (env_index < 0 && env_index > LUA_REGISTRYINDEX)
		env_index = lua_gettop(L) + env_index + 1;
	switch (lua_type(L, -1)) {
	case LUA_TFUNCTION:
		lua_pushvalue(L, env_index);
		lua_setfenv(L, -2);
		break;
	case LUA_TTABLE: {
		// Seen tables are not tracked, so a table that holds itself copies
		// until the stack runs out: that must be a Lua error, not writes
		// past the stack's end.
		luaL_checkstack(L, 4, "recursive_copy");
		const int source = lua_gettop(L);
		lua_newtable(L);
		const int copy = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, source) != 0) {
			const int key_type = lua_type(L, -2);
			if (key_type != LUA_TNUMBER && key_type != LUA_TSTRING)
				throw LuaError("unhandled type in recursive_copy");
			recursive_copy(L, env_index);
			lua_pushvalue(L, -2);
			lua_insert(L, -2);
			lua_rawset(L, copy);
		}
		lua_replace(L, source);
		break;
	}
	default:
		break;
	}
}

void ScriptApiSecurity::initializeSecurity()
{
	static const luaL_Reg io_replacements[] = {
		{"open", sl_io_open},
		{"input", sl_io_input},
		{"output", sl_io_output},
		{"lines", sl_io_lines},
		{nullptr, nullptr},
	};
	static const luaL_Reg os_replacements[] = {
		{"remove", sl_os_remove},
		{"rename", sl_os_rename},
		{"setlocale", sl_os_setlocale},
		{nullptr, nullptr},
	};
	static const luaL_Reg debug_replacements[] = {
		{"getinfo", sl_debug_getinfo},
		{nullptr, nullptr},
	};
	static const luaL_Reg loaders[] = {
		{"dofile", sl_g_dofile},
		{"load", sl_g_load},
		{"loadfile", sl_g_loadfile},
		{"loadstring", sl_g_loadstring},
		{"require", sl_g_require},
		{nullptr, nullptr},
	};

	lua_State *L = getStack();
	m_secure = true;
	const int old_top = lua_gettop(L);

	// Scripts' default input and output: nothing to read, nowhere to write.
	for (const char *name : {"input", "output"}) {
		lua_getglobal(L, "io");
		lua_getfield(L, -1, name);
		lua_pushstring(L, NULL_DEVICE);
		lua_call(L, 1, 0);
		lua_pop(L, 1);
	}


	lua_pushvalue(L, LUA_GLOBALSINDEX);
	lua_pushvalue(L, -1);
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);
	const int backup = lua_gettop(L);

	lua_newtable(L);
	const int sandbox = lua_gettop(L);
	lua_pushvalue(L, sandbox);
	lua_setfield(L, sandbox, "_G");

	getThread(L);
	if (!setLuaEnv(L, sandbox))
		FATAL_ERROR("Security: Unable to set environment of the main Lua thread!");
	lua_pop(L, 1);

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);
	lua_getfield(L, sandbox, "_G");
	FATAL_ERROR_IF(!lua_istable(L, -2) || !lua_istable(L, -1), "insecure _G");
	FATAL_ERROR_IF(lua_rawequal(L, -1, -2), "insecure _G");
	lua_pop(L, 2);

	lua_pushcfunction(L, l_nop);
	lua_getfenv(L, -1);
	FATAL_ERROR_IF(lua_rawequal(L, -1, backup), "insecure env");
	lua_pop(L, 2);

	copy_fields(L, backup, sandbox, sandbox, GLOBALS_WHITELIST);
	// Without a library name, luaL_register fills the table on top: the
	// sandbox.
	luaL_register(L, nullptr, loaders);
	build_library(L, backup, sandbox, "io", IO_WHITELIST, io_replacements);
	build_library(L, backup, sandbox, "os", OS_WHITELIST, os_replacements);
	build_library(L, backup, sandbox, "debug", DEBUG_WHITELIST, debug_replacements);
	build_library(L, backup, sandbox, "package", PACKAGE_WHITELIST, nullptr);

	lua_getfield(L, backup, "jit");
	const bool has_jit = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (has_jit)
		build_library(L, backup, sandbox, "jit", JIT_WHITELIST, nullptr);

	lua_pushnil(L);
	lua_setfield(L, backup, "core");

	// Method calls on strings go to the sandbox's string table.
	lua_pushliteral(L, "");
	lua_newtable(L);
	lua_getfield(L, sandbox, "string");
	lua_setfield(L, -2, "__index");
	lua_setmetatable(L, -2);
	lua_pop(L, 1);

	lua_pop(L, 2); // sandbox, backup
	if (lua_gettop(L) != old_top) {
		stackDump(errorstream);
		FATAL_ERROR("unbalanced stack");
	}
}

void ScriptApiSecurity::initializeSecurityClient()
{
	initializeInMemorySandbox(false);
}

void ScriptApiSecurity::initializeSecuritySSCSM()
{
	initializeInMemorySandbox(true);
}

void ScriptApiSecurity::initializeInMemorySandbox(bool server_sent)
{
	static const luaL_Reg loaders[] = {
		{"dofile", sl_g_dofile},
		{"load", sl_g_load},
		{"loadfile", sl_g_loadfile},
		{"loadstring", sl_g_loadstring},
		{"require", sl_g_require},
		{"collectgarbage", sl_g_collectgarbage},
		{nullptr, nullptr},
	};
	static const luaL_Reg debug_replacements[] = {
		{"getinfo", sl_debug_getinfo},
		{nullptr, nullptr},
	};
	static const luaL_Reg sscsm_os_replacements[] = {
		{"clock", sl_os_clock},
		{nullptr, nullptr},
	};

	lua_State *L = getStack();
	m_secure = true;
	const int old_top = lua_gettop(L);

	getThread(L);
	const int thread = lua_gettop(L);
	lua_pushvalue(L, LUA_GLOBALSINDEX);
	const int unsandboxed = lua_gettop(L);

	// The guarded debug.getinfo reaches the real one through this slot;
	// nothing else of the unrestricted globals stays reachable. Server-sent
	// code gets the guarded one too: the real one hands out the function
	// of any level.
	lua_newtable(L);
	lua_getfield(L, unsandboxed, "debug");
	lua_setfield(L, -2, "debug");
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);

	lua_newtable(L);
	const int sandbox = lua_gettop(L);
	lua_pushvalue(L, sandbox);
	lua_setfield(L, sandbox, "_G");

	// Copied functions get the sandbox as their environment, so none of
	// them reads or writes the unrestricted globals.
	if (server_sent)
		copy_fields(L, unsandboxed, sandbox, sandbox, SSCSM_GLOBALS_WHITELIST);
	else
		copy_fields(L, unsandboxed, sandbox, sandbox, CLIENT_GLOBALS_WHITELIST);
	luaL_register(L, nullptr, loaders);

	if (server_sent)
		build_library(L, unsandboxed, sandbox, "os", SSCSM_OS_WHITELIST, sscsm_os_replacements);
	else
		build_library(L, unsandboxed, sandbox, "os", CLIENT_OS_WHITELIST, nullptr);
	build_library(L, unsandboxed, sandbox, "debug", IN_MEMORY_DEBUG_WHITELIST,
			debug_replacements);
	if (server_sent)
		build_library(L, unsandboxed, sandbox, "string", SSCSM_STRING_WHITELIST, nullptr);
	lua_getfield(L, unsandboxed, "jit");
	const bool has_jit = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (has_jit)
		build_library(L, unsandboxed, sandbox, "jit", JIT_WHITELIST, nullptr);

	lua_pushvalue(L, thread);
	if (!setLuaEnv(L, sandbox))
		FATAL_ERROR("Security: Unable to set environment of the main Lua thread!");
	lua_pop(L, 1);

	// Method calls on strings go to the sandbox's string table.
	lua_pushliteral(L, "");
	lua_newtable(L);
	lua_getfield(L, sandbox, "string");
	lua_setfield(L, -2, "__index");
	lua_setmetatable(L, -2);
	lua_pop(L, 1);

	lua_settop(L, old_top);
}

int ScriptApiSecurity::sl_g_collectgarbage(lua_State *L)
{
	if (lua_isnoneornil(L, 1))
		return 0;
	size_t len = 0;
	const char *option = luaL_checklstring(L, 1, &len);
	if (std::string_view(option, len) != "count")
		return 0;
	lua_pushinteger(L, lua_gc(L, LUA_GCCOUNT, 0));
	return 1;
}

int ScriptApiSecurity::sl_os_clock(lua_State *L)
{
	lua_pushnumber(L, (lua_Number)std::clock() / (lua_Number)CLOCKS_PER_SEC);
	return 1;
}

ScriptApiSecurity *ScriptApiSecurity::fromState(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
	auto *base = static_cast<ScriptApiBase *>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	return base ? dynamic_cast<ScriptApiSecurity *>(base) : nullptr;
}

bool ScriptApiSecurity::isSecure(lua_State *L)
{
	const ScriptApiSecurity *script = fromState(L);
	return script && script->m_secure;
}

void ScriptApiSecurity::getGlobalsBackup(lua_State *L)
{
	if (isSecure(L)) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_GLOBALS_BACKUP);
		FATAL_ERROR_IF(!lua_istable(L, -1),
				"Globals backup requested, but it is not available. Cannot proceed securely.");
	} else {
		lua_getglobal(L, "_G");
	}
}

void ScriptApiSecurity::getThread(lua_State *L)
{
	FATAL_ERROR_IF(lua_pushthread(L) != 1,
			"Security: ScriptApi's Lua state isn't the main Lua thread!");
}

bool ScriptApiSecurity::setLuaEnv(lua_State *L, int index)
{
	if (index < 0 && index > LUA_REGISTRYINDEX)
		index = lua_gettop(L) + index + 1;
	lua_pushvalue(L, index);
	return lua_setfenv(L, -2) != 0;
}

bool ScriptApiSecurity::safeLoadFileContent(lua_State *L, std::string_view content,
		const char *chunk_name)
{
	return safe_load_file_content(L, content, chunk_name);
}

bool ScriptApiSecurity::safeLoadFile(lua_State *L, const char *path, const char *display_name)
{
	if (!path) {
		lua_pushliteral(L, "Loading code from stdin is not supported.");
		return false;
	}
	const std::string chunk_name = std::string("@") + (display_name ? display_name : path);

	std::string content;
	if (!fs::ReadFile(path, content, false)) {
		lua_pushfstring(L, "%s: %s", path, "Failed reading file.");
		return false;
	}

	std::string rel = fs::MakePathRelativeTo(path, porting::getDataPath("builtin"));
	if (!rel.empty()) {
		for (char &c : rel) {
			if (c == '\\')
				c = '/';
		}
		const std::string_view *expected = builtin_file_digests().find(rel);
		if (!expected) {
			warningstream << "No SHA256 known for builtin file \"" << path << "\""
					<< std::endl;
		} else {
			const std::string found = hex_encode(hashing::sha256(content));
			if (found != *expected) {
				warningstream << "SHA256 of builtin file \"" << path
						<< "\" does not match.\nExpected: " << *expected
						<< "\nFound:    " << found << std::endl;
			}
		}
	}

	return safeLoadFileContent(L, content, chunk_name.c_str());
}

bool ScriptApiSecurity::checkPath(lua_State *L, const char *path, bool write_required,
		bool *write_allowed)
{
	if (write_allowed)
		*write_allowed = false;

	const std::string abs_path = fs::AbsolutePathPartial(path);
	if (abs_path.empty()) {
		infostream << SECURITY_LOG_PREFIX << "\"" << path << "\" -> ???" << std::endl;
		return false;
	}

	ScriptApiSecurity *script = fromState(L);
	if (!script)
		throw LuaError("Requested unavailable ScriptApi - core engine bug!");

	const bool allowed = script->checkPathInternal(abs_path, write_required, write_allowed);

	LogStream &log = allowed ? tracestream : infostream;
	log << SECURITY_LOG_PREFIX << "\"" << path << "\"";
	if (abs_path != path)
		log << " -> \"" << abs_path << "\"";
	log << " -> " << (allowed ? "allow" : "BLOCK");
	if (write_required)
		log << " (w)";
	log << std::endl;
	return allowed;
}

bool ScriptApiSecurity::checkPathWithGamedef(lua_State *L, const std::string &abs_path,
		bool write_required, bool *write_allowed)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
	auto *script = static_cast<ScriptApiBase *>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	IGameDef *gamedef = script ? script->getGameDef() : nullptr;
	if (!gamedef)
		return false;

	if (!g_settings_path.empty() &&
			fs::PathsEqual(abs_path, fs::AbsolutePathPartial(g_settings_path)))
		return false;

	if (!write_required) {
		if (inside(abs_path, existing_folder(porting::getDataPath("builtin"))))
			return true;
		if (const SubgameSpec *game = gamedef->getGameSpec()) {
			if (inside(abs_path, existing_folder(game->path)))
				return true;
		}
		for (const ModSpec &mod : gamedef->getMods()) {
			if (inside(abs_path, existing_folder(mod.path)))
				return true;
		}
	}

	const bool no_git = outside_git(abs_path);

	if (inside(abs_path, existing_folder(gamedef->getModDataPath()))) {
		if (write_allowed)
			*write_allowed = no_git;
		return no_git || !write_required;
	}

	const std::string world = existing_folder(gamedef->getWorldPath());
	if (world.empty() || !inside(abs_path, world))
		return false;
	const bool writable = no_git && !inside(abs_path, world + "/worldmods") &&
			!inside(abs_path, world + "/game");
	if (write_allowed)
		*write_allowed = writable;
	return writable || !write_required;
}

std::string ScriptApiSecurity::getCurrentModName(lua_State *L)
{
	lua_Debug info;
	if (lua_getstack(L, 2, &info))
		return "";
	FATAL_ERROR_IF(!lua_getstack(L, 1, &info), "lua_getstack() failed");
	FATAL_ERROR_IF(!lua_getinfo(L, "S", &info), "lua_getinfo() failed");
	if (!info.what || std::strcmp(info.what, "main") != 0)
		return "";
	return getCurrentModNameInsecure(L);
}

bool ScriptApiSecurity::checkWhitelisted(lua_State *L, const std::string &setting)
{
	if (ScriptApiSecurity *script = fromState(L); script && !script->modNamesAreTrusted())
		return false;
	if (lua_pushthread(L) != 1) {
		lua_pop(L, 1);
		return false;
	}
	lua_pop(L, 1);

	const std::string name = getCurrentModName(L);
	if (name.empty())
		return false;

	std::string value;
	if (!g_settings || !g_settings->getNoEx(setting, value))
		return false;
	value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
	for (const std::string &listed : str_split(value, ',')) {
		if (listed == name)
			return true;
	}
	return false;
}

// The replaced functions.

int ScriptApiSecurity::sl_g_require(lua_State *L)
{
	lua_pushliteral(L, "require() is disabled when mod security is on.");
	return lua_error(L);
}

namespace
{

// Compiles code as the sandboxed loadstring and load do: nil and a message
// for bytecode or a syntax error.
int load_code(lua_State *L, const char *code, size_t len, const char *chunk_name)
{
	if (len > 0 && code[0] == BYTECODE_SIGNATURE) {
		lua_pushnil(L);
		lua_pushliteral(L, "Bytecode prohibited when mod security is enabled.");
		return 2;
	}
	if (luaL_loadbuffer(L, code, len, chunk_name) != 0) {
		lua_pushnil(L);
		lua_insert(L, -2);
		return 2;
	}
	return 1;
}

} // namespace

int ScriptApiSecurity::sl_g_loadstring(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TSTRING);
	const char *chunk_name = lua_isnoneornil(L, 2) ? "=(load)" : luaL_checkstring(L, 2);
	size_t len = 0;
	const char *code = lua_tolstring(L, 1, &len);
	return load_code(L, code, len, chunk_name);
}

int ScriptApiSecurity::sl_g_load(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TFUNCTION);
	const char *chunk_name = lua_isnone(L, 2) ? "=(load)" : luaL_checkstring(L, 2);

	// The pieces gather in a Lua buffer object on the stack, so an error of
	// the reader leaves nothing behind to free.
	luaL_Buffer buffer;
	lua_settop(L, 2);
	luaL_buffinit(L, &buffer);
	for (;;) {
		lua_pushvalue(L, 1);
		lua_call(L, 0, 1);
		if (lua_type(L, -1) != LUA_TSTRING)
			break;
		luaL_addvalue(&buffer);
	}
	const bool ended_with_nil = lua_isnil(L, -1);
	lua_pop(L, 1);
	luaL_pushresult(&buffer);
	if (!ended_with_nil) {
		lua_pushnil(L);
		lua_pushliteral(L, "Loader didn't return a string");
		return 2;
	}
	size_t len = 0;
	const char *code = lua_tolstring(L, -1, &len);
	return load_code(L, code, len, chunk_name);
}

int ScriptApiSecurity::sl_g_loadfile(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
	auto *script = static_cast<ScriptApiBase *>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	const ScriptingType type = script ? script->getType() : ScriptingType::Server;

	if (type == ScriptingType::Client || type == ScriptingType::SSCSM) {
		size_t len = 0;
		const char *path = luaL_checklstring(L, 1, &len);
		const std::string name(path, len);
		const ModVFS *vfs = script->getModVFS();
		const std::string *content = vfs ? vfs->getModFile(name) : nullptr;
		if (!content) {
			lua_pushnil(L);
			lua_pushfstring(L, "Couldn't find script called: %s", path);
			return 2;
		}
		const std::string chunk_name = "@" + name;
		if (!safeLoadFileContent(L, *content, chunk_name.c_str())) {
			lua_pushnil(L);
			lua_insert(L, -2);
			return 2;
		}
		return 1;
	}

	const char *path = nullptr;
	if (lua_isstring(L, 1)) {
		path = lua_tostring(L, 1);
		require_path(L, path, false);
	}
	if (!safeLoadFile(L, path)) {
		lua_pushnil(L);
		lua_insert(L, -2);
		return 2;
	}
	return 1;
}

int ScriptApiSecurity::sl_g_dofile(lua_State *L)
{
	const int base = lua_gettop(L);
	if (sl_g_loadfile(L) != 1)
		return lua_error(L);
	lua_call(L, 0, LUA_MULTRET);
	return lua_gettop(L) - base;
}

int ScriptApiSecurity::sl_io_open(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TSTRING);
	const char *path = lua_tostring(L, 1);

	bool has_a = false, has_w = false, has_plus = false, has_b = false;
	if (!lua_isnoneornil(L, 2)) {
		size_t len = 0;
		const char *mode = luaL_checklstring(L, 2, &len);
		for (const char c : std::string_view(mode, len)) {
			if (c == '\0' || !std::strchr("rw+abt", c))
				throw LuaError("Invalid file mode");
			has_a |= c == 'a';
			has_w |= c == 'w';
			has_plus |= c == '+';
			has_b |= c == 'b';
		}
	}
	const bool write = has_w || has_plus || has_a;
	require_path(L, path, write);

	std::string mode = has_a ? "a" : has_w ? "w" : "r";
	if (has_plus)
		mode += '+';
	if (has_b)
		mode += 'b';

	push_original(L, "io", "open");
	lua_pushstring(L, path);
	lua_pushstring(L, mode.c_str());
	lua_call(L, 2, 2);
	return 2;
}

int ScriptApiSecurity::sl_io_input(lua_State *L)
{
	return guarded_io_call(L, "input", false, 1);
}

int ScriptApiSecurity::sl_io_output(lua_State *L)
{
	return guarded_io_call(L, "output", true, 1);
}

int ScriptApiSecurity::sl_io_lines(lua_State *L)
{
	return guarded_io_call(L, "lines", false, LUA_MULTRET);
}

int ScriptApiSecurity::sl_os_remove(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TSTRING);
	const char *path = lua_tostring(L, 1);
	require_path(L, path, true);
	push_original(L, "os", "remove");
	lua_pushstring(L, path);
	lua_call(L, 1, 2);
	return 2;
}

int ScriptApiSecurity::sl_os_rename(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TSTRING);
	const char *from = lua_tostring(L, 1);
	require_path(L, from, true);
	luaL_checktype(L, 2, LUA_TSTRING);
	const char *to = lua_tostring(L, 2);
	require_path(L, to, true);
	push_original(L, "os", "rename");
	lua_pushstring(L, from);
	lua_pushstring(L, to);
	lua_call(L, 2, 2);
	return 2;
}

int ScriptApiSecurity::sl_os_setlocale(lua_State *L)
{
	if (!lua_isnoneornil(L, 1)) {
		lua_pushnil(L);
		return 1;
	}
	const bool with_category = lua_gettop(L) >= 2;
	push_original(L, "os", "setlocale");
	lua_pushnil(L);
	if (with_category)
		lua_pushvalue(L, 2);
	lua_call(L, with_category ? 2 : 1, 1);
	return 1;
}

int ScriptApiSecurity::sl_debug_getinfo(lua_State *L)
{
	const bool with_thread = lua_type(L, 1) == LUA_TTHREAD;
	const int target = with_thread ? 2 : 1;
	if (lua_isnone(L, target))
		return luaL_error(L, "missing function argument");
	const bool is_level = !lua_isfunction(L, target);
	const bool with_what = !lua_isnone(L, target + 1);

	push_original(L, "debug", "getinfo");
	int nargs = 0;
	if (with_thread) {
		lua_pushvalue(L, 1);
		nargs++;
	}
	if (is_level)
		lua_pushinteger(L, luaL_checkinteger(L, target) + (with_thread ? 0 : 1));
	else
		lua_pushvalue(L, target);
	nargs++;
	if (with_what) {
		lua_pushvalue(L, target + 1);
		nargs++;
	}
	lua_call(L, nargs, 1);
	if (is_level && lua_istable(L, -1)) {
		lua_pushnil(L);
		lua_setfield(L, -2, "func");
	}
	return 1;
}
