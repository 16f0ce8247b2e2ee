// The object messages a server sends, read field by field from the front;
// a missing required field throws SerializationError("EOF") with the fields
// read before it applied. Optional tails, which older servers leave out,
// are read only when bytes remain.
//
// Messages come from the network: every number that reaches the scene
// (positions, sizes, intervals) is checked to be finite first.
#include <cmath>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/minimap.h"
#include "client/objects/generic_cao.h"
#include "engine/core/quaternion.h"
#include "engine/scene/AnimatedMeshSceneNode.h"

// Beside the v3f form the object's header declares, so that both are
// found everywhere in this file.
static f32 finite_or(f32 value, f32 fallback)
{
	return std::isfinite(value) ? value : fallback;
}

v3f finite_or(v3f value, v3f fallback)
{
	return v3f(finite_or(value.X, fallback.X), finite_or(value.Y, fallback.Y),
			finite_or(value.Z, fallback.Z));
}

namespace
{

constexpr f32 k_degrees_to_radians = 0.017453292f;

// The properties a server may send whose non-finite values would reach
// a scene node's transform or a division.
void keep_properties_drawable(ObjectProperties &prop)
{
	const ObjectProperties defaults;
	prop.visual_size = finite_or(prop.visual_size, defaults.visual_size);
	prop.selectionbox.MinEdge = finite_or(prop.selectionbox.MinEdge, defaults.selectionbox.MinEdge);
	prop.selectionbox.MaxEdge = finite_or(prop.selectionbox.MaxEdge, defaults.selectionbox.MaxEdge);
	prop.collisionbox.MinEdge = finite_or(prop.collisionbox.MinEdge, defaults.collisionbox.MinEdge);
	prop.collisionbox.MaxEdge = finite_or(prop.collisionbox.MaxEdge, defaults.collisionbox.MaxEdge);
	prop.automatic_rotate = finite_or(prop.automatic_rotate, 0.0f);
	prop.automatic_face_movement_dir_offset =
			finite_or(prop.automatic_face_movement_dir_offset, 0.0f);
	prop.automatic_face_movement_max_rotation_per_sec =
			finite_or(prop.automatic_face_movement_max_rotation_per_sec, -1.0f);
	prop.stepheight = finite_or(prop.stepheight, 0.0f);
	prop.eye_height = finite_or(prop.eye_height, defaults.eye_height);
	prop.zoom_fov = finite_or(prop.zoom_fov, 0.0f);
}

// Whether the scene nodes must be made again for the new properties.
bool visuals_differ(const ObjectProperties &old_prop, const ObjectProperties &new_prop)
{
	if (old_prop.backface_culling != new_prop.backface_culling ||
			old_prop.is_visible != new_prop.is_visible || old_prop.shaded != new_prop.shaded ||
			old_prop.use_texture_alpha != new_prop.use_texture_alpha ||
			old_prop.node.getContent() != new_prop.node.getContent() ||
			old_prop.node.param1 != new_prop.node.param1 ||
			old_prop.node.param2 != new_prop.node.param2 || old_prop.mesh != new_prop.mesh ||
			old_prop.visual != new_prop.visual || old_prop.visual_size != new_prop.visual_size ||
			old_prop.wield_item != new_prop.wield_item || old_prop.colors != new_prop.colors)
		return true;
	// Item visuals without a wield item show the item the first texture
	// names.
	const bool item_visual = new_prop.visual == OBJECTVISUAL_ITEM ||
			new_prop.visual == OBJECTVISUAL_WIELDITEM;
	return item_visual && new_prop.wield_item.empty() && old_prop.textures != new_prop.textures;
}

} // namespace

std::string GenericCAO::readString16(std::istream &is)
{
	try {
		return deSerializeString16(is);
	} catch (SerializationError &) {
		throw SerializationError("EOF");
	}
}

std::string GenericCAO::readString32(std::istream &is)
{
	try {
		return deSerializeString32(is);
	} catch (SerializationError &) {
		throw SerializationError("EOF");
	}
}

