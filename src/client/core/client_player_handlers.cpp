// The server's word on the local player's state: hit points, breath,
// movement physics, position, field of view, animations, eye offsets and
// camera mode, and on the privileges and the list of players.
#include "client/core/client.h"

#include <algorithm>
#include <cmath>

#include "base/system/log.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "net/protocol/networkpacket.h"
#include "world/objects/player.h"

namespace
{

// From this version on animation frame ranges are floats.
constexpr u16 k_float_animation_proto = 46;

// The kinds of player-list change.
constexpr u8 k_player_list_init = 0;
constexpr u8 k_player_list_add = 1;
constexpr u8 k_player_list_remove = 2;

} // namespace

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
		pushToEventQueue(ClientEvent::playerDamage(old_hp - hp, damage_effect));
	}
}

void Client::handleCommand_Breath(NetworkPacket *pkt)
{
	u16 breath = 0;
	*pkt >> breath;
	m_env.getLocalPlayer()->breath = breath;
}

void Client::handleCommand_Movement(NetworkPacket *pkt)
{
	// Nodes on the wire, world units inside. All twelve are read before any
	// is stored, so a short message changes nothing.
	f32 values[12];
	for (f32 &v : values)
		*pkt >> v;
	for (f32 &v : values)
		v *= 10.0f;
	m_env.getLocalPlayer()->setMovementValues(values);
}

void Client::handleCommand_Fov(NetworkPacket *pkt)
{
	f32 fov = 0.0f;
	u8 is_multiplier = 0;
	f32 transition_time = 0.0f;
	*pkt >> fov >> is_multiplier;
	if (pkt->getRemainingBytes() > 0)
		*pkt >> transition_time;

	// A field of view that is not a number gives the view back to the
	// user; a transition that is not a positive time applies at once.
	Player::FovOverride spec;
	spec.fov = sanitize_server_value(fov, 1.0e6f);
	spec.is_multiplier = is_multiplier != 0;
	spec.transition_time = std::isfinite(transition_time) && transition_time > 0.0f
			? std::min(transition_time, 1.0e6f)
			: 0.0f;
	m_env.getLocalPlayer()->setFovOverride(spec);
	// Every message restarts the camera's change, the same one again too.
	m_camera_fov.notifyFovChange(spec);
}

void Client::handleCommand_MovePlayer(NetworkPacket *pkt)
{
	v3f pos;
	f32 pitch, yaw;
	*pkt >> pos >> pitch >> yaw;

	LocalPlayer *player = m_env.getLocalPlayer();
	player->setPosition(pos);
	player->forgetSneakNode();
	pitch = sanitize_server_value(pitch, 360.0f);
	// A yaw past a whole turn still names a direction (a mod's look of
	// 7 radians, 401°, faces as 41° does): the game wraps it. Only a yaw
	// that is not a number names none.
	if (!std::isfinite(yaw))
		yaw = 0.0f;
	infostream << "Client got TOCLIENT_MOVE_PLAYER pos=" << player->getPosition()
			<< " pitch=" << pitch << " yaw=" << yaw << std::endl;
	// The game turns the camera: it owns the look direction.
	pushToEventQueue(ClientEvent::playerForceMove(pitch, yaw));
}

void Client::handleCommand_MovePlayerRel(NetworkPacket *pkt)
{
	v3f offset;
	*pkt >> offset;
	LocalPlayer *player = m_env.getLocalPlayer();
	player->setPosition(player->getPosition() +
			sanitize_server_vector(offset, LOCAL_PLAYER_MAX_COORD));
	player->forgetSneakNode();
}

void Client::handleCommand_PlayerSpeed(NetworkPacket *pkt)
{
	v3f added;
	*pkt >> added;
	m_env.getLocalPlayer()->addVelocity(added);
}

void Client::handleCommand_DeathScreenLegacy(NetworkPacket *pkt)
{
	pushToEventQueue(std::make_unique<ClientEvent>(ClientEventType::DeathscreenLegacy));
}

void Client::handleCommand_LocalPlayerAnimations(NetworkPacket *pkt)
{
	// Integer frame numbers before protocol 46, fractional ones since.
	v2f ranges[4];
	for (v2f &range : ranges) {
		if (m_proto_ver >= k_float_animation_proto) {
			*pkt >> range;
		} else {
			v2s32 frames;
			*pkt >> frames;
			range = v2f((f32)frames.X, (f32)frames.Y);
		}
	}
	f32 speed;
	*pkt >> speed;

	LocalPlayer *player = m_env.getLocalPlayer();
	for (int i = 0; i < 4; i++)
		player->local_animations[i] = v2f(sanitize_server_value(ranges[i].X, 1.0e6f),
				sanitize_server_value(ranges[i].Y, 1.0e6f));
	player->local_animation_speed = sanitize_server_value(speed, 1.0e6f);
	player->last_animation = LocalPlayerAnimation::None;
}

void Client::handleCommand_EyeOffset(NetworkPacket *pkt)
{
	LocalPlayer *player = m_env.getLocalPlayer();
	v3f first, third;
	*pkt >> first >> third;
	player->eye_offset_first = sanitize_server_vector(first, LOCAL_PLAYER_MAX_COORD);
	player->eye_offset_third = sanitize_server_vector(third, LOCAL_PLAYER_MAX_COORD);
	// Servers before the front view set one offset for both.
	player->eye_offset_third_front = player->eye_offset_third;
	if (pkt->getRemainingBytes() > 0) {
		v3f front;
		*pkt >> front;
		player->eye_offset_third_front = sanitize_server_vector(front, LOCAL_PLAYER_MAX_COORD);
	}
}

void Client::handleCommand_Camera(NetworkPacket *pkt)
{
	u8 mode;
	*pkt >> mode;
	// A mode this client does not know allows every mode.
	m_env.getLocalPlayer()->allowed_camera_mode = mode < 4 ? mode : 0;
	pushToEventQueue(std::make_unique<ClientEvent>(ClientEventType::UpdateCamera));
}

void Client::handleCommand_Privileges(NetworkPacket *pkt)
{
	// Read whole before the set changes: a short message keeps the old
	// privileges.
	u16 count;
	*pkt >> count;
	std::vector<std::string> names;
	for (u16 i = 0; i < count; i++) {
		std::string name;
		*pkt >> name;
		names.push_back(std::move(name));
	}
	m_privileges.clear();
	infostream << "Client: Privileges updated: ";
	for (const std::string &name : names) {
		m_privileges.insert(name);
		infostream << name << " ";
	}
	infostream << std::endl;
}

void Client::handleCommand_UpdatePlayerList(NetworkPacket *pkt)
{
	u8 type;
	u16 count;
	*pkt >> type >> count;
	for (u16 i = 0; i < count; i++) {
		std::string name;
		*pkt >> name;
		switch (type) {
		case k_player_list_init:
		case k_player_list_add:
			// Names a server lists are its players' names: anything else,
			// or more than a server could have, would only fill memory.
			if (is_valid_player_name(name) &&
					m_env.getPlayerNames().size() < server_limits::k_player_names) {
				m_env.addPlayerName(name);
			} else if (!m_player_names_refused) {
				m_player_names_refused = true;
				warningstream << "Client: the server's player list holds a name that is no "
						"player's, or more than " << server_limits::k_player_names
						<< " names; such names are left out" << std::endl;
			}
			break;
		case k_player_list_remove:
			m_env.removePlayerName(name);
			break;
		default:
			// A kind of change this client does not know: read and left.
			break;
		}
	}
}
