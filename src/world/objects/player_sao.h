// The player's object in the server's world: what the player stores read
// and write of it (position, look direction, HP, breath and the player's
// metadata), with the rule that a changed stored value marks the player
// record as modified. Its life in the server environment (stepping,
// punches, sending to clients) comes with the player objects.
#pragma once

#include "base/system/types.h"
#include "world/items/metadata.h"
#include "world/objects/unit_sao.h"

class RemotePlayer;

class PlayerSAO : public UnitSAO
{
public:
	// peer_id 0 (no peer) is a broken invariant. The host is null for a
	// player outside any environment (the database migrations).
	PlayerSAO(IServerObjectHost *host, RemotePlayer *player, u16 peer_id,
			bool is_singleplayer);

	u8 getType() const override { return ACTIVEOBJECT_TYPE_PLAYER; }
	u8 getSendType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	// The player's name.
	std::string getDescription() override;
	// Players are saved with the player database, never into blocks.
	bool isStaticAllowed() const override { return false; }
	bool shouldUnload() const override { return false; }
	void getStaticData(std::string *result) const override;

	RemotePlayer *getPlayer() const { return m_player; }
	u16 getPeerID() const { return m_peer_id; }
	bool isSingleplayer() const { return m_is_singleplayer; }

	// World units, 10 to a node.
	void setBasePosition(v3f position) override;

	f32 getLookPitch() const { return m_pitch; }
	void setLookPitch(f32 pitch);

	// Only Y, the yaw, is used.
	void setPlayerYaw(f32 yaw);

	// As the player stores load it: no limit to the maximum and no HP
	// change handling.
	void setHPRaw(u16 hp) { m_hp = hp; }

	u16 getBreath() const { return m_breath; }
	u16 getMaxBreath() const { return m_prop.breath_max; }
	// Kept at or below the maximum breath. Sending it to the client and
	// the scripts needs the server, which is not there yet.
	void setBreath(u16 breath, bool send = true);

	SimpleMetadata &getMeta() { return m_meta; }
	const SimpleMetadata &getMeta() const { return m_meta; }

	// The position changed since it was last queued to the client.
	bool isPositionNotSent() const { return m_position_not_sent; }

	// What the client last reported of its view, for choosing the blocks
	// it sees: field of view in radians, wanted range in blocks (0: the
	// server's maximum), and whether the camera looks back at the player.
	void setFov(f32 fov) { m_fov = fov; }
	f32 getFov() const { return m_fov; }
	void setWantedRange(u8 range) { m_wanted_range = range; }
	u8 getWantedRange() const { return m_wanted_range; }
	void setCameraInverted(bool inverted) { m_camera_inverted = inverted; }
	bool getCameraInverted() const { return m_camera_inverted; }
	// World units: the base position raised by the eye height and the
	// first-person eye offset.
	v3f getEyePosition() const;
	// Unit vector of the look direction from pitch and yaw (degrees).
	v3f getLookDir() const;

	// The player left: the object is removed with its next step and
	// belongs to no peer any more.
	void disconnected();

private:
	void markPlayerDirty();

	RemotePlayer *m_player;
	u16 m_peer_id;
	bool m_is_singleplayer;

	f32 m_pitch = 0.0f;
	u16 m_breath = 10;
	SimpleMetadata m_meta;
	bool m_position_not_sent = false;
	f32 m_fov = 0.0f;
	u8 m_wanted_range = 0;
	bool m_camera_inverted = false;
};
