#include "client/core/local_player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "client/core/client_active_object.h"
#include "client/core/client_environment.h"
#include "world/common/content_ids.h"
#include "world/common/gamedef.h"
#include "world/common/itemgroup.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/environment.h"
#include "world/objects/object_properties.h"

namespace
{

// The node holding a world position, held inside the node coordinate
// range so that any finite position has one.
s16 local_player_node_coord(f32 v)
{
	const f32 n = v > 0 ? (v + 5.0f) / 10.0f : (v - 5.0f) / 10.0f;
	if (!(n > -32768.0f))
		return -32768;
	if (!(n < 32767.0f))
		return 32767;
	return (s16)n;
}

v3s16 local_player_node_of(const v3f &v)
{
	return v3s16(local_player_node_coord(v.X), local_player_node_coord(v.Y),
			local_player_node_coord(v.Z));
}

v3f local_player_node_centre(const v3s16 &p)
{
	return v3f(p.X * 10.0f, p.Y * 10.0f, p.Z * 10.0f);
}

// (x, z) -> (x cos a - z sin a, x sin a + z cos a), a in degrees. The
// look's yaw grows with every turn; whole turns come off before the
// conversion, which would lose the fraction of a yaw turned far round.
void local_player_rotate_xz(v3f &v, f32 degrees)
{
	const f32 a = std::fmod(degrees, 360.0f) * (std::numbers::pi_v<f32> / 180.0f);
	const f32 c = std::cos(a), s = std::sin(a);
	const f32 x = v.X * c - v.Z * s;
	v.Z = v.X * s + v.Z * c;
	v.X = x;
}

// (y, z) -> (y cos a - z sin a, y sin a + z cos a), a in degrees.
void local_player_rotate_yz(v3f &v, f32 degrees)
{
	const f32 a = degrees * (std::numbers::pi_v<f32> / 180.0f);
	const f32 c = std::cos(a), s = std::sin(a);
	const f32 y = v.Y * c - v.Z * s;
	v.Z = v.Y * s + v.Z * c;
	v.Y = y;
}

f32 local_player_clamp(f32 v, f32 lo, f32 hi)
{
	return std::max(lo, std::min(v, hi));
}

// NaN becomes the default; the rest is held inside +-limit.
void local_player_fix_value(f32 &v, f32 fallback, f32 limit)
{
	if (std::isnan(v))
		v = fallback;
	v = local_player_clamp(v, -limit, limit);
}

// The bounding box of the node's collision boxes relative to its centre;
// false when it has none.
bool local_player_node_bounds(const MapNode &n, const NodeDefManager *ndef, aabb3f *bounds)
{
	thread_local std::vector<aabb3f> boxes;
	boxes.clear();
	n.getCollisionBoxes(ndef, &boxes);
	bool any = false;
	for (aabb3f box : boxes) {
		box.repair();
		if (!any)
			*bounds = box;
		else
			bounds->addInternalBox(box);
		any = true;
	}
	return any;
}

// Factors of the physics override: 1 means unchanged.
constexpr f32 k_physics_factor_limit = 1.0e4f;

} // namespace

/*
	Settings
*/

const char *const PlayerSettings::PlayerSettings_names[8] = {"free_move", "pitch_move",
		"fast_move", "continuous_forward", "always_fly_fast", "aux1_descends", "noclip",
		"autojump"};

void PlayerSettings::readGlobalSettings()
{
	if (!g_settings)
		return;
	bool *fields[8] = {&free_move, &pitch_move, &fast_move, &continuous_forward,
			&always_fly_fast, &aux1_descends, &noclip, &autojump};
	for (int i = 0; i < 8; i++)
		*fields[i] = g_settings->getFlag(PlayerSettings_names[i]);
}

void PlayerSettings::settingsChangedCallback(const std::string &name, void *data)
{
	static_cast<PlayerSettings *>(data)->readGlobalSettings();
}

/*
	Life
*/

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

LocalPlayer::LocalPlayer(const std::string &name, IItemDefManager *idef,
		ClientEnvironmentHost *host) :
		Player(name, idef),
		m_host(host)
{
	m_player_settings.readGlobalSettings();
	if (g_settings) {
		for (const char *key : PlayerSettings::PlayerSettings_names)
			g_settings->registerChangedCallback(key, &PlayerSettings::settingsChangedCallback,
					&m_player_settings);
	}
}

LocalPlayer::~LocalPlayer()
{
	// A settings change after the player went would write freed memory.
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(&m_player_settings);
}

void LocalPlayer::setPosition(v3f pos)
{
	m_position = sanitize_server_vector(pos, LOCAL_PLAYER_MAX_COORD);
}

void LocalPlayer::setSpeed(v3f speed)
{
	m_velocity = sanitize_server_vector(speed, LOCAL_PLAYER_MAX_SPEED);
}

