// Doubles for the emerge tests: the server as the emerge threads see it,
// a mapgen Lua state that records its calls and can fail or hold, the
// completions of requests, and metrics kept per label.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/metricsbackend.h"
#include "server/world/emerge.h"
#include "server/world/emerge_server.h"
#include "server/world/servermap.h"

namespace vxtest
{

// Counters by name and the value of their "status" label.
class LabelledMetrics : public MetricsBackend
{
public:
	MetricCounterPtr addCounter(const std::string &name, const std::string &help_str,
			Labels labels = {}) override
	{
		auto c = std::make_shared<SimpleMetricCounter>();
		std::string status;
		for (const auto &[k, v] : labels)
			if (k == "status")
				status = v;
		counters[name + "/" + status] = c;
		help[name + "/" + status] = help_str;
		return c;
	}
	double get(const std::string &status) const
	{
		return counters.at("pelldorn_emerge_completed/" + status)->get();
	}

	std::map<std::string, MetricCounterPtr> counters;
	std::map<std::string, std::string> help;
};

// What a mapgen Lua state was asked to do, shared by all threads' states.
struct ScriptLog
{
	std::mutex mutex;
	std::condition_variable cv;
	std::vector<std::string> calls;
	bool throw_on_generated = false;
	bool throw_on_load = false;
	// The first on_generated waits until release().
	bool hold_first = false;
	// Loading the built-in scripts waits until release().
	bool hold_load = false;
	int loads = 0;
	bool released = false;
	int generated = 0;

	void release()
	{
		std::lock_guard<std::mutex> lock(mutex);
		released = true;
		cv.notify_all();
	}
	bool waitLoads(int n)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cv.wait_for(lock, std::chrono::seconds(20), [&] { return loads >= n; });
	}
	bool waitGenerated(int n)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cv.wait_for(lock, std::chrono::seconds(20), [&] { return generated >= n; });
	}
	std::vector<std::string> snapshot()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return calls;
	}
};

class RecordingEmergeScripting : public IEmergeScripting
{
public:
	explicit RecordingEmergeScripting(ScriptLog &log) : m_log(log) {}

	void loadMod(const std::string &path, const std::string &mod) override
	{
		std::unique_lock<std::mutex> lock(m_log.mutex);
		m_log.calls.push_back("load " + mod + " " + path);
		m_log.loads++;
		m_log.cv.notify_all();
		if (m_log.hold_load)
			m_log.cv.wait(lock, [&] { return m_log.released; });
		if (m_log.throw_on_load && mod != "*builtin*")
			throw ModError("mod " + mod + " failed");
	}
	void checkSetByBuiltin() override { record("check"); }
	void on_mods_loaded() override { record("mods_loaded"); }
	void on_shutdown() override { record("shutdown"); }
	void on_generated(BlockMakeData *data, u32 blockseed) override
	{
		std::unique_lock<std::mutex> lock(m_log.mutex);
		std::ostringstream os;
		os << "generated " << data->blockpos_min;
		m_log.calls.push_back(os.str());
		const bool hold = m_log.hold_first && m_log.generated == 0;
		m_log.generated++;
		m_log.cv.notify_all();
		if (hold)
			m_log.cv.wait(lock, [&] { return m_log.released; });
		if (m_log.throw_on_generated)
			throw LuaError("on_generated failed");
	}

private:
	void record(const std::string &what)
	{
		std::lock_guard<std::mutex> lock(m_log.mutex);
		m_log.calls.push_back(what);
	}
	ScriptLog &m_log;
};

class TestEmergeServer : public EmergeServer
{
public:
	std::mutex &getEnvMutex() override { return env_mutex; }
	ServerMap &getEmergeMap() override { return *map; }
	ServerEnvironment *getEmergeEnvironment() override { return env; }
	VoxelArea &getIgnoredMapEditArea() override { return ignored_area; }
	std::vector<MapgenScript> getMapgenScripts() override { return scripts; }
	std::string getBuiltinScriptsPath() override { return "/builtin"; }
	void setAsyncFatalError(const std::string &msg) override
	{
		std::lock_guard<std::mutex> lock(m_errors_mutex);
		m_errors.push_back(msg);
	}
	void environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed) override
	{
		// The environment lock is held here.
		ignored_during_hook = ignored_area;
		server_hook_calls++;
		if (emerge) {
			Mapgen *mg = emerge->getCurrentMapgen();
			mapgen_in_hook = mg;
			vm_in_hook = mg ? mg->vm : nullptr;
		}
		if (throw_in_server_hook)
			throw LuaError("server hook failed");
	}
	std::unique_ptr<IEmergeScripting> createEmergeScripting(EmergeThread *thread) override
	{
		if (make_scripting)
			return make_scripting(thread);
		if (!script_log)
			return nullptr;
		return std::make_unique<RecordingEmergeScripting>(*script_log);
	}

	std::vector<std::string> errors()
	{
		std::lock_guard<std::mutex> lock(m_errors_mutex);
		return m_errors;
	}

	std::mutex env_mutex;
	ServerMap *map = nullptr;
	ServerEnvironment *env = nullptr;
	VoxelArea ignored_area;
	std::vector<MapgenScript> scripts;
	// Null: the server has no mapgen environment.
	ScriptLog *script_log = nullptr;
	// When set, makes each thread's state instead of the recording one.
	std::function<std::unique_ptr<IEmergeScripting>(EmergeThread *)> make_scripting;
	// Under the environment lock.
	bool throw_in_server_hook = false;
	int server_hook_calls = 0;
	VoxelArea ignored_during_hook;
	// When set, the hook records the calling thread's generator.
	EmergeManager *emerge = nullptr;
	Mapgen *mapgen_in_hook = nullptr;
	MMVManip *vm_in_hook = nullptr;

private:
	std::mutex m_errors_mutex;
	std::vector<std::string> m_errors;
};

// The outcomes reported to a request's callback.
struct Completions
{
	static void callback(v3s16 pos, EmergeAction action, void *param)
	{
		auto *self = static_cast<Completions *>(param);
		if (self->before)
			self->before();
		std::lock_guard<std::mutex> lock(self->mutex);
		self->list.emplace_back(pos, action);
		self->cv.notify_all();
	}
	bool waitFor(size_t n)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cv.wait_for(lock, std::chrono::seconds(30), [&] { return list.size() >= n; });
	}
	std::map<v3s16, EmergeAction> byPos()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::map<v3s16, EmergeAction> out;
		for (const auto &[p, a] : list)
			out[p] = a;
		return out;
	}
	std::pair<v3s16, EmergeAction> at(size_t i)
	{
		std::lock_guard<std::mutex> lock(mutex);
		return list.at(i);
	}
	size_t size()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return list.size();
	}

	// Runs on the emerge thread before the outcome is recorded.
	std::function<void()> before;
	std::mutex mutex;
	std::condition_variable cv;
	std::vector<std::pair<v3s16, EmergeAction>> list;
};

} // namespace vxtest
