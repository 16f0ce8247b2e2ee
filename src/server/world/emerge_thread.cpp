#include "server/world/emerge_thread.h"

#include <sstream>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "server/world/emerge_server.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

EmergeThread::EmergeThread(EmergeServer *server, EmergeManager *emerge, int index) :
	Thread("Emerge-" + std::to_string(index)),
	id(index),
	m_server(server),
	m_emerge(emerge)
{}

EmergeThread::~EmergeThread() = default;

bool EmergeThread::initScripting()
{
	try {
		m_script = m_server->createEmergeScripting(this);
	} catch (const ModError &e) {
		errorstream << "Execution of mapgen base environment failed." << std::endl;
		m_server->setAsyncFatalError(e.what());
		return false;
	}
	if (!m_script) {
		// A server without Lua has no mapgen environment, and mods' mapgen
		// scripts cannot run; generating without them would give a
		// different world.
		if (!m_server->getMapgenScripts().empty()) {
			m_server->setAsyncFatalError(
					"EmergeThread: the mods' mapgen scripts need the server's Lua, "
					"which this server runs without");
			return false;
		}
		return true;
	}

	try {
		m_script->loadMod(m_server->getBuiltinScriptsPath() + "/init.lua", "*builtin*");
		m_script->checkSetByBuiltin();
	} catch (const ModError &e) {
		errorstream << "Execution of mapgen base environment failed." << std::endl;
		m_server->setAsyncFatalError(e.what());
		m_script.reset();
		return false;
	}

	try {
		for (const MapgenScript &s : m_server->getMapgenScripts())
			m_script->loadMod(s.second, s.first);
		m_script->on_mods_loaded();
	} catch (const ModError &e) {
		errorstream << "Failed to load mod script inside mapgen environment." << std::endl;
		m_server->setAsyncFatalError(e.what());
		m_script.reset();
		return false;
	}
	return true;
}

EmergeAction EmergeThread::getBlockOrStartGen(v3s16 pos, bool allow_gen,
		const std::string *from_db, MapBlock **block, BlockMakeData *data,
		const StoredChunkArea *stored)
{
	// Decompression needs no lock; the server thread should not wait for it.
	std::unique_ptr<std::istream> stream;
	u8 version = 0;
	if (from_db)
		stream = ServerMap::createBlockIStream(*from_db, version);

	std::lock_guard<std::mutex> envlock(m_server->getEnvMutex());

	*block = m_map->getBlockNoCreateNoEx(pos);
	if (*block && (*block)->isGenerated()) {
		if (from_db)
			verbosestream << "getBlockOrStartGen: block loading raced" << std::endl;
		return EMERGE_FROM_MEMORY;
	}

	// A block not in memory must be read first. One held blank (the border
	// of a chunk made before) is generated with its chunk next: the rest of
	// the area is read from the database first, too.
	if (!from_db && (!*block || allow_gen))
		return EMERGE_FROM_DISK;
	if (!*block && stream) {
		*block = m_map->loadBlock(*stream, pos, version);
		if (*block && (*block)->isGenerated())
			return EMERGE_FROM_DISK;
	}

	if (allow_gen && m_map->initBlockMake(pos, data, &m_chunk_buffers, stored))
		return EMERGE_GENERATED;
	return EMERGE_CANCELLED;
}

