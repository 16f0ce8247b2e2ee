#include "server/world/emerge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "mapgen/biome.h"
#include "mapgen/decoration.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "server/world/emerge_thread.h"
#include "world/common/gamedef.h"

namespace
{

const char *const k_action_labels[5] = {
	"cancelled",
	"errored",
	"from_memory",
	"from_disk",
	"generated",
};

// The setting's text, or the fallback when no layer has it.
std::string setting_text(const char *name, const char *fallback)
{
	std::string text;
	if (g_settings && g_settings->getNoEx(name, text))
		return text;
	return fallback;
}

// The C integer conversion, kept as unsigned 32 bits: a negative text
// becomes a very large number.
u32 setting_u32(const char *name, const char *fallback)
{
	return (u32)std::strtol(setting_text(name, fallback).c_str(), nullptr, 10);
}

} // namespace

// The registries read only the node definitions of a game definition; a
// manager given none serves them its own.
class EmergeManager::NodeDefOnly : public IGameDef
{
public:
	explicit NodeDefOnly(const NodeDefManager *ndef) : m_ndef(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_ndef; }
	IItemDefManager *getItemDefManager() override { return nullptr; }
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	bool isClient() override { return false; }
	content_t allocateUnknownNodeId(const std::string &name) override { return CONTENT_IGNORE; }

private:
	const NodeDefManager *m_ndef;
};

const char *emerge_action_label(EmergeAction action)
{
	return (unsigned)action < 5 ? k_action_labels[action] : "invalid";
}

EmergeMachine EmergeMachine::current()
{
	EmergeMachine m;
	m.hardware_threads = std::thread::hardware_concurrency();
	const long pages = sysconf(_SC_PHYS_PAGES);
	const long page_size = sysconf(_SC_PAGE_SIZE);
	if (pages > 0 && page_size > 0)
		m.memory_bytes = (u64)pages * (u64)page_size;
	return m;
}

EmergeManager::EmergeManager(const NodeDefManager *nodedef, EmergeServer *server,
		MetricsBackend *mb, IGameDef *gamedef) :
	ndef(nodedef),
	m_server(server),
	m_own_gamedef(gamedef ? nullptr : std::make_unique<NodeDefOnly>(nodedef)),
	m_biomemgr(std::make_unique<BiomeManager>(gamedef ? gamedef : m_own_gamedef.get())),
	m_oremgr(std::make_unique<OreManager>(gamedef ? gamedef : m_own_gamedef.get())),
	m_decomgr(std::make_unique<DecorationManager>(gamedef ? gamedef : m_own_gamedef.get())),
	m_schemmgr(std::make_unique<SchematicManager>(gamedef ? gamedef : m_own_gamedef.get()))
{
	// Clearing a registry that decorations refer to goes through the
	// writable accessor, so it too is refused once generation has begun.
	m_biomemgr->setDecorationSource([this] { return getWritableDecorationManager(); });
	m_schemmgr->setDecorationSource([this] { return getWritableDecorationManager(); });
	enable_mapgen_debug_info = is_yes(setting_text("enable_mapgen_debug_info", "false"));

	if (!mb) {
		m_own_metrics = std::make_unique<MetricsBackend>();
		mb = m_own_metrics.get();
	}
	for (int i = 0; i < 5; i++) {
		const std::string label = k_action_labels[i];
		m_completed_emerge_counter[i] = mb->addCounter("pelldorn_emerge_completed",
				"Number of completed emerges with status " + label, {{"status", label}});
	}

	m_qlimit_total = setting_u32("emergequeue_limit_total", "1200");
	m_qlimit_diskonly = std::clamp<u32>(
			setting_u32("emergequeue_limit_diskonly", "150"), 2, 1000000);
	m_qlimit_generate = std::clamp<u32>(
			setting_u32("emergequeue_limit_generate", "150"), 1, 1000000);
	// The total must leave room for either kind of request.
	m_qlimit_total = std::max(m_qlimit_total, std::max(m_qlimit_diskonly, m_qlimit_generate));
}

EmergeManager::~EmergeManager()
{
	// No sweep of the queue here: the owner of the requesters' callbacks
	// may be gone already; it answers them through stopThreads.
	joinThreads();
	// Threads before generators: a thread may use its generator to the end.
	m_threads.clear();
	m_mapgens.clear();
}

void EmergeManager::initMap(MapDatabaseAccessor *db)
{
	FATAL_ERROR_IF(m_map_db, "Map database already initialized.");
	m_map_db = db;
}

void EmergeManager::resetMap()
{
	FATAL_ERROR_IF(m_threads_active, "Threads are still active.");
	m_map_db = nullptr;
}

unsigned EmergeManager::computeThreadCount(MapgenType type, const std::string &setting,
		const EmergeMachine &machine)
{
	long n = std::clamp<long>(std::strtol(setting.c_str(), nullptr, 10), -32768, 32767);
	if (type == MAPGEN_SINGLENODE && n <= 0) {
		// Generation costs next to nothing here, so the threads are
		// bounded by the machine.
		n = machine.hardware_threads;
		const u64 mib = machine.memory_bytes / (1024 * 1024);
		if (mib >= 1)
			n = std::min<long>(n, std::lround(mib / 1024.0));
		n = n >= 4 ? n - 2 : 1;
		n = std::min<long>(n, 4);
	}
	return (unsigned)std::max<long>(n, 1);
}

