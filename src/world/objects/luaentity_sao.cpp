#include "world/objects/luaentity_sao.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/system/log.h"
#include "world/items/inventory.h"
#include "world/items/tool.h"
#include "world/nodes/voxel_line_iterator.h"
#include "world/objects/collision.h"
#include "world/objects/environment.h"
#include "world/objects/luaentity_host.h"
#include "world/objects/player.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Active object message codes of the entity's own messages.
enum : u8
{
	AO_CMD_SET_TEXTURE_MOD = 2,
	AO_CMD_SET_SPRITE = 3,
};

constexpr u8 STATIC_VERSION = 1;
constexpr u8 STATIC_SECOND_VERSION = 2;
// The largest magnitude whose thousandths fit a signed 32-bit field.
constexpr f64 STATIC_FIELD_LIMIT = 2147483.0;

// A velocity component as stored: clamped, in thousandths, toward zero.
// Computed in double so the thousandths are those of the value itself.
s32 stored_speed(f32 v)
{
	if (std::isnan(v))
		return 0;
	const f64 clamped = std::clamp<f64>(v, -STATIC_FIELD_LIMIT, STATIC_FIELD_LIMIT);
	return static_cast<s32>(clamped * 1000.0);
}

// A rotation as stored. One too large for the field keeps its direction:
// a turn is the same after whole turns are taken off.
s32 stored_angle(f32 degrees)
{
	if (!std::isfinite(degrees))
		return 0;
	f64 d = degrees;
	if (std::fabs(d) > STATIC_FIELD_LIMIT)
		d = std::fmod(d, 360.0);
	return static_cast<s32>(d * 1000.0);
}

f32 from_thousandths(s32 v)
{
	return static_cast<f32>(v) / 1000.0f;
}

// What the puncher holds: for a player the wielded stack or the hand, for
// another object the stack of its wield list, else nothing.
std::optional<ItemStack> wielded_item_of(ServerActiveObject *obj)
{
	if (!obj)
		return std::nullopt;
	if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER) {
		if (const RemotePlayer *player = static_cast<PlayerSAO *>(obj)->getPlayer()) {
			ItemStack selected, hand;
			return *player->getWieldedItem(&selected, &hand);
		}
	}
	Inventory *inv = obj->getInventory();
	const InventoryList *list = inv ? inv->getList(obj->getWieldList()) : nullptr;
	if (!list)
		return std::nullopt;
	if (obj->getWieldIndex() < list->getSize())
		return list->getItem(obj->getWieldIndex());
	return ItemStack();
}

std::string format_pos(v3f p)
{
	std::ostringstream os;
	os << "(" << p.X << "," << p.Y << "," << p.Z << ")";
	return os.str();
}

} // namespace

LuaEntitySAO::LuaEntitySAO(IServerObjectHost *host, v3f pos, const std::string &data) :
	UnitSAO(host, pos)
{
	readStaticData(data);
}

LuaEntitySAO::LuaEntitySAO(IServerObjectHost *host, v3f pos, const std::string &name,
		const std::string &state) :
	UnitSAO(host, pos), m_init_name(name), m_init_state(state), m_guid(newGUID())
{
}

void LuaEntitySAO::readStaticData(const std::string &data)
{
	std::string name, state;
	u16 hp = 1;
	v3f velocity, rotation;
	bool has_guid = false;
	MyGUID guid;

	if (!data.empty()) {
		std::istringstream is(data, std::ios::binary);
		const u8 version = readU8(is);
		name = deSerializeString16(is);
		state = deSerializeString32(is);
		if (version != 0) {
			hp = readU16(is);
			velocity.X = from_thousandths(readS32(is));
			velocity.Y = from_thousandths(readS32(is));
			velocity.Z = from_thousandths(readS32(is));
			rotation.Y = from_thousandths(readS32(is));
			if (stream_has_more(is)) {
				const u8 second_version = readU8(is);
				if (second_version != 0) {
					rotation.X = from_thousandths(readS32(is));
					rotation.Z = from_thousandths(readS32(is));
				}
				if (second_version >= 2) {
					guid.deSerialize(is);
					has_guid = true;
				}
			}
		}
	}

	infostream << "LuaEntitySAO(name=\"" << name << "\" state is ";
	if (state.empty())
		infostream << "empty";
	else
		infostream << state.size() << " bytes";
	infostream << ")" << std::endl;

	m_init_name = std::move(name);
	m_init_state = std::move(state);
	m_hp = hp;
	m_velocity = velocity;
	m_rotation = rotation;
	m_guid = has_guid ? guid : newGUID();
}