EmergeAction EmergeThread::finishGen(v3s16 pos, BlockMakeData *bmdata, MapBlock **block,
		std::map<v3s16, MapBlock *> &modified_blocks)
{
	m_liquid_queue = &bmdata->transforming_liquid;
	m_gen_notify = m_emerge->getGenNotify();
	m_mapgen->gennotify = GenerateNotifier(m_gen_notify.on, &m_gen_notify.deco_ids,
			&m_gen_notify.custom);

	bool failed = false;
	try {
		ScopeProfiler sp(g_profiler, "EmergeThread: Mapgen::makeChunk", PROFILE_AVG);
		m_mapgen->makeChunk(bmdata);
	} catch (const BaseException &e) {
		// A generator's own range error must not end the process with
		// the map unsaved: the server stops through its fatal error.
		errorstream << "EmergeThread: generating " << pos << " failed: " << e.what()
				<< std::endl;
		m_server->setAsyncFatalError(e.what());
		failed = true;
	}

	if (!failed && m_script) {
		try {
			ScopeProfiler sp(g_profiler, "EmergeThread: Lua on_generated", PROFILE_AVG);
			m_script->on_generated(bmdata, m_mapgen->blockseed);
		} catch (const LuaError &e) {
			m_server->setAsyncFatalError(e);
			failed = true;
		}
	}

	EmergeAction action = EMERGE_GENERATED;
	std::lock_guard<std::mutex> envlock(m_server->getEnvMutex());
	if (failed) {
		// The chunk stays ungenerated; the next request tries again.
		m_map->cancelBlockMake(bmdata);
		m_mapgen->vm = nullptr;
		action = EMERGE_ERRORED;
	} else {
		{
			ScopeProfiler sp(g_profiler, "EmergeThread: after Mapgen::makeChunk",
					PROFILE_AVG);
			m_map->finishBlockMake(bmdata, modified_blocks,
					m_server->getEmergeEnvironment());
		}
		*block = m_map->getBlockNoCreateNoEx(pos);
		if (!*block) {
			errorstream << "EmergeThread::finishGen: Couldn't grab block we just generated: "
					<< pos << std::endl;
			action = EMERGE_ERRORED;
		} else {
			const v3s16 minp = bmdata->blockpos_min * MAP_BLOCKSIZE;
			const v3s16 maxp = bmdata->blockpos_max * MAP_BLOCKSIZE +
					v3s16(1, 1, 1) * (MAP_BLOCKSIZE - 1);

			// Clients get the chunk as a whole afterwards; the hooks'
			// single edits need not be sent.
			VoxelArea &ignored = m_server->getIgnoredMapEditArea();
			const bool set_ignored = ignored.hasEmptyExtent();
			if (set_ignored)
				ignored = VoxelArea(minp, maxp);

			try {
				m_server->environment_OnGenerated(minp, maxp, m_mapgen->blockseed);
			} catch (const LuaError &e) {
				m_server->setAsyncFatalError(e);
			}

			if (enable_mapgen_debug_info) {
				infostream << "EmergeThread: ended up with: " << analyze_block(*block)
						<< std::endl;
			}

			m_mapgen->gennotify.clearEvents();
			m_mapgen->vm = nullptr;
			if (set_ignored)
				ignored = VoxelArea();
		}
	}
	m_liquid_queue = nullptr;
	return action;
}

void EmergeThread::cancelPendingItems()
{
	std::vector<std::pair<v3s16, BlockEmergeData>> cancelled;
	{
		std::lock_guard<std::mutex> lock(m_emerge->m_queue_mutex);
		while (!m_block_queue.empty()) {
			const v3s16 pos = m_block_queue.front();
			m_block_queue.pop_front();
			BlockEmergeData bedata;
			if (m_emerge->popBlockEmergeData(pos, &bedata))
				cancelled.emplace_back(pos, std::move(bedata));
		}
	}
	// Callbacks may wait for the environment lock, which the server holds
	// while it queues: never call them under the queue mutex.
	for (const auto &[pos, bedata] : cancelled)
		m_emerge->reportCompletion(pos, EMERGE_CANCELLED, bedata);
}

