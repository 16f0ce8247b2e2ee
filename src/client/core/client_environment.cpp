#include "client/core/client_environment.h"

#include "base/system/debug.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

ClientMap::ClientMap(IGameDef *gamedef) : Map(gamedef) {}

MapSector *ClientMap::emergeSector(v2s16 p)
{
	if (MapSector *sector = getSectorNoGenerateNoLock(p))
		return sector;
	auto sector = std::make_unique<MapSector>(this, p, m_game);
	MapSector *raw = sector.get();
	m_sector_map[p] = std::move(sector);
	return raw;
}

void ClientMap::getBlocksWithMeshes(std::vector<v3s16> &positions)
{
	for (auto &it : m_sector_map) {
		std::vector<MapBlock *> blocks;
		it.second->getBlocks(blocks);
		for (MapBlock *b : blocks)
			if (b->m_mesh)
				positions.push_back(b->getBlockPos());
	}
}

LocalPlayer::LocalPlayer(const std::string &name, IItemDefManager *idef) : Player(name, idef) {}

ClientEnvironment::ClientEnvironment(std::unique_ptr<ClientMap> map, IGameDef *gamedef) :
		Environment(gamedef), m_map(std::move(map))
{
}

ClientEnvironment::~ClientEnvironment()
{
	// The player may hold nothing of the map, but the map's blocks may be
	// referenced by nothing else: the player goes first, as it came last.
	m_local_player.reset();
	m_map.reset();
}

void ClientEnvironment::step(f32 dtime)
{
	stepTimeOfDay(dtime);
}

void ClientEnvironment::setLocalPlayer(std::unique_ptr<LocalPlayer> player)
{
	if (m_local_player)
		FATAL_ERROR("Local player already allocated");
	m_local_player = std::move(player);
}

ClientEnvEvent ClientEnvironment::getClientEnvEvent()
{
	if (m_events.empty())
		return {};
	ClientEnvEvent e = m_events.front();
	m_events.pop_front();
	return e;
}
