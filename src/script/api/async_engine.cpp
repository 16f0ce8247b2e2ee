#include "script/api/async_engine.h"

#include <algorithm>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "script/api/item_stack_api.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_util.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "script/lua/script_errors.h"

namespace
{

// The built-in layer must leave a function under this name in core; a
// missing or wrong one is a broken installation, not a mod error.
void get_core_function(lua_State *L, int core, const char *name)
{
	lua_getfield(L, core, name);
	if (!lua_isfunction(L, -1)) {
		const std::string what = lua_isnil(L, -1) ? "missing" :
				std::string("a ") + luaL_typename(L, -1) + ", not a function";
		lua_pop(L, 1);
		throw LuaError(std::string("core.") + name + " of the built-in layer is " + what);
	}
}

} // namespace

// Workers

AsyncWorkerThread::AsyncWorkerThread(AsyncEngine *engine, const std::string &name) :
	ScriptApiBase(ScriptingType::AsyncWorker), Thread(name), m_engine(engine)
{}

AsyncWorkerThread::~AsyncWorkerThread()
{
	sanity_check(!isRunning());
}

bool AsyncWorkerThread::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	if (m_engine->m_server)
		return checkPathWithGamedef(getStack(), abs_path, write_required, write_allowed);
	if (mainMenuMayModifyPath(abs_path)) {
		if (write_allowed)
			*write_allowed = true;
		return true;
	}
	return !write_required;
}

bool mainMenuMayModifyPath(const std::string &abs_path)
{
	// Both refusals resolve the way the grants do, so a bin folder that does
	// not exist yet cannot be made and filled through the user folder, and
	// links or ".." reaching a protected folder are seen through.
	// A ".." after a missing folder survives the first resolution; once it
	// is folded away, what remains may pass through a link again.
	std::string path = fs::RemoveRelativePathComponents(fs::AbsolutePathPartial(abs_path));
	if (path.empty())
		return false;
	path = fs::AbsolutePathPartial(path);
	if (path.empty())
		return false;
	for (const char *protected_dir : {"bin", "builtin"}) {
		const std::string dir = fs::AbsolutePathPartial(porting::path_share + DIR_DELIM + protected_dir);
		if (!dir.empty() && fs::PathStartsWith(path, dir))
			return false;
	}
	for (const std::string &granted : {fs::TempPath(), porting::path_user, porting::path_cache}) {
		if (granted.empty())
			continue;
		const std::string dir = fs::AbsolutePathPartial(granted);
		if (!dir.empty() && fs::PathStartsWith(path, dir))
			return true;
	}
	return false;
}

void *AsyncWorkerThread::run()
{
	if (m_init_failed)
		return nullptr;
	lua_State *L = getStack();
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	lua_getglobal(L, "core");
	if (lua_isnil(L, -1))
		FATAL_ERROR("Unable to find core within async environment!");
	const int core = lua_gettop(L);

	while (!stopRequested()) {
		m_engine->m_job_semaphore.wait();
		LuaJobInfo job;
		{
			std::lock_guard<std::mutex> lock(m_engine->m_job_queue_mutex);
			if (m_engine->m_job_queue.empty())
				continue;
			job = std::move(m_engine->m_job_queue.front());
			m_engine->m_job_queue.pop_front();
		}
		if (stopRequested())
			break;

		try {
			get_core_function(L, core, "job_processor");
			const std::string &fn = job.serialized_function;
			if (luaL_loadbuffer(L, fn.data(), fn.size(), "=(async)") != 0) {
				errorstream << "ASYNC WORKER: Unable to deserialize function" << std::endl;
				lua_pop(L, 1);
				lua_pushnil(L);
			}
			if (job.packed_params)
				script_unpack(L, job.packed_params.get());
			else
				lua_pushlstring(L, job.serialized_params.data(), job.serialized_params.size());
			setOriginDirect(job.mod_origin.empty() ? nullptr : job.mod_origin.c_str());
			const int result = lua_pcall(L, 2, 1, error_handler);
			if (result != 0) {
				// Names the origin mod and "<async>".
				scriptError(result, "<async>");
			}
			if (job.packed_params) {
				job.packed_result.reset(script_pack(L, -1));
			} else if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
				size_t len;
				const char *s = lua_tolstring(L, -1, &len);
				job.serialized_result.assign(s, len);
			}
		} catch (const LuaError &e) {
			lua_settop(L, core);
			m_engine->reportError(e.what());
			continue;
		}
		lua_settop(L, core);
		std::lock_guard<std::mutex> lock(m_engine->m_result_queue_mutex);
		m_engine->m_result_queue.push_back(std::move(job));
	}
	lua_settop(L, error_handler - 1);
	return nullptr;
}

