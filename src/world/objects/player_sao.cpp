#include "world/objects/player_sao.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/log.h"
#include "world/common/content_ids.h"
#include "world/items/tool.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_object_server.h"
#include "world/objects/remoteplayer.h"

namespace
{

constexpr u8 AO_CMD_UPDATE_PHYSICS_OVERRIDE = 9;

s16 round_to_node(f32 v)
{
	// Rounds half away from zero, as nodes are centred on whole numbers;
	// far-off and NaN positions are held to the map's limits.
	const f32 n = v > 0.0f ? (v + 5.0f) / 10.0f : (v - 5.0f) / 10.0f;
	if (!(n > -32768.0f))
		return n != n ? 0 : -32768;
	if (n > 32767.0f)
		return 32767;
	return static_cast<s16>(n);
}

v3s16 node_position_of(v3f p)
{
	return v3s16(round_to_node(p.X), round_to_node(p.Y), round_to_node(p.Z));
}

v3s16 block_position_of(v3f p)
{
	return getNodeBlockPos(node_position_of(p));
}

// Adds the time; once a period has gathered, takes one off and answers
// true. A long step runs one check and keeps the rest for the next.
bool timer_due(f32 &timer, f32 dtime, f32 period)
{
	timer += dtime;
	if (timer < period)
		return false;
	timer -= period;
	return true;
}

bool setting_bool(const char *name, bool fallback)
{
	if (!g_settings)
		return fallback;
	return g_settings->exists(name) ? g_settings->getBool(name) : fallback;
}

f32 anticheat_movement_tolerance()
{
	thread_local const f32 tolerance = [] {
		f32 v = 1.0f;
		if (g_settings)
			g_settings->getFloatNoEx("anticheat_movement_tolerance", v);
		return std::max(v, 1.0f);
	}();
	return tolerance;
}

} // namespace

// Read on each thread's first use and kept: a change made while the
// server runs reaches only threads that have not read them yet.
u32 anticheat_flags()
{
	thread_local const u32 flags = [] {
		u32 v = ANTICHEAT_MOVEMENT;
		if (g_settings)
			g_settings->getFlagStrNoEx("anticheat_flags", v);
		return v;
	}();
	return flags;
}

PlayerSAO::PlayerSAO(IServerObjectHost *host, RemotePlayer *player, u16 peer_id,
		bool is_singleplayer) :
	UnitSAO(host, v3f(0, 0, 0)),
	m_player(player), m_peer_id_initial(peer_id), m_is_singleplayer(is_singleplayer)
{
	sanity_check(m_peer_id_initial != 0);
	if (m_player)
		m_name = m_player->getName();

	m_prop.hp_max = 20;
	m_prop.breath_max = 10;
	m_prop.collisionbox = aabb3f(-0.3f, 0.0f, -0.3f, 0.3f, 1.77f, 0.3f);
	m_prop.selectionbox = aabb3f(-0.3f, 0.0f, -0.3f, 0.3f, 1.77f, 0.3f);
	m_prop.pointable = POINTABLE;
	m_prop.physical = false;
	m_prop.visual = OBJECTVISUAL_UPRIGHT_SPRITE;
	m_prop.visual_size = v3f(1.0f, 2.0f, 1.0f);
	m_prop.textures = {"player.png", "player_back.png"};
	m_prop.colors.clear();
	m_prop.spritediv = v2s16(1, 1);
	m_prop.eye_height = 1.625f;
	m_prop.is_visible = true;
	m_prop.makes_footstep_sound = true;
	m_prop.backface_culling = false;
	m_prop.stepheight = 6.0f;
	m_prop.show_on_minimap = true;
	m_prop.zoom_fov = setting_bool("creative_mode", false) ? 15.0f : 0.0f;
	m_hp = m_prop.hp_max;
	m_breath = m_prop.breath_max;
	if (!setting_bool("enable_damage", true))
		m_armor_groups["immortal"] = 1;
}

std::string PlayerSAO::getDescription()
{
	return "player " + m_name;
}

void PlayerSAO::getStaticData(std::string *result) const
{
	FATAL_ERROR("This function shall not be called for PlayerSAO");
}

