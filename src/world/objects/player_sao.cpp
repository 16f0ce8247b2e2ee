#include "world/objects/player_sao.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/system/debug.h"
#include "world/objects/remoteplayer.h"

PlayerSAO::PlayerSAO(IServerObjectHost *host, RemotePlayer *player, u16 peer_id,
		bool is_singleplayer) :
	UnitSAO(host, v3f(0, 0, 0)),
	m_player(player), m_peer_id(peer_id), m_is_singleplayer(is_singleplayer)
{
	sanity_check(m_peer_id != 0);
	// The object properties' defaults for a player.
	m_prop.hp_max = 20;
	m_prop.breath_max = 10;
	m_hp = m_prop.hp_max;
	m_breath = m_prop.breath_max;
}

std::string PlayerSAO::getDescription()
{
	return m_player ? m_player->getName() : "player";
}

void PlayerSAO::getStaticData(std::string *result) const
{
	FATAL_ERROR("This function shall not be called for PlayerSAO");
}

void PlayerSAO::markPlayerDirty()
{
	if (m_player)
		m_player->setDirty(true);
}

void PlayerSAO::setBasePosition(v3f position)
{
	if (position != m_base_position)
		markPlayerDirty();
	UnitSAO::setBasePosition(position);
	if (m_env)
		m_position_not_sent = true;
}

void PlayerSAO::setLookPitch(f32 pitch)
{
	if (pitch != m_pitch)
		markPlayerDirty();
	m_pitch = pitch;
}

void PlayerSAO::setPlayerYaw(f32 yaw)
{
	if (yaw != m_rotation.Y)
		markPlayerDirty();
	m_rotation = v3f(0.0f, yaw, 0.0f);
}

void PlayerSAO::setBreath(u16 breath, bool send)
{
	if (breath != m_breath)
		markPlayerDirty();
	m_breath = std::min(breath, m_prop.breath_max);
	if (send)
		not_available_yet("PlayerSAO::setBreath: sending breath to the client");
}

v3f PlayerSAO::getEyePosition() const
{
	v3f offset = m_player ? m_player->eye_offset_first : v3f();
	return m_base_position + v3f(0.0f, m_prop.eye_height * 10.0f, 0.0f) + offset;
}

v3f PlayerSAO::getLookDir() const
{
	// Yaw 0 looks along +Z and turns towards -X; a positive pitch looks
	// down.
	const f32 pitch = m_pitch * (std::numbers::pi_v<f32> / 180.0f);
	const f32 yaw = m_rotation.Y * (std::numbers::pi_v<f32> / 180.0f);
	return v3f(-std::sin(yaw) * std::cos(pitch), -std::sin(pitch),
			std::cos(yaw) * std::cos(pitch));
}

void PlayerSAO::disconnected()
{
	m_peer_id = 0;
	markForRemoval();
}