// Engine

AsyncEngine::AsyncEngine(AsyncServerLink *server, std::string builtin_folder,
		std::function<std::uint64_t()> clock, std::function<unsigned()> hardware_threads) :
	m_server(server), m_builtin_folder(std::move(builtin_folder)),
	m_clock(clock ? std::move(clock) : std::function<std::uint64_t()>(porting::getTimeMs)),
	m_hardware_threads(hardware_threads ? std::move(hardware_threads) :
			std::function<unsigned()>(Thread::getNumberOfProcessors))
{}

AsyncEngine::~AsyncEngine()
{
	for (auto &worker : m_workers)
		worker->stop();
	m_job_semaphore.post(static_cast<unsigned>(m_workers.size()));
	infostream << "AsyncEngine: Waiting for " << m_workers.size() << " threads" << std::endl;
	for (auto &worker : m_workers)
		worker->wait();
	m_workers.clear();
	std::lock_guard<std::mutex> lock(m_job_queue_mutex);
	m_job_queue.clear();
}

void AsyncEngine::registerStateInitializer(StateInitializer f)
{
	if (m_initialized)
		FATAL_ERROR("Initializer may not be registered after init");
	m_state_initializers.push_back(std::move(f));
}

void AsyncEngine::initialize(unsigned n)
{
	m_initialized = true;
	if (n > 0) {
		for (unsigned i = 0; i < n; ++i)
			addWorkerThread();
		return;
	}
	const unsigned hw = m_hardware_threads();
	m_autoscale_max_workers = hw >= 2 ? hw - 2 : hw;
	infostream << "AsyncEngine: using at most " << m_autoscale_max_workers
			   << " threads with automatic scaling" << std::endl;
	addWorkerThread();
}

void AsyncEngine::addWorkerThread()
{
	auto worker = std::make_unique<AsyncWorkerThread>(
			this, "AsyncWorker-" + std::to_string(m_workers.size()));
	AsyncWorkerThread &w = *worker;
	if (m_server) {
		w.setGameDef(m_server->getGameDef());
		if (m_server->sandboxScripts())
			w.initializeSecurity();
	} else {
		w.initializeSecurity();
	}
	lua_State *L = w.getStack();
	lua_getglobal(L, "core");
	const int core = lua_gettop(L);
	lua_pushstring(L, m_server ? "async_game" : "async");
	lua_setglobal(L, "INIT");
	// Every worker, of the server or the main menu, has the settings class
	// and the utilities.
	LuaSettings::Register(L);
	// Game workers take and give item stacks; the menu's have no items.
	if (m_server)
		ItemStackApi::Register(L);
	ModApiUtil::InitializeAsync(L, core);
	for (const auto &init : m_state_initializers)
		init(L, core);

	bool builtin_loaded = false;
	try {
		w.loadMod(m_builtin_folder + DIR_DELIM + "init.lua", "*builtin*");
		w.checkSetByBuiltin();
		builtin_loaded = true;
		if (m_server) {
			for (const auto &[mod, path] : m_server->getAsyncModFiles())
				w.loadMod(path, mod);
		}
	} catch (const ModError &e) {
		w.m_init_failed = true;
		if (!builtin_loaded) {
			errorstream << "Execution of async base environment failed: " << e.what() << std::endl;
		} else {
			errorstream << "Failed to load mod script inside async environment." << std::endl;
		}
		if (m_server)
			m_server->setAsyncFatalError(e.what());
	}
	lua_settop(L, core - 1);
	m_workers.push_back(std::move(worker));
	w.start();
}

