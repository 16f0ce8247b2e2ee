// Objects outside the active area live in their map blocks as stored
// copies. An active object keeps a copy in the block it stands in as well
// (under its id), so that a block saved at any time holds its objects.
#include <cmath>
#include <optional>
#include <sstream>

#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"
#include "world/nodes/voxel_line_iterator.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// The block of a position in world units; false for one that is not
// finite or lies beyond the map, which has no block.
bool block_of(v3f pos, v3s16 &out)
{
	if (!is_finite(pos))
		return false;
	const f32 limit = MAX_MAP_GENERATION_LIMIT * BS;
	if (std::fabs(pos.X) > limit || std::fabs(pos.Y) > limit || std::fabs(pos.Z) > limit)
		return false;
	out = getNodeBlockPos(voxalgo::world_to_node(pos));
	return !blockpos_over_max_limit(out);
}

// The first ModError raised while a loop goes on; thrown at its end.
struct FirstModError
{
	std::optional<ModError> error;

	template <typename F>
	void run(F &&f)
	{
		try {
			f();
		} catch (const ModError &e) {
			if (!error)
				error = e;
		}
	}
	void rethrow()
	{
		if (error)
			throw ModError(*error);
	}
};

} // namespace

MapBlock *ServerEnvironment::staticBlockOf(ServerActiveObject *obj)
{
	if (!obj->m_static_exists || !m_map)
		return nullptr;
	try {
		return m_map->emergeBlock(obj->m_static_block, false);
	} catch (const BaseException &e) {
		errorstream << "ServerEnvironment: cannot read block " << obj->m_static_block
				<< " of object id=" << obj->getId() << ": " << e.what() << std::endl;
		return nullptr;
	}
}

namespace
{

// Takes the object's active entry out of its block and forgets the copy.
void drop_static_copy(ServerActiveObject *obj, MapBlock *block, u32 reason)
{
	if (block && block->m_static_objects.getAllActive().count(obj->getId())) {
		block->m_static_objects.remove(obj->getId());
		block->markModified(MOD_STATE_WRITE_NEEDED, reason);
	}
	obj->m_static_exists = false;
}

} // namespace

bool ServerEnvironment::storeObjectAs(ServerActiveObject *obj, u16 store_id, u32 reason)
{
	if (!m_map)
		return false;
	const u16 id = obj->getId();
	v3f pos = obj->getBasePosition();
	v3s16 bp;
	MapBlock *old_block = obj->m_static_exists ? staticBlockOf(obj) : nullptr;
	if (!block_of(pos, bp)) {
		// Lost in space: it stays where it was last seen, at the place
		// its copy gives.
		if (!obj->m_static_exists)
			return false;
		bp = obj->m_static_block;
		const f32 half = MAP_BLOCKSIZE * BS / 2;
		pos = v3f(bp.X * MAP_BLOCKSIZE * BS + half, bp.Y * MAP_BLOCKSIZE * BS + half,
				bp.Z * MAP_BLOCKSIZE * BS + half);
		if (old_block) {
			const auto &active = old_block->m_static_objects.getAllActive();
			if (const auto it = active.find(id); it != active.end() && is_finite(it->second.pos))
				pos = it->second.pos;
		}
	}

	MapBlock *block = nullptr;
	try {
		block = m_map->emergeBlock(bp, true);
	} catch (const BaseException &e) {
		errorstream << "ServerEnvironment: cannot read block " << bp << " to store object id="
				<< id << ": " << e.what() << std::endl;
		return false;
	}
	if (!block)
		return false;

	// A block stamped before the last clear loses its stored objects when it
	// is activated. Done now instead, with the stamp moved up to the clear,
	// so that what is stored from here on outlives that activation.
	const u32 stamp = block->getTimestamp();
	if (stamp != BLOCK_TIMESTAMP_UNDEFINED && stamp < m_last_clear_objects_time) {
		if (block->m_static_objects.getStoredSize() > 0) {
			block->m_static_objects.clearStored();
			block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_CLEAR_ALL_OBJECTS);
		}
		block->setTimestamp(m_last_clear_objects_time);
	}

	StaticObject copy(obj, pos);
	// Its own entry in that block makes room for the new one.
	const bool own_entry_here = obj->m_static_exists && obj->m_static_block == bp &&
			block->m_static_objects.getAllActive().count(id);
	if (!own_entry_here && block->m_static_objects.size() >= MapBlock::maxStoredObjects())
		return false;

	if (own_entry_here) {
		block->m_static_objects.remove(id);
	} else if (obj->m_static_exists) {
		drop_static_copy(obj, old_block, MOD_REASON_STATIC_DATA_REMOVED);
	}
	// A block made to hold the object measures its time away from now.
	if (store_id == 0 && block->getTimestamp() == BLOCK_TIMESTAMP_UNDEFINED)
		block->setTimestamp(m_game_time);
	if (!block->saveStaticObject(store_id, copy, reason)) {
		obj->m_static_exists = false;
		return false;
	}
	obj->m_static_exists = store_id != 0;
	obj->m_static_block = bp;
	return true;
}

