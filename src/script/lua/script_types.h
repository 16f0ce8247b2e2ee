// Small shared vocabulary of the scripting layer: the kinds of Lua states,
// the reserved integer keys of each state's registry and the callback
// runner's modes. Light on purpose: no LuaJIT header comes with it.
#pragma once

#include "base/system/types.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State *L);
struct luaL_Reg;

// Which environment a Lua state serves; chooses its libraries and which
// built-in converter functions it must have.
enum class ScriptingType : u8
{
	AsyncWorker = 0,
	Client = 1,
	MainMenu = 2,
	Server = 3,
	Emerge = 4,
	PauseMenu = 5,
	SSCSM = 6,
};

// Integer keys of the registry reserved in every state before anything
// else runs, so luaL_ref never hands them out. Each holds a null light
// userdata until its owner fills it.
enum : int
{
	REGISTRY_SCRIPT_OBJECT = 1,
	REGISTRY_GLOBALS_BACKUP = 2,
	REGISTRY_CURRENT_MOD = 3,
	REGISTRY_ERROR_HANDLER = 4,
	REGISTRY_HTTP_API = 5,
	REGISTRY_PACKER_METATABLES = 6,
	REGISTRY_READ_VECTOR = 7,
	REGISTRY_PUSH_VECTOR = 8,
	REGISTRY_READ_VECTOR2 = 9,
	REGISTRY_PUSH_VECTOR2 = 10,
	REGISTRY_READ_NODE = 11,
	REGISTRY_PUSH_NODE = 12,
	REGISTRY_PUSH_MOVERESULT1 = 13,
	REGISTRY_LAST_RESERVED = REGISTRY_PUSH_MOVERESULT1,
};

// What core.run_callbacks does with the results of the single callbacks.
// The built-in Lua layer gives the numbers their meaning, so the engine
// names none: callers write RunCallbacksMode(2).
enum class RunCallbacksMode : int
{
};
