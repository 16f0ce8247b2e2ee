// The player this client controls. Unlike the other players, whose
// positions the server sends, the client moves this one itself: the
// pressed controls become velocity (applyControl), and move carries the
// player through the received map with collisions, the standing node,
// liquids, climbing, edge hold while sneaking, bouncy and jump-disabling
// nodes and the automatic jump over one-node steps. Servers that ask for
// the older movement code (physics override new_move off) get it.
//
// Positions and lengths are world units (10 to a node), speeds world units
// per second; angles are degrees.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/objects/collision.h"
#include "world/objects/player.h"
#include "world/objects/sky_params.h"

class ClientActiveObject;
class ClientEnvironmentHost;
class Environment;
class IItemDefManager;
class Map;
class NodeDefManager;

// The static node lighting a server may give the player: its own light
// table (16 brightness values) or the standard curve.
struct NodeLightingParams
{
	bool use_table = false;
	u8 table[16] = {};
	f32 value = 1.8f;
};

// Server-sent numbers are untrusted: NaN becomes 0 and anything beyond
// +-limit (infinity too) is held at the limit.
f32 sanitize_server_value(f32 v, f32 limit);
v3f sanitize_server_vector(const v3f &v, f32 limit);

// The largest speed and coordinate the client accepts from a server,
// in world units (per second): far beyond any game and well inside the
// ranges the movement and the position message can carry.
constexpr f32 LOCAL_PLAYER_MAX_SPEED = 1.0e6f;
constexpr f32 LOCAL_PLAYER_MAX_COORD = 1.0e6f;

// The player's movement choices from the client's settings, kept current
// by change callbacks on the global settings.
struct PlayerSettings
{
	bool free_move = false;
	bool pitch_move = false;
	bool fast_move = false;
	bool continuous_forward = false;
	bool always_fly_fast = false;
	bool aux1_descends = false;
	bool noclip = false;
	bool autojump = false;

	// The keys, in the order of the fields.
	static const char *const PlayerSettings_names[8];

	void readGlobalSettings();
	// data is the PlayerSettings to refresh.
	static void settingsChangedCallback(const std::string &name, void *data);
};

enum class LocalPlayerAnimation : u8
{
	None,
	Walk,
	Dig,
	WalkDig,
};

class LocalPlayer : public Player
{
public:
	// host answers the privilege queries and holds the event bus; null
	// stands for a client without privileges whose events nobody hears.
	LocalPlayer(const std::string &name, IItemDefManager *idef,
			ClientEnvironmentHost *host = nullptr);
	~LocalPlayer() override;

	v3f getPosition() const { return m_position; }
	// Sanitised: see sanitize_server_value.
	void setPosition(v3f pos);
	void setSpeed(v3f speed);
	// Added to the velocity at the next move.
	void addVelocity(v3f vel);
	// Degrees.
	f32 getPitch() const { return m_pitch; }
	void setPitch(f32 pitch) { m_pitch = sanitize_server_value(pitch, 360.0f); }
	// As the view has it: whole turns are not taken off (the position
	// record does that).
	f32 getYaw() const { return m_yaw; }
	void setYaw(f32 yaw) { m_yaw = std::isfinite(yaw) ? yaw : 0.0f; }
	// Sets the server-sent movement values at once, each sanitised.
	void setMovementValues(const f32 values[12]);

	// Turns the pressed controls into velocity for one movement sub-step.
	void applyControl(f32 dtime, Environment *env);
	// One movement sub-step. collision_info, when given, gathers the
	// collisions of every sub-step of a frame (empty at its start).
	void move(f32 dtime, Environment *env, std::vector<CollisionInfo> *collision_info);

	// Dead at 0 hp unless the player's object is immortal; never before
	// the object exists, since an early HP packet may ask first.
	bool isDead() const;

	// The player's own object once the server sent it; null before.
	ClientActiveObject *getCAO() const { return m_cao; }
	void setCAO(ClientActiveObject *cao) { m_cao = cao; }

	// World units, relative to the position.
	aabb3f getCollisionbox() const { return m_collisionbox; }
	// An inverted box is put right; one with a non-finite corner is refused.
	void setCollisionbox(const aabb3f &box);
	f32 getEyeHeight() const { return m_eye_height; }
	// Nodes; a value that is not finite is refused.
	void setEyeHeight(f32 height)
	{
		if (std::isfinite(height))
			m_eye_height = height;
	}

	// The node the player stands on (the sneak node while held on it).
	v3s16 getStandingNodePos() const;
	// The node whose footstep sound plays.
	v3s16 getFootstepNodePos() const;
	v3s16 getLightPosition() const;
	v3f getEyeOffset() const { return v3f(0.0f, m_eye_height * 10.0f, 0.0f); }

	const PlayerSettings &getPlayerSettings() const { return m_player_settings; }
	bool getAutojump() const { return m_autojump; }
	bool canJump() const { return m_can_jump; }
	bool isSneakNodeSet() const { return m_sneak_node_exists; }
	v3s16 getSneakNode() const { return m_sneak_node; }
	bool isOnSneakLadder() const { return m_sneak_ladder; }

