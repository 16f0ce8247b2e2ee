// The mod sandbox: the mix-in that closes a Lua state so that its scripts
// reach only harmless globals, reduced io/os/debug/package/jit libraries and
// guarded replacements of everything that loads code or touches files.
//
// The unrestricted global table stays in registry slot
// REGISTRY_GLOBALS_BACKUP: the guarded functions call the real library
// functions from there once the path policy has allowed the access, and
// trusted mods get that table as their insecure environment.
//
// Every script path goes through checkPath, which makes it absolute and
// asks the environment's checkPathInternal; environments with a game answer
// with checkPathWithGamedef.
#pragma once

#include <string>
#include <string_view>

#include "script/lua/script_api_base.h"

// Set at start-up from the command line ("insecure-no-sandbox"): the
// server's, its emerge threads' and its async workers' states then run
// without the sandbox.
extern bool g_disable_mod_security;

class ScriptApiSecurity : virtual public ScriptApiBase
{
public:
	// Builds the sandbox in the owner's state, on its main thread, before
	// any script runs. There is no way back.
	void initializeSecurity();
	// The smaller sandboxes of states whose scripts live in memory: the
	// client-side mods' and the server-sent client mods'. Neither has io
	// nor package; the server-sent one is the narrowest (no print, a
	// reduced string library, its own os.clock). Called once, before any
	// script runs.
	void initializeSecurityClient();
	void initializeSecuritySSCSM();

	// Whether the state's script object has its sandbox installed.
	static bool isSecure(lua_State *L);
	// Pushes the unrestricted globals of a sandboxed state, or the state's
	// own globals when it is not sandboxed.
	static void getGlobalsBackup(lua_State *L);

	// Loads a file as the sandbox allows: no standard input (null path), no
	// bytecode, a first "#" line skipped, and a warning for a file of the
	// built-in folder whose digest is unknown or differs. On success the
	// chunk is on top of the stack and the result is true; otherwise the
	// error message is and the result is false.
	static bool safeLoadFile(lua_State *L, const char *path, const char *display_name = nullptr);
	// The same for content already in memory.
	static bool safeLoadFileContent(lua_State *L, std::string_view content,
			const char *chunk_name);

	// Whether a script may read (or, with write_required, change) the path.
	// write_allowed, when given, says whether writing would be allowed too.
	// Refusals are logged, never raised: callers report them.
	static bool checkPath(lua_State *L, const char *path, bool write_required,
			bool *write_allowed);
	// The policy of environments with a game: the built-in, game and mod
	// folders readable; the mod data and world folders writable (but not
	// below a ".git" folder, nor the world's "worldmods" and "game"); the
	// main configuration file never reachable.
	static bool checkPathWithGamedef(lua_State *L, const std::string &abs_path,
			bool write_required, bool *write_allowed);
	// Whether the calling code is the top level of the main chunk of a mod
	// listed in the setting, while that mod loads.
	static bool checkWhitelisted(lua_State *L, const std::string &setting);

	// The replacements the sandbox installs.
	static int sl_g_dofile(lua_State *L);
	static int sl_g_load(lua_State *L);
	static int sl_g_loadfile(lua_State *L);
	static int sl_g_loadstring(lua_State *L);
	static int sl_g_require(lua_State *L);
	static int sl_io_open(lua_State *L);
	static int sl_io_input(lua_State *L);
	static int sl_io_output(lua_State *L);
	static int sl_io_lines(lua_State *L);
	static int sl_os_remove(lua_State *L);
	static int sl_os_rename(lua_State *L);
	static int sl_os_setlocale(lua_State *L);
	static int sl_debug_getinfo(lua_State *L);
	// collectgarbage of the in-memory sandboxes: only "count" answers (the
	// whole kilobytes in use); every other option does nothing.
	static int sl_g_collectgarbage(lua_State *L);
	// os.clock of the server-sent sandbox: processor seconds.
	static int sl_os_clock(lua_State *L);

protected:
	// Abstract classes need not name the virtual base's constructor; the
	// environment that derives from this one does.
	ScriptApiSecurity() = default;

	// Whether the mod name of REGISTRY_CURRENT_MOD can be trusted here.
	virtual bool modNamesAreTrusted() { return false; }
	// The environment's policy for an absolute path (never empty). It may
	// set *write_allowed (when given) to true; it must not leave anything on
	// the Lua stack nor raise.
	virtual bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) = 0;

private:
	// The script object of the state as a sandbox part, or null.
	static ScriptApiSecurity *fromState(lua_State *L);
	// The name of the mod whose main chunk called the API function directly,
	// else empty.
	static std::string getCurrentModName(lua_State *L);
	// Pushes the running thread; the process ends when it is not the
	// state's main thread.
	static void getThread(lua_State *L);
	// Makes the table at the index the main thread's environment.
	static bool setLuaEnv(lua_State *L, int index);
	// The common steps of the two in-memory sandboxes.
	void initializeInMemorySandbox(bool server_sent);

	bool m_secure = false;
};

// Copies the value on top of the stack for a sandbox: tables are copied
// deeply, functions get the table at env_index as environment (and stay
// shared), everything else stays. A table key that is neither a number nor
// a string raises "unhandled type in recursive_copy".
void recursive_copy(lua_State *L, int env_index);