void LocalPlayer::addVelocity(v3f vel)
{
	m_added_velocity = sanitize_server_vector(
			m_added_velocity + sanitize_server_vector(vel, LOCAL_PLAYER_MAX_SPEED),
			LOCAL_PLAYER_MAX_SPEED);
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

void LocalPlayer::setCollisionbox(const aabb3f &box)
{
	const v3f corners[2] = {box.MinEdge, box.MaxEdge};
	for (const v3f &c : corners)
		if (!std::isfinite(c.X) || !std::isfinite(c.Y) || !std::isfinite(c.Z))
			return;
	aabb3f fixed = box;
	fixed.repair();
	// Boxes beyond a few nodes only make every search around the player
	// slow; no game has a player that large.
	const f32 limit = 200.0f;
	fixed.MinEdge = sanitize_server_vector(fixed.MinEdge, limit);
	fixed.MaxEdge = sanitize_server_vector(fixed.MaxEdge, limit);
	m_collisionbox = fixed;
}

bool LocalPlayer::isDead() const
{
	if (!m_cao)
		return false;
	return hp == 0 && itemgroup_get(m_cao->getArmorGroups(), "immortal") == 0;
}

bool LocalPlayer::hasPrivilege(const char *priv) const
{
	return m_host && m_host->hasPrivilege(priv);
}

void LocalPlayer::putEvent(u8 type)
{
	if (ZmEventManager *events = m_host ? m_host->getEventManager() : nullptr)
		events->put(new SimpleTriggerEvent(type));
}

f32 LocalPlayer::stepHeight() const
{
	if (!m_cao)
		return 0.0f;
	if (!touching_ground)
		return 2.0f;
	const f32 h = m_cao->getStepHeight();
	return std::isfinite(h) ? local_player_clamp(h, 0.0f, 100.0f) : 0.0f;
}

StepUpMode LocalPlayer::stepUpMode() const
{
	return m_cao ? m_cao->getStepUpMode() : STEPUP_LEGACY;
}

/*
	Positions
*/

v3s16 LocalPlayer::getStandingNodePos() const
{
	return m_sneak_node_exists ? m_sneak_node : m_standing_node;
}

v3s16 LocalPlayer::getFootstepNodePos() const
{
	const v3f feet = m_position + v3f(0.0f, m_collisionbox.MinEdge.Y, 0.0f);
	if (in_liquid_stable)
		return local_player_node_of(feet);
	if (touching_ground)
		return local_player_node_of(feet - v3f(0.0f, 0.5f, 0.0f));
	return local_player_node_of(feet - v3f(0.0f, 5.0f, 0.0f));
}

v3s16 LocalPlayer::getLightPosition() const
{
	return local_player_node_of(m_position + v3f(0.0f, 15.0f, 0.0f));
}

/*
	Movement
*/

void LocalPlayer::sanitizeMovementInputs()
{
	const f32 limit = LOCAL_PLAYER_MAX_SPEED;
	f32 *movement[12] = {&movement_acceleration_default, &movement_acceleration_air,
			&movement_acceleration_fast, &movement_speed_walk, &movement_speed_crouch,
			&movement_speed_fast, &movement_speed_climb, &movement_speed_jump,
			&movement_liquid_fluidity, &movement_liquid_fluidity_smooth,
			&movement_liquid_sink, &movement_gravity};
	for (f32 *v : movement)
		local_player_fix_value(*v, 0.0f, limit);
	PlayerPhysicsOverride &po = physics_override;
	f32 *factors[] = {&po.speed, &po.jump, &po.gravity, &po.speed_climb, &po.speed_crouch,
			&po.liquid_fluidity, &po.liquid_fluidity_smooth, &po.liquid_sink,
			&po.acceleration_default, &po.acceleration_air, &po.speed_fast,
			&po.acceleration_fast, &po.speed_walk};
	for (f32 *v : factors)
		local_player_fix_value(*v, 1.0f, k_physics_factor_limit);
	local_player_fix_value(gravity, 0.0f, limit * k_physics_factor_limit);
	local_player_fix_value(control.movement_speed, 0.0f, 1.0f);
	control.movement_speed = std::max(control.movement_speed, 0.0f);
	local_player_fix_value(control.movement_direction, 0.0f, 100.0f);
	local_player_fix_value(control.camera_pitch, 0.0f, 360.0f);
	// The view's yaw is not wrapped: after whole turns either way it still
	// names where the player looks, and a limit would turn the player
	// away from the view. A look that is not a number keeps the last one.
	if (!std::isfinite(control.camera_yaw))
		control.camera_yaw = m_yaw;
	m_velocity = sanitize_server_vector(m_velocity, limit);
	m_added_velocity = sanitize_server_vector(m_added_velocity, limit);
}

void LocalPlayer::keepStateFinite(const v3f &fallback_position)
{
	if (!std::isfinite(m_position.X) || !std::isfinite(m_position.Y) ||
			!std::isfinite(m_position.Z))
		m_position = fallback_position;
	m_position = sanitize_server_vector(m_position, LOCAL_PLAYER_MAX_COORD);
	m_velocity = sanitize_server_vector(m_velocity, LOCAL_PLAYER_MAX_SPEED);
}

bool LocalPlayer::moveAttachedOrNoclip(f32 dtime, bool free_move)
{
	if (m_cao && m_cao->getParent()) {
		m_position = m_cao->getPosition();
		m_sneak_node_exists = false;
		m_added_velocity = v3f(0, 0, 0);
		return true;
	}
	const bool noclip = hasPrivilege("noclip") && m_player_settings.noclip;
	if (noclip && free_move) {
		m_position += m_velocity * dtime;
		touching_ground = false;
		m_sneak_node_exists = false;
		m_added_velocity = v3f(0, 0, 0);
		return true;
	}
	return false;
}

void LocalPlayer::move(f32 dtime, Environment *env, std::vector<CollisionInfo> *collision_info)
{
	const v3f start_position = m_position;
	sanitizeMovementInputs();
	if (!std::isfinite(dtime) || dtime < 0.0f)
		dtime = 0.0f;

	if (!collision_info || collision_info->empty())
		m_standing_node = local_player_node_of(m_position);

	if (!physics_override.new_move) {
		moveLegacy(dtime, env, collision_info);
		keepStateFinite(start_position);
		return;
	}

	Map *map = &env->getMap();
	IGameDef *gamedef = env->getGameDef();
	const NodeDefManager *ndef = gamedef->getNodeDefManager();
	v3f position = m_position;

	const bool fly_allowed = hasPrivilege("fly");
	const bool free_move = m_player_settings.free_move && fly_allowed;
	if (moveAttachedOrNoclip(dtime, free_move)) {
		keepStateFinite(start_position);
		return;
	}

	m_velocity += m_added_velocity;
	m_added_velocity = v3f(0, 0, 0);

	// Entering a liquid is tested higher up the body than leaving it, so
	// a player bobbing at the surface does not flip every step.
	bool valid;
	MapNode node = map->getNode(local_player_node_of(position +
			v3f(0.0f, in_liquid ? 1.0f : 5.0f, 0.0f)), &valid);
	if (valid) {
		const ContentFeatures &f = ndef->get(node);
		in_liquid = f.liquid_move_physics;
		move_resistance = f.move_resistance;
	} else {
		in_liquid = false;
	}

	node = map->getNode(local_player_node_of(position), &valid);
	in_liquid_stable = valid && ndef->get(node).liquid_move_physics;

	bool valid_upper, valid_lower;
	const MapNode upper = map->getNode(local_player_node_of(position + v3f(0, 5, 0)), &valid_upper);
	const MapNode lower = map->getNode(local_player_node_of(position + v3f(0, -2, 0)), &valid_lower);
	if (!valid_upper || !valid_lower)
		is_climbing = false;
	else
		is_climbing = (ndef->get(upper).climbable || ndef->get(lower).climbable) && !free_move;

	const v3f initial_position = position;
	const v3f initial_speed = m_velocity;
	CollisionMoveResult result = collisionMoveSimple(env, gamedef, m_collisionbox,
			stepHeight(), dtime, &position, &m_velocity, v3f(0.0f, -gravity, 0.0f), m_cao,
			true, stepUpMode());

	const bool could_sneak = control.sneak && !free_move && !in_liquid && !is_climbing &&
			physics_override.sneak;

	// Of the nodes landed on this frame, the nearest is stood on; while
	// held on the sneak node, that one.
	if (collision_info && !free_move && result.collides) {
		bool is_first = collision_info->empty();
		f32 d = (local_player_node_centre(m_standing_node) - position).getLengthSQ();
		for (const CollisionInfo &c : result.collisions) {
			collision_info->push_back(c);
			if (c.type != COLLISION_NODE || c.axis != COLLISION_AXIS_Y ||
					(could_sneak && m_sneak_node_exists))
				continue;
			const f32 l = (local_player_node_centre(c.node_p) - position).getLengthSQ();
			if (is_first || l < d) {
				m_standing_node = c.node_p;
				d = l;
				is_first = false;
			}
		}
	}

	const bool touching_ground_was = touching_ground;
	touching_ground = result.touching_ground;
	bool sneak_can_jump = false;

	const v3f box_extent = m_collisionbox.MaxEdge - m_collisionbox.MinEdge;
	const v2f sneak_max = m_sneak_ladder ? v2f(4.0f, 4.0f)
			: v2f(box_extent.X * 0.49f, box_extent.Z * 0.49f);

	if (could_sneak && m_sneak_node_exists) {
		const v3f sn_f = local_player_node_centre(m_sneak_node);
		const v3f bmin = sn_f + m_sneak_node_top_box.MinEdge;
		const v3f bmax = sn_f + m_sneak_node_top_box.MaxEdge;
		const v3f old_pos = position;
		const v3f old_speed = m_velocity;
		const f32 y_diff = bmax.Y - position.Y;
		m_standing_node = m_sneak_node;

		// Held within reach of the node's top, unless it is a whole step
		// above the feet.
		if (y_diff < 6.0f) {
			position.X = local_player_clamp(position.X, bmin.X - sneak_max.X,
					bmax.X + sneak_max.X);
			position.Z = local_player_clamp(position.Z, bmin.Z - sneak_max.Y,
					bmax.Z + sneak_max.Y);
			if (position.X != old_pos.X)
				m_velocity.X = 0.0f;
			if (position.Z != old_pos.Z)
				m_velocity.Z = 0.0f;
		}

		// Lifted smoothly onto the ledge.
		if (y_diff > 0.0f && old_speed.Y <= 0.0f) {
			const f32 check_y = position.Y + y_diff * dtime * 22.0f + 0.1f;
			if (y_diff < 6.0f ||
					(physics_override.sneak_glitch &&
							!collision_check_intersection(env, gamedef, m_collisionbox,
									v3f(position.X, check_y, position.Z), m_cao, true))) {
				position.Y = std::min(check_y, bmax.Y);
				m_velocity.Y = 0.0f;
			}
		}

		sneak_can_jump = (m_velocity.Y == 0.0f && touching_ground) || m_sneak_ladder;

		// The stop on the sneak node counts for fall damage like a landing.
		if (collision_info && m_velocity.Y - old_speed.Y > 10.0f) {
			CollisionInfo sn;
			sn.type = COLLISION_NODE;
			sn.axis = COLLISION_AXIS_NONE;
			sn.node_p = m_sneak_node;
			sn.new_pos = position;
			sn.old_speed = old_speed;
			sn.new_speed = m_velocity;
			collision_info->push_back(sn);
		}
	}

	const bool new_sneak_node_exists =
			could_sneak && updateSneakNode(map, ndef, position, sneak_max);

	m_position = position;
	m_sneak_node_exists = new_sneak_node_exists;

	if (!result.standing_on_object && !touching_ground_was && touching_ground)
		putEvent(GAME_EVENT_PLAYER_REGAIN_GROUND);

	const ContentFeatures &f = ndef->get(map->getNode(m_standing_node));
	const ContentFeatures &f1 = ndef->get(map->getNode(m_standing_node + v3s16(0, 1, 0)));

	int bouncy = 0;
	if (result.collides && m_velocity.Y > 0.0f) {
		for (const CollisionInfo &c : result.collisions) {
			if (c.type != COLLISION_NODE || c.axis != COLLISION_AXIS_Y)
				continue;
			const int b = itemgroup_get(ndef->get(map->getNode(c.node_p)).groups, "bouncy");
			if (b != 0) {
				bouncy = b;
				break;
			}
		}
	}

	m_disable_jump = itemgroup_get(f.groups, "disable_jump") != 0 ||
			itemgroup_get(f1.groups, "disable_jump") != 0;
	m_can_jump = ((touching_ground && !is_climbing) || sneak_can_jump || bouncy != 0) &&
			!m_disable_jump;
	m_disable_descend = itemgroup_get(f.groups, "disable_descend") != 0 ||
			itemgroup_get(f1.groups, "disable_descend") != 0;

	f32 jumpspeed = movement_speed_jump * physics_override.jump;
	if (m_can_jump && bouncy > 0 && (control.jump || control.sneak)) {
		// Holding jump adds less the faster the rebound; holding only
		// sneak takes a third of it away.
		f32 boost = control.jump ? jumpspeed / (1.0f + m_velocity.Y * 2.8f / jumpspeed)
				: m_velocity.Y / -3.0f;
		if (!std::isfinite(boost))
			boost = 0.0f;
		m_velocity.Y += boost;
		m_can_jump = false;
	} else if (m_velocity.Y > jumpspeed && bouncy < 0) {
		m_can_jump = false;
	}
	m_can_jump = m_can_jump && jumpspeed != 0.0f;

	handleAutojump(dtime, env, result, initial_position, initial_speed);
	keepStateFinite(start_position);
}

bool LocalPlayer::updateSneakNode(Map *map, const NodeDefManager *ndef, const v3f &position,
		const v2f &sneak_max)
{
	static const v3s16 dir9_center[9] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1},
			{0, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};

	const f32 y_mod = m_sneak_node_exists ? m_sneak_node_top_box.MaxEdge.Y - 0.2f : 0.2f;
	const v3s16 current = local_player_node_of(position - v3f(0.0f, y_mod, 0.0f));

	bool valid;
	if (m_sneak_node_exists && current == m_sneak_node) {
		const MapNode n = map->getNode(current, &valid);
		if (valid && ndef->get(n).walkable)
			return true;
	}

	m_sneak_ladder = false;
	f32 min_d = std::numeric_limits<f32>::infinity();
	bool found = false;
	// Room for the whole box above the node; a box taller than a few
	// nodes is no player's, and the loop stays short for any box.
	const f32 height = m_collisionbox.MaxEdge.Y - m_collisionbox.MinEdge.Y;
	const int rows = (int)local_player_clamp(std::ceil(height / 10.0f), 1.0f, 32.0f);

	for (const v3s16 &d : dir9_center) {
		const v3s16 p = current + d;
		const MapNode n = map->getNode(p, &valid);
		if (!valid || !ndef->get(n).walkable)
			continue;

		aabb3f bounds;
		v3f centre(0, 0, 0);
		if (local_player_node_bounds(n, ndef, &bounds))
			centre = bounds.getCenter();
		const f32 dx = position.X - (p.X * 10.0f + centre.X);
		const f32 dz = position.Z - (p.Z * 10.0f + centre.Z);
		const f32 dist = dx * dx + dz * dz;
		// A player who dropped off the level is not pulled back up.
		if (dist > min_d || std::fabs(dx) > sneak_max.X + 5.5f ||
				std::fabs(dz) > sneak_max.Y + 5.5f)
			continue;

		const int check_rows = physics_override.sneak_glitch ? 1 : rows;
		bool room = true;
		for (int y = 1; y <= check_rows && room; y++) {
			const MapNode above = map->getNode(p + v3s16(0, y, 0), &valid);
			room = valid && !ndef->get(above).walkable;
		}
		if (!room)
			continue;

		min_d = dist;
		m_sneak_node = p;
		found = true;
	}

	if (!found)
		return false;

	if (!local_player_node_bounds(map->getNode(m_sneak_node), ndef, &m_sneak_node_top_box))
		m_sneak_node_top_box = aabb3f(0, 0, 0, 0, 0, 0);

	if (physics_override.sneak_glitch) {
		// Two walkable nodes with room above the upper one: a sneak ladder.
		const MapNode n2 = map->getNode(m_sneak_node + v3s16(0, 2, 0), &valid);
		if (valid && ndef->get(n2).walkable) {
			const MapNode n3 = map->getNode(m_sneak_node + v3s16(0, 3, 0), &valid);
			m_sneak_ladder = valid && !ndef->get(n3).walkable;
		}
	}
	return true;
}

