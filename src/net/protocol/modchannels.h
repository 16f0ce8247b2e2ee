// Named channels mods talk over: which peers are in each and whether the
// channel may be written. The server keeps one list for all clients (its
// own messages come from peer 1); a client keeps one for itself (peer 0).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "net/protocol/networkprotocol.h"

enum ModChannelState : u8
{
	MODCHANNEL_STATE_INIT,
	MODCHANNEL_STATE_READ_WRITE,
	MODCHANNEL_STATE_READ_ONLY,
	MODCHANNEL_STATE_MAX,
};

// What a TOCLIENT_MODCHANNEL_SIGNAL tells the client.
enum ModChannelSignal : u8
{
	MODCHANNEL_SIGNAL_JOIN_OK,
	MODCHANNEL_SIGNAL_JOIN_FAILURE,
	MODCHANNEL_SIGNAL_LEAVE_OK,
	MODCHANNEL_SIGNAL_LEAVE_FAILURE,
	MODCHANNEL_SIGNAL_CHANNEL_NOT_REGISTERED,
	MODCHANNEL_SIGNAL_SET_STATE,
};

class ModChannel
{
public:
	explicit ModChannel(const std::string &name) : m_name(name) {}

	const std::string &getName() const { return m_name; }
	ModChannelState getState() const { return m_state; }
	void setState(ModChannelState state) { m_state = state; }
	bool canWrite() const { return m_state == MODCHANNEL_STATE_READ_WRITE; }
	const std::vector<session_t> &getChannelPeers() const { return m_peers; }

	// False when the peer is already a member.
	bool registerConsumer(session_t peer_id);
	// False when the peer is not a member.
	bool removeConsumer(session_t peer_id);

private:
	std::string m_name;
	ModChannelState m_state = MODCHANNEL_STATE_INIT;
	std::vector<session_t> m_peers;
};

class ModChannelMgr
{
public:
	bool channelRegistered(const std::string &channel) const;
	ModChannel *getModChannel(const std::string &channel);
	// max_channels 0: no limit on the channels one peer may be in.
	bool joinChannel(const std::string &channel, session_t peer_id, u32 max_channels = 0);
	bool leaveChannel(const std::string &channel, session_t peer_id);
	void leaveAllChannels(session_t peer_id);
	bool canWriteOnChannel(const std::string &channel) const;
	void setChannelState(const std::string &channel, ModChannelState state);
	const std::vector<session_t> &getChannelPeers(const std::string &channel) const;

private:
	std::unordered_map<std::string, std::unique_ptr<ModChannel>> m_registered_channels;
	std::unordered_map<session_t, u32> m_peer_channel_count;
};

// The side whose scripts use mod channels, the server or a client: what a
// channel reference of a Lua state goes through.
class ModChannelHost
{
public:
	virtual ~ModChannelHost() = default;
	virtual bool joinModChannel(const std::string &channel) = 0;
	virtual bool leaveModChannel(const std::string &channel) = 0;
	virtual bool sendModChannelMessage(const std::string &channel, const std::string &message) = 0;
	virtual ModChannel *getModChannel(const std::string &channel) = 0;
};