bool PlayerSAO::getCollisionBox(aabb3f *toset) const
{
	toset->MinEdge = m_prop.collisionbox.MinEdge * 10.0f + m_base_position;
	toset->MaxEdge = m_prop.collisionbox.MaxEdge * 10.0f + m_base_position;
	return true;
}

bool PlayerSAO::getSelectionBox(aabb3f *toset) const
{
	if (!m_prop.is_visible)
		return false;
	toset->MinEdge = m_prop.selectionbox.MinEdge * 10.0f;
	toset->MaxEdge = m_prop.selectionbox.MaxEdge * 10.0f;
	return true;
}

IPlayerObjectServer *PlayerSAO::server() const
{
	return m_host ? m_host->getPlayerObjectServer() : nullptr;
}

u16 PlayerSAO::getPeerID() const
{
	return m_player ? m_player->getPeerId() : 0;
}

void PlayerSAO::markPlayerDirty()
{
	if (m_player)
		m_player->setDirty(true);
}

f32 PlayerSAO::lagAllowance() const
{
	IPlayerObjectServer *srv = server();
	const f32 lag = srv ? srv->getMaxLagEstimate() : 0.0f;
	return std::max(5.0f, 2.0f * lag);
}

/*
	Life in the environment
*/

void PlayerSAO::finalize(RemotePlayer *player, const std::set<std::string> &privs)
{
	m_player = player;
	if (m_player)
		m_name = m_player->getName();
	m_privs = privs;
}

void PlayerSAO::addedToEnvironment(u32 dtime_s)
{
	m_in_environment = true;
	if (m_player) {
		m_player->setPlayerSAO(this);
		m_player->setPeerId(m_peer_id_initial);
	}
	m_peer_id_initial = 0;
	m_last_good_position = m_base_position;
}

void PlayerSAO::removingFromEnvironment()
{
	// The environment saves and deletes the record of a player whose
	// object it drops.
	m_in_environment = false;
	UnitSAO::removingFromEnvironment();
}

void PlayerSAO::disconnected()
{
	markForRemoval();
	if (m_player)
		m_player->setPeerId(0);
}

/*
	Step
*/

void PlayerSAO::stepDrowning(f32 dtime)
{
	if (!timer_due(m_drowning_timer, dtime, 2.0f))
		return;
	IPlayerObjectServer *srv = server();
	if (!srv || m_hp == 0)
		return;
	const v3s16 p = node_position_of(m_base_position + getEyeOffset());
	const ContentFeatures &f = srv->getNodeDefManager()->get(srv->getMap().getNode(p));
	if (f.drowning == 0)
		return;
	if (m_breath > 0) {
		setBreath(m_breath - 1, true);
		if (m_breath > 0)
			return;
	}
	setHP((s32)m_hp - (s32)f.drowning,
			PlayerHPChangeReason(PlayerHPChangeReason::DROWNING, f.name, p));
}

void PlayerSAO::stepBreathRegain(f32 dtime)
{
	if (!timer_due(m_breathing_timer, dtime, 0.5f))
		return;
	IPlayerObjectServer *srv = server();
	if (!srv || m_breath >= m_prop.breath_max || m_hp == 0)
		return;
	const v3s16 p = node_position_of(m_base_position + getEyeOffset());
	const MapNode n = srv->getMap().getNode(p);
	if (n.getContent() == CONTENT_IGNORE)
		return;
	if (srv->getNodeDefManager()->get(n).drowning != 0)
		return;
	setBreath(m_breath + 1, true);
}

