#include "server/world/servermap.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "base/text/string.h"
#include "mapgen/mapgen.h"
#include "server/world/emerge.h"
#include "server/world/reflowscan.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "world/block/mapblock.h"
#include "world/map/block_lighting.h"
#include "world/map/mapsector.h"

namespace
{

const char *const WORLD_CONF_NAME = "world.zm";
const char *const MAP_META_NAME = "map_meta.txt";
const char *const READONLY_DIR_NAME = "readonly";

// The version of every block this map writes.
constexpr u8 STORED_BLOCK_VERSION = 29;

int disk_compression_level()
{
	s16 level = -1;
	if (g_settings)
		g_settings->getS16NoEx("map_compression_level_disk", level);
	return level < -1 ? -1 : level > 9 ? 9 : level;
}

// "world_save_failure_memory_limit" in bytes; text that is no number of
// MiB is reported and counts as 0, the machine's share.
u64 unsaved_memory_limit()
{
	u64 mib = 0;
	std::string text;
	if (g_settings && g_settings->getNoEx("world_save_failure_memory_limit", text)) {
		const std::string trimmed = trim(text);
		const auto [end, ec] = std::from_chars(trimmed.data(),
				trimmed.data() + trimmed.size(), mib);
		if (ec != std::errc() || end != trimmed.data() + trimmed.size() ||
				mib > (u64(1) << 40)) {
			warningstream << "world_save_failure_memory_limit: \"" << text
					<< "\" is not a number of MiB; using a quarter of the memory"
					<< std::endl;
			mib = 0;
		}
	}
	if (mib == 0) {
		mib = porting::getMemorySizeMB() / 4;
		// A machine that does not tell gets a modest budget.
		if (mib == 0)
			mib = 1024;
	}
	return mib << 20;
}

} // namespace

const u64 ServerMap::UNSAVED_BLOCK_BYTES =
		sizeof(MapBlock) + MapBlock::nodecount * sizeof(MapNode);

void MapDatabaseAccessor::loadBlock(v3s16 blockpos, std::string &blob)
{
	blob.clear();
	dbase->loadBlock(blockpos, &blob);
	if (blob.empty() && dbase_ro)
		dbase_ro->loadBlock(blockpos, &blob);
}

/*
	Construction
*/

ServerMap::ServerMap(const std::string &savedir, IGameDef *gamedef, EmergeManager *emerge,
		MetricsBackend *mb) :
	Map(gamedef),
	m_map_settings(savedir + DIR_DELIM + MAP_META_NAME),
	m_emerge(emerge)
{
	verbosestream << "ServerMap::ServerMap()" << std::endl;

	// Only a missing file or key takes the default: a world.zm that exists
	// but cannot be read would lose its game id if it were written back.
	Settings conf;
	const std::string conf_path = savedir + DIR_DELIM + WORLD_CONF_NAME;
	if (fs::PathExists(conf_path) && !conf.readConfigFile(conf_path.c_str())) {
		const std::string text = "ServerMap: cannot read world configuration \"" +
				conf_path + "\"";
		errorstream << text << std::endl;
		throw BaseException(text);
	}
	if (!conf.exists("backend"))
		conf.set("backend", "sqlite3");

	m_db_access.dbase = createDatabase(conf.get("backend"), savedir, conf);
	if (conf.exists("readonly_backend")) {
		m_db_access.dbase_ro = createDatabase(conf.get("readonly_backend"),
				savedir + DIR_DELIM + READONLY_DIR_NAME, conf, "readonly_backend");
	}
	if (!conf.updateConfigFile(conf_path.c_str()))
		errorstream << "ServerMap::ServerMap(): Failed to update world.zm!" << std::endl;

	m_world_path = savedir;
	m_saving_enabled = false;

	// Only now that nothing can throw any more: the emerge manager must not
	// keep pointers into a map that was never built.
	if (m_emerge) {
		m_emerge->map_settings_mgr = &m_map_settings;
		m_emerge->initMap(&m_db_access);
	}

	m_save_time_metric = mb->addCounter("pelldorn_map_save_time",
			"Time spent saving blocks (in microseconds)");
	m_saved_blocks_metric = mb->addCounter("pelldorn_map_saved_blocks",
			"Number of blocks saved");
	m_loaded_blocks_metric = mb->addGauge("pelldorn_map_loaded_blocks",
			"Number of loaded blocks");

	m_disk_compression_level = disk_compression_level();
	m_unsaved_memory_limit = unsaved_memory_limit();

	try {
		if (!fs::PathExists(m_world_path)) {
			m_saving_enabled = true;
		} else if (fs::GetDirListing(m_world_path).empty()) {
			infostream << "ServerMap: Empty save directory is valid." << std::endl;
			m_saving_enabled = true;
		} else {
			if (m_map_settings.loadMapMeta()) {
				infostream << "ServerMap: Metadata loaded from " << savedir << std::endl;
			} else {
				infostream << "ServerMap: Metadata could not be loaded from " << savedir
						<< ", assuming valid save directory." << std::endl;
			}
			m_saving_enabled = true;
		}
	} catch (std::exception &e) {
		warningstream << "ServerMap: Failed to load map from " << savedir
				<< ", exception: " << e.what() << std::endl;
		infostream << "Please remove the map or fix it." << std::endl;
		warningstream << "Map saving will be disabled." << std::endl;
	}
}

