#include "client/core/local_player.h"

#include <cmath>
#include <numbers>

#include "base/math/constants.h"
#include "client/core/client_active_object.h"
#include "world/objects/environment.h"
#include "world/objects/object_properties.h"

f32 sanitize_server_value(f32 v, f32 limit)
{
	if (std::isnan(v))
		return 0.0f;
	return std::max(-limit, std::min(v, limit));
}

v3f sanitize_server_vector(const v3f &v, f32 limit)
{
	return v3f(sanitize_server_value(v.X, limit), sanitize_server_value(v.Y, limit),
			sanitize_server_value(v.Z, limit));
}

LocalPlayer::LocalPlayer(const std::string &name, IItemDefManager *idef) : Player(name, idef) {}

void LocalPlayer::setPosition(v3f pos)
{
	m_position = sanitize_server_vector(pos, LOCAL_PLAYER_MAX_COORD);
}

void LocalPlayer::setSpeed(v3f speed)
{
	m_velocity = sanitize_server_vector(speed, LOCAL_PLAYER_MAX_SPEED);
}

void LocalPlayer::setMovementValues(const f32 values[12])
{
	f32 *fields[12] = {&movement_acceleration_default, &movement_acceleration_air,
			&movement_acceleration_fast, &movement_speed_walk, &movement_speed_crouch,
			&movement_speed_fast, &movement_speed_climb, &movement_speed_jump,
			&movement_liquid_fluidity, &movement_liquid_fluidity_smooth,
			&movement_liquid_sink, &movement_gravity};
	for (int i = 0; i < 12; i++)
		*fields[i] = sanitize_server_value(values[i], LOCAL_PLAYER_MAX_SPEED);
}

void LocalPlayer::applyControl(float dtime, Environment *env)
{
	// Walking only: the look direction turned by the movement input.
	const f32 walk = movement_speed_walk * physics_override.speed * control.movement_speed;
	const f32 angle = m_yaw * std::numbers::pi_v<f32> / 180.0f - control.movement_direction;
	v3f v = m_velocity;
	v.X = -std::sin(angle) * walk;
	v.Z = std::cos(angle) * walk;
	m_velocity = sanitize_server_vector(v, LOCAL_PLAYER_MAX_SPEED);
}

void LocalPlayer::move(f32 dtime, Environment *env, std::vector<CollisionInfo> *collision_info)
{
	CollisionMoveResult result = collisionMoveSimple(env, env->getGameDef(), m_collisionbox,
			m_stepheight, dtime, &m_position, &m_velocity, v3f(0, -gravity, 0), m_cao, true,
			STEPUP_LEGACY);
	touching_ground = result.touching_ground;
	if (collision_info)
		collision_info->insert(collision_info->end(), result.collisions.begin(),
				result.collisions.end());
}
