#include "script/lua/script_api_base.h"

#include <utility>
#include <vector>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_vfs.h"
#include "script/lua/safe_load.h"
#include "script/lua/script_api_security.h"
#include "script/lua/script_errors.h"
#include "script/lua/string_pack.h"
#include "script/lua/table_fields.h"
#include "world/common/gamedef.h"

namespace
{

// Values on the stack at a call prologue that mean something leaked.
constexpr int REALITY_CHECK_LIMIT = 30;

// What every state reports, whatever it runs: paths here are joined with "/".
constexpr const char *DIR_DELIM_TEXT = "/";
constexpr const char *PLATFORM_NAME = "Linux";

// Libraries of the client-side states, in the order they are opened: no
// io, package or ffi, so client mods reach nothing outside the state.
const std::vector<std::pair<std::string, lua_CFunction>> &clientOpenLibs()
{
	static const std::vector<std::pair<std::string, lua_CFunction>> libs = {
		{"", luaopen_base},
		{LUA_TABLIBNAME, luaopen_table},
		{LUA_OSLIBNAME, luaopen_os},
		{LUA_STRLIBNAME, luaopen_string},
		{LUA_MATHLIBNAME, luaopen_math},
		{LUA_DBLIBNAME, luaopen_debug},
		{LUA_JITLIBNAME, luaopen_jit},
	};
	return libs;
}

void open_library(lua_State *L, const char *name, lua_CFunction opener)
{
	lua_pushcfunction(L, opener);
	lua_pushstring(L, name);
	lua_call(L, 1, 0);
}

// core.set_read_vector and its siblings: store the argument in the slot.
template <int slot>
int l_set_converter(lua_State *L)
{
	luaL_checkany(L, 1);
	lua_settop(L, 1);
	lua_rawseti(L, LUA_REGISTRYINDEX, slot);
	return 0;
}

const luaL_Reg converter_setters[] = {
	{"set_read_vector", l_set_converter<REGISTRY_READ_VECTOR>},
	{"set_push_vector", l_set_converter<REGISTRY_PUSH_VECTOR>},
	{"set_read_vector2", l_set_converter<REGISTRY_READ_VECTOR2>},
	{"set_push_vector2", l_set_converter<REGISTRY_PUSH_VECTOR2>},
	{"set_read_node", l_set_converter<REGISTRY_READ_NODE>},
	{"set_push_node", l_set_converter<REGISTRY_PUSH_NODE>},
	{"set_push_moveresult1", l_set_converter<REGISTRY_PUSH_MOVERESULT1>},
	{nullptr, nullptr},
};

// The current mod (registry slot 3) for as long as a script of it loads.
class ModNameStorer
{
public:
	ModNameStorer(lua_State *L, const std::string &mod_name) : m_L(L)
	{
		lua_pushlstring(L, mod_name.data(), mod_name.size());
		lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	}
	~ModNameStorer()
	{
		lua_pushnil(m_L);
		lua_rawseti(m_L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	}
	ModNameStorer(const ModNameStorer &) = delete;
	ModNameStorer &operator=(const ModNameStorer &) = delete;

private:
	lua_State *m_L;
};

// The error value on top of the stack as text.
std::string error_text(lua_State *L)
{
	size_t len = 0;
	const char *s = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;
	return s ? std::string(s, len) : std::string("(error object is not a string)");
}

} // namespace

StackUnroller::StackUnroller(lua_State *L) : m_L(L), m_top(lua_gettop(L))
{
}

StackUnroller::~StackUnroller()
{
	lua_settop(m_L, m_top);
}

ScriptCallGuard::ScriptCallGuard(ScriptApiBase *script) :
	m_lock(script->getStateLock()),
	m_unroller((script->realityCheck(), script->getStack()))
{
}

ScriptApiBase::ScriptApiBase(ScriptingType type) : m_type(type)
{
	m_luastack = luaL_newstate();
	FATAL_ERROR_IF(!m_luastack, "luaL_newstate() failed");
	lua_State *L = m_luastack;

	lua_atpanic(L, &luaPanic);
	forget_logged_places();

	for (int slot = 1; slot <= REGISTRY_LAST_RESERVED; slot++) {
		lua_pushlightuserdata(L, nullptr);
		lua_rawseti(L, LUA_REGISTRYINDEX, slot);
	}

	if (m_type == ScriptingType::Client || m_type == ScriptingType::SSCSM) {
		for (const auto &lib : clientOpenLibs())
			open_library(L, lib.first.c_str(), lib.second);
	} else {
		luaL_openlibs(L);
	}
	open_library(L, LUA_BITLIBNAME, luaopen_bit);
	setup_lstrpack(L);

	lua_pushlightuserdata(L, this);
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_SCRIPT_OBJECT);
	lua_pushcfunction(L, script_error_handler);
	lua_rawseti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);

	// From here on every native function runs inside the wrapper, which
	// turns an escaping engine exception into a Lua error.
	lua_pushlightuserdata(L, reinterpret_cast<void *>(&script_exception_wrapper));
	luaJIT_setmode(L, -1, LUAJIT_MODE_WRAPCFUNC | LUAJIT_MODE_ON);
	lua_pop(L, 1);

	lua_newtable(L);
	luaL_register(L, nullptr, converter_setters);
	lua_setglobal(L, "core");

	lua_pushstring(L, DIR_DELIM_TEXT);
	lua_setglobal(L, "DIR_DELIM");
	lua_pushstring(L, PLATFORM_NAME);
	lua_setglobal(L, "PLATFORM");
}