void ServerEnvironment::activateObjects(MapBlock *block, u32 dtime_s)
{
	std::vector<StaticObject> stored = block->m_static_objects.getAllStored();
	block->m_static_objects.clearStored();
	std::vector<StaticObject> kept;
	const v3s16 bp = block->getBlockPos();

	for (StaticObject &s : stored) {
		const auto keep = [&](const std::string &why) {
			warningstream << "ServerEnvironment::activateObjects(): block " << bp
					<< ": object of type " << (int)s.type << " at " << s.pos << " " << why
					<< ", keeping it stored" << std::endl;
			kept.push_back(std::move(s));
		};
		if (s.type != ACTIVEOBJECT_TYPE_LUAENTITY) {
			keep("is of an unknown type");
			continue;
		}
		if (!is_finite(s.pos)) {
			keep("has a position that is not finite");
			continue;
		}
		if (!m_entity_maker) {
			keep("cannot be made: this environment makes no entities");
			continue;
		}
		std::unique_ptr<ServerActiveObject> obj;
		try {
			obj = m_entity_maker(*this, s.pos, s.data);
		} catch (const SerializationError &e) {
			keep(std::string("cannot be read: ") + e.what());
			continue;
		}
		if (!obj) {
			keep("was refused by its maker");
			continue;
		}
		ServerActiveObject *raw = obj.get();
		// The copy is this entry: it moves to the active ones below.
		raw->m_static_exists = true;
		raw->m_static_block = bp;
		const u16 id = addActiveObjectRaw(std::move(obj), false, dtime_s);
		if (id == 0) {
			keep("could not be registered");
			continue;
		}
		if (block->m_static_objects.getAllActive().count(id) == 0)
			block->m_static_objects.insert(id, s);
	}
	for (StaticObject &s : kept)
		block->m_static_objects.insert(0, s);
}

void ServerEnvironment::retirePlayerOf(ServerActiveObject *obj)
{
	if (obj->getType() != ACTIVEOBJECT_TYPE_PLAYER)
		return;
	PlayerSAO *sao = static_cast<PlayerSAO *>(obj);
	RemotePlayer *player = sao->getPlayer();
	if (!player || player->getPlayerSAO() != sao)
		return;
	savePlayer(player);
	player->setPlayerSAO(nullptr);
	removePlayer(player);
}

void ServerEnvironment::removeRemovedObjects()
{
	FirstModError errors;
	m_ao_manager.clearIf([&](ServerActiveObject *obj, u16 id) {
		if (!obj->isGone())
			return false;
		errors.run([&] {
			if (obj->isPendingRemoval() || !obj->isStaticAllowed()) {
				drop_static_copy(obj, staticBlockOf(obj), MOD_REASON_REMOVE_OBJECTS_REMOVE);
			} else if (!storeObjectAs(obj, 0, MOD_REASON_REMOVE_OBJECTS_DEACTIVATE)) {
				warningstream << "ServerEnvironment::removeRemovedObjects(): object id=" << id
						<< " lost: block refused it" << std::endl;
				drop_static_copy(obj, staticBlockOf(obj), MOD_REASON_REMOVE_OBJECTS_REMOVE);
			}
		});
		m_refused_objects.erase(id);
		errors.run([&] { releaseObject(obj); });
		retirePlayerOf(obj);
		return true;
	});
	errors.rethrow();
}