ServerMap::~ServerMap()
{
	verbosestream << "virtual ServerMap::~ServerMap()" << std::endl;

	try {
		if (m_saving_enabled) {
			// The last chance: no retry delay holds it back.
			m_next_save_try_ms = 0;
			save(MOD_STATE_WRITE_AT_UNLOAD);
			if (m_save_failure.empty()) {
				infostream << "ServerMap: Saved map to " << m_world_path << std::endl;
			} else {
				errorstream << "ServerMap: edits since the last save are lost, the map "
						<< "could not be saved to " << m_world_path << ": "
						<< m_save_failure << std::endl;
			}
		} else {
			infostream << "ServerMap: Map not saved" << std::endl;
		}
	} catch (std::exception &e) {
		errorstream << "ServerMap: Failed to save map to " << m_world_path
				<< ", exception: " << e.what() << std::endl;
	}

	if (m_emerge)
		m_emerge->resetMap();

	{
		std::lock_guard<std::mutex> lock(m_db_access.mutex);
		m_db_access.dbase.reset();
		m_db_access.dbase_ro.reset();
	}

	m_blocks_to_free.clear();
}

const std::vector<std::string> &ServerMap::getDatabaseBackends()
{
	return getMapDatabaseBackends();
}

std::unique_ptr<MapDatabase> ServerMap::createDatabase(const std::string &name,
		const std::string &savedir, Settings &conf, const std::string &key)
{
	// The factory logs the backend it opens and refuses unknown names with
	// "Database backend "<name>" unknown or not supported".
	return createMapDatabase(name, savedir, key);
}

MapgenParams *ServerMap::getMapgenParams()
{
	return m_map_settings.getMapgenParams();
}

u64 ServerMap::getSeed()
{
	const MapgenParams *params = getMapgenParams();
	return params ? params->seed : 0;
}

/*
	Loading
*/

MapSector *ServerMap::createSector(v2s16 p)
{
	if (MapSector *sector = getSectorNoGenerateNoLock(p))
		return sector;

	if (p.X < -MAX_MAP_GENERATION_LIMIT_BLOCKS || p.X > MAX_MAP_GENERATION_LIMIT_BLOCKS ||
			p.Y < -MAX_MAP_GENERATION_LIMIT_BLOCKS || p.Y > MAX_MAP_GENERATION_LIMIT_BLOCKS)
		throw InvalidPositionException("createSector(): pos over max mapgen limit");

	auto sector = std::make_unique<MapSector>(this, p, m_game);
	MapSector *raw = sector.get();
	m_sector_map[p] = std::move(sector);
	return raw;
}

MapBlock *ServerMap::emergeBlock(v3s16 p, bool create_blank)
{
	if (MapBlock *block = getBlockNoCreateNoEx(p))
		return block;

	std::string blob;
	{
		ScopeProfiler sp(g_profiler, "ServerMap: load block - sync (sum)");
		std::lock_guard<std::mutex> lock(m_db_access.mutex);
		m_db_access.loadBlock(p, blob);
	}

	MapBlock *block = nullptr;
	if (!blob.empty())
		block = loadBlock(blob, p);
	else
		block = getBlockNoCreateNoEx(p);

	if (!block && create_blank) {
		MapSector *sector = createSector(v2s16(p.X, p.Z));
		block = sector->createBlankBlock(p.Y);
	}
	return block;
}

