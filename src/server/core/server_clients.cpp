// The server's side of its client records: peers arriving and leaving,
// the login support the handshake calls, and sending map blocks.
#include <algorithm>
#include <sstream>
#include <string_view>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/transport/errors.h"
#include "server/clients/banmanager.h"
#include "server/clients/spawnpos.h"
#include "server/core/server.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{
constexpr u8 PLAYER_LIST_REMOVE = 2;

constexpr u16 PROTOCOL_VERSION_OLDEST = 37;

// Read once per thread: the server thread sends every block with it.
int net_compression_level()
{
	thread_local const int level = [] {
		s16 value = -1;
		if (g_settings->exists("map_compression_level_net"))
			value = g_settings->getS16("map_compression_level_net");
		return std::clamp<int>(value, -1, 9);
	}();
	return level;
}
} // namespace

void Server::peerAdded(con::IPeer *peer)
{
	infostream << "Server::peerAdded(): id=" << peer->id << std::endl;
	if (!m_clients->CreateClient(peer->id))
		return;
	RemoteClient *client = m_clients->getClientNoEx(peer->id, CS_Created);
	try {
		if (client)
			client->setAddress(m_con->GetPeerAddress(peer->id));
	} catch (const con::PeerNotFoundException &) {
		// Gone again already: its deletion follows.
	}
}

void Server::deletingPeer(con::IPeer *peer, bool timeout)
{
	infostream << "Server::deletingPeer(): id=" << peer->id << ", timeout=" << timeout
			<< std::endl;
	DeleteClient(peer->id, timeout);
}

void Server::DeleteClient(session_t peer_id, bool timeout)
{
	std::lock_guard<std::mutex> env_lock(m_env_mutex);
	// A kicked or banned client is no longer active when its peer goes,
	// but its player joined and must leave: otherwise the object stays and
	// the name cannot log in again. A player is bound to the peer only
	// from the end of the login on, so the binding says whether it joined.
	if (m_env) {
		RemotePlayer *player = m_env->getPlayer(peer_id);
		PlayerSAO *sao = player ? player->getPlayerSAO() : nullptr;
		if (player && sao) {
			// Before the object is marked, so that the game still sees a
			// usable player.
			if (m_script)
				m_script->on_leaveplayer(sao, timeout);
			const std::string name = player->getName();
			std::string remaining;
			for (const std::string &other : m_clients->getPlayerNames()) {
				if (other == name)
					continue;
				remaining += (remaining.empty() ? "" : " ") + other;
			}
			actionstream << name << " leaves game. List of players: " << remaining
					<< std::endl;
			NetworkPacket notice(TOCLIENT_UPDATE_PLAYER_LIST, 0, PEER_ID_INEXISTENT);
			notice << PLAYER_LIST_REMOVE << (u16)1 << std::string_view(name);
			for (session_t id : m_clients->getClientIDs(CS_Active))
				if (id != peer_id)
					m_clients->send(id, &notice);
			sao->disconnected();
			player->setPeerId(PEER_ID_INEXISTENT);
		}
	}
	// Sounds, pending media, formspec state and mod channels come with
	// the services that keep them.
	m_clients->DeleteClient(peer_id);
}

u16 Server::getProtocolVersionMin()
{
	if (g_settings->exists("strict_protocol_version_checking") &&
			g_settings->getBool("strict_protocol_version_checking"))
		return LATEST_PROTOCOL_VERSION;
	s32 min = PROTOCOL_VERSION_OLDEST;
	if (g_settings->exists("protocol_version_min"))
		min = g_settings->getU16("protocol_version_min");
	return (u16)std::clamp<s32>(min, PROTOCOL_VERSION_OLDEST, LATEST_PROTOCOL_VERSION);
}

bool Server::denyIfBanned(session_t peer_id)
{
	RemoteClient *client = getClient(peer_id, CS_Invalid);
	const std::string ip = client->getAddress().serializeString();
	if (!m_banmanager)
		return false;
	// The dual-stack socket reports an IPv4 peer as "::ffff:a.b.c.d"; a ban
	// written as "a.b.c.d" is the same address.
	std::string banned = ip;
	if (!m_banmanager->isIpBanned(banned)) {
		constexpr std::string_view mapped = "::ffff:";
		if (ip.rfind(mapped, 0) != 0 || ip.find('.') == std::string::npos)
			return false;
		banned = ip.substr(mapped.size());
		if (!m_banmanager->isIpBanned(banned))
			return false;
	}
	const std::string name = m_banmanager->getBanName(banned);
	actionstream << "Server: A banned client tried to connect from " << ip
			<< "; banned name was " << name << std::endl;
	DenyAccess(peer_id, SERVER_ACCESSDENIED_CUSTOM_STRING,
			"Your IP is banned. Banned name was " + name);
	return true;
}

bool Server::checkUserLimit(const std::string &name, const std::string &ip)
{
	if (!m_clients->isUserLimitReached())
		return false;
	if (g_settings->exists("name") && g_settings->get("name") == name)
		return false;
	if (m_script && m_script->can_bypass_userlimit(name, ip))
		return false;
	return true;
}