std::uint32_t AsyncEngine::queueAsyncJob(LuaJobInfo &&job)
{
	std::lock_guard<std::mutex> lock(m_job_queue_mutex);
	job.id = m_next_job_id++;
	const std::uint32_t id = job.id;
	m_job_queue.push_back(std::move(job));
	m_job_semaphore.post();
	return id;
}

std::uint32_t AsyncEngine::queueAsyncJob(std::string &&function, std::string &&params,
		const std::string &mod_origin)
{
	return queueAsyncJob(LuaJobInfo(std::move(function), std::move(params), mod_origin));
}

bool AsyncEngine::cancelAsyncJob(std::uint32_t id)
{
	std::lock_guard<std::mutex> lock(m_job_queue_mutex);
	auto it = std::find_if(m_job_queue.begin(), m_job_queue.end(),
			[id](const LuaJobInfo &job) { return job.id == id; });
	if (it == m_job_queue.end())
		return false;
	m_job_queue.erase(it);
	return true;
}

void AsyncEngine::step(lua_State *L)
{
	stepJobResults(L);
	stepAutoscale();
	stepStuckWarning();
}

void AsyncEngine::stepJobResults(lua_State *L)
{
	StackUnroller unroller(L);
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	lua_getglobal(L, "core");
	const int core = lua_gettop(L);
	ScriptApiBase *script = ModApiBase::getScriptApiBase(L);

	std::lock_guard<std::mutex> lock(m_result_queue_mutex);
	while (!m_result_queue.empty()) {
		// Checked before the job leaves the queue, so a broken handler
		// loses no result.
		get_core_function(L, core, "async_event_handler");
		LuaJobInfo job = std::move(m_result_queue.front());
		m_result_queue.pop_front();
		lua_pushinteger(L, job.id);
		if (job.packed_result)
			script_unpack(L, job.packed_result.get());
		else
			lua_pushlstring(L, job.serialized_result.data(), job.serialized_result.size());
		script->setOriginDirect(job.mod_origin.empty() ? nullptr : job.mod_origin.c_str());
		const int result = lua_pcall(L, 2, 0, error_handler);
		if (result != 0) {
			script->setOriginDirect(job.mod_origin.empty() ? nullptr : job.mod_origin.c_str());
			script->scriptError(result, "<async>");
		}
	}
}

size_t AsyncEngine::getWaitingResultCount()
{
	std::lock_guard<std::mutex> lock(m_result_queue_mutex);
	return m_result_queue.size();
}

size_t AsyncEngine::countQueued(const std::unordered_set<std::uint32_t> &ids) const
{
	return std::count_if(m_job_queue.begin(), m_job_queue.end(),
			[&](const LuaJobInfo &job) { return ids.count(job.id) != 0; });
}

void AsyncEngine::snapshotQueued(std::unordered_set<std::uint32_t> &ids) const
{
	ids.clear();
	for (const LuaJobInfo &job : m_job_queue)
		ids.insert(job.id);
}