void LocalPlayer::handleAutojump(f32 dtime, Environment *env,
		const CollisionMoveResult &result, v3f initial_position, v3f initial_speed)
{
	if (!m_player_settings.autojump || m_autojump || !m_can_jump || control.jump ||
			control.sneak || !(control.movement_speed > 0.001f))
		return;

	bool against_node = false;
	for (const CollisionInfo &c : result.collisions) {
		if (c.type == COLLISION_NODE && c.axis != COLLISION_AXIS_Y) {
			against_node = true;
			break;
		}
	}
	if (!against_node)
		return;

	Map *map = &env->getMap();
	IGameDef *gamedef = env->getGameDef();
	const NodeDefManager *ndef = gamedef->getNodeDefManager();

	// The row above the head must be free; nothing outside the loaded
	// map stops the jump, but the ignore node does.
	const v3s16 hmin = local_player_node_of(m_position + m_collisionbox.MinEdge * 0.99f);
	const v3s16 hmax = local_player_node_of(m_position + m_collisionbox.MaxEdge * 0.99f);
	const int head_y = hmax.Y + 1;
	if (head_y > 32767)
		return;
	for (int z = hmin.Z; z <= hmax.Z; z++) {
		for (int x = hmin.X; x <= hmax.X; x++) {
			bool valid;
			const MapNode n = map->getNode(v3s16(x, head_y, z), &valid);
			if (!valid)
				break;
			if (n.getContent() == CONTENT_IGNORE || ndef->get(n).walkable)
				return;
		}
	}

	// Without a positive gravity no jump ever comes down: there is no
	// height to try.
	if (!(gravity > 0.0f) || !std::isfinite(gravity))
		return;
	const f32 v = movement_speed_jump * physics_override.jump;
	const f32 t = v / gravity;
	const f32 height = v * t - gravity * t * t / 2.0f;
	if (!std::isfinite(height))
		return;

	v3f jump_pos = initial_position + v3f(0.0f, height, 0.0f);
	v3f jump_speed = initial_speed;
	collisionMoveSimple(env, gamedef, m_collisionbox, 0.0f, dtime, &jump_pos, &jump_speed,
			v3f(0, 0, 0), m_cao, true, stepUpMode());

	const f32 jump_dx = jump_pos.X - initial_position.X;
	const f32 jump_dz = jump_pos.Z - initial_position.Z;
	const f32 walk_dx = m_position.X - initial_position.X;
	const f32 walk_dz = m_position.Z - initial_position.Z;
	if (jump_dx * jump_dx + jump_dz * jump_dz > 1.01f * (walk_dx * walk_dx + walk_dz * walk_dz)) {
		m_autojump = true;
		m_autojump_time = 0.1f;
	}
}