void PlayerSAO::stepNodeDamage(f32 dtime)
{
	if (!timer_due(m_node_hurt_timer, dtime, 1.0f))
		return;
	IPlayerObjectServer *srv = server();
	if (!srv)
		return;
	const NodeDefManager *ndef = srv->getNodeDefManager();
	Map &map = srv->getMap();
	u32 damage = 0;
	const ContentFeatures *worst = nullptr;
	v3s16 node_pos;
	const auto visit = [&](f32 h) {
		const v3s16 p = node_position_of(m_base_position + v3f(0.0f, 10.0f * h, 0.0f));
		const ContentFeatures &f = ndef->get(map.getNode(p));
		if (f.damage_per_second > damage) {
			damage = f.damage_per_second;
			worst = &f;
			node_pos = p;
		}
	};
	const f32 top = m_prop.collisionbox.MaxEdge.Y - 0.1f;
	if (top > 0.1f)
		for (f32 h = 0.1f; h < top; h += 1.0f)
			visit(h);
	visit(top);
	if (damage > 0 && m_hp > 0) {
		const s64 target = (s64)m_hp - (s64)damage;
		setHP((s32)std::max<s64>(target, std::numeric_limits<s32>::min()),
				PlayerHPChangeReason(PlayerHPChangeReason::NODE_DAMAGE, worst->name,
						node_pos));
	}
}

void PlayerSAO::step(float dtime, bool send_recommended)
{
	if (itemgroup_get(m_armor_groups, "immortal") == 0) {
		if (m_drowning)
			stepDrowning(dtime);
		if (m_breathing)
			stepBreathRegain(dtime);
		if (m_node_damage)
			stepNodeDamage(dtime);
	}

	IPlayerObjectServer *srv = server();
	if (!m_properties_sent) {
		m_properties_sent = true;
		m_prop.is_visible = true;
		m_messages_out.emplace(getId(), true, generateSetPropertiesCommand(m_prop));
		if (srv)
			srv->playerEvent(this, "properties_changed");
	}

	ServerActiveObject *parent = getParent();
	if (m_attachment_parent_id != 0 && !parent) {
		warningstream << "PlayerSAO::step() id=" << getId()
			      << " is attached to nonexistent parent. This is a bug." << std::endl;
		clearParentAttachment();
		setPos(m_last_good_position);
	}

	const f32 lag = lagAllowance();
	m_dig_pool.setMaximum(lag);
	m_dig_pool.drain(dtime);
	m_move_pool.setMaximum(lag);
	m_move_pool.drain(dtime);
	m_time_from_last_teleport += dtime;
	m_move_correction_wait = std::max(m_move_correction_wait - dtime, 0.0f);
	m_time_from_last_punch += dtime;
	m_nocheat_dig_time += dtime;
	m_max_speed_override_time = std::max(m_max_speed_override_time - dtime, 0.0f);

	parent = getParent();
	if (parent) {
		const v3f pos = parent->getBasePosition();
		m_last_good_position = pos;
		setBasePosition(pos);
		if (m_player)
			m_player->setSpeed(v3f(0.0f, 0.0f, 0.0f));
	}

	if (!send_recommended)
		return;

	if (m_position_not_sent) {
		m_position_not_sent = false;
		const v3f pos = m_attachment_parent_id != 0 ? m_last_good_position : m_base_position;
		m_messages_out.emplace(getId(), false,
				generateUpdatePositionCommand(pos, v3f(), v3f(), m_rotation, true, false,
						srv ? srv->getRecommendedSendInterval() : 0.0f));
	}

	if (!m_physics_override_sent) {
		m_physics_override_sent = true;
		m_messages_out.emplace(getId(), true, generateUpdatePhysicsOverrideCommand());
	}

	sendOutdatedData();
}

/*
	What a client needs
*/

std::string PlayerSAO::generateUpdatePhysicsOverrideCommand() const
{
	if (!m_player)
		return "";
	const PlayerPhysicsOverride &o = m_player->physics_override;
	std::ostringstream os(std::ios::binary);
	writeU8(os, AO_CMD_UPDATE_PHYSICS_OVERRIDE);
	writeF32(os, o.speed);
	writeF32(os, o.jump);
	writeF32(os, o.gravity);
	// Sent inverted: clients that do not know a flag read it as 0.
	writeU8(os, !o.sneak);
	writeU8(os, !o.sneak_glitch);
	writeU8(os, !o.new_move);
	for (f32 v : {o.speed_climb, o.speed_crouch, o.liquid_fluidity, o.liquid_fluidity_smooth,
			     o.liquid_sink, o.acceleration_default, o.acceleration_air, o.speed_fast,
			     o.acceleration_fast, o.speed_walk})
		writeF32(os, v);
	return os.str();
}

