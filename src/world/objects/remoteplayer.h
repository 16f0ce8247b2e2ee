// The server's record of one player: what the player databases save and
// load, together with the player's object (PlayerSAO), its connection and
// the view the server has set for it.
#pragma once

#include "world/objects/player.h"
#include "world/objects/sky_params.h"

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

	// What the client draws overhead and how it lights the scene.
	void setSky(const SkyboxParams &params) { m_skybox_params = params; }
	const SkyboxParams &getSkyParams() const { return m_skybox_params; }
	void setSun(const SunParams &params) { m_sun_params = params; }
	const SunParams &getSunParams() const { return m_sun_params; }
	void setMoon(const MoonParams &params) { m_moon_params = params; }
	const MoonParams &getMoonParams() const { return m_moon_params; }
	void setStars(const StarParams &params) { m_star_params = params; }
	const StarParams &getStarParams() const { return m_star_params; }
	void setCloudParams(const CloudParams &params) { m_cloud_params = params; }
	const CloudParams &getCloudParams() const { return m_cloud_params; }
	void setLighting(const Lighting &lighting) { m_lighting = lighting; }
	const Lighting &getLighting() const { return m_lighting; }

private:
	PlayerSAO *m_sao = nullptr;
	session_t m_peer_id = 0;
	bool m_dirty = false;
	SkyboxParams m_skybox_params;
	SunParams m_sun_params;
	MoonParams m_moon_params;
	StarParams m_star_params;
	CloudParams m_cloud_params;
	Lighting m_lighting;
	bool m_day_night_ratio_do_override = false;
	f32 m_day_night_ratio = 0.0f;
};