MapBlock *ServerMap::getBlockOrEmerge(v3s16 p, bool generate)
{
	if (MapBlock *block = getBlockNoCreateNoEx(p))
		return block;
	if (m_emerge) {
		m_emerge->enqueueBlockEmergeEx(p, 0, generate ? EMERGE_FLAG_GENERATE : 0, nullptr,
				nullptr);
	}
	return nullptr;
}

bool ServerMap::isBlockInQueue(v3s16 p)
{
	return m_emerge && m_emerge->isBlockInQueue(p);
}

std::unique_ptr<std::istream> ServerMap::createBlockIStream(const std::string &blob,
		u8 &version)
{
	version = 0;
	if (blob.empty())
		return nullptr;

	auto is = std::make_unique<std::istringstream>(blob, std::ios_base::binary);
	char c;
	if (!is->get(c)) {
		if (is->eof())
			throw SerializationError("EOF");
		throw SerializationError("Failed to read MapBlock version");
	}
	version = (u8)c;

	if (version >= 30)
		throw VersionMismatchException("ERROR: MapBlock format not supported");
	if (version != 29)
		return is;

	ScopeProfiler sp(g_profiler, "ServerMap: early decompress block", PROFILE_AVG,
			TIME_PREC_US);
	auto raw = std::make_unique<std::stringstream>(
			std::ios_base::binary | std::ios_base::in | std::ios_base::out);
	decompressZstd(*is, *raw);
	return raw;
}

void ServerMap::handleLoadError(v3s16 p, const SerializationError &e)
{
	errorstream << "Invalid block data in database " << p << " (SerializationError): "
			<< e.what() << std::endl;
	// The world may still be usable: an absent block can be made anew.
	if (g_settings && g_settings->getFlag("ignore_world_load_errors")) {
		errorstream << "Ignoring block load error. The block counts as absent. "
				<< "(ignore_world_load_errors)" << std::endl;
		return;
	}
	throw SerializationError("Invalid block data in database");
}

MapBlock *ServerMap::loadBlock(const std::string &blob, v3s16 p)
{
	u8 version = 0;
	std::unique_ptr<std::istream> is;
	try {
		is = createBlockIStream(blob, version);
	} catch (SerializationError &e) {
		handleLoadError(p, e);
		return nullptr;
	}
	if (!is)
		return nullptr;
	return loadBlock(*is, p, version);
}

MapBlock *ServerMap::loadBlock(std::istream &is, v3s16 p, u8 version)
{
	ScopeProfiler sp(g_profiler, "ServerMap: load block", PROFILE_AVG, TIME_PREC_US);

	MapSector *sector = createSector(v2s16(p.X, p.Z));
	MapBlock *block = sector->getBlockNoCreateNoEx(p.Y);
	std::unique_ptr<MapBlock> created;
	if (!block) {
		created = sector->createBlankBlockNoInsert(p.Y);
		block = created.get();
	}

	try {
		if (version < 29) {
			ScopeProfiler sp2(g_profiler, "ServerMap: deSer block", PROFILE_AVG,
					TIME_PREC_US);
			block->deSerialize(is, version, true);
		} else {
			ScopeProfiler sp2(g_profiler, "ServerMap: deSer block unComp", PROFILE_AVG,
					TIME_PREC_US);
			block->deSerializeUncompressed(is, version, true);
		}
	} catch (SerializationError &e) {
		// A block made here is dropped with the exception or the null.
		handleLoadError(p, e);
		return nullptr;
	}

	if (block->m_node_timers.size() != 0)
		noteTimerBlock(p);
	// A block read into one already stored may have become made.
	if (!created)
		noteBlockMade(p);

	if (created) {
		sector->insertBlock(std::move(created));

		ReflowScan scanner(this, m_node_defs);
		scanner.scan(block, &m_liquid_queue);

		std::map<v3s16, MapBlock *> modified_blocks;
		voxalgo::update_block_border_lighting(this, block, modified_blocks);
		if (!modified_blocks.empty()) {
			MapEditEvent event;
			event.type = MEET_OTHER;
			event.setModifiedBlocks(modified_blocks);
			dispatchEvent(event);
		}
	}

	// What the border lighting changed is not worth a write of its own.
	block->markClean();
	return block;
}