std::string PlayerSAO::getClientInitializationData(u16 protocol_version)
{
	std::vector<std::string> messages;
	m_prop.is_visible = true;
	appendLookMessages(messages);
	messages.push_back(generateUpdatePhysicsOverrideCommand());
	appendChildMessages(messages, protocol_version);
	return generateClientInitData(m_name, true, messages);
}

/*
	Positions and look
*/

void PlayerSAO::setBasePosition(v3f position)
{
	// A NaN never equals itself, so it counts as a change.
	if (!(position.X == m_base_position.X && position.Y == m_base_position.Y &&
			    position.Z == m_base_position.Z))
		markPlayerDirty();
	UnitSAO::setBasePosition(position);
	if (m_in_environment)
		m_position_not_sent = true;
}

void PlayerSAO::teleportTo(v3f pos)
{
	if (m_in_environment) {
		if (m_teleported_from.size() == TELEPORTS_REMEMBERED)
			m_teleported_from.erase(m_teleported_from.begin());
		m_teleported_from.push_back(m_base_position);
	}
	setBasePosition(pos);
	m_last_good_position = pos;
	m_move_pool.exhaust();
	m_time_from_last_teleport = 0.0f;
	m_move_correction_wait = 0.0f;
}

void PlayerSAO::setPos(const v3f &pos)
{
	if (m_attachment_parent_id != 0)
		return;
	IPlayerObjectServer *srv = server();
	if (srv)
		srv->sendBlock(getPeerID(), block_position_of(pos));
	teleportTo(pos);
	if (srv)
		srv->sendMovePlayer(this);
}

void PlayerSAO::addPos(const v3f &added_pos)
{
	if (m_attachment_parent_id != 0)
		return;
	if (m_player && m_player->protocol_version <= 43) {
		setPos(m_base_position + added_pos);
		return;
	}
	const v3f target = m_base_position + added_pos;
	IPlayerObjectServer *srv = server();
	if (srv)
		srv->sendBlock(getPeerID(), block_position_of(target));
	teleportTo(target);
	if (srv)
		srv->sendMovePlayerRel(getPeerID(), added_pos);
}

void PlayerSAO::moveTo(v3f pos, bool continuous)
{
	if (m_attachment_parent_id != 0)
		return;
	teleportTo(pos);
	if (IPlayerObjectServer *srv = server())
		srv->sendMovePlayer(this);
}

void PlayerSAO::setLookPitch(f32 pitch)
{
	if (pitch != m_pitch)
		markPlayerDirty();
	m_pitch = pitch;
}

void PlayerSAO::setLookPitchAndSend(f32 pitch)
{
	setLookPitch(pitch);
	if (IPlayerObjectServer *srv = server())
		srv->sendMovePlayer(this);
}

void PlayerSAO::setPlayerYaw(f32 yaw)
{
	if (yaw != m_rotation.Y)
		markPlayerDirty();
	m_rotation = v3f(0.0f, yaw, 0.0f);
}

void PlayerSAO::setPlayerYawAndSend(f32 yaw)
{
	setPlayerYaw(yaw);
	if (IPlayerObjectServer *srv = server())
		srv->sendMovePlayer(this);
}

void PlayerSAO::setFov(f32 fov)
{
	if (fov != m_fov)
		markPlayerDirty();
	m_fov = fov;
}

void PlayerSAO::setWantedRange(u8 range)
{
	if (range != m_wanted_range)
		markPlayerDirty();
	m_wanted_range = range;
}

v3f PlayerSAO::getEyePosition() const
{
	v3f offset = m_player ? m_player->eye_offset_first : v3f();
	return m_base_position + getEyeOffset() + offset;
}

v3f PlayerSAO::getLookDir() const
{
	// Yaw 0 looks along +Z and turns towards -X; a positive pitch looks
	// down.
	const f32 pitch = m_pitch * (std::numbers::pi_v<f32> / 180.0f);
	const f32 yaw = m_rotation.Y * (std::numbers::pi_v<f32> / 180.0f);
	return v3f(-std::sin(yaw) * std::cos(pitch), -std::sin(pitch),
			std::cos(yaw) * std::cos(pitch));
}

