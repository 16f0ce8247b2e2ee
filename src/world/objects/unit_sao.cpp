#include "world/objects/unit_sao.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/math/numeric.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"

namespace
{

// Active object message codes.
enum : u8
{
	AO_CMD_SET_PROPERTIES = 0,
	AO_CMD_UPDATE_POSITION = 1,
	AO_CMD_PUNCHED = 4,
	AO_CMD_UPDATE_ARMOR_GROUPS = 5,
	AO_CMD_SET_ANIMATION = 6,
	AO_CMD_SET_BONE_POSITION = 7,
	AO_CMD_ATTACH_TO = 8,
	AO_CMD_SET_ANIMATION_SPEED = 12,
	AO_CMD_STOP_ANIMATION = 13,
};

// The init data's own format version; clients refuse 0.
constexpr u8 INIT_DATA_VERSION = 1;
constexpr size_t MAX_INIT_MESSAGES = 255;
// However long an attachment chain is, walking it ends; no real chain
// comes close, since every object of it needs an id.
constexpr u32 MAX_CHAIN = 0x10000;

// Small writers over a string, so that the builders read like their formats.
// Room for every fixed-size message at once.
constexpr size_t MESSAGE_RESERVE = 64;

void put_u8(std::string &out, u8 v)
{
	out.push_back(static_cast<char>(v));
}

void put_u16(std::string &out, u16 v)
{
	char b[2];
	writeU16(reinterpret_cast<u8 *>(b), v);
	out.append(b, 2);
}

void put_s16(std::string &out, s16 v)
{
	put_u16(out, static_cast<u16>(v));
}

void put_u32(std::string &out, u32 v)
{
	char b[4];
	writeU32(reinterpret_cast<u8 *>(b), v);
	out.append(b, 4);
}

void put_f32(std::string &out, f32 v)
{
	char b[4];
	writeF32(reinterpret_cast<u8 *>(b), v);
	out.append(b, 4);
}

void put_v2f(std::string &out, v2f v)
{
	put_f32(out, v.X);
	put_f32(out, v.Y);
}

void put_v3f(std::string &out, v3f v)
{
	put_f32(out, v.X);
	put_f32(out, v.Y);
	put_f32(out, v.Z);
}

s16 clamp_s16(int v)
{
	return static_cast<s16>(std::clamp<int>(v, std::numeric_limits<s16>::min(),
			std::numeric_limits<s16>::max()));
}

} // namespace

UnitSAO::UnitSAO(IServerObjectHost *host, v3f pos) : ServerActiveObject(host, pos) {}

std::string UnitSAO::fieldError(const char *field, const std::string &what) const
{
	return "Object " + std::to_string(getId()) + " (" +
			const_cast<UnitSAO *>(this)->getDescription() + "): " + field + " " + what;
}

void UnitSAO::checkFinite(const char *field, v3f value) const
{
	if (!is_finite(value))
		throw ModError(fieldError(field, "is not a finite number"));
}

void UnitSAO::checkFinite(const char *field, f32 value) const
{
	if (!std::isfinite(value))
		throw ModError(fieldError(field, "is not a finite number"));
}

void UnitSAO::checkLength(const char *field, const std::string &value) const
{
	if (value.size() > STRING_MAX_LEN) {
		throw ModError(fieldError(field, "is " + std::to_string(value.size()) +
				" bytes long, at most " + std::to_string(STRING_MAX_LEN) + " are allowed"));
	}
}

void UnitSAO::checkTrack(const AnimationTrack &track) const
{
	if (const u16 *index = std::get_if<u16>(&track)) {
		// Index + 1 is sent in 16 bits.
		if (*index == std::numeric_limits<u16>::max())
			throw ModError(fieldError("animation track", "index 65535 is out of range"));
	} else {
		checkLength("animation track name", std::get<std::string>(track));
	}
}

void UnitSAO::setRotation(v3f rotation)
{
	checkFinite("rotation", rotation);
	m_rotation = rotation;
}

v3f UnitSAO::getTotalRotation() const
{
	v3f rotation = m_rotation;
	rotation.Y += m_rotation_add_yaw;
	return rotation;
}

bool UnitSAO::getSelectionBox(aabb3f *toset) const
{
	*toset = aabb3f(m_prop.selectionbox.MinEdge * 10.0f, m_prop.selectionbox.MaxEdge * 10.0f);
	return true;
}