bool ServerMap::deleteBlock(v3s16 p)
{
	std::lock_guard<std::mutex> lock(m_db_access.mutex);
	if (!m_db_access.dbase->deleteBlock(p))
		return false;
	m_db_deletions.fetch_add(1, std::memory_order_relaxed);

	if (MapBlock *block = getBlockNoCreateNoEx(p)) {
		MapSector *sector = getSectorNoGenerateNoLock(v2s16(p.X, p.Z));
		m_blocks_to_free.push_back(sector->detachBlock(block));
	}
	return true;
}

void ServerMap::listAllLoadableBlocks(std::vector<v3s16> &dst)
{
	std::lock_guard<std::mutex> lock(m_db_access.mutex);
	m_db_access.dbase->listAllLoadableBlocks(dst);
	if (m_db_access.dbase_ro)
		m_db_access.dbase_ro->listAllLoadableBlocks(dst);
}

void ServerMap::listAllLoadedBlocks(std::vector<v3s16> &dst)
{
	std::vector<MapBlock *> blocks;
	for (auto &entry : m_sector_map) {
		blocks.clear();
		entry.second->getBlocks(blocks);
		for (MapBlock *block : blocks)
			dst.push_back(block->getBlockPos());
	}
}

void ServerMap::step()
{
	m_blocks_to_free.clear();
}

/*
	Saving
*/

u64 ServerMap::saveClockMs() const
{
	return m_save_clock ? m_save_clock() : porting::getTimeMs();
}

u64 ServerMap::getSaveFailureDurationMs() const
{
	if (m_save_failure.empty())
		return 0;
	const u64 now = saveClockMs();
	return now > m_save_failure_since_ms ? now - m_save_failure_since_ms : 0;
}

void ServerMap::noteSaveFailure(const std::string &reason)
{
	const u64 now = saveClockMs();
	if (m_save_failure.empty()) {
		m_save_failure = reason.empty() ? std::string("unknown database error") : reason;
		m_save_failure_since_ms = now;
		m_save_retry_delay_ms = SAVE_RETRY_FIRST_MS;
		errorstream << "the world cannot be saved: " << m_save_failure << std::endl;
	} else {
		m_save_retry_delay_ms = std::min(m_save_retry_delay_ms * 2, SAVE_RETRY_MAX_MS);
		infostream << "ServerMap: saving failed again (" << reason << "), next try in "
				<< m_save_retry_delay_ms / 1000.0 << " s" << std::endl;
	}
	m_next_save_try_ms = now + m_save_retry_delay_ms;
	if (m_batch_open)
		m_batch_failed = true;
}

void ServerMap::noteSaveSuccess()
{
	if (m_save_failure.empty())
		return;
	errorstream << "the world can be saved again (saving failed for "
			<< getSaveFailureDurationMs() / 1000 << " s)" << std::endl;
	m_save_failure.clear();
	m_save_failure_since_ms = 0;
	m_save_retry_delay_ms = 0;
	m_next_save_try_ms = 0;
	m_unsaved_blocks = 0;
}

void ServerMap::countUnsavedBlocks()
{
	u64 count = 0;
	std::vector<MapBlock *> blocks;
	for (auto &entry : m_sector_map) {
		blocks.clear();
		entry.second->getBlocks(blocks);
		for (const MapBlock *block : blocks) {
			if (block->getModified() >= MOD_STATE_WRITE_AT_UNLOAD)
				count++;
		}
	}
	m_unsaved_blocks = count;
}

bool ServerMap::isRefusingEdits() const
{
	return !m_save_failure.empty() &&
			(m_unsaved_blocks + 1) * UNSAVED_BLOCK_BYTES > m_unsaved_memory_limit;
}