void GenericCAO::processMessage(const std::string &data)
{
	std::istringstream is(data, std::ios::binary);
	const u8 cmd = readU8(is);
	switch (cmd) {
	case CMD_SET_PROPERTIES:
		readProperties(is);
		break;
	case CMD_UPDATE_POSITION:
		readUpdatePosition(is);
		break;
	case CMD_SET_TEXTURE_MOD: {
		const std::string mod = readString16(is);
		if (m_damage_overlay_timer > 0.0f) {
			m_damage_overlay_timer = -1.0f;
			updateTextures(m_previous_texture_mod);
		}
		updateTextures(mod);
		break;
	}
	case CMD_SET_SPRITE: {
		const v2s16 base = readV2S16(is);
		const u16 frame_count = readU16(is);
		const f32 frame_length = readF32(is);
		const bool by_view_angle = readU8(is) != 0;
		m_sprite_base_frame = base;
		m_sprite_frame_count = frame_count;
		m_sprite_frame = 0;
		// The step adds up time by this length: NaN would stop the sheet.
		m_sprite_frame_length = finite_or(frame_length, 0.2f);
		m_sprite_by_view_angle = by_view_angle;
		updateTextureAnim();
		break;
	}
	case CMD_PUNCHED:
		readPunched(is);
		break;
	case CMD_UPDATE_ARMOR_GROUPS: {
		m_armor_groups.clear();
		const u16 count = readU16(is);
		for (u32 i = 0; i < count; i++) {
			std::string name = readString16(is);
			const s16 rating = readS16(is);
			m_armor_groups[name] = rating;
		}
		break;
	}
	case CMD_UPDATE_ANIMATION:
		readUpdateAnimation(is);
		break;
	case CMD_UPDATE_BONE_OVERRIDE:
		readBoneOverride(is);
		break;
	case CMD_UPDATE_ATTACHMENT: {
		const object_t parent_id = readU16(is);
		const std::string bone = readString16(is);
		const v3f position = finite_or(readV3F32(is), v3f(0, 0, 0));
		const v3f rotation = finite_or(readV3F32(is), v3f(0, 0, 0));
		const bool force_visible = stream_has_more(is) && readU8(is) != 0;
		setAttachment(parent_id, bone, position, rotation, force_visible);
		break;
	}
	case CMD_UPDATE_PHYSICS_OVERRIDE:
		readPhysicsOverride(is);
		break;
	case CMD_NOTHING:
		break;
	case CMD_SPAWN_INFANT: {
		const object_t child_id = readU16(is);
		(void)readU8(is); // the child's type: always the generic one
		addAttachmentChild(child_id);
		break;
	}
	case CMD_SET_ANIMATION_SPEED: {
		const f32 speed = readF32(is);
		const ObjectTrackId track = stream_has_more(is) ? readTrackId(is) : ObjectTrackId(u16(0));
		if (!std::isfinite(speed))
			break;
		const std::optional<u16> resolved = resolveTrackId(track, false);
		if (!resolved)
			break;
		const u16 index = *resolved;
		auto it = m_track_anims.find(index);
		if (it == m_track_anims.end())
			break;
		it->second.speed = speed;
		if (m_animated_node) {
			auto shown = m_animated_node->getTracks().find(index);
			if (shown != m_animated_node->getTracks().end())
				shown->second.speed = speed;
		}
		break;
	}
	case CMD_STOP_ANIMATION: {
		const ObjectTrackId track = readTrackId(is);
		const std::optional<u16> resolved = resolveTrackId(track, false);
		if (!resolved)
			break;
		const u16 index = *resolved;
		if (m_track_anims.erase(index) != 0 && m_animated_node)
			m_animated_node->getTracks().erase(index);
		break;
	}
	default:
		warningstream << UNKNOWN_COMMAND_TEXT << "\"" << (int)cmd << "\"" << std::endl;
		break;
	}
}

