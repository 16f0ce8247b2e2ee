// The game's node and item definitions, sent once per connection before
// the mesh workers start.
#include "client/core/client.h"

#include <sstream>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "net/protocol/networkpacket.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

// The first version that compresses definitions with Zstandard; older
// servers use zlib.
constexpr u16 k_definitions_zstd_proto = 48;
// A few compressed bytes must not inflate into all our memory: no game's
// definitions come near this.
constexpr u64 k_definitions_inflate_limit = 64ull << 20;

std::string inflate_definitions(const std::string &compressed, u16 proto_ver)
{
	std::istringstream is(compressed, std::ios_base::binary);
	std::ostringstream os(std::ios_base::binary);
	if (proto_ver >= k_definitions_zstd_proto) {
		decompressZstd(is, os, k_definitions_inflate_limit);
	} else {
		// One byte past the limit tells a stream that ends there from one
		// that goes on.
		decompressZlib(is, os, k_definitions_inflate_limit + 1);
		if (os.tellp() > (std::streamoff)k_definitions_inflate_limit)
			throw SerializationError("Definitions inflate beyond their limit");
	}
	return os.str();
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