// A block not in memory takes no edit anyway; one that waits for a save
// already is kept whatever its edits.
bool ServerMap::editNeedsAnotherBlock(v3s16 blockpos) const
{
	if (m_save_failure.empty())
		return false;
	const MapBlock *block = const_cast<ServerMap *>(this)->getBlockNoCreateNoEx(blockpos);
	return block && block->getModified() < MOD_STATE_WRITE_AT_UNLOAD;
}

bool ServerMap::canKeepEditOf(v3s16 blockpos) const
{
	return !editNeedsAnotherBlock(blockpos) || !isRefusingEdits();
}

bool ServerMap::mayKeepEditOf(v3s16 blockpos)
{
	if (!editNeedsAnotherBlock(blockpos))
		return true;
	if (isRefusingEdits())
		return false;
	// Counted now, so that a burst of edits between two passes stays
	// within the budget too.
	m_unsaved_blocks++;
	return true;
}

bool ServerMap::mayKeepEditsOf(const std::vector<v3s16> &blockpositions)
{
	if (m_save_failure.empty())
		return true;
	u64 more = 0;
	for (v3s16 p : blockpositions) {
		// One not in memory is loaded or made by the write.
		const MapBlock *block = getBlockNoCreateNoEx(p);
		if (!block || block->getModified() < MOD_STATE_WRITE_AT_UNLOAD)
			more++;
	}
	if (more == 0)
		return true;
	if ((m_unsaved_blocks + more) * UNSAVED_BLOCK_BYTES > m_unsaved_memory_limit)
		return false;
	m_unsaved_blocks += more;
	return true;
}

void ServerMap::beginSave()
{
	m_batch_open = true;
	m_batch_begun = false;
	m_batch_failed = false;
	m_batch_written.clear();
	// Within a retry delay the disk is left alone.
	if (!m_save_failure.empty() && saveClockMs() < m_next_save_try_ms) {
		m_batch_failed = true;
		return;
	}
	try {
		std::lock_guard<std::mutex> lock(m_db_access.mutex);
		m_db_access.dbase->beginSave();
		m_batch_begun = true;
	} catch (const std::exception &e) {
		noteSaveFailure(e.what());
	}
}

bool ServerMap::endSave()
{
	if (!m_batch_open) {
		try {
			std::lock_guard<std::mutex> lock(m_db_access.mutex);
			m_db_access.dbase->endSave();
		} catch (const std::exception &e) {
			noteSaveFailure(e.what());
			countUnsavedBlocks();
			return false;
		}
		return true;
	}
	m_batch_open = false;
	bool committed = !m_batch_failed;
	if (m_batch_begun) {
		// Also after a failed write: the transaction must end either way,
		// and the backend rolls back a commit it cannot make.
		try {
			std::lock_guard<std::mutex> lock(m_db_access.mutex);
			m_db_access.dbase->endSave();
		} catch (const std::exception &e) {
			if (committed)
				noteSaveFailure(e.what());
			committed = false;
		}
	}
	m_batch_begun = false;

	if (!committed) {
		for (const BlockWrittenInBatch &w : m_batch_written) {
			if (MapBlock *block = getBlockNoCreateNoEx(w.pos))
				block->markModified((ModifiedState)w.state, w.reason);
		}
		countUnsavedBlocks();
	} else if (!m_batch_written.empty()) {
		// An empty batch proves nothing: it never reaches the disk.
		noteSaveSuccess();
	}
	m_batch_written.clear();
	return committed;
}

bool ServerMap::saveBlock(MapBlock *block)
{
	const std::string *bytes = m_made_bytes;
	m_made_bytes = nullptr;
	if (m_batch_open) {
		if (m_batch_failed)
			return false;
	} else if (!m_save_failure.empty() && saveClockMs() < m_next_save_try_ms) {
		return false;
	}

	const BlockWrittenInBatch before{block->getBlockPos(), block->getModified(),
			block->getModifiedReason()};
	std::string failure;
	try {
		std::lock_guard<std::mutex> lock(m_db_access.mutex);
		std::string made;
		if (!bytes) {
			made = storedBytes(block, m_disk_compression_level);
			bytes = &made;
		}
		const bool ok = m_db_access.dbase->saveBlock(block->getBlockPos(), *bytes);
		if (ok)
			block->markClean();
		if (!ok) {
			std::ostringstream text;
			text << "the database did not take block " << block->getBlockPos();
			failure = text.str();
		}
	} catch (const std::exception &e) {
		failure = e.what();
		if (failure.empty())
			failure = "unknown database error";
	}
	if (!failure.empty()) {
		noteSaveFailure(failure);
		if (!m_batch_open)
			countUnsavedBlocks();
		return false;
	}
	if (m_batch_open)
		m_batch_written.push_back(before);
	else
		noteSaveSuccess();
	return true;
}

