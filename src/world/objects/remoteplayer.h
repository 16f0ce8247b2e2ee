// The server's record of one player: what the player databases save and
// load, together with the player's object (PlayerSAO), its connection and
// the view the server has set for it.
#pragma once

#include "world/objects/player.h"

class PlayerSAO;

// The peer id of a network peer (the same type the protocol names).
typedef u16 session_t;

// Which camera views the player may use.
enum CameraMode : u8
{
	CAMERA_MODE_ANY = 0,
	CAMERA_MODE_FIRST = 1,
	CAMERA_MODE_THIRD = 2,
	CAMERA_MODE_THIRD_FRONT = 3,
};

class RemotePlayer : public Player
{
public:
	// The movement values come from the global movement_* settings (in
	// nodes), times 10.
	RemotePlayer(const std::string &name, IItemDefManager *idef);

	// The player's object; none while the player has no object.
	PlayerSAO *getPlayerSAO() const { return m_sao; }
	void setPlayerSAO(PlayerSAO *sao) { m_sao = sao; }

	// The client's peer; 0 while the player is not connected.
	session_t getPeerId() const { return m_peer_id; }
	void setPeerId(session_t peer_id) { m_peer_id = peer_id; }

	u16 protocol_version = 0;
	// The client's formspec version; 1 until it says otherwise.
	u16 formspec_version = 1;

	// Set when a stored value changes, cleared by a successful save.
	bool isDirty() const { return m_dirty; }
	void setDirty(bool dirty) { m_dirty = dirty; }

	// Clears the record's flag and its object's metadata flag.
	void onSuccessfulSave();

	void overrideDayNightRatio(bool do_override, f32 ratio)
	{
		m_day_night_ratio_do_override = do_override;
		m_day_night_ratio = ratio;
	}
	void getDayNightRatio(bool *do_override, f32 *ratio) const
	{
		*do_override = m_day_night_ratio_do_override;
		*ratio = m_day_night_ratio;
	}

	// Camera offsets in world units.
	v3f eye_offset_first;
	v3f eye_offset_third;
	v3f eye_offset_third_front;
	CameraMode allowed_camera_mode = CAMERA_MODE_ANY;

	std::string hotbar_image;
	std::string hotbar_selected_image;

private:
	PlayerSAO *m_sao = nullptr;
	session_t m_peer_id = 0;
	bool m_dirty = false;
	bool m_day_night_ratio_do_override = false;
	f32 m_day_night_ratio = 0.0f;
};