LuaEntitySAO::~LuaEntitySAO()
{
	if (!m_registered)
		return;
	if (ILuaEntityScripts *s = entityHost() ? entityHost()->getEntityScripts() : nullptr)
		s->luaentity_Remove(getId());
	else
		verbosestream << "~LuaEntitySAO: script iface missing (m_id=" << getId() << ")"
			      << std::endl;
}

ILuaEntityHost *LuaEntitySAO::entityHost() const
{
	return m_host ? m_host->getLuaEntityHost() : nullptr;
}

ILuaEntityScripts *LuaEntitySAO::scripts() const
{
	if (!m_registered)
		return nullptr;
	ILuaEntityHost *host = entityHost();
	return host ? host->getEntityScripts() : nullptr;
}

MyGUID LuaEntitySAO::newGUID() const
{
	if (ILuaEntityHost *host = entityHost())
		return host->nextGUID();
	// Outside a world (offline tools) a generator of its own still gives
	// every entity a different identity.
	static GUIDGenerator fallback;
	return fallback.next();
}

std::string LuaEntitySAO::getDescription()
{
	const v3s16 p = voxalgo::world_to_node(m_base_position);
	std::ostringstream os;
	os << "LuaEntitySAO \"" << m_init_name << "\" at (" << p.X << "," << p.Y << "," << p.Z
	   << ")";
	return os.str();
}

std::string LuaEntitySAO::getGUID()
{
	return "@" + m_guid.base64();
}

bool LuaEntitySAO::getCollisionBox(aabb3f *toset) const
{
	if (!m_prop.physical)
		return false;
	toset->MinEdge = m_prop.collisionbox.MinEdge * BS + m_base_position;
	toset->MaxEdge = m_prop.collisionbox.MaxEdge * BS + m_base_position;
	return true;
}

bool LuaEntitySAO::getSelectionBox(aabb3f *toset) const
{
	if (!m_prop.is_visible)
		return false;
	return UnitSAO::getSelectionBox(toset);
}

/*
	Life in the environment
*/

void LuaEntitySAO::addedToEnvironment(u32 dtime_s)
{
	ILuaEntityHost *host = entityHost();
	ILuaEntityScripts *s = host ? host->getEntityScripts() : nullptr;
	m_registered = s && s->luaentity_Add(getId(), m_init_name.c_str());

	if (m_registered) {
		s->luaentity_GetProperties(getId(), this, &m_prop, m_init_name);
		m_hp = m_prop.hp_max;
		s->luaentity_Activate(getId(), m_init_state, dtime_s);
	} else {
		// Kept as it came, state and HP included, for the next store.
		m_prop.infotext = m_init_name;
		m_prop.textures = {"unknown_object.png"};
	}
}

void LuaEntitySAO::onMarkedForRemoval()
{
	UnitSAO::onMarkedForRemoval();
	if (ILuaEntityScripts *s = scripts(); s && !isGone())
		s->luaentity_Deactivate(getId(), true);
}

void LuaEntitySAO::onMarkedForDeactivation()
{
	UnitSAO::onMarkedForDeactivation();
	if (ILuaEntityScripts *s = scripts(); s && !isGone())
		s->luaentity_Deactivate(getId(), false);
}