	// Finds the node the sneaking player at position is held on, within
	// sneak_max beyond its top box; keeps the present one while the player
	// still stands on it. Public for the benchmark, which times it alone.
	bool updateSneakNode(Map *map, const NodeDefManager *ndef, const v3f &position,
			const v2f &sneak_max);

	u16 hp = 0;
	// What the player's own object's properties say.
	bool makes_footstep_sound = true;
	// Feet rest on a node or an object (after the last move).
	bool touching_ground = false;
	// With hysteresis: see move.
	bool in_liquid = false;
	// The node at the position itself has liquid movement physics.
	bool in_liquid_stable = false;
	// 0 to 7 from the liquid the player is in; 0 moves freely.
	u8 move_resistance = 0;
	bool is_climbing = false;
	// Set by applyControl for the same sub-step.
	bool swimming_vertical = false;
	bool swimming_with_pitch = false;
	// Downward acceleration for the next move (world units per s^2), set
	// by the environment before each sub-step.
	f32 gravity = 0.0f;

	// What the last position message carried, to send only changes.
	v3f last_position;
	v3f last_speed;
	f32 last_pitch = 0.0f;
	f32 last_yaw = 0.0f;
	u32 last_keys_pressed = 0;
	u8 last_camera_fov = 0;
	u8 last_wanted_range = 0;
	bool last_camera_inverted = false;
	f32 last_movement_speed = 0.0f;
	f32 last_movement_dir = 0.0f;

	std::string hotbar_image;
	std::string hotbar_selected_image;
	video::SColor light_color = video::SColor(255, 255, 255, 255);
	f32 hurt_tilt_timer = 0.0f;
	f32 hurt_tilt_strength = 0.0f;
	NodeLightingParams node_lighting;
	// Shadows, exposure, bloom and volumetric light as the server set them;
	// the renderer reads it every frame.
	Lighting &getLighting() { return m_lighting; }
	const Lighting &getLighting() const { return m_lighting; }

	// HUD elements the client's own scripts add, apart from the server's.
	PlayerHud local_hud;

	u16 breath = 10;
	// Field of view while zooming; 0: no zoom.
	f32 m_zoom_fov = 0.0f;

	// Where the eyes sit, as the server set it (world units): in first
	// person, in third person, and in third person seen from the front.
	v3f eye_offset_first;
	v3f eye_offset_third;
	v3f eye_offset_third_front;
	// The camera modes the server allows: 0 any, 1 first person only,
	// 2 third person only, 3 third person from the front only.
	u8 allowed_camera_mode = 0;
	// The local animation the player's object plays; none after the server
	// sent new frame ranges, so that the next frame chooses again.
	LocalPlayerAnimation last_animation = LocalPlayerAnimation::None;
	f32 last_animation_speed = 0.0f;
	// A form the client's own scripts show in place of the server's
	// inventory form while it is not empty.
	std::string inventory_formspec_override;

	// After a teleport the node the player was held on says nothing about
	// where it is now.
	void forgetSneakNode() { m_sneak_node_exists = false; }

private:
	// The shared checks of both movement paths that may end the step
	// early: true when the step is done.
	bool moveAttachedOrNoclip(f32 dtime, bool free_move);
	void moveLegacy(f32 dtime, Environment *env, std::vector<CollisionInfo> *collision_info);
	void handleAutojump(f32 dtime, Environment *env, const CollisionMoveResult &result,
			v3f initial_position, v3f initial_speed);
	// Server values may be anything: non-finite ones become their
	// defaults and the rest are held in range before they are used.
	void sanitizeMovementInputs();
	// No non-finite or unbounded position or velocity leaves a step.
	void keepStateFinite(const v3f &fallback_position);
	bool hasPrivilege(const char *priv) const;
	void putEvent(u8 type);
	f32 stepHeight() const;
	StepUpMode stepUpMode() const;

	v3f m_position;
	v3s16 m_standing_node;
	v3s16 m_sneak_node{32767, 32767, 32767};
	aabb3f m_sneak_node_top_box{0, 0, 0, 0, 0, 0};
	bool m_sneak_node_exists = false;
	bool m_sneak_ladder = false;
	// The older movement code's own sneak state.
	f32 m_sneak_node_top_y = 0.0f;
	bool m_sneak_search_pending = true;
	v3s16 m_node_below{32767, 32767, 32767};
	std::string m_node_below_name = "air";

	bool m_can_jump = false;
	bool m_disable_jump = false;
	bool m_disable_descend = false;
	f32 m_yaw = 0.0f;
	f32 m_pitch = 0.0f;
	aabb3f m_collisionbox{-3.0f, 0.0f, -3.0f, 3.0f, 17.5f, 3.0f};
	f32 m_eye_height = 1.625f;
	bool m_autojump = false;
	f32 m_autojump_time = 0.0f;
	v3f m_added_velocity;

	ClientActiveObject *m_cao = nullptr;
	ClientEnvironmentHost *m_host;
	PlayerSettings m_player_settings;

	Lighting m_lighting;
};
