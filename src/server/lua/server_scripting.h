// The server's Lua state: it runs the built-in layer and the world's mods,
// receives the game's callbacks that the engine runs (the mix-ins below),
// and prepares what the async workers get from it.
//
// The server environment hands the object to whoever needs to ask the
// scripts (inventory actions, item drops, crafting, liquids). Test doubles
// of those callbacks derive from it through the protected constructor,
// which leaves the state bare: no sandbox, no API, no built-in layer.
#pragma once

#include "script/lua/async_engine.h"
#include "script/lua/script_api_security.h"
#include "server/lua/detached_inventory_callbacks.h"
#include "server/lua/entity_callbacks.h"
#include "server/lua/environment_callbacks.h"
#include "server/lua/item_callbacks.h"
#include "server/lua/node_callbacks.h"
#include "server/lua/node_inventory_callbacks.h"
#include "server/lua/player_inventory_callbacks.h"

class Server;
class ServerEnvironment;

class ServerScripting :
		virtual public ScriptApiBase,
		public ScriptApiAsync,
		public ScriptApiDetached,
		public ScriptApiEntity,
		public ScriptApiEnv,
		public ScriptApiNode,
		public ScriptApiNodemeta,
		public ScriptApiItem,
		public ScriptApiPlayer,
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
	// The environment the world access of the scripts goes to.
	void initializeEnvironment(ServerEnvironment *env);
	// Starts the async workers, scaling with the load.
	void initAsync() override;

	// Prepares each async worker's state: the userdata classes and
	// core.transferred_globals.
	static void InitializeAsync(lua_State *L, int top);

	void addObjectReference(ServerActiveObject *obj) override;
	void removeObjectReference(ServerActiveObject *obj) override;
	bool has_on_mapblocks_changed() override;
	// The game's callbacks the server step and the liquids reach: the
	// global steps, core.check_for_falling, the liquid and shutdown lists.
	void environment_Step(float dtime) override;
	void check_for_falling(v3s16 p) override;
	void on_liquid_transformed(const std::vector<std::pair<v3s16, MapNode>> &list) override;
	void on_shutdown();
	// The core.register_on_generated list, for an area the map generator
	// finished.
	void environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed);

protected:
	ServerScripting();

	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;
	bool modNamesAreTrusted() override { return true; }

private:
	Server *m_server = nullptr;
};
