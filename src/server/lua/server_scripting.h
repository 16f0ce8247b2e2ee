// The server's Lua state: it runs the built-in layer and the world's mods,
// receives the game's callbacks that the engine runs (the mix-ins below),
// and prepares what the async workers get from it.
//
// The server environment hands the object to whoever needs to ask the
// scripts (inventory actions, item drops, crafting, liquids). Test doubles
// of those callbacks derive from it through the protected constructor,
// which leaves the state bare: no sandbox, no API, no built-in layer.
#pragma once

#include "script/api/async_engine.h"
#include "script/lua/script_api_security.h"
#include "server/lua/detached_inventory_callbacks.h"
#include "server/lua/entity_callbacks.h"
#include "server/lua/environment_callbacks.h"
#include "server/lua/modchannel_callbacks.h"
#include "server/lua/node_callbacks.h"
#include "server/lua/node_inventory_callbacks.h"
#include "server/lua/player_callbacks.h"
#include "server/lua/server_callbacks.h"

class Server;
class ServerEnvironment;

class ServerScripting :
		virtual public ScriptApiBase,
		public ScriptApiAsync,
		public ScriptApiDetached,
		public ScriptApiEntity,
		public ScriptApiEnv,
		public ScriptApiModChannels,
		public ScriptApiNode,
		public ScriptApiNodemeta,
		public ScriptApiPlayer,
		public ScriptApiServer,
		public ScriptApiSecurity
{
public:
	// Builds the state: the sandbox (unless the command line switched it
	// off), the object tables, the userdata classes and the API modules.
	explicit ServerScripting(Server *server);

	// Runs "<built-in folder>/init.lua" as the mod "*builtin*" and checks
	// that it set every converter. Failures throw ModError.
	void loadBuiltin();
	// After the mods: packs what core.get_globals_to_transfer returns for
	// the async workers and removes the function. Its error, or a value
	// the workers could not each receive (userdata), throws LuaError.
	void saveGlobals();
	// Starts the async workers, scaling with the load.
	void initAsync() override;

	// Prepares each async worker's state: the userdata classes and
	// core.transferred_globals.
	static void InitializeAsync(lua_State *L, int top);

protected:
	ServerScripting();

	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
	bool modNamesAreTrusted() override { return true; }

private:
	Server *m_server = nullptr;
};
