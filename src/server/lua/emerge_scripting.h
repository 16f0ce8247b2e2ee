// The Lua state of one emerge thread: mods' map generation scripts run
// there beside the thread's generator, apart from the server's state. It
// gets a copy of the globals the server's state handed over once its mods
// had loaded, a reduced API (no objects, players or raycasts) and the same
// sandbox and path policy as the server's state.
//
// It is built, used and closed on its own emerge thread; nothing else
// calls into it.
#pragma once

#include "script/lua/script_api_security.h"

class EmergeThread;
class Server;
struct BlockMakeData;

// The callbacks an emerge thread runs in its state.
class ScriptApiMapgen : virtual public ScriptApiBase
{
public:
	// The lists core.registered_on_mods_loaded and core.registered_on_shutdown;
	// a failing callback throws LuaError.
	void on_mods_loaded();
	void on_shutdown();
	// core.registered_on_generateds with the chunk's voxel manipulator (also
	// core.vmanip meanwhile), its corner nodes and the block seed. A failing
	// callback throws LuaError and leaves core.vmanip set.
	void on_generated(BlockMakeData *data, u32 blockseed);

protected:
	// The environment that derives from this one names the state's kind.
	ScriptApiMapgen() : ScriptApiBase(ScriptingType::Emerge) {}
};

class EmergeScripting : virtual public ScriptApiBase,
		public ScriptApiMapgen,
		public ScriptApiSecurity
{
public:
	// The server's globals must have been saved (ServerScripting::saveGlobals);
	// without them this throws ModError. The thread may be null for a state
	// that generates nothing.
	EmergeScripting(EmergeThread *thread, Server *server);
	~EmergeScripting() override;

	// The classes and functions of the emerge state, into the `core` table
	// at index top.
	static void InitializeModApi(lua_State *L, int top);

protected:
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
};