/*
	Health
*/

void PlayerSAO::setHP(s32 hp, const PlayerHPChangeReason &reason, bool from_client)
{
	IPlayerObjectServer *srv = server();
	if (hp == (s32)m_hp) {
		// A client that reported damage must still be told the HP it is
		// to show.
		if (from_client && srv)
			srv->sendHP(getPeerID(), m_hp, true);
		return;
	}
	if (m_hp == 0 && hp < 0)
		return;

	s32 change = (s32)std::max<s64>((s64)hp - (s64)m_hp, std::numeric_limits<s32>::min());
	if (srv)
		change = srv->onPlayerHPChange(this, change, reason);

	s64 result = (s64)m_hp + std::min<s32>(change, 65535);
	result = std::clamp<s64>(result, 0, m_prop.hp_max);
	if (result < m_hp && itemgroup_get(m_armor_groups, "immortal") != 0)
		result = m_hp;

	const u16 new_hp = (u16)result;
	if ((m_hp == 0) != (new_hp == 0))
		m_properties_sent = false;

	if (new_hp == m_hp) {
		if (from_client && srv)
			srv->sendHP(getPeerID(), m_hp, true);
		return;
	}
	m_hp = new_hp;
	if (srv)
		srv->handlePlayerHPChange(this, reason);
}

void PlayerSAO::setBreath(u16 breath, bool send)
{
	if (m_player && breath != m_breath)
		markPlayerDirty();
	m_breath = std::min(breath, m_prop.breath_max);
	if (!send)
		return;
	if (IPlayerObjectServer *srv = server()) {
		srv->playerEvent(this, "breath_changed");
		srv->sendBreath(getPeerID(), m_breath);
	}
}

void PlayerSAO::respawn()
{
	infostream << "PlayerSAO::respawn(): Player " << m_name << " respawns" << std::endl;
	setHP(m_prop.hp_max, PlayerHPChangeReason(PlayerHPChangeReason::RESPAWN));
	setBreath(m_prop.breath_max, true);
	IPlayerObjectServer *srv = server();
	if (srv && !srv->onRespawnPlayer(this))
		setPos(srv->findSpawnPos());
}

u32 PlayerSAO::punch(v3f dir, const ToolCapabilities *toolcap, ServerActiveObject *puncher,
		float time_from_last_punch, u16 initial_wear)
{
	if (!toolcap)
		return 0;
	const bool puncher_is_player =
			puncher && puncher->getType() == ACTIVEOBJECT_TYPE_PLAYER;
	const bool immortal = itemgroup_get(m_armor_groups, "immortal") != 0;
	if (puncher_is_player && (immortal || !setting_bool("enable_pvp", true))) {
		m_messages_out.emplace(getId(), true, generatePunchCommand(m_hp));
		return 0;
	}

	const u16 old_hp = m_hp;
	const HitParams hit = getHitParams(m_armor_groups, *toolcap, time_from_last_punch,
			initial_wear);
	IPlayerObjectServer *srv = server();
	const bool handled = srv && srv->onPunchPlayer(this, puncher, time_from_last_punch,
					      *toolcap, dir, hit.hp);
	if (handled) {
		if (puncher_is_player)
			m_messages_out.emplace(getId(), true, generatePunchCommand(m_hp));
	} else {
		setHP((s32)m_hp - hit.hp,
				PlayerHPChangeReason(PlayerHPChangeReason::PLAYER_PUNCH, puncher));
	}

	logPunch(puncher, old_hp, handled);
	return (u32)std::max<s32>(hit.wear, 0);
}

void PlayerSAO::rightClick(ServerActiveObject *clicker)
{
	if (IPlayerObjectServer *srv = server())
		srv->onRightClickPlayer(this, clicker);
}

/*
	Inventory
*/

Inventory *PlayerSAO::getInventory() const
{
	return m_player ? &m_player->inventory : nullptr;
}

