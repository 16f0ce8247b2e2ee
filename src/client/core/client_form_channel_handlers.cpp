// Forms from the server (the inventory form, forms shown on request, the
// text put before every form) and mod channel traffic for client-side mods.
#include "client/core/client.h"

#include "base/system/log.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "net/protocol/networkpacket.h"

void Client::handleCommand_InventoryFormSpec(NetworkPacket *pkt)
{
	const std::string form = pkt->readLongString();
	LocalPlayer *player = m_env.getLocalPlayer();
	player->inventory_formspec = form;
	// The server's new form wins over one a client-side script showed.
	player->inventory_formspec_override.clear();
}

void Client::handleCommand_ShowFormSpec(NetworkPacket *pkt)
{
	const std::string formspec = pkt->readLongString();
	std::string formname;
	*pkt >> formname;
	pushToEventQueue(ClientEvent::showFormSpec(ClientEventType::ShowFormSpec, formspec, formname));
}

void Client::handleCommand_FormspecPrepend(NetworkPacket *pkt)
{
	std::string prepend;
	*pkt >> prepend;
	m_env.getLocalPlayer()->formspec_prepend = prepend;
}

void Client::handleCommand_ModChannelMsg(NetworkPacket *pkt)
{
	std::string channel, sender, message;
	*pkt >> channel >> sender >> message;
	verbosestream << "Mod channel message received from server " << pkt->getPeerId()
			<< " on channel " << channel << ". sender: `" << sender << "`, message: "
			<< message << std::endl;
	if (!m_modchannel_mgr->channelRegistered(channel)) {
		verbosestream << "Server sent us messages on unregistered channel " << channel
				<< ", ignoring." << std::endl;
		return;
	}
	if (m_mods_loaded && m_script)
		m_script->on_modchannel_message(channel, sender, message);
}

void Client::handleCommand_ModChannelSignal(NetworkPacket *pkt)
{
	u8 signal_byte;
	std::string channel;
	*pkt >> signal_byte >> channel;
	if (signal_byte > MODCHANNEL_SIGNAL_SET_STATE)
		return;
	const ModChannelSignal signal = (ModChannelSignal)signal_byte;

	switch (signal) {
	case MODCHANNEL_SIGNAL_JOIN_OK:
		m_modchannel_mgr->setChannelState(channel, MODCHANNEL_STATE_READ_WRITE);
		infostream << "Server ack our mod channel join on channel `" << channel
				<< "`, joining." << std::endl;
		break;
	case MODCHANNEL_SIGNAL_JOIN_FAILURE:
		// The client is peer 0 in its own list.
		m_modchannel_mgr->leaveChannel(channel, 0);
		infostream << "Server refused our mod channel join on channel `" << channel << "`"
				<< std::endl;
		break;
	case MODCHANNEL_SIGNAL_LEAVE_OK:
	case MODCHANNEL_SIGNAL_CHANNEL_NOT_REGISTERED:
		break;
	case MODCHANNEL_SIGNAL_LEAVE_FAILURE:
		infostream << "Server refused our mod channel leave on channel `" << channel << "`"
				<< std::endl;
		break;
	case MODCHANNEL_SIGNAL_SET_STATE: {
		u8 state;
		*pkt >> state;
		if (state != MODCHANNEL_STATE_READ_WRITE && state != MODCHANNEL_STATE_READ_ONLY) {
			infostream << "Received wrong channel state " << (int)state << ", ignoring."
					<< std::endl;
			return;
		}
		m_modchannel_mgr->setChannelState(channel, (ModChannelState)state);
		if (state == MODCHANNEL_STATE_READ_ONLY)
			infostream << "Server sets mod channel `" << channel << "` in read-only mode."
					<< std::endl;
		break;
	}
	}

	if (m_mods_loaded && m_script)
		m_script->on_modchannel_signal(channel, signal);
}