void ServerEnvironment::deactivateFarObjects(bool force)
{
	FirstModError errors;
	m_ao_manager.clearIf([&](ServerActiveObject *obj, u16 id) {
		// Players are never stored; they leave with their clients.
		if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER)
			return false;
		if (!force && (obj->isGone() || !obj->shouldUnload()))
			return false;

		v3s16 bp;
		const bool placed = block_of(obj->getBasePosition(), bp);
		if (!placed && obj->m_static_exists)
			bp = obj->m_static_block;
		const bool known_block = placed || obj->m_static_exists;

		if (!force && (!known_block || m_active_blocks.contains(bp))) {
			if (obj->isStaticAllowed() && known_block)
				errors.run([&] { refreshStaticCopy(obj, bp); });
			return false;
		}

		if (obj->isPendingRemoval() || !obj->isStaticAllowed()) {
			drop_static_copy(obj, staticBlockOf(obj), MOD_REASON_STATIC_DATA_REMOVED);
		} else {
			bool stored = false;
			errors.run([&] { stored = storeObjectAs(obj, 0, MOD_REASON_STATIC_DATA_ADDED); });
			if (!stored && !force) {
				if (m_refused_objects.insert(id).second) {
					warningstream << "ServerEnvironment::deactivateFarObjects(): block " << bp
							<< " refused object id=" << id << ", keeping it active"
							<< std::endl;
				}
				return false;
			}
			if (!stored) {
				warningstream << "ServerEnvironment::deactivateFarObjects(): object id=" << id
						<< " lost: block refused it" << std::endl;
				drop_static_copy(obj, staticBlockOf(obj), MOD_REASON_STATIC_DATA_REMOVED);
			}
		}
		m_refused_objects.erase(id);
		if (!obj->isGone())
			errors.run([&] { obj->markForDeactivation(); });
		errors.run([&] { releaseObject(obj); });
		return true;
	});
	errors.rethrow();
}

void ServerEnvironment::refreshStaticCopy(ServerActiveObject *obj, v3s16 bp)
{
	const u16 id = obj->getId();
	if (!obj->m_static_exists || obj->m_static_block != bp) {
		if (storeObjectAs(obj, id, MOD_REASON_STATIC_DATA_ADDED))
			m_refused_objects.erase(id);
		else if (m_refused_objects.insert(id).second)
			warningstream << "ServerEnvironment::deactivateFarObjects(): block " << bp
					<< " refused object id=" << id << ", its stored copy stays behind"
					<< std::endl;
		return;
	}
	MapBlock *block = m_map->getBlockNoCreateNoEx(bp);
	// A clean block is not written soon: its copy is renewed when the
	// object leaves or the block changes.
	if (!block || block->getModified() == MOD_STATE_CLEAN)
		return;
	const auto &active = block->m_static_objects.getAllActive();
	const auto it = active.find(id);
	StaticObject copy(obj, obj->getBasePosition());
	if (it != active.end() && it->second.data == copy.data)
		return;
	if (it != active.end())
		block->m_static_objects.remove(id);
	block->m_static_objects.insert(id, copy);
	block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_STATIC_DATA_CHANGED);
}

void ServerEnvironment::deactivateBlocksAndObjects()
{
	m_shutting_down = true;
	m_active_blocks.clear();
	m_blocks_waiting.clear();
	deactivateFarObjects(true);
}

void ServerEnvironment::releaseAllObjects()
{
	m_ao_manager.clearIf([&](ServerActiveObject *obj, u16) {
		try {
			releaseObject(obj);
		} catch (const ModError &e) {
			errorstream << "ServerEnvironment: releasing " << obj->getDescription()
					<< " failed: " << e.what() << std::endl;
		}
		retirePlayerOf(obj);
		return true;
	});
	m_script = nullptr;
}

void ServerEnvironment::setStaticForActiveObjectsInBlock(v3s16 blockpos, bool static_exists,
		v3s16 static_block)
{
	MapBlock *block = m_map ? m_map->getBlockNoCreateNoEx(blockpos) : nullptr;
	if (!block)
		return;
	for (const auto &[id, copy] : block->m_static_objects.getAllActive()) {
		ServerActiveObject *obj = getActiveObject(id);
		if (!obj)
			continue;
		obj->m_static_exists = static_exists;
		if (static_exists)
			obj->m_static_block = static_block;
	}
}

