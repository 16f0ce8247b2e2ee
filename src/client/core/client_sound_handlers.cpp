// Sounds the server starts, stops and fades. The server names its sounds
// by its own ids, the sound manager by ids the client allocates; the maps
// between them live from the start of a sound until the sound manager
// reports it gone (the step then tells the server).
#include "client/core/client.h"

#include "base/system/log.h"
#include "client/core/client_active_object.h"
#include "client/core/local_player.h"
#include "client/sound/sound_manager.h"
#include "net/protocol/networkpacket.h"
#include "world/common/sound_spec.h"

namespace
{

enum SoundLocation : u8
{
	k_sound_location_local = 0,
	k_sound_location_position = 1,
	k_sound_location_object = 2,
};

} // namespace

void Client::handleCommand_PlaySound(NetworkPacket *pkt)
{
	s32 server_id;
	SoundSpec spec;
	u8 location;
	v3f pos;
	u16 object_id;
	u8 loop;
	*pkt >> server_id >> spec.name >> spec.gain >> location >> pos >> object_id >> loop
			>> spec.fade >> spec.pitch;
	spec.loop = loop != 0;
	bool ephemeral = false;
	if (pkt->getRemainingBytes() > 0) {
		*pkt >> ephemeral;
		if (pkt->getRemainingBytes() > 0)
			*pkt >> spec.start_time;
	}
	// Wire positions are world units; the sound manager hears nodes.
	pos = sanitize_server_vector(pos, LOCAL_PLAYER_MAX_COORD) * 0.1f;

	// A sound nobody will stop, fade or follow needs no id at all.
	const s32 client_id = ephemeral && object_id == 0 ? 0 : m_sound->allocateId(2);

	switch (location) {
	case k_sound_location_local:
		m_sound->playSound(client_id, spec);
		break;
	case k_sound_location_position:
		m_sound->playSoundAt(client_id, spec, pos, v3f(0.0f, 0.0f, 0.0f));
		break;
	case k_sound_location_object: {
		v3f vel(0.0f, 0.0f, 0.0f);
		if (ClientActiveObject *cao = m_env.getActiveObject(object_id)) {
			pos = cao->getPosition() * 0.1f;
			vel = cao->getVelocity() * 0.1f;
		}
		m_sound->playSoundAt(client_id, spec, pos, vel);
		break;
	}
	default:
		// A place this client cannot play at: the sound is over before it
		// started, and the server hears so at once.
		if (client_id != 0)
			m_sound->freeId(client_id, 2);
		if (!ephemeral)
			sendRemovedSounds({server_id});
		return;
	}

	if (client_id == 0)
		return;
	if (ephemeral) {
		m_sounds_client_to_server[client_id] = -1;
	} else {
		m_sounds_server_to_client[server_id] = client_id;
		m_sounds_client_to_server[client_id] = server_id;
	}
	if (object_id != 0)
		m_sounds_to_objects[client_id] = object_id;
}

void Client::handleCommand_StopSound(NetworkPacket *pkt)
{
	s32 server_id;
	*pkt >> server_id;
	// The maps stay until the sound manager reports the sound gone.
	auto it = m_sounds_server_to_client.find(server_id);
	if (it != m_sounds_server_to_client.end())
		m_sound->stopSound(it->second);
}

void Client::handleCommand_FadeSound(NetworkPacket *pkt)
{
	s32 server_id;
	f32 step, gain;
	*pkt >> server_id >> step >> gain;
	auto it = m_sounds_server_to_client.find(server_id);
	if (it != m_sounds_server_to_client.end())
		m_sound->fadeSound(it->second, step, gain);
}