void LuaEntitySAO::step(float dtime, bool send_recommended)
{
	if (!m_properties_sent) {
		m_properties_sent = true;
		m_messages_out.emplace(getId(), true, generateSetPropertiesCommand(m_prop));
	}
	if (!m_texture_modifier_sent) {
		m_texture_modifier_sent = true;
		m_messages_out.emplace(getId(), true, generateSetTextureModCommand());
	}

	if (m_attachment_parent_id != 0 && !getParent()) {
		warningstream << "LuaEntitySAO::step() " << m_init_name << " at "
			      << format_pos(m_last_sent_position) << ", id=" << getId()
			      << " is attached to nonexistent parent. This is a bug." << std::endl;
		clearParentAttachment();
		sendPosition(false, true);
	}

	m_last_sent_position_timer += dtime;

	CollisionMoveResult moveresult;
	CollisionMoveResult *moveresult_p = nullptr;
	if (ServerActiveObject *parent = getParent()) {
		setBasePosition(parent->getBasePosition());
		m_velocity = v3f();
		m_acceleration = v3f();
	} else if (m_prop.physical) {
		ILuaEntityHost *host = entityHost();
		Environment *env = host ? host->getCollisionEnvironment() : nullptr;
		if (env) {
			const aabb3f box(m_prop.collisionbox.MinEdge * BS,
					m_prop.collisionbox.MaxEdge * BS);
			v3f p_pos = m_base_position;
			v3f p_velocity = m_velocity;
			moveresult = collisionMoveSimple(env, env->getGameDef(), box,
					m_prop.stepheight, dtime, &p_pos, &p_velocity, m_acceleration, this,
					m_prop.collide_with_objects, m_prop.step_up_mode);
			moveresult_p = &moveresult;
			setBasePosition(p_pos);
			m_velocity = p_velocity;
		}
	} else {
		addPos((m_velocity + m_acceleration * 0.5f * dtime) * dtime);
		m_velocity += m_acceleration * dtime;
	}

	if (m_attachment_parent_id == 0)
		stepFacing(dtime);

	if (std::fabs(m_prop.automatic_rotate) > 0.001f) {
		m_rotation_add_yaw = std::fmod(
				m_rotation_add_yaw + dtime * m_prop.automatic_rotate * 57.29578f, 360.0f);
	}

	if (ILuaEntityScripts *s = scripts())
		s->luaentity_Step(getId(), dtime, moveresult_p);

	if (!send_recommended)
		return;
	if (m_attachment_parent_id == 0) {
		// Quick changes are sent coarsely, slow drifts finely once some
		// time has passed.
		f32 minchange = 0.2f * BS;
		if (m_last_sent_position_timer > 1.0f)
			minchange = 0.01f * BS;
		else if (m_last_sent_position_timer > 0.2f)
			minchange = 0.05f * BS;
		const f32 move_d = m_base_position.getDistanceFrom(m_last_sent_position) +
				m_last_sent_move_precision;
		const f32 vel_d = (m_velocity - m_last_sent_velocity).getLength();
		const bool turned = std::fabs(m_rotation.X - m_last_sent_rotation.X) > 1.0f ||
				std::fabs(m_rotation.Y - m_last_sent_rotation.Y) > 1.0f ||
				std::fabs(m_rotation.Z - m_last_sent_rotation.Z) > 1.0f;
		if (move_d > minchange || vel_d > minchange || turned)
			sendPosition(true, false);
	}
	sendOutdatedData();
}

void LuaEntitySAO::stepFacing(float dtime)
{
	if (!m_prop.automatic_face_movement_dir ||
			!(std::fabs(m_velocity.Z) > 0.001f || std::fabs(m_velocity.X) > 0.001f))
		return;
	const f32 target = std::atan2(m_velocity.Z, m_velocity.X) * 180.0f / 3.14159265358979f +
			m_prop.automatic_face_movement_dir_offset;
	const f32 max_rotation = m_prop.automatic_face_movement_max_rotation_per_sec;
	if (max_rotation <= 0.0f) {
		m_rotation.Y = target;
		return;
	}
	f32 yaw = std::fmod(m_rotation.Y, 360.0f);
	if (yaw < 0.0f)
		yaw += 360.0f;
	const f32 step = max_rotation * dtime;
	// Both angles taken into one turn, so that a target below zero (atan2
	// gives down to -180) is not mistaken for one within reach.
	f32 difference = std::fmod(target - yaw, 360.0f);
	if (difference < 0.0f)
		difference += 360.0f;
	if (difference <= step || 360.0f - difference <= step) {
		yaw = target;
	} else {
		yaw += difference < 180.0f ? step : -step;
		if (yaw >= 360.0f)
			yaw -= 360.0f;
	}
	m_rotation.Y = yaw;
}

void LuaEntitySAO::setPos(const v3f &pos)
{
	if (m_attachment_parent_id != 0)
		return;
	setBasePosition(pos);
	sendPosition(false, true);
}

void LuaEntitySAO::moveTo(v3f pos, bool continuous)
{
	if (m_attachment_parent_id != 0)
		return;
	setBasePosition(pos);
	if (!continuous)
		sendPosition(true, true);
}

void LuaEntitySAO::sendPosition(bool do_interpolate, bool is_movement_end)
{
	if (m_attachment_parent_id != 0)
		return;
	// Attachment and the rest reach clients before the position does.
	sendOutdatedData();

	m_last_sent_move_precision = m_base_position.getDistanceFrom(m_last_sent_position);
	m_last_sent_position_timer = 0.0f;
	m_last_sent_position = m_base_position;
	m_last_sent_velocity = m_velocity;
	m_last_sent_rotation = m_rotation;

	ILuaEntityHost *host = entityHost();
	const f32 interval = host ? host->getRecommendedSendInterval() : 0.1f;
	m_messages_out.emplace(getId(), false,
			generateUpdatePositionCommand(m_base_position, m_velocity, m_acceleration,
					m_rotation, do_interpolate, is_movement_end, interval,
					m_rotation_interpolation));
	m_rotation_interpolation = true;
}

/*
	Messages and stored data
*/

