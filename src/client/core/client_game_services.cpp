// What the rest of the client asks of the Client: inventories by location
// and inventory actions, the hotbar slot and wielded item, the control
// state, the event queue, the session-ending error of client-side Lua and
// the mod channels.
#include "client/core/client.h"

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/render/rendering_engine.h"
#include "client/render/shadow_renderer.h"
#include "net/transport/errors.h"
#include "server/world/inventory_action.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"

namespace
{

// The 16-bit length before a mod channel message on the wire.
constexpr size_t k_modchannel_message_max = 65535;

} // namespace

const std::string &Client::getFormspecPrepend()
{
	return m_env.getLocalPlayer()->formspec_prepend;
}

Inventory *Client::getInventory(const InventoryLocation &loc)
{
	switch (loc.type) {
	case InventoryLocation::UNDEFINED:
		return nullptr;
	case InventoryLocation::CURRENT_PLAYER:
		return &m_env.getLocalPlayer()->inventory;
	case InventoryLocation::PLAYER: {
		// The client knows no other player's inventory.
		LocalPlayer *player = m_env.getLocalPlayer();
		return player->getName() == loc.name ? &player->inventory : nullptr;
	}
	case InventoryLocation::NODEMETA: {
		NodeMetadata *meta = m_env.getMap().getNodeMetadata(loc.p);
		return meta ? meta->getInventory() : nullptr;
	}
	case InventoryLocation::DETACHED: {
		auto it = m_detached_inventories.find(loc.name);
		return it == m_detached_inventories.end() ? nullptr : it->second.get();
	}
	}
	FATAL_ERROR("Invalid inventory location type.");
}

void Client::inventoryAction(InventoryAction *a)
{
	// The client owns the action from here on, whatever happens below.
	std::unique_ptr<InventoryAction> action(a);
	sendInventoryAction(action.get());
	// The server's answer replaces this guess when it arrives.
	action->clientApply(this, this);
}

video::ITexture *Client::shadowMap()
{
	const ShadowRenderer *shadows = RenderingEngine::current_shadow_renderer();
	return shadows && shadows->isActive() ? shadows->finalTexture() : nullptr;
}

u16 Client::getHP()
{
	return m_env.getLocalPlayer()->hp;
}

float Client::getRTT()
{
	return m_con ? m_con->getPeerStat(PEER_ID_SERVER, con::AVG_RTT) : 0.0f;
}

Address Client::getServerAddress()
{
	if (!m_con)
		return Address();
	try {
		return m_con->GetPeerAddress(PEER_ID_SERVER);
	} catch (con::PeerNotFoundException &) {
		return Address();
	}
}

void Client::setPlayerControl(PlayerControl &control)
{
	m_env.getLocalPlayer()->control = control;
}

void Client::setPlayerItem(u16 item)
{
	// A slot the list has: one past the end would make every read of the
	// wielded stack miss. The server still hears the slot as chosen.
	LocalPlayer *player = m_env.getLocalPlayer();
	const InventoryList *main = player->inventory.getList("main");
	const u32 size = main ? main->getSize() : 0;
	player->setWieldIndex(size == 0 ? 0 : (u16)std::min<u32>(item, size - 1));
	m_update_wielded_item = true;
	sendPlayerItem(item);
}

bool Client::updateWieldedItem()
{
	if (!m_update_wielded_item)
		return false;
	m_update_wielded_item = false;
	Inventory &inv = m_env.getLocalPlayer()->inventory;
	for (const char *name : {"main", "hand"})
		if (InventoryList *list = inv.getList(name))
			list->setModified(false);
	return true;
}

void Client::pushToEventQueue(std::unique_ptr<ClientEvent> event)
{
	m_client_event_queue.push_back(std::move(event));
}

std::unique_ptr<ClientEvent> Client::getClientEvent()
{
	if (m_client_event_queue.empty())
		return nullptr;
	std::unique_ptr<ClientEvent> e = std::move(m_client_event_queue.front());
	m_client_event_queue.pop_front();
	return e;
}

void Client::setFatalError(const LuaError &e)
{
	m_access_denied = true;
	m_access_denied_reason = std::string("Lua: ") + e.what();
}

bool Client::joinModChannel(const std::string &channel)
{
	if (m_modchannel_mgr->channelRegistered(channel))
		return false;
	sendModChannelJoin(channel);
	m_modchannel_mgr->joinChannel(channel, 0);
	return true;
}

bool Client::leaveModChannel(const std::string &channel)
{
	if (!m_modchannel_mgr->channelRegistered(channel))
		return false;
	sendModChannelLeave(channel);
	m_modchannel_mgr->leaveChannel(channel, 0);
	return true;
}

bool Client::sendModChannelMessage(const std::string &channel, const std::string &message)
{
	if (!m_modchannel_mgr->canWriteOnChannel(channel))
		return false;
	if (message.size() > k_modchannel_message_max) {
		warningstream << "ModChannel message too long, dropping before sending "
				<< " (" << message.size() << " > " << k_modchannel_message_max
				<< ", channel: " << channel << ")" << std::endl;
		return false;
	}
	sendModChannelMessagePacket(channel, message);
	return true;
}

ModChannel *Client::getModChannel(const std::string &channel)
{
	return m_modchannel_mgr->getModChannel(channel);
}
