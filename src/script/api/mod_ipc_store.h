// The process-wide key/value store through which the mods' Lua states (the
// server's, the emerge threads', the async workers') share data. Owned by
// the server; values are packed Lua values without userdata, so any number
// of threads may unpack one at once under the shared lock.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "script/lua/value_packer.h"

struct ModIPCStore
{
	ModIPCStore() = default;
	// Destroyed after every Lua state that uses it; one still holding the
	// lock is a fault worth a line, not a reason to hang the shutdown.
	~ModIPCStore();
	ModIPCStore(const ModIPCStore &) = delete;
	ModIPCStore &operator=(const ModIPCStore &) = delete;

	std::shared_mutex store_lock;
	// A key is present exactly when it holds a non-nil value.
	std::map<std::string, std::unique_ptr<PackedValue>> values;
	// Notified after every change; pollers keep the mutex alive through
	// their own copy of the pointer while they wait.
	std::condition_variable changed;
	std::shared_ptr<std::mutex> changed_mutex = std::make_shared<std::mutex>();
};