void EmergeManager::initMapgens(MapgenParams *params, const EmergeMachine &machine)
{
	FATAL_ERROR_IF(!m_mapgens.empty(), "Mapgen already initialized.");
	FATAL_ERROR_IF(!m_threads.empty(), "Threads already initialized.");

	infostream << "EmergeManager: initializing for mapgen="
			<< Mapgen::getMapgenName(params->mgtype) << " and chunksize="
			<< params->chunksize << std::endl;

	const unsigned count = computeThreadCount(params->mgtype,
			setting_text("num_emerge_threads", "0"), machine);

	// Generators first: an unavailable kind leaves nothing behind.
	const BiomeParamsOriginal *bparams =
			dynamic_cast<const BiomeParamsOriginal *>(params->bparams.get());
	if (!bparams) {
		m_default_bparams = std::make_unique<BiomeParamsOriginal>();
		bparams = m_default_bparams.get();
	}
	auto biomegen = std::make_unique<BiomeGenOriginal>(m_biomemgr.get(), bparams,
			params->chunksize * MAP_BLOCKSIZE);

	std::vector<std::unique_ptr<Mapgen>> mapgens;
	for (unsigned i = 0; i < count; i++) {
		auto *ep = new EmergeParams();
		ep->biomemgr.reset(m_biomemgr->clone());
		ep->oremgr.reset(m_oremgr->clone());
		ep->decomgr.reset(m_decomgr->clone());
		ep->schemmgr.reset(m_schemmgr->clone());
		ep->biomegen.reset(biomegen->clone(ep->biomemgr.get()));
		ep->ndef = ndef;
		ep->enable_mapgen_debug_info = enable_mapgen_debug_info;
		// A generator used without a thread sees the settings of now;
		// the threads refresh them per chunk (EmergeThread::finishGen).
		ep->gen_notify_on = m_gen_notify.on;
		ep->gen_notify_on_deco_ids = &m_gen_notify.deco_ids;
		ep->gen_notify_on_custom = &m_gen_notify.custom;
		Mapgen *mg = Mapgen::createMapgen(params->mgtype, params, ep);
		if (!mg)
			throw BaseException(std::string("EmergeManager: invalid mapgen type ") +
					Mapgen::getMapgenName(params->mgtype));
		mapgens.emplace_back(mg);
	}

	mapgen_params = params;
	for (unsigned i = 0; i < count; i++)
		m_threads.push_back(std::make_unique<EmergeThread>(m_server, this, (int)i));
	infostream << "EmergeManager: using " << count << " thread(s)" << std::endl;
	m_biomegen = std::move(biomegen);
	m_mapgens = std::move(mapgens);
}

namespace
{

template <typename T>
T *writable(const std::vector<std::unique_ptr<Mapgen>> &mapgens, const std::unique_ptr<T> &mgr)
{
	FATAL_ERROR_IF(!mapgens.empty(),
			"Writable managers can only be returned before mapgen init");
	return mgr.get();
}

} // namespace

BiomeManager *EmergeManager::getWritableBiomeManager()
{
	return writable(m_mapgens, m_biomemgr);
}

OreManager *EmergeManager::getWritableOreManager()
{
	return writable(m_mapgens, m_oremgr);
}

DecorationManager *EmergeManager::getWritableDecorationManager()
{
	return writable(m_mapgens, m_decomgr);
}

SchematicManager *EmergeManager::getWritableSchematicManager()
{
	return writable(m_mapgens, m_schemmgr);
}

GenNotifySettings EmergeManager::getGenNotify() const
{
	std::lock_guard<std::mutex> lock(m_gen_notify_mutex);
	return m_gen_notify;
}

void EmergeManager::setGenNotify(GenNotifySettings settings)
{
	std::lock_guard<std::mutex> lock(m_gen_notify_mutex);
	m_gen_notify = std::move(settings);
}

Mapgen *EmergeManager::getCurrentMapgen()
{
	if (!m_threads_active)
		return nullptr;
	const Thread *current = Thread::getCurrentThread();
	for (size_t i = 0; i < m_threads.size(); i++) {
		if (m_threads[i].get() == current && m_threads[i]->isRunning())
			return m_mapgens[i].get();
	}
	return nullptr;
}

void EmergeManager::startThreads()
{
	if (m_threads_active)
		return;
	// The threads reach the server's map, lock and scripts through it.
	if (!m_server) {
		if (!m_threads.empty() && !m_warned_no_server) {
			m_warned_no_server = true;
			errorstream << "EmergeManager: threads not started: no server interface was given"
					<< std::endl;
		}
		return;
	}
	// Marked first: the threads read it (getCurrentMapgen) as they run.
	m_threads_active = true;
	for (auto &t : m_threads)
		t->start();
}

