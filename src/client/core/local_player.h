// The player this client controls. The server sets its position, speed and
// movement values; the client's environment moves it every step.
//
// applyControl and move are the plain forms of the player's movement:
// walking at the walk speed in the look direction, gravity, and the
// collision move; climbing, swimming, sneaking and jumping come with the
// full movement code.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/objects/collision.h"
#include "world/objects/player.h"

class ClientActiveObject;
class Environment;
class IItemDefManager;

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

class LocalPlayer : public Player
{
public:
	LocalPlayer(const std::string &name, IItemDefManager *idef);

	v3f getPosition() const { return m_position; }
	// Sanitised: see sanitize_server_value.
	void setPosition(v3f pos);
	void setSpeed(v3f speed);
	// Degrees.
	f32 getPitch() const { return m_pitch; }
	void setPitch(f32 pitch) { m_pitch = sanitize_server_value(pitch, 360.0f); }
	f32 getYaw() const { return m_yaw; }
	void setYaw(f32 yaw) { m_yaw = sanitize_server_value(yaw, 360.0f); }
	// Sets the server-sent movement values at once, each sanitised.
	void setMovementValues(const f32 values[12]);

	// Turns the pressed controls into velocity for dtime.
	void applyControl(float dtime, Environment *env);
	// Moves the player by its velocity and gravity for dtime with
	// collision, appending what it met.
	void move(f32 dtime, Environment *env, std::vector<CollisionInfo> *collision_info);

	u16 hp = 20;
	bool isDead() const { return hp == 0; }

	// The player's own object once the server sent it; null before.
	ClientActiveObject *getCAO() const { return m_cao; }
	void setCAO(ClientActiveObject *cao) { m_cao = cao; }

	// World units, relative to the position.
	aabb3f getCollisionbox() const { return m_collisionbox; }
	f32 getStepHeight() const { return m_stepheight; }

	// Downward acceleration for the next move (world units per s^2).
	f32 gravity = 0.0f;
	bool is_climbing = false;
	bool in_liquid = false;
	bool in_liquid_stable = false;
	bool swimming_vertical = false;
	bool swimming_pitch = false;
	// 0 to 7 from the nodes the player is in; 0 moves freely.
	u8 move_resistance = 0;
	bool touching_ground = false;

	video::SColor light_color = video::SColor(255, 255, 255, 255);
	NodeLightingParams node_lighting;

	// What the last TOSERVER_PLAYERPOS carried, to send only changes.
	v3f last_position;
	v3f last_speed;
	f32 last_pitch = 0.0f;
	f32 last_yaw = 0.0f;
	u32 last_keyPressed = 0;
	u8 last_camera_fov = 0;
	u8 last_wanted_range = 0;
	bool last_camera_inverted = false;
	f32 last_movement_speed = 0.0f;
	f32 last_movement_dir = 0.0f;

private:
	v3f m_position;
	f32 m_pitch = 0.0f;
	f32 m_yaw = 0.0f;
	ClientActiveObject *m_cao = nullptr;
	aabb3f m_collisionbox{-0.3f * 10.0f, 0.0f, -0.3f * 10.0f, 0.3f * 10.0f, 1.77f * 10.0f,
			0.3f * 10.0f};
	f32 m_stepheight = 0.6f * 10.0f;
};
