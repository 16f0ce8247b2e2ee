// The owner of one Lua state, virtual base of every scripting environment
// and of every engine-to-Lua mix-in, so an environment object holds exactly
// one state.
//
// Every call from the engine into the state starts with
// SCRIPT_CALL_PROLOGUE: it takes the state's recursive lock (a callback may
// call the engine, which calls the same state again), refuses a stack that
// has grown to 30 values (a leak somewhere), and puts the stack top back on
// every way out, exceptions included. A Lua error in a protected call ends
// in script_error, which throws LuaError naming the origin (the mod being
// blamed) and the callback.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "script/lua/lua_helper.h"
#include "script/lua/script_types.h"

class IGameDef;
class Environment;
class GUIEngine;
class SSCSMEnvironment;
class EmergeThread;
class ModVFS;
class Client;
class Server;
class ServerActiveObject;

// Sets the stack top back to where it was when the guard was made.
class StackUnroller
{
public:
	explicit StackUnroller(lua_State *L);
	~StackUnroller();
	StackUnroller(const StackUnroller &) = delete;
	StackUnroller &operator=(const StackUnroller &) = delete;

private:
	lua_State *m_L;
	int m_top;
};

class ScriptApiBase : private LuaHelper
{
public:
	// Creates the state and prepares it for the type: libraries, the
	// reserved registry slots, string.pack, the converter setters in
	// `core`, DIR_DELIM and PLATFORM.
	explicit ScriptApiBase(ScriptingType type);
	virtual ~ScriptApiBase();
	ScriptApiBase(const ScriptApiBase &) = delete;
	ScriptApiBase &operator=(const ScriptApiBase &) = delete;

	// The panic function of every state: ends the process.
	[[noreturn]] static int luaPanic(lua_State *L);

	// After the built-in layer's init.lua: ends the process when a
	// converter this type needs was not set.
	void checkSetByBuiltin();

	// The mod whose script is being loaded; empty when none is.
	static std::string getCurrentModNameInsecure(lua_State *L);

	// Runs one script file; the mod name is the current mod meanwhile. A
	// sandboxed state loads it through the sandbox's safe loader (no
	// bytecode, built-in files compared with their digests). Failures throw
	// ModError.
	void loadMod(const std::string &script_path, const std::string &mod_name);
	void loadScript(const std::string &script_path);
	// Client and server-sent client mod states only: runs a file of the
	// state's ModVFS; an empty path means "<mod>:init.lua".
	void loadModFromMemory(std::string mod_name, std::string init_path = "");

	// The in-memory mod files of a client or SSCSM state; null otherwise.
	ModVFS *getModVFS();

	// The caller has pushed a callback list and nargs arguments; calls
	// core.run_callbacks(list, mode, args...) and leaves its one result on
	// the stack. Throws LuaError when it fails.
	void runCallbacksRaw(int nargs, RunCallbacksMode mode, const char *fxn);

	// The game definition as a Server or Client, null when it is not one.
	// Templates so that only callers that know those classes instantiate them.
	template <typename T = Server>
	T *getServer() { return dynamic_cast<T *>(m_gamedef); }
	template <typename T = Client>
	T *getClient() { return dynamic_cast<T *>(m_gamedef); }

	IGameDef *getGameDef() { return m_gamedef; }
	Environment *getEnv() { return m_environment; }
	GUIEngine *getGuiEngine() { return m_guiengine; }
	SSCSMEnvironment *getSSCSMEnv() { return m_sscsm_environment; }
	EmergeThread *getEmergeThread() { return m_emerge_thread; }
	ScriptingType getType() const { return m_type; }

	// Throws LuaError from the result of a failed protected call.
	void scriptError(int result, const char *fxn);

	// Throws LuaError (after a stack dump on dstream) when 30 or more
	// values are on the stack.
	void realityCheck();
	// "stack: " and every value from the bottom, on one line.
	void stackDump(std::ostream &o);

	// The one Lua handle of each active object of the server's state, in
	// core.object_refs by id and core.objects_by_guid by GUID. The engine
	// keeps its own table of the handles as well, so a mod that replaces
	// or rewrites those two tables cannot make it lose one: such damage
	// is reported in the error log and the mod's tables are left alone.
	void addObjectReference(ServerActiveObject *cobj);
	void removeObjectReference(ServerActiveObject *cobj);
	// Inside a call: pushes the object's handle (nil for an object never
	// added, a dead handle for null). An object of id 0 is an engine fault
	// that ends the process.
	static void objectrefGetOrCreate(lua_State *L, ServerActiveObject *cobj);

	void setOriginDirect(const char *origin);
	// The "mod_origin" string of the table at the index, else empty.
	void setOriginFromTableRaw(int index, const char *fxn);
	const std::string &getOrigin() const { return m_last_run_mod; }

	lua_State *getStack() { return m_luastack; }
	std::recursive_mutex &getStateLock() { return m_luastackmutex; }

protected:
	void setGameDef(IGameDef *gamedef) { m_gamedef = gamedef; }
	void setEnv(Environment *env) { m_environment = env; }
	void setGuiEngine(GUIEngine *guiengine) { m_guiengine = guiengine; }
	// The SSCSM environment and the mod files it holds.
	void setSSCSMEnv(SSCSMEnvironment *env, ModVFS *vfs)
	{
		m_sscsm_environment = env;
		m_sscsm_vfs = vfs;
	}
	void setEmergeThread(EmergeThread *thread) { m_emerge_thread = thread; }

private:
	std::recursive_mutex m_luastackmutex;
	std::string m_last_run_mod;
	lua_State *m_luastack = nullptr;
	IGameDef *m_gamedef = nullptr;
	Environment *m_environment = nullptr;
	GUIEngine *m_guiengine = nullptr;
	SSCSMEnvironment *m_sscsm_environment = nullptr;
	ModVFS *m_sscsm_vfs = nullptr;
	EmergeThread *m_emerge_thread = nullptr;
	ScriptingType m_type;
};

// The call prologue as a scope guard; the lock is released after the
// stack has been restored.
class ScriptCallGuard
{
public:
	explicit ScriptCallGuard(ScriptApiBase *script);

private:
	std::unique_lock<std::recursive_mutex> m_lock;
	StackUnroller m_unroller;
};

// First statement of every engine-to-Lua entry of a ScriptApiBase
// descendant; declares `L` for the rest of the function.
#define SCRIPT_CALL_PROLOGUE                              \
	ScriptCallGuard script_call_guard_(this);         \
	lua_State *L = getStack();                        \
	(void)L