std::string LuaEntitySAO::getClientInitializationData(u16 protocol_version)
{
	std::vector<std::string> messages;
	appendLookMessages(messages);
	appendChildMessages(messages, protocol_version);
	messages.push_back(generateSetTextureModCommand());
	return generateClientInitData(m_init_name, false, messages);
}

void LuaEntitySAO::getStaticData(std::string *result) const
{
	std::ostringstream os(std::ios::binary);
	writeU8(os, STATIC_VERSION);
	os << serializeString16(m_init_name);
	if (ILuaEntityScripts *s = scripts())
		os << serializeString32(s->luaentity_GetStaticdata(getId()));
	else
		os << serializeString32(m_init_state);
	writeU16(os, m_hp);
	writeS32(os, stored_speed(m_velocity.X));
	writeS32(os, stored_speed(m_velocity.Y));
	writeS32(os, stored_speed(m_velocity.Z));
	writeS32(os, stored_angle(m_rotation.Y));
	writeU8(os, STATIC_SECOND_VERSION);
	writeS32(os, stored_angle(m_rotation.X));
	writeS32(os, stored_angle(m_rotation.Z));
	m_guid.serialize(os);
	*result = os.str();
}

void LuaEntitySAO::setTextureMod(const std::string &mod)
{
	if (mod == m_current_texture_modifier)
		return;
	checkLength("texture modifier", mod);
	m_current_texture_modifier = mod;
	m_texture_modifier_sent = false;
}

std::string LuaEntitySAO::generateSetTextureModCommand() const
{
	std::string out;
	out.push_back(static_cast<char>(AO_CMD_SET_TEXTURE_MOD));
	out.append(serializeString16(m_current_texture_modifier));
	return out;
}

std::string LuaEntitySAO::generateSetSpriteCommand(v2s16 p, u16 num_frames, f32 framelength,
		bool select_horiz_by_yawpitch)
{
	std::ostringstream os(std::ios::binary);
	writeU8(os, AO_CMD_SET_SPRITE);
	writeV2S16(os, p);
	writeU16(os, num_frames);
	writeF32(os, framelength);
	writeU8(os, select_horiz_by_yawpitch);
	return os.str();
}

void LuaEntitySAO::setSprite(v2s16 p, int num_frames, f32 framelength,
		bool select_horiz_by_yawpitch)
{
	checkFinite("sprite frame length", framelength);
	m_messages_out.emplace(getId(), true,
			generateSetSpriteCommand(p, static_cast<u16>(num_frames), framelength,
					select_horiz_by_yawpitch));
}

/*
	HP, punches and clicks
*/

void LuaEntitySAO::setHP(s32 hp, const PlayerHPChangeReason &reason)
{
	m_hp = static_cast<u16>(std::clamp<s32>(hp, 0, 65535));
	m_messages_out.emplace(getId(), true, generatePunchCommand(m_hp));

	if (m_hp != 0 || isGone())
		return;
	if (ILuaEntityScripts *s = scripts()) {
		ServerActiveObject *killer =
				reason.type == PlayerHPChangeReason::PLAYER_PUNCH ? reason.object : nullptr;
		s->luaentity_run_simple_callback(getId(), killer, "on_death");
	}
	// on_death may have removed the entity itself.
	if (!isPendingRemoval())
		markForRemoval();
}

u32 LuaEntitySAO::punch(v3f dir, const ToolCapabilities *toolcap, ServerActiveObject *puncher,
		float time_from_last_punch, u16 initial_wear)
{
	if (!m_registered) {
		// An entity nobody knows any more can only be cleared away.
		markForRemoval();
		return 0;
	}

	const u16 old_hp = m_hp;
	const std::optional<ItemStack> tool_item = wielded_item_of(puncher);
	const ToolCapabilities no_capabilities;
	const ToolCapabilities &caps = toolcap ? *toolcap : no_capabilities;
	const PunchOutcome result = getPunchDamage(m_armor_groups, caps,
			tool_item ? &*tool_item : nullptr, time_from_last_punch, initial_wear);

	bool handled = false;
	if (ILuaEntityScripts *s = scripts())
		handled = s->luaentity_Punch(getId(), puncher, time_from_last_punch, &caps, dir,
				result.punched ? result.hit.hp : 0);

	if (!handled && result.punched) {
		setHP(static_cast<s32>(m_hp) - result.hit.hp,
				PlayerHPChangeReason(PlayerHPChangeReason::PLAYER_PUNCH, puncher));
	}

	logPunch(puncher, old_hp, handled);
	return static_cast<u32>(std::max<s32>(result.hit.wear, 0));
}

void LuaEntitySAO::rightClick(ServerActiveObject *clicker)
{
	if (ILuaEntityScripts *s = scripts())
		s->luaentity_run_simple_callback(getId(), clicker, "on_rightclick");
}