void EmergeManager::stopThreads()
{
	joinThreads();
	// Blocks queued while no thread ran would otherwise never be answered:
	// every requester hears back once per block.
	for (auto &t : m_threads)
		t->cancelPendingItems();
}

void EmergeManager::joinThreads()
{
	if (!m_threads_active)
		return;
	for (auto &t : m_threads) {
		t->stop();
		t->signal();
	}
	for (auto &t : m_threads)
		t->wait();
	m_threads_active = false;
}

bool EmergeManager::enqueueBlockEmerge(u16 peer_id, v3s16 blockpos, bool allow_generate,
		bool ignore_queue_limits)
{
	u16 flags = 0;
	if (allow_generate)
		flags |= EMERGE_FLAG_GENERATE;
	if (ignore_queue_limits)
		flags |= EMERGE_FLAG_FORCE_QUEUE;
	return enqueueBlockEmergeEx(blockpos, peer_id, flags, nullptr, nullptr);
}

bool EmergeManager::enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
		EmergeCompletionCallback callback, void *callback_param)
{
	EmergeThread *thread = nullptr;
	{
		std::lock_guard<std::mutex> lock(m_queue_mutex);

		u32 &count = m_peer_queue_count[peer_id];
		if (!(flags & EMERGE_FLAG_FORCE_QUEUE)) {
			if (m_blocks_queued.size() >= m_qlimit_total)
				return false;
			if (peer_id != 0) {
				const u32 limit = (flags & EMERGE_FLAG_GENERATE) ? m_qlimit_generate
						: m_qlimit_diskonly;
				if (count >= limit)
					return false;
			} else if ((u64)count * 2 >= m_qlimit_total) {
				// The server's own requests take at most half the queue.
				return false;
			}
		}

		auto [it, inserted] = m_blocks_queued.try_emplace(blockpos);
		BlockEmergeData &bedata = it->second;
		if (callback)
			bedata.callbacks.emplace_back(callback, callback_param);
		if (!inserted) {
			bedata.flags |= flags;
			return true;
		}
		bedata.flags = flags;
		bedata.requesting_peer = peer_id;
		count++;

		FATAL_ERROR_IF(m_threads.empty(), "No emerge threads!");
		for (auto &t : m_threads) {
			if (!thread || t->m_block_queue.size() < thread->m_block_queue.size())
				thread = t.get();
		}
		thread->m_block_queue.push_back(blockpos);
	}
	thread->signal();
	return true;
}

bool EmergeManager::popBlockEmergeData(v3s16 pos, BlockEmergeData *out)
{
	auto it = m_blocks_queued.find(pos);
	if (it == m_blocks_queued.end())
		return false;
	*out = it->second;

	auto count = m_peer_queue_count.find(out->requesting_peer);
	if (count == m_peer_queue_count.end())
		return false;
	count->second--;
	m_blocks_queued.erase(it);
	return true;
}

void EmergeManager::reportCompletion(v3s16 pos, EmergeAction action,
		const BlockEmergeData &data)
{
	m_completed_emerge_counter[action]->increment(1);
	for (const auto &[callback, param] : data.callbacks)
		callback(pos, action, param);
}

size_t EmergeManager::getQueueSize()
{
	std::lock_guard<std::mutex> lock(m_queue_mutex);
	return m_blocks_queued.size();
}

size_t EmergeManager::getThreadQueueLength(size_t i)
{
	std::lock_guard<std::mutex> lock(m_queue_mutex);
	return m_threads[i]->m_block_queue.size();
}

bool EmergeManager::isBlockInQueue(v3s16 blockpos)
{
	std::lock_guard<std::mutex> lock(m_queue_mutex);
	return m_blocks_queued.count(blockpos) != 0;
}

int EmergeManager::getSpawnLevelAtPoint(v2s16 p)
{
	if (m_mapgens.empty() || !m_mapgens[0]) {
		errorstream << "EmergeManager: getSpawnLevelAtPoint() called before mapgen init"
				<< std::endl;
		return 0;
	}
	return m_mapgens[0]->getSpawnLevelAtPoint(p);
}

bool EmergeManager::isBlockUnderground(v3s16 blockpos) const
{
	return blockpos.Y * 17 <= mapgen_params->water_level;
}

s16 EmergeManager::getContainingChunk(s16 block, s16 chunksize)
{
	const s32 c = chunksize < 1 ? 1 : chunksize;
	const s32 offset = -(c / 2);
	const s32 n = block - offset;
	// Floor division: rounds toward minus infinity.
	const s32 q = n >= 0 ? n / c : (n - c + 1) / c;
	return (s16)(q * c + offset);
}

v3s16 EmergeManager::getContainingChunk(v3s16 blockpos, v3s16 chunksize)
{
	return v3s16(getContainingChunk(blockpos.X, chunksize.X),
			getContainingChunk(blockpos.Y, chunksize.Y),
			getContainingChunk(blockpos.Z, chunksize.Z));
}