void LocalPlayer::moveLegacy(f32 dtime, Environment *env,
		std::vector<CollisionInfo> *collision_info)
{
	Map *map = &env->getMap();
	IGameDef *gamedef = env->getGameDef();
	const NodeDefManager *ndef = gamedef->getNodeDefManager();
	v3f position = m_position;

	const bool fly_allowed = hasPrivilege("fly");
	const bool free_move = m_player_settings.free_move && fly_allowed;
	if (moveAttachedOrNoclip(dtime, free_move))
		return;

	m_velocity += m_added_velocity;
	m_added_velocity = v3f(0, 0, 0);
	m_velocity.Y -= gravity * dtime;

	bool valid;
	MapNode node = map->getNode(local_player_node_of(position +
			v3f(0.0f, in_liquid ? 1.0f : 5.0f, 0.0f)), &valid);
	if (valid) {
		const ContentFeatures &f = ndef->get(node);
		in_liquid = f.liquid_move_physics;
		move_resistance = f.move_resistance;
	} else {
		in_liquid = false;
	}
	node = map->getNode(local_player_node_of(position), &valid);
	in_liquid_stable = valid && ndef->get(node).liquid_move_physics;

	bool valid_upper, valid_lower;
	const MapNode upper = map->getNode(local_player_node_of(position + v3f(0, 5, 0)), &valid_upper);
	const MapNode lower = map->getNode(local_player_node_of(position + v3f(0, -2, 0)), &valid_lower);
	is_climbing = valid_upper && valid_lower &&
			(ndef->get(upper).climbable || ndef->get(lower).climbable);

	// The older edge hold: a fixed square around the sneak node, and no
	// sinking below its top.
	if (control.sneak && m_sneak_node_exists && !free_move && !in_liquid &&
			physics_override.sneak) {
		const v3f c = local_player_node_centre(m_sneak_node);
		position.X = local_player_clamp(position.X, c.X - 9.0f, c.X + 9.0f);
		position.Z = local_player_clamp(position.Z, c.Z - 9.0f, c.Z + 9.0f);
		if (!is_climbing) {
			position.Y = std::max(position.Y, c.Y - 5.0f + m_sneak_node_top_y);
			if (m_velocity.Y < 0.0f)
				m_velocity.Y = 0.0f;
		}
	}

	const v3f initial_position = position;
	const v3f initial_speed = m_velocity;
	CollisionMoveResult result = collisionMoveSimple(env, gamedef, m_collisionbox,
			touching_ground ? 6.0f : 2.0f, dtime, &position, &m_velocity, v3f(0, 0, 0), m_cao,
			true, stepUpMode());

	m_standing_node = touching_ground ? local_player_node_of(m_position - v3f(0, 1, 0))
			: local_player_node_of(m_position);
	const bool touching_ground_was = touching_ground;
	touching_ground = result.touching_ground;

	auto name_at = [&](v3s16 p) -> const std::string & {
		return ndef->get(map->getNode(p)).name;
	};

	f32 y_mod = 0.5f;
	if (m_sneak_node_exists && name_at(m_node_below) == "air" && m_node_below_name != "air") {
		// The node under the sneak node was dug: let go at once.
		m_sneak_search_pending = false;
		m_sneak_node_exists = false;
	} else {
		y_mod = m_sneak_node_top_y > 0.0f ? m_sneak_node_top_y - 0.5f : 0.5f;
		if (name_at(local_player_node_of(position - v3f(0.0f, y_mod, 0.0f))) != "air")
			m_sneak_search_pending = true;
	}

	if (m_sneak_search_pending && physics_override.sneak) {
		m_sneak_node_top_y = 0.0f;
		const v3s16 bottom = local_player_node_of(position - v3f(0.0f, y_mod, 0.0f));
		f32 best = 1000000.0f;
		v3s16 candidate = m_sneak_node;
		for (s16 x = -1; x <= 1; x++) {
			for (s16 z = -1; z <= 1; z++) {
				const v3s16 p = bottom + v3s16(x, 0, z);
				const f32 dx = position.X - p.X * 10.0f;
				const f32 dz = position.Z - p.Z * 10.0f;
				const f32 dist = std::sqrt(dx * dx + dz * dz);
				if (dist > best || std::max(std::fabs(dx), std::fabs(dz)) > 10.0f)
					continue;
				const MapNode n = map->getNode(p, &valid);
				if (!valid || !ndef->get(n).walkable)
					continue;
				const MapNode n1 = map->getNode(p + v3s16(0, 1, 0), &valid);
				if (!valid || ndef->get(n1).walkable)
					continue;
				if (!physics_override.sneak_glitch) {
					const MapNode n2 = map->getNode(p + v3s16(0, 2, 0), &valid);
					if (!valid || ndef->get(n2).walkable)
						continue;
				}
				best = dist;
				candidate = p;
			}
		}
		const bool found = best < 900000.0f;
		m_sneak_node = candidate;
		m_sneak_node_exists = found;
		if (found) {
			// Measured from the node's bottom, so that the hold above keeps
			// the feet on its top.
			aabb3f bounds;
			if (local_player_node_bounds(map->getNode(m_sneak_node), ndef, &bounds))
				m_sneak_node_top_y = std::max(0.0f, bounds.MaxEdge.Y + 5.0f);
			// The sneaking player's box may hang beside the node.
			if (control.sneak)
				touching_ground = true;
		}
	}

	m_position = position;
	if (collision_info && !free_move)
		collision_info->insert(collision_info->end(), result.collisions.begin(),
				result.collisions.end());

	if (!result.standing_on_object && !touching_ground_was && touching_ground)
		putEvent(GAME_EVENT_PLAYER_REGAIN_GROUND);

	m_node_below = local_player_node_of(position - v3f(0.0f, 5.0f, 0.0f));
	m_node_below_name = name_at(m_node_below);

	const ContentFeatures &f = ndef->get(map->getNode(getStandingNodePos()));
	int bouncy = 0;
	if (result.collides && m_velocity.Y > 0.0f) {
		for (const CollisionInfo &c : result.collisions) {
			if (c.type != COLLISION_NODE || c.axis != COLLISION_AXIS_Y)
				continue;
			const int b = itemgroup_get(ndef->get(map->getNode(c.node_p)).groups, "bouncy");
			if (b != 0) {
				bouncy = b;
				break;
			}
		}
	}
	m_disable_jump = itemgroup_get(f.groups, "disable_jump") != 0;
	m_can_jump = (touching_ground || bouncy != 0) && !m_disable_jump;
	m_disable_descend = itemgroup_get(f.groups, "disable_descend") != 0;

	f32 jumpspeed = movement_speed_jump * physics_override.jump;
	if (m_can_jump && bouncy > 0 && (control.jump || control.sneak)) {
		f32 boost = control.jump ? jumpspeed / (1.0f + m_velocity.Y * 2.8f / jumpspeed)
				: m_velocity.Y / -3.0f;
		if (!std::isfinite(boost))
			boost = 0.0f;
		m_velocity.Y += boost;
		m_can_jump = false;
	} else if (m_velocity.Y > jumpspeed && bouncy < 0) {
		m_can_jump = false;
	}

	handleAutojump(dtime, env, result, initial_position, initial_speed);
}