void GenericCAO::readProperties(std::istream &is)
{
	ObjectProperties new_prop;
	new_prop.show_on_minimap = m_is_player;
	new_prop.deSerialize(is);
	keep_properties_drawable(new_prop);

	const bool rebuild = visuals_differ(m_properties, new_prop);
	const bool textures_changed = m_properties.textures != new_prop.textures;
	m_properties = std::move(new_prop);

	m_selection_box.MinEdge = m_properties.selectionbox.MinEdge * 10.0f;
	m_selection_box.MaxEdge = m_properties.selectionbox.MaxEdge * 10.0f;
	// A sheet of zero (or fewer) frames a side has no frames to divide
	// into: it is shown as a single frame.
	m_frame_size = v2f(1.0f / std::max<s16>(m_properties.spritediv.X, 1),
			1.0f / std::max<s16>(m_properties.spritediv.Y, 1));
	if (!m_sprite_base_set) {
		m_sprite_base_set = true;
		m_sprite_base_frame = m_properties.initial_sprite_basepos;
	}

	if (m_is_local_player) {
		if (LocalPlayer *player = localPlayer()) {
			player->makes_footstep_sound = m_properties.makes_footstep_sound;
			player->setCollisionbox(aabb3f(m_properties.collisionbox.MinEdge * 10.0f,
					m_properties.collisionbox.MaxEdge * 10.0f));
			player->setEyeHeight(m_properties.eye_height);
			player->m_zoom_fov = m_properties.zoom_fov;
		}
	}
	if (m_is_player && !m_is_local_player && m_properties.nametag.empty())
		m_properties.nametag = m_name;
	if (m_is_local_player)
		m_properties.show_on_minimap = false;

	if (rebuild) {
		m_rebuild_visuals = true;
		return;
	}
	if (textures_changed && m_damage_overlay_timer < 0.0f)
		updateTextures(m_texture_mod);
	updateNametag();
	syncMinimapMarker();
}

void GenericCAO::syncMinimapMarker()
{
	Minimap *minimap = m_client ? m_client->getMinimap() : nullptr;
	if (!minimap)
		return;
	if (m_properties.show_on_minimap) {
		if (!m_minimap_marker && getSceneNode())
			m_minimap_marker = minimap->addMarker(getSceneNode());
	} else if (m_minimap_marker) {
		minimap->removeMarker(&m_minimap_marker);
		m_minimap_marker = nullptr;
	}
}

void GenericCAO::readUpdatePosition(std::istream &is)
{
	const v3f position = readV3F32(is);
	const v3f velocity = readV3F32(is);
	const v3f acceleration = readV3F32(is);
	const v3f rotation = readV3F32(is);
	const bool do_interpolate = readU8(is) != 0;
	const bool is_end_position = readU8(is) != 0;
	f32 update_interval = readF32(is);
	const bool interpolate_rotation = !stream_has_more(is) || readU8(is) != 0;

	// A position that is not finite leaves the object where it was.
	m_position = finite_or(position, m_position);
	m_velocity = finite_or(velocity, v3f(0, 0, 0));
	m_acceleration = finite_or(acceleration, v3f(0, 0, 0));
	m_rotation = wrap_rotation_360(rotation);
	// The server says where it is now: time owed by moves that waited
	// belongs to the place it was before.
	m_collision_time_owed = 0.0f;
	if (!std::isfinite(update_interval))
		update_interval = 0.0f;

	if (getParent())
		return;

	if (!do_interpolate)
		m_position_smoother.init(m_position);
	else if (!m_properties.physical)
		m_position_smoother.update(m_position, is_end_position, update_interval);

	if (!interpolate_rotation)
		m_rotation_smoother.init(m_rotation);
	else
		m_rotation_smoother.update(m_rotation, false, update_interval);
	updateNodePos();
}

void GenericCAO::readPunched(std::istream &is)
{
	const u16 result_hp = readU16(is);
	const s32 damage = (s32)m_hp - (s32)result_hp;
	m_hp = result_hp;
	if (m_is_local_player) {
		if (LocalPlayer *player = localPlayer())
			player->hp = result_hp;
	}
	if (damage > 0) {
		if (result_hp == 0) {
			spawnSmokePuff();
		} else if (m_damage_overlay_timer < 0.0f &&
				!m_properties.damage_texture_modifier.empty()) {
			startDamageOverlay(damage);
		}
	}
	if (m_hp == 0) {
		clearParentAttachment();
		if (!m_is_player)
			clearChildAttachments();
	}
}