void UnitSAO::setArmorGroups(const ItemGroupList &armor_groups)
{
	if (armor_groups.size() > std::numeric_limits<u16>::max())
		throw ModError(fieldError("armor groups", "are more than 65535"));
	for (const auto &group : armor_groups)
		checkLength("armor group name", group.first);
	m_armor_groups = armor_groups;
	m_armor_groups_sent = false;
}

/*
	Animations
*/

void UnitSAO::setAnimation(const AnimationTrack &track, const scene::TrackAnimSpec &spec)
{
	checkTrack(track);
	// An open-ended range (to the last frame) is +infinity.
	checkFinite("animation frame range", v3f(spec.min_frame, 0.0f, spec.frame));
	if (std::isnan(spec.max_frame) || spec.max_frame == -std::numeric_limits<f32>::infinity())
		throw ModError(fieldError("animation frame range", "is not a number"));
	checkFinite("animation speed", spec.speed);
	checkFinite("animation blend", spec.blend);
	m_animations[track] = TrackState{spec, AnimationState::FULL_UPDATE};
	m_animations_unsent = true;
}

bool UnitSAO::getAnimation(const AnimationTrack &track, scene::TrackAnimSpec *spec) const
{
	auto it = m_animations.find(track);
	if (it == m_animations.end() || it->second.state == AnimationState::STOPPED ||
			it->second.state == AnimationState::STOPPED_SENT)
		return false;
	if (spec)
		*spec = it->second.spec;
	return true;
}

std::vector<std::pair<AnimationTrack, scene::TrackAnimSpec>> UnitSAO::getAllAnimations() const
{
	std::vector<std::pair<AnimationTrack, scene::TrackAnimSpec>> result;
	for (const auto &[track, state] : m_animations) {
		if (state.state != AnimationState::STOPPED &&
				state.state != AnimationState::STOPPED_SENT)
			result.emplace_back(track, state.spec);
	}
	return result;
}

void UnitSAO::stopAnimation(const AnimationTrack &track)
{
	auto it = m_animations.find(track);
	if (it == m_animations.end() || it->second.state == AnimationState::STOPPED ||
			it->second.state == AnimationState::STOPPED_SENT)
		return;
	it->second.spec = scene::TrackAnimSpec();
	it->second.state = AnimationState::STOPPED;
	m_animations_unsent = true;
}

void UnitSAO::setAnimationSpeed(const AnimationTrack &track, f32 speed)
{
	checkFinite("animation speed", speed);
	auto it = m_animations.find(track);
	if (it == m_animations.end() || it->second.state == AnimationState::STOPPED ||
			it->second.state == AnimationState::STOPPED_SENT)
		return;
	it->second.spec.speed = speed;
	if (it->second.state != AnimationState::FULL_UPDATE)
		it->second.state = AnimationState::SPEED_UPDATE;
	m_animations_unsent = true;
}

/*
	Bone overrides
*/

void UnitSAO::setBoneOverride(const std::string &bone, const BoneOverride &props)
{
	checkLength("bone name", bone);
	checkFinite("bone position", props.position.vector);
	checkFinite("bone rotation", props.rotation.next_radians);
	checkFinite("bone scale", props.scale.vector);
	checkFinite("bone position interpolation", props.position.interp_timer);
	checkFinite("bone rotation interpolation", props.rotation.interp_timer);
	checkFinite("bone scale interpolation", props.scale.interp_timer);
	m_bone_override[bone] = props;
	m_bone_override_unsent.insert(bone);
}

BoneOverride UnitSAO::getBoneOverride(const std::string &bone) const
{
	auto it = m_bone_override.find(bone);
	return it == m_bone_override.end() ? BoneOverride() : it->second;
}

/*
	Attachments
*/

ServerActiveObject *UnitSAO::getParent() const
{
	if (m_attachment_parent_id == 0 || !m_host)
		return nullptr;
	return m_host->getActiveObject(m_attachment_parent_id);
}

bool UnitSAO::wouldBeOwnAncestor(object_t parent_id) const
{
	object_t id = parent_id;
	for (u32 steps = 0; id != 0 && steps < MAX_CHAIN; ++steps) {
		if (id == getId())
			return true;
		ServerActiveObject *obj = m_host ? m_host->getActiveObject(id) : nullptr;
		if (!obj)
			return false;
		object_t next = 0;
		obj->getAttachment(&next, nullptr, nullptr, nullptr, nullptr);
		id = next;
	}
	// A chain this long cannot be made of distinct objects: it is a loop.
	return id != 0;
}

