// The end of a client's login: its player enters the world. Kept apart
// from the rest of the client services because it is the one part that
// sends the player's whole initial state.
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{
constexpr u8 PLAYER_LIST_ADD = 1;
} // namespace

// A player who left keeps the record and the object, marked for removal,
// until the environment's step takes them away. One who comes back before
// that gets a fresh pair: the old record is saved first, so the new one
// reads what the player had, and the old object leaves the registry now
// rather than later, when it would take the new record with it.
void Server::retireLeftPlayer(RemotePlayer *player)
{
	if (PlayerSAO *old = player->getPlayerSAO()) {
		m_env->savePlayer(player);
		player->setPlayerSAO(nullptr);
		m_env->removeObjectNow(old);
	}
	m_env->removePlayer(player);
}

PlayerSAO *Server::StageTwoClientInit(session_t peer_id)
{
	std::string name;
	std::string address;
	u16 proto = 0;
	{
		std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
		RemoteClient *client = m_clients->lockedGetClientNoEx(peer_id, CS_Invalid);
		if (!client)
			throw ClientNotFoundException("Client not found");
		name = client->getName();
		address = client->getAddress().serializeString();
		proto = client->getProtocolVersion();
	}

	RemotePlayer *player = m_env->getPlayer(name, true);
	if (player && player->getPeerId() != PEER_ID_INEXISTENT) {
		errorstream << "Server: Failed to emerge player \"" << name
				<< "\" (player allocated to another client)" << std::endl;
		return nullptr;
	}
	if (player)
		retireLeftPlayer(player);
	player = new RemotePlayer(name, getItemDefManager());
	player->protocol_version = proto;

	bool is_new = false;
	PlayerSAO *sao = m_env->loadPlayer(player, peer_id, &is_new);
	if (!sao) {
		// The environment did not take the record.
		delete player;
		return nullptr;
	}
	sao->finalize(player, getPlayerEffectivePrivs(name));
	if (is_new) {
		// The object entered the world at the origin: the movement check
		// must measure the first steps from the spawn point, or it puts
		// the new player back to the origin.
		sao->setBasePosition(findSpawnPos());
		sao->setLastGoodPosition(sao->getBasePosition());
	}

	// A game places and equips a newcomer in these callbacks: run before
	// the initial state goes out, what they set is what the client gets
	// first, rather than a second position or inventory a moment later.
	if (is_new && m_script)
		m_script->on_newplayer(sao);

	// The initial state, in the order the client expects it.
	SendPlayerPrivileges(peer_id, getPlayerEffectivePrivs(name));
	reportInventoryFormspecModified(name);
	reportFormspecPrependModified(name);
	SendInventory(player, false, false);
	player->inventory.setModified(false);
	SendHP(peer_id, sao->getHP(), false);
	SendBreath(peer_id, sao->getBreath());
	SendMovePlayer(sao);
	// The detached inventories this player may see, as they stand now:
	// later changes only go out as increments, which a client that never
	// had the whole inventory cannot apply.
	m_inventory_mgr->sendDetachedInventories(name, peer_id, false);

	std::string names;
	for (const std::string &other : m_clients->getPlayerNames())
		if (other != name)
			names += other + " ";
	names += name;
	actionstream << name << " [" << address << "] joins game. List of players: " << names
			<< std::endl;

	NetworkPacket notice(TOCLIENT_UPDATE_PLAYER_LIST, 0, PEER_ID_INEXISTENT);
	notice << PLAYER_LIST_ADD << (u16)1 << std::string_view(name);
	for (session_t id : m_clients->getClientIDs(CS_Active))
		if (id != peer_id)
			m_clients->send(id, &notice);
	return sao;
}
