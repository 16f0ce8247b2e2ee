// The client's side of block sending for scripted clients: every block
// that comes is acknowledged, as a real client does. The server sends only
// a few blocks ahead of the acknowledgements, and counts a block as the
// client's (and sends it node changes) only from then on.
#pragma once

#include <functional>
#include <istream>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/encoding/serialize.h"
#include "tests/support/scripted_client.h"

namespace vxtest
{

class BlockAcks
{
public:
	// on_block sees each block's position and its payload after it.
	using BlockHandler = std::function<void(v3s16 pos, std::istream &data)>;

	explicit BlockAcks(ScriptedClient &client, BlockHandler on_block = {}) :
		m_client(client), m_on_block(std::move(on_block))
	{}

	void receiveFor(int ms)
	{
		m_client.receiveFor(ms);
		for (; m_next < m_client.received.size(); m_next++) {
			const auto &m = m_client.received[m_next];
			if (m.command != TOCLIENT_BLOCKDATA || m.payload.size() < 6)
				continue;
			m_client.send(TOSERVER_GOTBLOCKS, std::string(1, '\x01') + m.payload.substr(0, 6));
			std::istringstream is(m.payload, std::ios::binary);
			const v3s16 pos = readV3S16(is);
			m_acked.insert({pos.X, pos.Y, pos.Z});
			if (m_on_block)
				m_on_block(pos, is);
		}
	}

	// Whether all the blocks came and were acknowledged, waiting up to the
	// time.
	bool waitFor(const std::vector<v3s16> &blocks, int timeout_ms)
	{
		auto all_here = [&] {
			for (const v3s16 &p : blocks)
				if (!m_acked.count({p.X, p.Y, p.Z}))
					return false;
			return true;
		};
		for (int waited = 0; waited <= timeout_ms && !all_here(); waited += 50)
			receiveFor(50);
		return all_here();
	}

	size_t count() const { return m_acked.size(); }

private:
	static constexpr u16 TOCLIENT_BLOCKDATA = 0x20;
	static constexpr u16 TOSERVER_GOTBLOCKS = 0x24;

	ScriptedClient &m_client;
	BlockHandler m_on_block;
	size_t m_next = 0;
	std::set<std::tuple<s16, s16, s16>> m_acked;
};

} // namespace vxtest