void ServerEnvironment::clearObjects(ClearObjectsMode mode)
{
	infostream << "ServerEnvironment::clearObjects(): Removing all active objects"
			<< std::endl;
	u32 objects_cleared = 0;
	u32 blocks_cleared = 0;
	FirstModError errors;
	m_ao_manager.clearIf([&](ServerActiveObject *obj, u16 id) {
		if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER)
			return false;
		drop_static_copy(obj, staticBlockOf(obj), MOD_REASON_CLEAR_ALL_OBJECTS);
		if (!obj->isGone())
			errors.run([&] { obj->markForRemoval(); });
		errors.run([&] { releaseObject(obj); });
		m_refused_objects.erase(id);
		++objects_cleared;
		return true;
	});

	const auto clear_block = [&](MapBlock *block) {
		const u32 n = block->clearObjects();
		objects_cleared += n;
		if (n > 0)
			++blocks_cleared;
	};

	if (m_map && mode == CLEAR_OBJECTS_MODE_QUICK) {
		std::vector<v3s16> loaded;
		m_map->listAllLoadedBlocks(loaded);
		for (const v3s16 &p : loaded) {
			if (MapBlock *block = m_map->getBlockNoCreateNoEx(p))
				clear_block(block);
		}
	} else if (m_map) {
		std::vector<v3s16> listed;
		m_map->listAllLoadableBlocks(listed);
		const std::set<v3s16> all(listed.begin(), listed.end());
		infostream << "ServerEnvironment::clearObjects(): Clearing objects in " << all.size()
				<< " blocks" << std::endl;

		u32 max_extra = 4096;
		if (g_settings && g_settings->exists("max_clearobjects_extra_loaded_blocks")) {
			try {
				max_extra = g_settings->getU32("max_clearobjects_extra_loaded_blocks");
			} catch (const std::exception &) {
			}
		}
		max_extra = std::max<u32>(max_extra, 1);

		// Blocks in memory now stay there: they may be active.
		std::vector<v3s16> held;
		m_map->listAllLoadedBlocks(held);
		for (const v3s16 &p : held)
			m_map->getBlockNoCreateNoEx(p)->grabRef();

		u32 extra_loaded = 0;
		u32 done = 0;
		u64 last_report = nowMs();
		m_map->beginSave();
		for (const v3s16 &p : all) {
			const bool was_loaded = m_map->getBlockNoCreateNoEx(p) != nullptr;
			MapBlock *block = nullptr;
			try {
				block = m_map->emergeBlock(p, false);
			} catch (const std::exception &e) {
				errorstream << "ServerEnvironment::clearObjects(): cannot read block " << p
						<< ", left as it is: " << e.what() << std::endl;
			}
			if (block) {
				clear_block(block);
				if (block->getModified() >= MOD_STATE_WRITE_NEEDED)
					m_map->saveBlock(block);
				if (!was_loaded && ++extra_loaded >= max_extra) {
					// Unloading saves in a batch of its own.
					m_map->endSave();
					m_map->unloadUnreferencedBlocks();
					m_map->beginSave();
					extra_loaded = 0;
				}
			}
			++done;
			const u64 now = nowMs();
			if (now - last_report >= 5000) {
				last_report = now;
				infostream << "ServerEnvironment::clearObjects(): Cleared " << objects_cleared
						<< " objects in " << blocks_cleared << " blocks ("
						<< (100.0 * done / all.size()) << "%)" << std::endl;
			}
		}
		m_map->endSave();
		m_map->unloadUnreferencedBlocks();
		for (const v3s16 &p : held) {
			if (MapBlock *block = m_map->getBlockNoCreateNoEx(p))
				block->dropRef();
		}
	}
	infostream << "ServerEnvironment::clearObjects(): Finished: Cleared " << objects_cleared
			<< " objects in " << blocks_cleared << " blocks" << std::endl;
	m_last_clear_objects_time = m_game_time;
	errors.rethrow();
}