ScriptApiBase::~ScriptApiBase()
{
	lua_close(m_luastack);
}

int ScriptApiBase::luaPanic(lua_State *L)
{
	std::string text;
	if (lua_isstring(L, -1))
		text = lua_tostring(L, -1);
	else
		text = std::string("error object is a ") + luaL_typename(L, -1) + " value";
	const std::string message =
			"LUA PANIC: unprotected error in call to Lua API (" + text + ")";
	FATAL_ERROR(message.c_str());
}

void ScriptApiBase::checkSetByBuiltin()
{
	lua_State *L = m_luastack;
	StackUnroller unroller(L);

	const bool node_converters = m_type == ScriptingType::Server ||
			m_type == ScriptingType::Client || m_type == ScriptingType::Emerge ||
			m_type == ScriptingType::SSCSM ||
			(m_type == ScriptingType::AsyncWorker && m_gamedef);
	const struct
	{
		int slot;
		bool required;
		const char *error;
	} checks[] = {
		{REGISTRY_READ_VECTOR, true, "missing read_vector"},
		{REGISTRY_PUSH_VECTOR, true, "missing push_vector"},
		{REGISTRY_READ_VECTOR2, true, "missing read_vector2"},
		{REGISTRY_PUSH_VECTOR2, true, "missing push_vector2"},
		{REGISTRY_READ_NODE, node_converters, "missing read_node"},
		{REGISTRY_PUSH_NODE, node_converters, "missing push_node"},
		{REGISTRY_PUSH_MOVERESULT1, m_type == ScriptingType::Server,
				"missing push_moveresult1"},
	};
	for (const auto &check : checks) {
		if (!check.required)
			continue;
		lua_rawgeti(L, LUA_REGISTRYINDEX, check.slot);
		FATAL_ERROR_IF(!lua_isfunction(L, -1), check.error);
		lua_pop(L, 1);
	}
}

std::string ScriptApiBase::getCurrentModNameInsecure(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	std::string name;
	if (lua_type(L, -1) == LUA_TSTRING) {
		size_t len = 0;
		const char *s = lua_tolstring(L, -1, &len);
		name.assign(s, len);
	}
	lua_pop(L, 1);
	return name;
}

void ScriptApiBase::loadMod(const std::string &script_path, const std::string &mod_name)
{
	std::lock_guard<std::recursive_mutex> lock(m_luastackmutex);
	ModNameStorer mod_name_storer(getStack(), mod_name);
	loadScript(script_path);
}

void ScriptApiBase::loadScript(const std::string &script_path)
{
	verbosestream << "Loading and running script from " << script_path << std::endl;

	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);

	bool ok = ScriptApiSecurity::isSecure(L) ?
			ScriptApiSecurity::safeLoadFile(L, script_path.c_str()) :
			luaL_loadfile(L, script_path.c_str()) == 0;
	ok = ok && lua_pcall(L, 0, 0, error_handler) == 0;
	if (!ok) {
		const std::string text = error_text(L);
		lua_pop(L, 2);
		throw ModError("Failed to load and run script from " + script_path + ":\n" + text);
	}
	lua_pop(L, 1);
}

