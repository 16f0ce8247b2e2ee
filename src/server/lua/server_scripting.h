// The server's scripting environment: the game's callbacks that the engine
// runs, as one object that the server environment hands to whoever needs
// to ask the scripts (inventory actions, item drops, crafting, liquids).
#pragma once

#include "script/cpp_api/s_detached.h"
#include "script/cpp_api/s_env.h"
#include "script/cpp_api/s_item.h"
#include "script/cpp_api/s_node.h"
#include "script/cpp_api/s_nodemeta.h"
#include "script/cpp_api/s_player.h"

class ServerScripting :
		public ScriptApiPlayer,
		public ScriptApiNodemeta,
		public ScriptApiDetached,
		public ScriptApiItem,
		public ScriptApiNode,
		public ScriptApiEnv
{
};
