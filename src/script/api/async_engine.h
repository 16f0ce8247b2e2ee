// Async jobs: mods hand a Lua function and its arguments to a pool of worker
// threads, each with a sandboxed Lua state of its own in which the built-in
// async layer and the mods' async files were loaded once. Results travel
// back to the owner's state and are delivered during its next step.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/threads/semaphore.h"
#include "base/threads/thread.h"
#include "script/api/async_server_link.h"
#include "script/lua/script_api_security.h"
#include "script/lua/value_packer.h"

class AsyncEngine;

// The main menu's write rule, shared by its state and its workers: true
// below the temporary, user and cache folders, but never below the share
// folder's bin and builtin (refused first, so they stay read-only even when
// the share folder lies inside the user folder). abs_path must be absolute.
bool mainMenuMayModifyPath(const std::string &abs_path);

struct LuaJobInfo
{
	LuaJobInfo() = default;
	LuaJobInfo(std::string &&func, std::string &&params, const std::string &origin) :
		serialized_function(std::move(func)), serialized_params(std::move(params)),
		mod_origin(origin)
	{}
	LuaJobInfo(std::string &&func, PackedValue *params, const std::string &origin) :
		serialized_function(std::move(func)), packed_params(params), mod_origin(origin)
	{}
	LuaJobInfo(LuaJobInfo &&) = default;
	LuaJobInfo &operator=(LuaJobInfo &&) = default;

	std::string serialized_function;
	std::string serialized_params;
	std::unique_ptr<PackedValue> packed_params;
	std::string serialized_result;
	std::unique_ptr<PackedValue> packed_result;
	std::string mod_origin;
	std::uint32_t id = 0;
};

class AsyncWorkerThread : public Thread, public ScriptApiSecurity
{
public:
	AsyncWorkerThread(AsyncEngine *engine, const std::string &name);
	~AsyncWorkerThread() override;

protected:
	void *run() override;
	bool checkPathInternal(const std::string &abs_path, bool write_required,
			bool *write_allowed) override;

private:
	friend class AsyncEngine;
	AsyncEngine *m_engine;
	bool m_init_failed = false;
};

class AsyncEngine
{
public:
	using StateInitializer = std::function<void(lua_State *L, int top)>;

	// server: null for the main menu. builtin_folder: where the built-in
	// layer's init.lua lies. The clock (monotonic ms) and the hardware
	// thread count may be replaced by tests.
	AsyncEngine(AsyncServerLink *server, std::string builtin_folder,
			std::function<std::uint64_t()> clock = {},
			std::function<unsigned()> hardware_threads = {});
	~AsyncEngine();
	AsyncEngine(const AsyncEngine &) = delete;
	AsyncEngine &operator=(const AsyncEngine &) = delete;

	void registerStateInitializer(StateInitializer f);
	// n workers, or autoscaling when n is 0.
	void initialize(unsigned n);

	std::uint32_t queueAsyncJob(LuaJobInfo &&job);
	std::uint32_t queueAsyncJob(std::string &&function, std::string &&params,
			const std::string &mod_origin);
	bool cancelAsyncJob(std::uint32_t id);

	// Delivers finished jobs to core.async_event_handler in the owner's
	// state, then grows the pool and warns about stuck jobs when due.
	void step(lua_State *L);

	// Finished jobs whose results wait for the next step.
	size_t getWaitingResultCount();
	std::uint32_t getAutoscaleMaxWorkers() const { return m_autoscale_max_workers; }
	size_t getWorkerCount() const { return m_workers.size(); }
	const AsyncWorkerThread *getWorker(size_t i) const { return m_workers.at(i).get(); }

	static constexpr std::uint64_t AUTOSCALE_WINDOW_MS = 1000;
	static constexpr std::uint64_t STUCK_WINDOW_MS = 11500;

private:
	friend class AsyncWorkerThread;

	void addWorkerThread();
	void stepJobResults(lua_State *L);
	void stepAutoscale();
	void stepStuckWarning();
	// Jobs still queued whose ids are in the set; the caller holds the lock.
	size_t countQueued(const std::unordered_set<std::uint32_t> &ids) const;
	void snapshotQueued(std::unordered_set<std::uint32_t> &ids) const;
	// A worker's error: the server's fatal error, else a log line.
	void reportError(const std::string &text);

	AsyncServerLink *m_server;
	std::string m_builtin_folder;
	std::function<std::uint64_t()> m_clock;
	std::function<unsigned()> m_hardware_threads;

	bool m_initialized = false;
	std::uint32_t m_autoscale_max_workers = 0;
	std::uint64_t m_autoscale_check_time = 0;
	std::unordered_set<std::uint32_t> m_autoscale_seen_jobs;
	std::uint64_t m_stuck_check_time = 0;
	std::unordered_set<std::uint32_t> m_stuck_seen_jobs;
	std::vector<StateInitializer> m_state_initializers;
	std::uint32_t m_next_job_id = 0;
	std::mutex m_job_queue_mutex;
	std::deque<LuaJobInfo> m_job_queue;
	std::mutex m_result_queue_mutex;
	std::deque<LuaJobInfo> m_result_queue;
	std::vector<std::unique_ptr<AsyncWorkerThread>> m_workers;
	Semaphore m_job_semaphore;
};

// The mix-in that gives a scripting environment its async engine.
class ScriptApiAsync : virtual public ScriptApiBase
{
public:
	std::uint32_t queueAsync(std::string &&serialized_function, PackedValue *params,
			const std::string &mod_origin);
	bool cancelAsync(std::uint32_t id);
	void stepAsync();
	// Registers the state initializers and starts the pool.
	virtual void initAsync() = 0;

	AsyncEngine &getAsyncEngine() { return m_async_engine; }

protected:
	ScriptApiAsync(AsyncServerLink *server, std::string builtin_folder,
			std::function<std::uint64_t()> clock = {},
			std::function<unsigned()> hardware_threads = {}) :
		m_async_engine(server, std::move(builtin_folder), std::move(clock),
				std::move(hardware_threads))
	{}

	AsyncEngine m_async_engine;
};

// core.do_async_callback, cancel_async_callback and
// get_async_threading_capacity of the server state.
class ModApiAsync
{
public:
	static void Initialize(lua_State *L, int top);

private:
	static int l_do_async_callback(lua_State *L);
	static int l_cancel_async_callback(lua_State *L);
	static int l_get_async_threading_capacity(lua_State *L);
};