u16 PlayerSAO::getWieldIndex() const
{
	return m_player ? m_player->getWieldIndex() : 0;
}

bool PlayerSAO::setWieldedItem(const ItemStack &item)
{
	Inventory *inv = getInventory();
	InventoryList *list = inv ? inv->getList(getWieldList()) : nullptr;
	if (!list)
		return false;
	// The index may stand one past the last slot: then nothing is wielded
	// and nothing can be stored.
	const u16 index = getWieldIndex();
	if (index >= list->getSize())
		return false;
	list->changeItem(index, item);
	return true;
}

/*
	Movement anticheat
*/

bool PlayerSAO::checkMovementCheat()
{
	if (m_is_singleplayer || m_attachment_parent_id != 0 ||
			!(anticheat_flags() & ANTICHEAT_MOVEMENT) || !m_player) {
		m_last_good_position = m_base_position;
		m_teleported_from.clear();
		return false;
	}

	f32 override_h = 0.0f;
	f32 override_v = 0.0f;
	if (m_max_speed_override_time > 0.0f) {
		override_h = std::max(std::fabs(m_max_speed_override.X),
				std::fabs(m_max_speed_override.Z));
		override_v = std::fabs(m_max_speed_override.Y);
	}

	const RemotePlayer &p = *m_player;
	const PlayerPhysicsOverride &o = p.physics_override;
	const f32 walk = p.movement_speed_walk * o.speed_walk * o.speed;
	const f32 crouch = p.movement_speed_crouch * o.speed_crouch * o.speed;
	const f32 fast = p.movement_speed_fast * o.speed_fast * o.speed;
	const f32 climb = p.movement_speed_climb * o.speed_climb * o.speed;
	const f32 jump = p.movement_speed_jump * o.jump;

	f32 limit_h = std::max({crouch, walk, override_h});
	if (m_privs.count("fast"))
		limit_h = std::max(limit_h, fast);
	limit_h = std::max(limit_h, 0.0001f);

	const v3f d = m_base_position - m_last_good_position;
	const f32 dist_h = std::sqrt(d.X * d.X + d.Z * d.Z);
	const f32 to_target = d.getLengthSQ();
	const bool sent_before_teleport = std::any_of(m_teleported_from.begin(),
			m_teleported_from.end(),
			[&](v3f from) { return (m_base_position - from).getLengthSQ() < to_target; });
	if (!sent_before_teleport)
		m_teleported_from.clear();
	f32 required = dist_h / limit_h;
	if (d.Y > 0.0f) {
		const f32 limit_v = std::max({2.0f * jump, climb, override_v, 0.0001f, limit_h});
		required = std::max(required, d.Y / limit_v);
	}
	required /= anticheat_movement_tolerance();

	// A NaN time is no proof of a fair move.
	if (!sent_before_teleport &&
			(required <= 0.0f || (required == required && m_move_pool.take(required)))) {
		m_last_good_position = m_base_position;
		m_move_correction_wait = 0.0f;
		return false;
	}

	setBasePosition(m_last_good_position);
	// Positions already on their way when the client was corrected still
	// lead away from where it now stands. Each of them answered as a new
	// cheat sent the client back again and again (a correction per
	// position of a round trip) and counted one lag as many cheats.
	if (m_move_correction_wait > 0.0f)
		return false;
	const bool cheated = m_time_from_last_teleport > lagAllowance();
	if (cheated) {
		actionstream << "Server: " << m_name << " moved too fast: V=" << d.Y
			     << ", H=" << dist_h << "; resetting position." << std::endl;
		m_move_correction_wait = MOVE_CORRECTION_WAIT_S;
	}
	return cheated;
}

void PlayerSAO::setMaxSpeedOverride(const v3f &velocity)
{
	if (m_max_speed_override_time != 0.0f)
		m_max_speed_override += velocity;
	else
		m_max_speed_override = velocity;
	if (m_player) {
		const f32 accel = std::min(m_player->movement_acceleration_default,
				m_player->movement_acceleration_air);
		m_max_speed_override_time = m_max_speed_override.getLength() / accel / 10.0f;
	}
}