void *EmergeThread::run()
{
	m_map = &m_server->getEmergeMap();
	m_mapgen = m_emerge->m_mapgens[id].get();
	enable_mapgen_debug_info = m_emerge->enable_mapgen_debug_info;
	const std::string profiler_key = m_name + ": processed [#]";

	if (!initScripting())
		stop();

	v3s16 pos;
	// The block being worked on; a world error that ends the loop still
	// answers its requesters.
	BlockEmergeData bedata;
	bool in_progress = false;
	try {
		while (!stopRequested()) {
			bedata = BlockEmergeData();
			BlockMakeData bmdata;
			MapBlock *block = nullptr;
			std::map<v3s16, MapBlock *> modified_blocks;

			{
				std::unique_lock<std::mutex> lock(m_emerge->m_queue_mutex);
				if (m_block_queue.empty()) {
					lock.unlock();
					m_queue_event.wait();
					continue;
				}
				pos = m_block_queue.front();
				m_block_queue.pop_front();
				if (!m_emerge->popBlockEmergeData(pos, &bedata))
					continue;
			}
			in_progress = true;

			g_profiler->add(profiler_key, 1);

			if (pos.X < -BLOCK_LIMIT || pos.X > BLOCK_LIMIT || pos.Y < -BLOCK_LIMIT ||
					pos.Y > BLOCK_LIMIT || pos.Z < -BLOCK_LIMIT || pos.Z > BLOCK_LIMIT) {
				// Nothing can exist there, but a requester waiting for one
				// answer per block must still get it.
				in_progress = false;
				m_emerge->reportCompletion(pos, EMERGE_CANCELLED, bedata);
				continue;
			}

			const bool allow_gen = bedata.flags & EMERGE_FLAG_GENERATE;
			if (enable_mapgen_debug_info) {
				infostream << "EmergeThread: pos=" << pos << " allow_gen=" << allow_gen
						<< std::endl;
			}

			EmergeAction action = getBlockOrStartGen(pos, allow_gen, nullptr, &block, &bmdata);
			if (action == EMERGE_FROM_DISK) {
				std::string blob;
				{
					ScopeProfiler sp(g_profiler, "EmergeThread: load block - async (sum)",
							PROFILE_ADD);
					MapDatabaseAccessor *db = m_emerge->m_map_db;
					std::lock_guard<std::mutex> dblock(db->mutex);
					db->loadBlock(pos, blob);
				}
				// Nothing stored, or a blank block in memory (the border of a
				// chunk made before): the chunk is generated next, and the
				// rest of its area is read from the database before the lock.
				StoredChunkArea stored;
				const bool read_area = allow_gen && (blob.empty() || block);
				if (read_area) {
					{
						std::lock_guard<std::mutex> envlock(m_server->getEnvMutex());
						m_map->listChunkAreaNotLoaded(pos, stored);
					}
					m_map->readStoredChunkArea(stored);
				}
				action = getBlockOrStartGen(pos, allow_gen, &blob, &block, &bmdata,
						read_area ? &stored : nullptr);
			}

			if (action == EMERGE_GENERATED)
				action = finishGen(pos, &bmdata, &block, modified_blocks);
			if (bmdata.vmanip)
				m_chunk_buffers = bmdata.vmanip->releaseBuffers();

			in_progress = false;
			m_emerge->reportCompletion(pos, action, bedata);

			if (block)
				modified_blocks[block->getBlockPos()] = block;
			if (!modified_blocks.empty()) {
				MapEditEvent event;
				event.type = MEET_OTHER;
				event.setModifiedBlocks(modified_blocks);
				std::lock_guard<std::mutex> envlock(m_server->getEnvMutex());
				m_map->dispatchEvent(event);
			}
		}
	} catch (const VersionMismatchException &e) {
		std::ostringstream err;
		err << "World data version mismatch in MapBlock " << pos << std::endl
			<< "----" << std::endl
			<< "\"" << e.what() << "\"" << std::endl
			<< "See debug.txt." << std::endl
			<< "World probably saved by a newer version of Ostravelund." << std::endl;
		m_server->setAsyncFatalError(err.str());
	} catch (const SerializationError &e) {
		std::ostringstream err;
		err << "Invalid data in MapBlock " << pos << std::endl
			<< "----" << std::endl
			<< "\"" << e.what() << "\"" << std::endl
			<< "See debug.txt." << std::endl
			<< "This can be ignored using the `ignore_world_load_errors` setting. "
			<< "But it will also destroy stuff in the affected MapBlocks, do not use."
			<< std::endl;
		m_server->setAsyncFatalError(err.str());
	} catch (const std::exception &e) {
		errorstream << "An unhandled exception occurred: " << debug_describe_exc(e)
				<< std::endl;
		FATAL_ERROR(debug_describe_exc(e).c_str());
	}

	if (in_progress)
		m_emerge->reportCompletion(pos, EMERGE_ERRORED, bedata);

	if (m_script) {
		try {
			m_script->on_shutdown();
		} catch (const ModError &e) {
			m_server->setAsyncFatalError(e.what());
		}
		// Closed on the thread that built and used it, not by whoever
		// restarts or destroys the thread.
		m_script.reset();
	}

	cancelPendingItems();
	return nullptr;
}