void AsyncEngine::stepAutoscale()
{
	if (m_workers.size() >= m_autoscale_max_workers)
		return;
	size_t waiting = 0;
	{
		std::lock_guard<std::mutex> lock(m_job_queue_mutex);
		if (!m_autoscale_check_time) {
			if (!m_job_queue.empty()) {
				snapshotQueued(m_autoscale_seen_jobs);
				m_autoscale_check_time = m_clock() + AUTOSCALE_WINDOW_MS;
			}
			return;
		}
		if (m_clock() < m_autoscale_check_time)
			return;
		m_autoscale_check_time = 0;
		waiting = countQueued(m_autoscale_seen_jobs);
	}
	infostream << "AsyncEngine: " << waiting << " jobs were still waiting after "
			   << AUTOSCALE_WINDOW_MS << "ms, adding more threads." << std::endl;
	// Outside the queue lock: a running worker holds its own start lock
	// while it takes the queue lock, and starting a worker takes that
	// start lock. Only the owner adds workers, so nothing else changes the
	// list meanwhile.
	for (size_t i = 0; i < waiting && m_workers.size() < m_autoscale_max_workers; ++i)
		addWorkerThread();
}

void AsyncEngine::stepStuckWarning()
{
	std::lock_guard<std::mutex> lock(m_job_queue_mutex);
	if (m_stuck_check_time) {
		if (m_clock() < m_stuck_check_time)
			return;
		m_stuck_check_time = 0;
		const size_t stuck = countQueued(m_stuck_seen_jobs);
		if (stuck > 0)
			warningstream << "AsyncEngine: " << stuck << " jobs seem to be stuck in queue ("
						  << m_workers.size() << " workers active)" << std::endl;
	}
	if (!m_job_queue.empty()) {
		snapshotQueued(m_stuck_seen_jobs);
		m_stuck_check_time = m_clock() + STUCK_WINDOW_MS;
	}
}

void AsyncEngine::reportError(const std::string &text)
{
	if (m_server)
		m_server->setAsyncFatalError(text);
	else
		errorstream << text << std::endl;
}

// The environment's mix-in

std::uint32_t ScriptApiAsync::queueAsync(std::string &&serialized_function, PackedValue *params,
		const std::string &mod_origin)
{
	return m_async_engine.queueAsyncJob(
			LuaJobInfo(std::move(serialized_function), params, mod_origin));
}

bool ScriptApiAsync::cancelAsync(std::uint32_t id)
{
	return m_async_engine.cancelAsyncJob(id);
}

void ScriptApiAsync::stepAsync()
{
	SCRIPT_CALL_PROLOGUE;
	m_async_engine.step(L);
}

// The Lua API

void ModApiAsync::Initialize(lua_State *L, int top)
{
	ModApiBase::registerFunction(L, "do_async_callback", l_do_async_callback, top);
	ModApiBase::registerFunction(L, "cancel_async_callback", l_cancel_async_callback, top);
	ModApiBase::registerFunction(L, "get_async_threading_capacity",
			l_get_async_threading_capacity, top);
}

int ModApiAsync::l_do_async_callback(lua_State *L)
{
	ScriptApiAsync *script = ModApiBase::getScriptApi<ScriptApiAsync>(L);
	luaL_checktype(L, 1, LUA_TFUNCTION);
	luaL_checktype(L, 2, LUA_TTABLE);
	luaL_checktype(L, 3, LUA_TSTRING);
	std::string func = dump_function_to_string(L, 1);
	PackedValue *params = script_pack(L, 2);
	const std::uint32_t id = script->queueAsync(std::move(func), params, lua_tostring(L, 3));
	lua_pushinteger(L, id);
	return 1;
}

int ModApiAsync::l_cancel_async_callback(lua_State *L)
{
	ScriptApiAsync *script = ModApiBase::getScriptApi<ScriptApiAsync>(L);
	const auto id = static_cast<std::uint32_t>(luaL_checkinteger(L, 1));
	lua_pushboolean(L, script->cancelAsync(id));
	return 1;
}

int ModApiAsync::l_get_async_threading_capacity(lua_State *L)
{
	ScriptApiAsync *script = ModApiBase::getScriptApi<ScriptApiAsync>(L);
	const AsyncEngine &engine = script->getAsyncEngine();
	lua_pushinteger(L, std::max<lua_Integer>(engine.getAutoscaleMaxWorkers(),
						   static_cast<lua_Integer>(engine.getWorkerCount())));
	return 1;
}
