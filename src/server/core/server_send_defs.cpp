// The game's definitions as a joining client receives them.
#include <sstream>

#include "base/encoding/compression.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "world/items/itemdef.h"
#include "server/world/serverenvironment.h"
#include "world/nodes/nodedef.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Older peers only read zlib.
std::string compress_for(const std::string &plain, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	if (protocol_version < 48)
		compressZlib(plain, os);
	else
		compressZstd(plain, os);
	return os.str();
}

} // namespace

void Server::SendItemDef(session_t peer_id, IItemDefManager *itemdef, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	itemdef->serialize(os, protocol_version);
	NetworkPacket pkt(TOCLIENT_ITEMDEF, 0, peer_id);
	pkt.putLongString(compress_for(os.str(), protocol_version));
	verbosestream << "Server: Sending item definitions to id(" << peer_id
			<< "): size=" << pkt.getSize() << std::endl;
	m_clients->send(peer_id, &pkt);
}

void Server::SendNodeDef(session_t peer_id, const NodeDefManager *nodedef, u16 protocol_version)
{
	std::ostringstream os(std::ios::binary);
	nodedef->serialize(os, protocol_version);
	NetworkPacket pkt(TOCLIENT_NODEDEF, 0, peer_id);
	pkt.putLongString(compress_for(os.str(), protocol_version));
	verbosestream << "Server: Sending node definitions to id(" << peer_id
			<< "): size=" << pkt.getSize() << std::endl;
	m_clients->send(peer_id, &pkt);
}

std::string Server::getPlayerName(session_t peer_id)
{
	RemotePlayer *player = m_env ? m_env->getPlayer(peer_id) : nullptr;
	if (!player)
		return "[id=" + std::to_string(peer_id) + "]";
	return player->getName();
}
