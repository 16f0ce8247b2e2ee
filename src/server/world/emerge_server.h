// What the emerge threads need of the server and of the Lua states, as
// interfaces: the server implements EmergeServer, and hands each thread its
// mapgen environment (one Lua state per emerge thread) as IEmergeScripting.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/types.h"
#include "world/nodes/voxel.h"

class EmergeThread;
class ServerEnvironment;
class ServerMap;
struct BlockMakeData;

// The Lua state of one emerge thread, in which mods generate in parallel
// with the server.
class IEmergeScripting
{
public:
	virtual ~IEmergeScripting() = default;

	// Throws ModError when the script fails.
	virtual void loadMod(const std::string &script_path, const std::string &mod_name) = 0;
	// After the built-in scripts: ends the process when they left out a
	// helper this kind of state needs.
	virtual void checkSetByBuiltin() = 0;
	virtual void on_mods_loaded() = 0;
	// Runs the generation hooks over the job's voxel manipulator; throws
	// LuaError.
	virtual void on_generated(BlockMakeData *data, u32 blockseed) = 0;
	virtual void on_shutdown() = 0;
};

// A mod's script for the emerge threads: (mod name, script path).
typedef std::pair<std::string, std::string> MapgenScript;

class EmergeServer
{
public:
	virtual ~EmergeServer() = default;

	// Guards the environment and its map. Where a thread holds both, it
	// takes this before the emerge queue mutex.
	virtual std::mutex &getEnvMutex() = 0;
	virtual ServerMap &getEmergeMap() = 0;
	// May be null until the environment exists.
	virtual ServerEnvironment *getEmergeEnvironment() = 0;

	// Map edits inside this area raise no updates to clients; empty when
	// unused. Read and written with the environment lock held.
	virtual VoxelArea &getIgnoredMapEditArea() = 0;
	// In registration order.
	virtual std::vector<MapgenScript> getMapgenScripts() = 0;
	// The folder of the built-in scripts.
	virtual std::string getBuiltinScriptsPath() = 0;

	// Callable from any thread: the server stops at its next step and
	// reports the message.
	virtual void setAsyncFatalError(const std::string &msg) = 0;
	void setAsyncFatalError(const LuaError &e)
	{
		setAsyncFatalError(std::string("Lua: ") + e.what());
	}

	// The server Lua state's generation hooks for the node box; throws
	// LuaError. Called with the environment lock held.
	virtual void environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed) = 0;

	// A new Lua state for the thread, built on the calling thread; null for
	// a server without Lua (a stand-in). Throws ModError when the state
	// cannot be built.
	virtual std::unique_ptr<IEmergeScripting> createEmergeScripting(EmergeThread *thread) = 0;
};