size_t UnitSAO::chainDepthAbove(object_t parent_id) const
{
	size_t depth = 0;
	for (object_t id = parent_id; id != 0 && depth <= ATTACHMENT_CHAIN_MAX; ++depth) {
		ServerActiveObject *obj = m_host ? m_host->getActiveObject(id) : nullptr;
		if (!obj)
			break;
		object_t next = 0;
		obj->getAttachment(&next, nullptr, nullptr, nullptr, nullptr);
		id = next;
	}
	return depth;
}

size_t UnitSAO::attachedChainDepth(size_t most) const
{
	if (most <= 1 || !m_host)
		return 1;
	size_t deepest = 0;
	for (object_t child_id : m_attachment_child_ids) {
		auto *child = dynamic_cast<UnitSAO *>(m_host->getActiveObject(child_id));
		// Only children that name this object count: a stale id cannot
		// make the walk go round.
		if (!child || child->m_attachment_parent_id != getId())
			continue;
		deepest = std::max(deepest, child->attachedChainDepth(most - 1));
		if (deepest + 1 >= most)
			break;
	}
	return deepest + 1;
}

void UnitSAO::setAttachment(object_t parent_id, const std::string &bone, v3f position,
		v3f rotation, bool force_visible)
{
	if (parent_id != 0 && wouldBeOwnAncestor(parent_id)) {
		warningstream << "Mod bug: Attempted to attach object " << getId() << " to parent "
				<< parent_id << " but former is an (in)direct parent of latter." << std::endl;
		return;
	}
	// The whole chain counts: above the new parent and below this object,
	// so a chain built from its bottom is held to the limit as well.
	if (parent_id != 0 && parent_id != m_attachment_parent_id &&
			chainDepthAbove(parent_id) + attachedChainDepth(ATTACHMENT_CHAIN_MAX + 1) >
					ATTACHMENT_CHAIN_MAX) {
		warningstream << "Mod bug: Attempted to attach object " << getId() << " to parent "
				<< parent_id << " in a chain deeper than " << ATTACHMENT_CHAIN_MAX
				<< " objects" << std::endl;
		return;
	}
	checkLength("attachment bone", bone);
	checkFinite("attachment position", position);
	checkFinite("attachment rotation", rotation);

	const object_t old_parent_id = m_attachment_parent_id;
	if (old_parent_id != parent_id && old_parent_id != 0) {
		if (ServerActiveObject *old_parent = getParent())
			old_parent->removeAttachmentChild(getId());
	}
	m_attachment_parent_id = parent_id;
	m_attachment_bone = bone;
	m_attachment_position = position;
	m_attachment_rotation = rotation;
	m_force_visible = force_visible;
	m_attachment_sent = false;
	ServerActiveObject *new_parent = getParent();
	if (new_parent)
		new_parent->addAttachmentChild(getId());
	recalculateEffectiveObservers();

	if (old_parent_id == parent_id || !m_host)
		return;
	if (m_attachment_callback) {
		// A callback of an outer call attached this object again; that
		// call runs its remaining callbacks, these would only repeat them.
		verbosestream << "UnitSAO::setAttachment() id=" << getId()
				<< " nested call detected (" << m_attachment_callback << ")." << std::endl;
		return;
	}

	struct CallbackScope
	{
		CallbackScope(const char *&slot, const char *name) : slot(slot) { slot = name; }
		~CallbackScope() { slot = nullptr; }
		const char *&slot;
	};
	auto is_entity = [](ServerActiveObject *obj) {
		return obj && obj->getType() == ACTIVEOBJECT_TYPE_LUAENTITY;
	};
	IServerObjectHost *host = m_host;
	const object_t id = getId();
	if (old_parent_id != 0) {
		ServerActiveObject *old_parent = host->getActiveObject(old_parent_id);
		if (getType() == ACTIVEOBJECT_TYPE_LUAENTITY) {
			CallbackScope scope(m_attachment_callback, "on_detach");
			host->onEntityDetach(id, old_parent);
		}
		if (is_entity(old_parent)) {
			CallbackScope scope(m_attachment_callback, "on_detach_child");
			host->onEntityDetachChild(old_parent_id, this);
		}
	}
	if (parent_id != 0) {
		ServerActiveObject *parent = host->getActiveObject(parent_id);
		if (is_entity(parent)) {
			CallbackScope scope(m_attachment_callback, "on_attach_child");
			host->onEntityAttachChild(parent_id, this);
		}
	}
}

