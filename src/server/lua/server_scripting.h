// The server's scripting environment: the game's callbacks that the engine
// runs, as one object that the server environment hands to whoever needs
// to ask the scripts (inventory actions, item drops, crafting, liquids).
#pragma once

#include "server/lua/detached_inventory_callbacks.h"
#include "server/lua/entity_callbacks.h"
#include "server/lua/environment_callbacks.h"
#include "server/lua/item_callbacks.h"
#include "server/lua/node_callbacks.h"
#include "server/lua/node_inventory_callbacks.h"
#include "server/lua/player_inventory_callbacks.h"

class ServerScripting :
		public ScriptApiPlayer,
		public ScriptApiNodemeta,
		public ScriptApiDetached,
		public ScriptApiItem,
		public ScriptApiNode,
		public ScriptApiEnv,
		public ScriptApiEntity
{
};