ObjectTrackId GenericCAO::readTrackId(std::istream &is) const
{
	const u16 t = readU16(is);
	if (t != 0)
		return ObjectTrackId(u16(t - 1));
	return ObjectTrackId(readString16(is));
}

void GenericCAO::readUpdateAnimation(std::istream &is)
{
	const v2f range = readV2F32(is);
	const f32 speed = readF32(is);
	const f32 blend = readF32(is);
	const bool no_loop = readU8(is) != 0;

	engine::scene::TrackAnimSpec spec;
	// NaN frame numbers would never compare: they count as frame 0.
	const f32 a = finite_or(range.X, 0.0f);
	const f32 b = finite_or(range.Y, 0.0f);
	spec.min_frame = std::max(0.0f, std::min(a, b));
	spec.max_frame = std::max(0.0f, std::max(a, b));
	spec.speed = finite_or(speed, 0.0f);
	spec.loop = !no_loop;
	spec.blend = finite_or(blend, 0.0f);
	spec.blend_progress = 0.0f;

	ObjectTrackId track = u16(0);
	if (stream_has_more(is)) {
		track = readTrackId(is);
		spec.priority = readU32(is);
		spec.frame = std::max(0.0f, finite_or(readF32(is), 0.0f));
	} else {
		spec.priority = 0;
		spec.frame = spec.speed >= 0.0f ? spec.min_frame : spec.max_frame;
	}
	applyTrackAnimation(track, spec);
}

void GenericCAO::readBoneOverride(std::istream &is)
{
	const std::string bone = readString16(is);
	const v3f position = finite_or(readV3F32(is), v3f(0, 0, 0));
	const v3f rotation_degrees = finite_or(readV3F32(is), v3f(0, 0, 0));

	ObjectBoneOverride props;
	if (auto it = m_bone_overrides.find(bone); it != m_bone_overrides.end())
		props = it->second;

	props.position.previous = props.position.vector;
	props.position.vector = position;
	props.rotation.previous = props.rotation.next;
	const v3f radians = rotation_degrees * k_degrees_to_radians;
	props.rotation.next_radians = radians;
	props.rotation.next = quaternion_from_euler_radians(radians);

	if (stream_has_more(is)) {
		const v3f scale = finite_or(readV3F32(is), v3f(1, 1, 1));
		const f32 position_time = readF32(is);
		const f32 rotation_time = readF32(is);
		const f32 scale_time = readF32(is);
		const u8 absolute = readU8(is);
		props.scale.previous = props.scale.vector;
		props.scale.vector = scale;
		props.position.interp_timer = std::max(0.0f, finite_or(position_time, 0.0f));
		props.rotation.interp_timer = std::max(0.0f, finite_or(rotation_time, 0.0f));
		props.scale.interp_timer = std::max(0.0f, finite_or(scale_time, 0.0f));
		props.position.absolute = (absolute & 1) != 0;
		props.rotation.absolute = (absolute & 2) != 0;
		props.scale.absolute = (absolute & 4) != 0;
	} else {
		props.scale.previous = props.scale.vector;
		props.position.absolute = true;
		props.rotation.absolute = true;
	}
	props.elapsed = 0.0f;
	m_bone_overrides[bone] = props;
}

void GenericCAO::readPhysicsOverride(std::istream &is)
{
	PlayerPhysicsOverride po;
	po.speed = readF32(is);
	po.jump = readF32(is);
	po.gravity = readF32(is);
	po.sneak = readU8(is) == 0;
	po.sneak_glitch = readU8(is) == 0;
	po.new_move = readU8(is) == 0;
	if (stream_has_more(is)) {
		po.speed_climb = readF32(is);
		po.speed_crouch = readF32(is);
		po.liquid_fluidity = readF32(is);
		po.liquid_fluidity_smooth = readF32(is);
		po.liquid_sink = readF32(is);
		po.acceleration_default = readF32(is);
		po.acceleration_air = readF32(is);
	}
	if (stream_has_more(is)) {
		po.speed_fast = readF32(is);
		po.acceleration_fast = readF32(is);
		po.speed_walk = readF32(is);
	}
	if (!m_is_local_player)
		return;
	// The movement code puts non-finite values right before it uses them.
	if (LocalPlayer *player = localPlayer())
		player->physics_override = po;
}