void Server::acceptAuth(session_t peer_id, bool for_sudo)
{
	RemoteClient *client = getClient(peer_id, CS_Invalid);
	if (for_sudo) {
		NetworkPacket pkt(TOCLIENT_ACCEPT_SUDO_MODE, 0, peer_id);
		m_clients->send(peer_id, &pkt);
		m_clients->event(peer_id, CSE_SudoSuccess);
		return;
	}
	NetworkPacket pkt(TOCLIENT_AUTH_ACCEPT, 1 + 6 + 8 + 4, peer_id);
	const u64 seed = m_env ? m_env->getServerMap().getSeed() : 0;
	pkt << v3f(0.0f, 0.0f, 0.0f) << seed << g_settings->getFloat("dedicated_server_step")
		<< client->allowed_auth_mechs;
	// Before the client hears it is in and sends a player's messages.
	m_con->setPeerLoggedIn(peer_id);
	m_clients->send(peer_id, &pkt);
	m_clients->event(peer_id, CSE_AuthAccepted);
}

void Server::setIpBanned(const std::string &ip, const std::string &name)
{
	m_banmanager->add(ip, name);
	for (session_t id : m_clients->getClientIDs(CS_Created)) {
		RemoteClient *client = m_clients->getClientNoEx(id, CS_Created);
		if (client && client->getAddress().serializeString() == ip)
			DenyAccess(id, SERVER_ACCESSDENIED_CUSTOM_STRING,
					"Your IP is banned. Banned name was " + name);
	}
}

void Server::unsetIpBanned(const std::string &ip_or_name)
{
	m_banmanager->remove(ip_or_name);
}

std::string Server::getBanDescription(const std::string &ip_or_name)
{
	return m_banmanager->getBanDescription(ip_or_name);
}

v3f Server::findSpawnPos()
{
	std::optional<std::string> text;
	std::string value;
	if (g_settings->getNoEx("static_spawnpoint", value))
		text = value;
	if (std::optional<v3f> pos = parse_static_spawnpoint(text))
		return *pos;
	s16 limit = 31007;
	if (g_settings->exists("mapgen_limit"))
		limit = g_settings->getS16("mapgen_limit");
	Map *map = m_env ? &m_env->getMap() : nullptr;
	const u64 seed = m_env ? m_env->getServerMap().getSeed() : 0;
	return find_spawn_pos(map, m_nodedef.get(), seed, limit,
			[this](v2s16 p) { return m_emerge->getSpawnLevelAtPoint(p); });
}

void Server::stepClients(float dtime)
{
	for (session_t peer_id : m_clients->step(dtime)) {
		infostream << "Server: peer " << peer_id << " did not finish its login in time"
				<< std::endl;
		DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
	}
}

std::string Server::serializeBlockForNet(MapBlock *block, u8 ver)
{
	std::ostringstream os(std::ios::binary);
	block->serialize(os, ver, false, net_compression_level());
	block->serializeNetworkSpecific(os);
	return os.str();
}

void Server::sendBlockData(session_t peer_id, v3s16 blockpos,
		const SerializedBlockCache::Bytes &data)
{
	// Only the position is this message's own: the block's bytes go to the
	// transport shared with every other client's message of them, and are
	// copied into datagrams on its send thread, off the step.
	u8 head[6];
	writeV3S16(head, blockpos);
	m_clients->sendWithSharedTail(peer_id, TOCLIENT_BLOCKDATA,
			std::string_view(reinterpret_cast<const char *>(head), sizeof(head)), data);
}

void Server::SendBlockNoLock(session_t peer_id, MapBlock *block, u8 ver, u16 net_proto_version)
{
	(void)net_proto_version;
	const SerializedBlockCache::Bytes bytes = m_block_bytes.get(block, ver,
			[&] { return serializeBlockForNet(block, ver); });
	sendBlockData(peer_id, block->getBlockPos(), bytes);
}

bool Server::SendBlock(session_t peer_id, const v3s16 &blockpos)
{
	if (!m_env)
		return false;
	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	RemoteClient *client = m_clients->lockedGetClientNoEx(peer_id, CS_Active);
	if (!client)
		return false;
	MapBlock *block = m_env->getMap().getBlockNoCreateNoEx(blockpos);
	if (!block)
		return false;
	SendBlockNoLock(peer_id, block, client->getSerializationVersion(),
			client->net_proto_version);
	client->SentBlock(blockpos);
	return true;
}

void Server::sendNodeChangePkt(NetworkPacket &pkt, v3s16 block_pos, v3f p, float far_d_nodes,
		std::vector<session_t> *far_players)
{
	const float max_d = far_d_nodes * 10.0f;
	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	for (session_t id : m_clients->getClientIDs(CS_Active)) {
		RemoteClient *client = m_clients->lockedGetClientNoEx(id, CS_Active);
		if (!client)
			continue;
		if (far_players && m_env) {
			RemotePlayer *player = m_env->getPlayer(id);
			PlayerSAO *sao = player ? player->getPlayerSAO() : nullptr;
			if (sao && sao->getBasePosition().getDistanceFromSQ(p) > max_d * max_d) {
				far_players->push_back(id);
				continue;
			}
		}
		// A block on its way goes ahead of the message on the same channel
		// with its bytes from before the change: without the message the
		// client would keep the old node.
		if (!client->isBlockSent(block_pos) && !client->isBlockSending(block_pos))
			continue;
		m_clients->send(id, &pkt);
	}
}

void Server::onMapEditEvent(const MapEditEvent &event)
{
	// The change stamp already tells a changed block; an edit that reaches
	// a block past it (its metadata changed in place) must not leave old
	// bytes behind either.
	if (event.type != MEET_OTHER)
		m_block_bytes.invalidate(getNodeBlockPos(event.pos));
	for (v3s16 bp : event.changed_blocks)
		m_block_bytes.invalidate(bp);
	if (m_ignore_map_edit_events_area.contains(event.getAffectedArea()))
		return;
	m_unsent_map_edit_queue.push_back(event);
}
