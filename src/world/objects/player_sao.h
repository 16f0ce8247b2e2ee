// The player's object in the server's world: what the player stores read
// and write of it (position, look direction, HP, breath and the player's
// metadata), with the rule that a changed stored value marks the player
// record as modified. Its life in the server environment (stepping,
// punches, sending to clients) comes with the server environment.
#pragma once

#include "base/system/types.h"
#include "world/items/metadata.h"

class RemotePlayer;
class ServerEnvironment;

class PlayerSAO
{
public:
	// peer_id 0 (no peer) is a broken invariant.
	PlayerSAO(ServerEnvironment *env, RemotePlayer *player, u16 peer_id, bool is_singleplayer);

	RemotePlayer *getPlayer() const { return m_player; }
	u16 getPeerID() const { return m_peer_id; }
	bool isSingleplayer() const { return m_is_singleplayer; }

	// World units, 10 to a node.
	v3f getBasePosition() const { return m_base_position; }
	void setBasePosition(v3f position);

	f32 getLookPitch() const { return m_pitch; }
	void setLookPitch(f32 pitch);

	// Only Y, the yaw, is used.
	v3f getRotation() const { return m_rotation; }
	void setPlayerYaw(f32 yaw);

	u16 getHP() const { return m_hp; }
	// As the player stores load it: no limit to the maximum and no HP
	// change handling.
	void setHPRaw(u16 hp) { m_hp = hp; }

	u16 getBreath() const { return m_breath; }
	u16 getMaxBreath() const { return m_breath_max; }
	// Kept at or below the maximum breath. Sending it to the client and
	// the scripts needs the server, which is not there yet.
	void setBreath(u16 breath, bool send = true);

	SimpleMetadata &getMeta() { return m_meta; }
	const SimpleMetadata &getMeta() const { return m_meta; }

	// The position changed since it was last queued to the client.
	bool isPositionNotSent() const { return m_position_not_sent; }

private:
	void markPlayerDirty();

	ServerEnvironment *m_env;
	RemotePlayer *m_player;
	u16 m_peer_id;
	bool m_is_singleplayer;

	v3f m_base_position;
	f32 m_pitch = 0.0f;
	v3f m_rotation;
	// The object properties' defaults for a player.
	u16 m_hp = 20;
	u16 m_breath_max = 10;
	u16 m_breath = 10;
	SimpleMetadata m_meta;
	bool m_position_not_sent = false;
};
