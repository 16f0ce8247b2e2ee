// The game's node and item definitions, sent once per connection before
// the mesh workers start.
#include "client/core/client.h"

#include <sstream>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/server_data_limits.h"
#include "net/protocol/networkpacket.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

// The first version that compresses definitions with Zstandard; older
// servers use zlib.
constexpr u16 k_definitions_zstd_proto = 48;
std::string inflate_definitions(const std::string &compressed, u16 proto_ver)
{
	return server_limits::inflate_needed(compressed,
			proto_ver >= k_definitions_zstd_proto ? CompressionMethod::Zstd
												  : CompressionMethod::Zlib,
			server_limits::k_definitions_inflate, "Definitions");
}

} // namespace

void Client::endSessionOnProtocolError(const std::string &reason)
{
	errorstream << "Client: session ended: " << reason << std::endl;
	m_access_denied = true;
	m_access_denied_reason = reason;
	if (m_con)
		m_con->Disconnect();
}

void Client::handleCommand_NodeDef(NetworkPacket *pkt)
{
	infostream << "Client: Received node definitions: packet size: " << pkt->getSize()
			<< std::endl;
	// The workers read the definitions without a lock: replacing them now
	// would pull them from under a running worker.
	if (m_mesh_update_manager->isRunning()) {
		endSessionOnProtocolError(
				"The server sent node definitions (TOCLIENT_NODEDEF) after the game had started");
		return;
	}
	std::istringstream is(inflate_definitions(pkt->readLongString(), m_proto_ver),
			std::ios_base::binary);
	m_nodedef->deSerialize(is, m_proto_ver);
	m_nodedef_received = true;
}

void Client::handleCommand_ItemDef(NetworkPacket *pkt)
{
	infostream << "Client: Received item definitions: packet size: " << pkt->getSize()
			<< std::endl;
	if (m_mesh_update_manager->isRunning()) {
		endSessionOnProtocolError(
				"The server sent item definitions (TOCLIENT_ITEMDEF) after the game had started");
		return;
	}
	std::istringstream is(inflate_definitions(pkt->readLongString(), m_proto_ver),
			std::ios_base::binary);
	m_itemdef->deSerialize(is, m_proto_ver);
	m_itemdef_received = true;
}
