// Stands in for the connection that owns peers: it gives them the log
// description, the protocol id and the connection's own peer id.
#pragma once

#include <string>
#include <vector>

#include "net/transport/peer.h"

namespace vxtest
{

class FakeConnection : public con::PeerOwner
{
public:
	explicit FakeConnection(session_t own_id = PEER_ID_SERVER) : own_peer_id(own_id) {}

	std::string getDesc() override { return "con(test/" + std::to_string(own_peer_id) + ")"; }
	u32 GetProtocolID() const override { return con::PROTOCOL_ID; }
	session_t GetPeerID() const override { return own_peer_id; }

	session_t own_peer_id;
};

inline std::vector<u8> bytes_of(const con::BufferedPacket &p)
{
	return std::vector<u8>(p.data(), p.data() + p.size());
}

inline std::vector<u8> bytes_of(const SharedBuffer<u8> &b)
{
	return std::vector<u8>(b.data(), b.data() + b.getSize());
}

inline std::vector<u8> bytes_of(const Buffer<u8> &b)
{
	return std::vector<u8>(b.data(), b.data() + b.getSize());
}

} // namespace vxtest
