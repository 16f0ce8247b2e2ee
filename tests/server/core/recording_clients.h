// A client list for tests of the server's messages: clients with a chosen
// state and protocol, and every message recorded with the channel and
// reliability the message table gives it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol/networkpacket.h"
#include "server/clients/clientiface.h"
#include "server/core/server_send_table.h"
#include "tests/support/server_fakes.h"

namespace vxtest
{

class ProtocolClient : public RemoteClient
{
public:
	ProtocolClient(session_t id, ClientState state, u16 proto) :
			RemoteClient(id), state(state), proto(proto)
	{
	}
	ClientState getState() const override { return state; }
	u8 getSerializationVersion() const override { return 29; }
	u16 getProtocolVersion() const override { return proto; }
	std::string getLangCode() const override { return lang; }

	ClientState state;
	u16 proto;
	std::string lang;
};

struct RecordedMessage
{
	session_t peer_id;
	u16 command;
	u8 channel;
	bool reliable;
	std::string payload;
};

class RecordingClients : public ClientInterface
{
public:
	ProtocolClient *add(session_t id, ClientState state, u16 proto)
	{
		clients[id] = std::make_unique<ProtocolClient>(id, state, proto);
		return clients[id].get();
	}
	RemoteClient *getClientNoEx(session_t id, ClientState min_state) override
	{
		auto it = clients.find(id);
		if (it == clients.end() || it->second->state < min_state)
			return nullptr;
		return it->second.get();
	}
	ClientState getClientState(session_t id) override
	{
		auto it = clients.find(id);
		return it == clients.end() ? CS_Invalid : it->second->state;
	}
	std::vector<session_t> getClientIDs(ClientState min_state) override
	{
		std::vector<session_t> ids;
		for (auto &[id, c] : clients)
			if (c->state >= min_state)
				ids.push_back(id);
		return ids;
	}
	void event(session_t id, ClientStateEvent ev) override
	{
		events.emplace_back(id, ev);
		if (ev == CSE_SetDenied && clients.count(id))
			clients[id]->state = CS_Denied;
	}
	void send(session_t id, NetworkPacket *pkt) override { record(id, pkt); }
	void sendToAll(NetworkPacket *pkt, ClientState min_state) override
	{
		for (session_t id : getClientIDs(min_state))
			record(id, pkt);
	}

	std::map<session_t, std::unique_ptr<ProtocolClient>> clients;
	std::vector<std::pair<session_t, ClientStateEvent>> events;
	std::vector<RecordedMessage> sent;

private:
	void record(session_t id, NetworkPacket *pkt)
	{
		const ClientCommandFactory &f = clientCommandFactoryTable[pkt->getCommand()];
		sent.push_back({id, pkt->getCommand(), f.channel, f.reliable, payload_of(pkt)});
	}
};

} // namespace vxtest