void UnitSAO::getAttachment(object_t *parent_id, std::string *bone, v3f *position,
		v3f *rotation, bool *force_visible) const
{
	if (parent_id)
		*parent_id = m_attachment_parent_id;
	if (bone)
		*bone = m_attachment_bone;
	if (position)
		*position = m_attachment_position;
	if (rotation)
		*rotation = m_attachment_rotation;
	if (force_visible)
		*force_visible = m_force_visible;
}

void UnitSAO::clearChildAttachments()
{
	// Each child's detach takes it out of the set being walked.
	const std::set<object_t> children = m_attachment_child_ids;
	for (object_t child_id : children) {
		ServerActiveObject *child = m_host ? m_host->getActiveObject(child_id) : nullptr;
		if (child)
			child->clearParentAttachment();
	}
	m_attachment_child_ids.clear();
}

void UnitSAO::addAttachmentChild(object_t child_id)
{
	m_attachment_child_ids.insert(child_id);
}

void UnitSAO::removeAttachmentChild(object_t child_id)
{
	m_attachment_child_ids.erase(child_id);
}

void UnitSAO::logPunch(ServerActiveObject *puncher, u16 old_hp, bool handled)
{
	if (puncher) {
		actionstream << puncher->getDescription() << " (id=" << puncher->getId()
			     << ", hp=" << puncher->getHP() << ")";
	} else {
		actionstream << "(none)";
	}
	actionstream << " punched " << getDescription() << " (id=" << getId() << ", hp=" << m_hp
		     << "), damage=" << (static_cast<int>(old_hp) - static_cast<int>(m_hp))
		     << (handled ? " (handled by Lua)" : "") << std::endl;
}

void UnitSAO::onMarkedForRemoval()
{
	clearParentAttachment();
	clearChildAttachments();
}

void UnitSAO::onMarkedForDeactivation()
{
	clearParentAttachment();
	clearChildAttachments();
}

/*
	Sending
*/

void UnitSAO::sendOutdatedData()
{
	const object_t id = getId();
	if (!m_armor_groups_sent) {
		m_armor_groups_sent = true;
		m_messages_out.emplace(id, true, generateUpdateArmorGroupsCommand());
	}

	if (m_animations_unsent) {
		m_animations_unsent = false;
		for (auto &[track, state] : m_animations)
			queueAnimationUpdate(track, state);
	}

	if (!m_bone_override_unsent.empty()) {
		for (const std::string &bone : m_bone_override_unsent) {
			m_messages_out.emplace(id, true,
					generateUpdateBoneOverrideCommand(bone, m_bone_override[bone]));
		}
		m_bone_override_unsent.clear();
	}

	if (!m_attachment_sent) {
		m_attachment_sent = true;
		m_messages_out.emplace(id, true, generateUpdateAttachmentCommand());
	}
}

void UnitSAO::queueAnimationUpdate(const AnimationTrack &track, TrackState &state)
{
	switch (state.state) {
	case AnimationState::FULL_UPDATE:
		m_messages_out.emplace(getId(), true, generateUpdateAnimationCommand(track, state.spec));
		state.state = AnimationState::UP_TO_DATE;
		break;
	case AnimationState::SPEED_UPDATE:
		m_messages_out.emplace(getId(), true,
				generateUpdateAnimationSpeedCommand(track, state.spec.speed));
		state.state = AnimationState::UP_TO_DATE;
		break;
	case AnimationState::STOPPED:
		m_messages_out.emplace(getId(), true, generateStopAnimationCommand(track));
		state.state = AnimationState::STOPPED_SENT;
		break;
	case AnimationState::UP_TO_DATE:
	case AnimationState::STOPPED_SENT:
		break;
	}
}

void UnitSAO::writeTrack(std::string &out, const AnimationTrack &track)
{
	if (const u16 *index = std::get_if<u16>(&track)) {
		put_u16(out, static_cast<u16>(*index + 1));
	} else {
		put_u16(out, 0);
		out.append(serializeString16(std::get<std::string>(track)));
	}
}

std::string UnitSAO::generateSetPropertiesCommand(const ObjectProperties &prop) const
{
	std::ostringstream os(std::ios::binary);
	writeU8(os, AO_CMD_SET_PROPERTIES);
	prop.serialize(os);
	return os.str();
}

std::string UnitSAO::generateUpdateArmorGroupsCommand() const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_UPDATE_ARMOR_GROUPS);
	put_u16(out, static_cast<u16>(m_armor_groups.size()));
	for (const auto &[name, rating] : m_armor_groups) {
		out.append(serializeString16(name));
		put_s16(out, clamp_s16(rating));
	}
	return out;
}

