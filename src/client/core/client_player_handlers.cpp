// The server's word on the local player's state.
#include "client/core/client.h"

#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "net/protocol/networkpacket.h"

void Client::handleCommand_HP(NetworkPacket *pkt)
{
	LocalPlayer *player = m_env.getLocalPlayer();
	u16 hp = 0;
	*pkt >> hp;
	// Servers that predate the flag always showed the damage effect.
	bool damage_effect = true;
	if (pkt->getRemainingBytes() > 0) {
		u8 flag = 0;
		*pkt >> flag;
		damage_effect = flag != 0;
	}
	const u16 old_hp = player->hp;
	player->hp = hp;
	if (m_mods_loaded && m_script)
		m_script->on_hp_modification(hp);
	if (hp < old_hp) {
		auto event = std::make_unique<ClientEvent>();
		event->type = ClientEvent::PLAYER_DAMAGE;
		event->player_damage.amount = old_hp - hp;
		event->player_damage.effect = damage_effect;
		pushToEventQueue(std::move(event));
	}
}

void Client::handleCommand_Breath(NetworkPacket *pkt)
{
	u16 breath = 0;
	*pkt >> breath;
	m_env.getLocalPlayer()->breath = breath;
}
