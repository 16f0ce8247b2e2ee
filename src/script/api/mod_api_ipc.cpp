#include "script/api/mod_api_ipc.h"

#include <chrono>
#include <memory>
#include <string>

#include "base/system/debug.h"
#include "script/api/mod_ipc_store.h"
#include "script/lua/lua_headers.h"
#include "world/common/gamedef.h"

namespace
{

// Set while this thread holds the store lock and runs Lua code under it
// (an __eq of ipc_cas): a call back into the store from there would wait
// for itself forever, so it is refused instead.
thread_local bool t_inside_store_lock = false;

ModIPCStore *get_store(lua_State *L)
{
	IGameDef *gamedef = ModApiBase::getGameDef(L);
	ModIPCStore *store = gamedef ? gamedef->getModIPCStore() : nullptr;
	if (!store)
		throw LuaError("ModIPCStore missing from gamedef");
	if (t_inside_store_lock)
		throw LuaError("The IPC store cannot be used from inside ipc_cas's comparison");
	return store;
}

// The value at idx packed for storing; null for nil.
std::unique_ptr<PackedValue> read_pv(lua_State *L, int idx)
{
	if (lua_isnil(L, idx))
		return nullptr;
	std::unique_ptr<PackedValue> pv(script_pack(L, idx));
	if (pv->contains_userdata)
		throw LuaError("Userdata not allowed");
	return pv;
}

// Keys are strings; a number is taken in its string form.
std::string read_key(lua_State *L)
{
	size_t len;
	const char *k = luaL_checklstring(L, 1, &len);
	return std::string(k, len);
}

void notify_changed(ModIPCStore *store)
{
	// Pollers check the store and start waiting while holding this mutex,
	// so taking it once orders this change after their check.
	{ std::lock_guard<std::mutex> lock(*store->changed_mutex); }
	store->changed.notify_all();
}

// Stores or removes (null) the value; the caller holds the exclusive lock.
void put(ModIPCStore *store, const std::string &key, std::unique_ptr<PackedValue> pv)
{
	if (pv)
		store->values[key] = std::move(pv);
	else
		store->values.erase(key);
}

} // namespace

void ModApiIPC::Initialize(lua_State *L, int top)
{
	IGameDef *gamedef = getGameDef(L);
	if (!gamedef || !gamedef->getModIPCStore())
		FATAL_ERROR("ModIPCStore missing from gamedef");
	registerFunction(L, "ipc_get", l_ipc_get, top);
	registerFunction(L, "ipc_set", l_ipc_set, top);
	registerFunction(L, "ipc_cas", l_ipc_cas, top);
	registerFunction(L, "ipc_poll", l_ipc_poll, top);
}

int ModApiIPC::l_ipc_get(lua_State *L)
{
	ModIPCStore *store = get_store(L);
	const std::string key = read_key(L);
	std::shared_lock<std::shared_mutex> lock(store->store_lock);
	auto it = store->values.find(key);
	if (it == store->values.end())
		lua_pushnil(L);
	else
		script_unpack(L, it->second.get());
	return 1;
}

int ModApiIPC::l_ipc_set(lua_State *L)
{
	ModIPCStore *store = get_store(L);
	const std::string key = read_key(L);
	luaL_checkany(L, 2);
	std::unique_ptr<PackedValue> pv = read_pv(L, 2);
	{
		std::unique_lock<std::shared_mutex> lock(store->store_lock);
		put(store, key, std::move(pv));
	}
	notify_changed(store);
	return 0;
}

int ModApiIPC::l_ipc_cas(lua_State *L)
{
	ModIPCStore *store = get_store(L);
	const std::string key = read_key(L);
	luaL_checkany(L, 2);
	luaL_checkany(L, 3);
	std::unique_ptr<PackedValue> pv = read_pv(L, 3);
	bool swapped = false;
	{
		std::unique_lock<std::shared_mutex> lock(store->store_lock);
		auto it = store->values.find(key);
		if (it == store->values.end()) {
			swapped = lua_isnil(L, 2);
		} else {
			script_unpack(L, it->second.get());
			// The comparison may run an __eq metamethod: Lua code under
			// the lock. A Lua error from it unwinds through this frame.
			struct Inside
			{
				Inside() { t_inside_store_lock = true; }
				~Inside() { t_inside_store_lock = false; }
			} inside;
			swapped = lua_equal(L, -1, 2);
			lua_pop(L, 1);
		}
		if (swapped)
			put(store, key, std::move(pv));
	}
	if (swapped)
		notify_changed(store);
	lua_pushboolean(L, swapped);
	return 1;
}

int ModApiIPC::l_ipc_poll(lua_State *L)
{
	ModIPCStore *store = get_store(L);
	const std::string key = read_key(L);
	const auto timeout = static_cast<std::int32_t>(luaL_checkinteger(L, 2));
	const auto deadline = std::chrono::steady_clock::now() +
			std::chrono::milliseconds(timeout > 0 ? timeout : 0);

	std::shared_lock<std::shared_mutex> lock(store->store_lock);
	for (;;) {
		if (store->values.count(key))
			break;
		std::shared_ptr<std::mutex> changed_mutex = store->changed_mutex;
		std::unique_lock<std::mutex> wait_lock(*changed_mutex);
		lock.unlock();
		if (std::chrono::steady_clock::now() < deadline)
			store->changed.wait_until(wait_lock, deadline);
		const bool time_left = std::chrono::steady_clock::now() < deadline;
		wait_lock.unlock();
		lock.lock();
		if (!time_left)
			break;
	}
	lua_pushboolean(L, store->values.count(key) != 0);
	return 1;
}
