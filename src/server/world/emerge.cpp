#include "server/world/emerge.h"

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "mapgen/mapgen.h"

EmergeManager::EmergeManager(const NodeDefManager *nodedef) :
	ndef(nodedef),
	enable_mapgen_debug_info(g_settings && g_settings->getFlag("enable_mapgen_debug_info"))
{}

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

bool EmergeManager::enqueueBlockEmergeEx(v3s16 blockpos, u16 peer_id, u16 flags,
		EmergeCompletionCallback callback, void *callback_param)
{
	not_available_yet("EmergeManager::enqueueBlockEmergeEx");
}

bool EmergeManager::isBlockInQueue(v3s16 blockpos)
{
	not_available_yet("EmergeManager::isBlockInQueue");
}

Mapgen *EmergeManager::getCurrentMapgen()
{
	// Only emerge threads have generators, and none runs yet.
	return nullptr;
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