std::string ServerMap::storedBytes(MapBlock *block, int compression_level)
{
	std::ostringstream os(std::ios_base::binary);
	os.put((char)STORED_BLOCK_VERSION);
	block->serialize(os, STORED_BLOCK_VERSION, true, compression_level);
	return std::move(os).str();
}

bool ServerMap::saveBlock(MapBlock *block, MapDatabase *db, int compression_level)
{
	const bool ok = db->saveBlock(block->getBlockPos(), storedBytes(block, compression_level));
	if (ok)
		block->markClean();
	return ok;
}

void ServerMap::save(ModifiedState save_level)
{
	if (!m_saving_enabled) {
		warningstream << "Not saving map, saving disabled." << std::endl;
		return;
	}

	const u64 start_us = porting::getTimeUs();

	if (save_level == MOD_STATE_CLEAN)
		infostream << "ServerMap: Saving whole map, this can take time." << std::endl;

	if (m_map_meta_unsaved || save_level == MOD_STATE_CLEAN) {
		if (m_map_settings.saveMapMeta())
			m_map_meta_unsaved = false;
	}

	Profiler reasons;
	u32 saved = 0;
	u32 all = 0;
	std::vector<MapBlock *> blocks, to_save;
	for (auto &entry : m_sector_map) {
		blocks.clear();
		entry.second->getBlocks(blocks);
		all += (u32)blocks.size();
		for (MapBlock *block : blocks)
			if (block->getModified() >= save_level)
				to_save.push_back(block);
	}
	if (!to_save.empty())
		beginSave();
	// The bytes of every block at once, on the workers, unless the batch is
	// refused anyway. A block whose bytes could not be made is made again
	// below, where its error is handled as before.
	std::vector<std::string> bytes;
	if (m_save_workers && to_save.size() > 1 && !m_batch_failed) {
		bytes.resize(to_save.size());
		m_save_workers(to_save.size(), [&](size_t i) {
			try {
				bytes[i] = storedBytes(to_save[i], m_disk_compression_level);
			} catch (...) {
				bytes[i].clear();
			}
		});
	}
	for (size_t i = 0; i < to_save.size(); i++) {
		MapBlock *block = to_save[i];
		reasons.add(block->getModifiedReasonString(), 1);
		m_made_bytes = i < bytes.size() && !bytes[i].empty() ? &bytes[i] : nullptr;
		const bool ok = saveBlock(block);
		m_made_bytes = nullptr;
		if (ok) {
			saved++;
		} else if (m_save_failure.empty()) {
			// An outage was logged once; one block refused is worth a line.
			errorstream << "ServerMap: Failed to save block " << block->getBlockPos()
					<< std::endl;
		}
	}
	if (!to_save.empty() && !endSave())
		saved = 0;

	if (saved != 0 || save_level == MOD_STATE_CLEAN) {
		std::ostringstream prefix;
		PrintInfo(prefix);
		std::ostringstream listing;
		reasons.print(listing, 1, 1);
		infostream << "ServerMap: Written: " << saved << " blocks" << ", " << all
				<< " blocks in memory." << std::endl;
		infostream << prefix.str() << "Blocks modified by: " << std::endl
				<< listing.str();
	}

	reportMetrics(porting::getTimeUs() - start_us, saved, all);
}

void ServerMap::PrintInfo(std::ostream &out)
{
	out << "ServerMap: ";
}

void ServerMap::reportMetrics(u64 save_time_us, u32 saved_blocks, u32 all_blocks)
{
	m_loaded_blocks_metric->set(all_blocks);
	m_save_time_metric->increment(save_time_us);
	m_saved_blocks_metric->increment(saved_blocks);
}