std::string UnitSAO::generateUpdateAnimationCommand(const AnimationTrack &track,
		const scene::TrackAnimSpec &spec) const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_SET_ANIMATION);
	put_v2f(out, v2f(spec.min_frame, spec.max_frame));
	put_f32(out, spec.speed);
	put_f32(out, spec.blend);
	put_u8(out, !spec.loop);
	writeTrack(out, track);
	put_u32(out, spec.priority);
	put_f32(out, spec.frame);
	return out;
}

std::string UnitSAO::generateUpdateAnimationSpeedCommand(const AnimationTrack &track,
		f32 speed) const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_SET_ANIMATION_SPEED);
	put_f32(out, speed);
	writeTrack(out, track);
	return out;
}

std::string UnitSAO::generateStopAnimationCommand(const AnimationTrack &track) const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_STOP_ANIMATION);
	writeTrack(out, track);
	return out;
}

std::string UnitSAO::generateUpdateBoneOverrideCommand(const std::string &bone,
		const BoneOverride &props) const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_SET_BONE_POSITION);
	out.append(serializeString16(bone));
	put_v3f(out, props.position.vector);
	put_v3f(out, props.rotation.next_radians * RAD_TO_DEG);
	put_v3f(out, props.scale.vector);
	put_f32(out, props.position.interp_timer);
	put_f32(out, props.rotation.interp_timer);
	put_f32(out, props.scale.interp_timer);
	put_u8(out, (props.position.absolute ? 1 : 0) | (props.rotation.absolute ? 2 : 0) |
			(props.scale.absolute ? 4 : 0));
	return out;
}

std::string UnitSAO::generateUpdateAttachmentCommand() const
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_ATTACH_TO);
	put_u16(out, m_attachment_parent_id);
	out.append(serializeString16(m_attachment_bone));
	put_v3f(out, m_attachment_position);
	put_v3f(out, m_attachment_rotation);
	put_u8(out, m_force_visible);
	return out;
}

std::string UnitSAO::generatePunchCommand(u16 result_hp)
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_PUNCHED);
	put_u16(out, result_hp);
	return out;
}

std::string UnitSAO::generateUpdatePositionCommand(const v3f &position, const v3f &velocity,
		const v3f &acceleration, const v3f &rotation, bool do_interpolate,
		bool is_movement_end, f32 update_interval, bool rotation_interpolation)
{
	std::string out;
	out.reserve(MESSAGE_RESERVE);
	put_u8(out, AO_CMD_UPDATE_POSITION);
	put_v3f(out, position);
	put_v3f(out, velocity);
	put_v3f(out, acceleration);
	put_v3f(out, rotation);
	put_u8(out, do_interpolate);
	put_u8(out, is_movement_end);
	put_f32(out, update_interval);
	put_u8(out, rotation_interpolation);
	return out;
}

void UnitSAO::appendLookMessages(std::vector<std::string> &messages) const
{
	messages.push_back(generateSetPropertiesCommand(m_prop));
	messages.push_back(generateUpdateArmorGroupsCommand());
	for (const auto &[track, spec] : getAllAnimations())
		messages.push_back(generateUpdateAnimationCommand(track, spec));
	for (const auto &[bone, props] : getBoneOverrides())
		messages.push_back(generateUpdateBoneOverrideCommand(bone, props));
	messages.push_back(generateUpdateAttachmentCommand());
}

void UnitSAO::appendChildMessages(std::vector<std::string> &messages, u16 protocol_version)
{
	if (!m_host)
		return;
	for (object_t child_id : getAttachmentChildIds())
		if (m_host->getActiveObject(child_id))
			messages.push_back(generateUpdateInfantCommand(child_id, protocol_version));
}

std::string UnitSAO::generateClientInitData(const std::string &name, bool is_player,
		const std::vector<std::string> &messages)
{
	checkLength("name", name);
	const size_t inside = std::min(messages.size(), MAX_INIT_MESSAGES);
	std::string out;
	put_u8(out, INIT_DATA_VERSION);
	out.append(serializeString16(name));
	put_u8(out, is_player);
	put_u16(out, getId());
	put_v3f(out, m_base_position);
	put_v3f(out, m_rotation);
	put_u16(out, m_hp);
	put_u8(out, static_cast<u8>(inside));
	for (size_t i = 0; i < inside; ++i)
		out.append(serializeString32(messages[i]));
	for (size_t i = inside; i < messages.size(); ++i)
		m_messages_out.emplace(getId(), true, messages[i]);
	return out;
}
