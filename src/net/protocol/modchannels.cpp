#include "net/protocol/modchannels.h"

#include <algorithm>

bool ModChannel::registerConsumer(session_t peer_id)
{
	if (std::find(m_peers.begin(), m_peers.end(), peer_id) != m_peers.end())
		return false;
	m_peers.push_back(peer_id);
	return true;
}

bool ModChannel::removeConsumer(session_t peer_id)
{
	auto it = std::find(m_peers.begin(), m_peers.end(), peer_id);
	if (it == m_peers.end())
		return false;
	m_peers.erase(it);
	return true;
}

bool ModChannelMgr::channelRegistered(const std::string &channel) const
{
	return m_registered_channels.count(channel) != 0;
}

ModChannel *ModChannelMgr::getModChannel(const std::string &channel)
{
	auto it = m_registered_channels.find(channel);
	return it == m_registered_channels.end() ? nullptr : it->second.get();
}

bool ModChannelMgr::joinChannel(const std::string &channel, session_t peer_id, u32 max_channels)
{
	ModChannel *c = getModChannel(channel);
	if (c && std::count(c->getChannelPeers().begin(), c->getChannelPeers().end(), peer_id))
		return false;
	u32 &count = m_peer_channel_count[peer_id];
	if (max_channels != 0 && count >= max_channels)
		return false;
	if (!c) {
		auto made = std::make_unique<ModChannel>(channel);
		c = made.get();
		m_registered_channels[channel] = std::move(made);
	}
	c->registerConsumer(peer_id);
	count++;
	return true;
}

bool ModChannelMgr::leaveChannel(const std::string &channel, session_t peer_id)
{
	ModChannel *c = getModChannel(channel);
	if (!c || !c->removeConsumer(peer_id))
		return false;
	auto it = m_peer_channel_count.find(peer_id);
	if (it != m_peer_channel_count.end() && --it->second == 0)
		m_peer_channel_count.erase(it);
	if (c->getChannelPeers().empty())
		m_registered_channels.erase(channel);
	return true;
}

void ModChannelMgr::leaveAllChannels(session_t peer_id)
{
	std::vector<std::string> names;
	for (const auto &[name, c] : m_registered_channels)
		names.push_back(name);
	for (const std::string &name : names)
		leaveChannel(name, peer_id);
}

bool ModChannelMgr::canWriteOnChannel(const std::string &channel) const
{
	auto it = m_registered_channels.find(channel);
	return it != m_registered_channels.end() && it->second->canWrite();
}

void ModChannelMgr::setChannelState(const std::string &channel, ModChannelState state)
{
	if (ModChannel *c = getModChannel(channel))
		c->setState(state);
}

const std::vector<session_t> &ModChannelMgr::getChannelPeers(const std::string &channel) const
{
	static const std::vector<session_t> none;
	auto it = m_registered_channels.find(channel);
	return it == m_registered_channels.end() ? none : it->second->getChannelPeers();
}