void ScriptApiBase::loadModFromMemory(std::string mod_name, std::string init_path)
{
	std::lock_guard<std::recursive_mutex> lock(m_luastackmutex);
	ModNameStorer mod_name_storer(getStack(), mod_name);

	sanity_check(m_type == ScriptingType::Client || m_type == ScriptingType::SSCSM);

	if (init_path.empty())
		init_path = mod_name + ":init.lua";
	const std::string chunk_name = "@" + init_path;

	const ModVFS *vfs = getModVFS();
	const std::string *content = vfs ? vfs->getModFile(init_path) : nullptr;
	if (!content)
		throw ModError("Mod \"" + mod_name + "\" lacks init.lua");

	verbosestream << "Loading and running script " << chunk_name << std::endl;

	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);

	bool ok = safe_load_file_content(L, *content, chunk_name.c_str());
	ok = ok && lua_pcall(L, 0, 0, error_handler) == 0;
	if (!ok) {
		const std::string text = error_text(L);
		lua_pop(L, 2);
		throw ModError("Failed to load and run mod \"" + mod_name + "\":\n" + text);
	}
	lua_pop(L, 1);
}

ModVFS *ScriptApiBase::getModVFS()
{
	switch (m_type) {
	case ScriptingType::SSCSM:
		return m_sscsm_vfs;
	case ScriptingType::Client: {
		auto *client = dynamic_cast<ClientModHost *>(m_gamedef);
		return client ? client->getModVFS() : nullptr;
	}
	default:
		return nullptr;
	}
}

void ScriptApiBase::runCallbacksRaw(int nargs, RunCallbacksMode mode, const char *fxn)
{
	lua_State *L = getStack();

	if (m_type == ScriptingType::Client) {
		auto *client = dynamic_cast<ClientModHost *>(m_gamedef);
		FATAL_ERROR_IF(!client || !client->modsLoaded(), fxn);
	}
	FATAL_ERROR_IF(lua_gettop(L) < nargs + 1, "Not enough arguments");

	// handler, core.run_callbacks, list, mode, args...
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L) - nargs - 1;
	lua_insert(L, error_handler);

	// Raw reads: this runs outside any protected call, and a broken
	// built-in layer must end in a LuaError, not in the panic function.
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (lua_istable(L, -1)) {
		lua_pushliteral(L, "run_callbacks");
		lua_rawget(L, -2);
	} else {
		lua_pushnil(L);
	}
	lua_remove(L, -2);
	lua_insert(L, error_handler + 1);

	lua_pushnumber(L, static_cast<int>(mode));
	lua_insert(L, error_handler + 3);

	const int result = lua_pcall(L, nargs + 2, 1, error_handler);
	if (result != 0)
		scriptError(result, fxn);

	lua_remove(L, error_handler);
}

void ScriptApiBase::scriptError(int result, const char *fxn)
{
	script_error(getStack(), result, m_last_run_mod.c_str(), fxn);
}

void ScriptApiBase::realityCheck()
{
	lua_State *L = getStack();
	if (lua_gettop(L) >= REALITY_CHECK_LIMIT) {
		stackDump(dstream);
		const std::string traceback = script_get_backtrace(L);
		throw LuaError("Stack is over 30 (reality check)\n" + traceback);
	}
}

void ScriptApiBase::stackDump(std::ostream &o)
{
	lua_State *L = getStack();
	const int top = lua_gettop(L);
	o << "stack: ";
	for (int i = 1; i <= top; i++) {
		const int t = lua_type(L, i);
		switch (t) {
		case LUA_TSTRING: {
			size_t len = 0;
			const char *s = lua_tolstring(L, i, &len);
			o << "\"" << std::string(s, len) << "\"";
			break;
		}
		case LUA_TBOOLEAN:
			o << (lua_toboolean(L, i) ? "true" : "false");
			break;
		case LUA_TNUMBER: {
			char buf[10];
			porting::zm_snprintf(buf, sizeof(buf), "%lf", lua_tonumber(L, i));
			o << buf;
			break;
		}
		default:
			o << "(" << lua_typename(L, t) << ")";
			break;
		}
		o << " ";
	}
	o << std::endl;
}

void ScriptApiBase::setOriginDirect(const char *origin)
{
	m_last_run_mod = origin ? origin : "??";
}

void ScriptApiBase::setOriginFromTableRaw(int index, const char *fxn)
{
	lua_State *L = getStack();
	std::string origin;
	if (lua_istable(L, index))
		getstringfield(L, index, "mod_origin", origin);
	m_last_run_mod = origin;
}
