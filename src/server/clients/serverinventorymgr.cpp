#include "server/clients/serverinventorymgr.h"

#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"
#include "world/map/map.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

ServerInventoryManager::~ServerInventoryManager() = default;

Inventory *ServerInventoryManager::getInventory(const InventoryLocation &loc)
{
	switch (loc.type) {
	case InventoryLocation::PLAYER: {
		if (!m_env)
			return nullptr;
		RemotePlayer *player = m_env->getPlayer(loc.name);
		if (!player || !player->getPlayerSAO())
			return nullptr;
		return &player->inventory;
	}
	case InventoryLocation::NODEMETA: {
		if (!m_env)
			return nullptr;
		NodeMetadata *meta = m_env->getMap().getNodeMetadata(loc.p);
		return meta ? meta->getInventory() : nullptr;
	}
	case InventoryLocation::DETACHED: {
		auto it = m_detached_inventories.find(loc.name);
		return it == m_detached_inventories.end() ? nullptr : it->second.inventory.get();
	}
	default:
		return nullptr;
	}
}

void ServerInventoryManager::setInventoryModified(const InventoryLocation &loc)
{
	switch (loc.type) {
	case InventoryLocation::PLAYER: {
		RemotePlayer *player = m_env ? m_env->getPlayer(loc.name) : nullptr;
		// The changed-inventory pass sends it.
		if (player)
			player->inventory.setModified(true);
		break;
	}
	case InventoryLocation::NODEMETA: {
		if (!m_env)
			break;
		MapEditEvent event;
		event.type = MEET_BLOCK_NODE_METADATA_CHANGED;
		event.pos = loc.p;
		event.changed_blocks.push_back(getNodeBlockPos(loc.p));
		m_env->getMap().dispatchEvent(event);
		break;
	}
	default:
		// Detached inventories are sent from their own modified flags.
		break;
	}
}

Inventory *ServerInventoryManager::createDetachedInventory(const std::string &name,
		IItemDefManager *idef, const std::string &player)
{
	DetachedInventory &entry = m_detached_inventories[name];
	if (entry.inventory)
		entry.inventory->clear();
	else
		entry.inventory = std::make_unique<Inventory>(idef);
	entry.owner = player;

	if (m_send_detached && m_env) {
		for (RemotePlayer *p : m_env->getPlayers()) {
			if (p->getPeerId() == PEER_ID_INEXISTENT)
				continue;
			if (!player.empty() && p->getName() != player)
				continue;
			m_send_detached(name, entry.inventory.get(), p->getPeerId(), false);
		}
	}
	// Sent whole (or sent whole at each join): nothing is pending.
	entry.inventory->setModified(false);
	return entry.inventory.get();
}

bool ServerInventoryManager::removeDetachedInventory(const std::string &name)
{
	auto it = m_detached_inventories.find(name);
	if (it == m_detached_inventories.end())
		return false;
	const std::string owner = it->second.owner;
	m_detached_inventories.erase(it);
	if (m_send_detached && m_env) {
		for (RemotePlayer *p : m_env->getPlayers()) {
			if (p->getPeerId() == PEER_ID_INEXISTENT)
				continue;
			if (!owner.empty() && p->getName() != owner)
				continue;
			m_send_detached(name, nullptr, p->getPeerId(), false);
		}
	}
	return true;
}

bool ServerInventoryManager::checkDetachedInventoryAccess(const InventoryLocation &loc,
		const std::string &player) const
{
	auto it = m_detached_inventories.find(loc.name);
	if (it == m_detached_inventories.end())
		return false;
	return it->second.owner.empty() || it->second.owner == player;
}

void ServerInventoryManager::sendDetachedInventories(const std::string &peer_name,
		session_t peer_id, bool incremental)
{
	if (!m_send_detached)
		return;
	for (auto &[name, entry] : m_detached_inventories)
		if (entry.owner.empty() || entry.owner == peer_name)
			m_send_detached(name, entry.inventory.get(), peer_id, incremental);
}

void ServerInventoryManager::sendChangedDetached(
		const std::vector<std::pair<session_t, std::string>> &peers)
{
	for (auto &[name, entry] : m_detached_inventories) {
		if (!entry.inventory->checkModified())
			continue;
		if (m_send_detached)
			for (const auto &[peer_id, player] : peers)
				if (entry.owner.empty() || entry.owner == player)
					m_send_detached(name, entry.inventory.get(), peer_id, true);
		entry.inventory->setModified(false);
	}
}