/*
	Controls
*/

void LocalPlayer::applyControl(f32 dtime, Environment *env)
{
	sanitizeMovementInputs();
	if (!std::isfinite(dtime) || dtime < 0.0f)
		dtime = 0.0f;

	swimming_vertical = false;
	swimming_with_pitch = false;
	m_yaw = control.camera_yaw;
	m_pitch = control.camera_pitch;

	if (m_cao && m_cao->getParent()) {
		m_velocity = v3f(0, 0, 0);
		return;
	}

	const PlayerSettings &ps = m_player_settings;
	const PlayerPhysicsOverride &po = physics_override;
	const bool fly_allowed = hasPrivilege("fly");
	const bool fast_allowed = hasPrivilege("fast");
	const bool free_move = fly_allowed && ps.free_move;
	const bool fast_move = fast_allowed && ps.fast_move;
	const bool pitch_move = (free_move || in_liquid) && ps.pitch_move;
	// Fast climbing and swimming: aux1 held while it does not descend.
	const bool fast_climb = fast_move && control.aux1 && !ps.aux1_descends;
	const f32 speed_walk = movement_speed_walk * po.speed_walk;
	const f32 speed_fast = movement_speed_fast * po.speed_fast;
	const f32 speed_climb = movement_speed_climb * po.speed_climb;
	f32 speed_v = 0.0f;
	bool superspeed = false;

	if (ps.aux1_descends) {
		if (!control.aux1) {
			superspeed = free_move && fast_move;
		} else if (free_move) {
			speed_v = fast_move ? -speed_fast : -speed_walk;
			superspeed = fast_move;
		} else if ((in_liquid || in_liquid_stable) && !m_disable_descend) {
			speed_v = -speed_walk;
			swimming_vertical = true;
		} else if (is_climbing && !m_disable_descend) {
			speed_v = -speed_climb;
		} else {
			// aux1 is the turbo key here.
			superspeed = fast_move;
		}
	} else {
		superspeed = fast_move &&
				((control.aux1 && !is_climbing) || (free_move && ps.always_fly_fast));
		if (control.sneak && !control.jump) {
			if (free_move) {
				speed_v = fast_move && (control.aux1 || ps.always_fly_fast) ? -speed_fast
						: -speed_walk;
			} else if ((in_liquid || in_liquid_stable) && !m_disable_descend) {
				speed_v = fast_climb ? -speed_fast : -speed_walk;
				swimming_vertical = true;
			} else if (is_climbing && !m_disable_descend) {
				speed_v = fast_climb ? -speed_fast : -speed_climb;
			}
		}
	}

	const f32 dir = control.movement_direction;
	v3f speed_h(std::sin(dir), 0.0f, std::cos(dir));

	if (m_autojump) {
		m_autojump_time -= dtime;
		if (m_autojump_time <= 0.0f)
			m_autojump = false;
	}

	if (control.jump) {
		if (free_move) {
			if (!control.sneak) {
				if (ps.always_fly_fast || ps.aux1_descends)
					speed_v = fast_move ? speed_fast : speed_walk;
				else
					speed_v = fast_move && control.aux1 ? speed_fast : speed_walk;
			}
		} else if (m_can_jump) {
			// No jump while falling faster than half a node a second.
			if (m_velocity.Y >= -5.0f) {
				m_velocity.Y = movement_speed_jump * po.jump;
				putEvent(GAME_EVENT_PLAYER_JUMP);
			}
		} else if (in_liquid && !control.sneak && !m_disable_jump) {
			speed_v = fast_climb ? speed_fast : speed_walk;
			swimming_vertical = true;
		} else if (is_climbing && !control.sneak && !m_disable_jump) {
			speed_v = fast_climb ? speed_fast : speed_climb;
		}
	}

	const bool fast_h = superspeed || (is_climbing && fast_climb) ||
			(in_liquid && fast_climb) || (in_liquid_stable && fast_climb);
	speed_h.normalize();
	if (fast_h)
		speed_h *= speed_fast;
	else if (control.sneak && !in_liquid && !in_liquid_stable && !free_move)
		speed_h *= movement_speed_crouch * po.speed_crouch;
	else
		speed_h *= speed_walk;

	f32 inc_h, inc_v;
	if ((!touching_ground && !free_move && !is_climbing && !in_liquid) ||
			(!free_move && m_can_jump && control.jump)) {
		if (superspeed || (fast_move && control.aux1))
			inc_h = movement_acceleration_fast * po.acceleration_fast * 10.0f * dtime;
		else
			inc_h = movement_acceleration_air * po.acceleration_air * 10.0f * dtime;
		inc_v = 0.0f;
	} else if (fast_h) {
		inc_h = inc_v = movement_acceleration_fast * po.acceleration_fast * 10.0f * dtime;
	} else {
		inc_h = inc_v = movement_acceleration_default * po.acceleration_default * 10.0f * dtime;
	}

	speed_h *= control.movement_speed;

	f32 slip = 1.0f;
	if (!free_move && !in_liquid && !in_liquid_stable && env) {
		const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();
		const ContentFeatures &f = ndef->get(env->getMap().getNode(getStandingNodePos()));
		if (f.walkable) {
			const int s = itemgroup_get(f.groups, "slippery");
			if (s > 0) {
				// Letting go slides farther than walking on.
				const double n = speed_h == v3f(0, 0, 0) ? 2.0 * s + 1.0 : s + 1.0;
				slip = local_player_clamp((f32)(1.0 / n), 0.001f, 1.0f);
			}
		}
	}

	if (pitch_move && in_liquid && (speed_h + v3f(0.0f, speed_v, 0.0f)).getLength() > 0.01f)
		swimming_with_pitch = true;

	const v3f target = (speed_h + v3f(0.0f, speed_v, 0.0f)) * po.speed;
	const f32 max_h = inc_h * po.speed * slip;
	const f32 max_v = inc_v * po.speed;

	v3f flat = m_velocity;
	local_player_rotate_xz(flat, -m_yaw);
	if (pitch_move)
		local_player_rotate_yz(flat, -m_pitch);
	const v3f wanted = target - flat;
	v3f d(0, 0, 0);
	if (max_h > 0.0f) {
		v3f wanted_h(wanted.X, 0.0f, wanted.Z);
		const f32 l = wanted_h.getLength();
		if (l > max_h)
			wanted_h *= max_h / l;
		d += wanted_h;
	}
	if (max_v > 0.0f)
		d.Y += local_player_clamp(wanted.Y, -max_v, max_v);
	if (pitch_move)
		local_player_rotate_yz(d, m_pitch);
	local_player_rotate_xz(d, m_yaw);
	m_velocity = sanitize_server_vector(m_velocity + d, LOCAL_PLAYER_MAX_SPEED);
}
