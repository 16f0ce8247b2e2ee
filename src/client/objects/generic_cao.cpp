#include "client/objects/generic_cao.h"

#include <atomic>
#include <cmath>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/textures/wield_mesh.h"
#include "client/core/local_player.h"
#include "client/objects/smoke_puff.h"
#include "client/sound/sound_manager.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IBillboardSceneNode.h"
#include "engine/scene/IDummyTransformationSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "world/items/inventory.h"
#include "world/items/tool.h"
#include "world/nodes/nodedef.h"
#include "world/common/content_ids.h"
#include "world/objects/collision.h"

namespace
{

constexpr size_t k_attachment_depth_max = ATTACHMENT_CHAIN_MAX;
// The longest time one collision move covers (a longer one loses the
// rest).
constexpr f32 k_collision_step_max = 2.5f;

// Counts every object destroyed, so that a parent found earlier is known to
// be still alive while the count stands.
std::atomic<u64> g_objects_destroyed{0};

// Rotations arrive in any range; the object keeps each angle in [0, 360).
// Values that are not finite become 0: they would reach the scene's
// transforms.
f32 wrap_degrees_360(f32 angle)
{
	if (!std::isfinite(angle))
		return 0.0f;
	angle = std::fmod(angle, 360.0f);
	if (angle < 0.0f)
		angle += 360.0f;
	// A tiny negative angle rounds up to exactly 360.
	return angle >= 360.0f ? 0.0f : angle;
}

} // namespace

v3f wrap_rotation_360(v3f rotation)
{
	return v3f(wrap_degrees_360(rotation.X), wrap_degrees_360(rotation.Y),
			wrap_degrees_360(rotation.Z));
}

GenericCAO::GenericCAO(Client *client, ClientEnvironment *env) :
		ClientActiveObject(0, client, env)
{
}

GenericCAO::~GenericCAO()
{
	g_objects_destroyed.fetch_add(1, std::memory_order_relaxed);
	removeFromScene(true);
	// Without an environment nothing above undid the placements.
	recordPlacement(nullptr);
	if (m_placed_below) {
		for (GenericCAO *below : m_placed_below->objects)
			below->m_placed_under = nullptr;
	}
	if (m_is_local_player) {
		if (LocalPlayer *player = localPlayer(); player && player->getCAO() == this)
			player->setCAO(nullptr);
	}
}

std::unique_ptr<ClientActiveObject> GenericCAO::create(Client *client, ClientEnvironment *env)
{
	return std::make_unique<GenericCAO>(client, env);
}

void GenericCAO::registerObjectType()
{
	ClientActiveObject::registerType(ACTIVEOBJECT_TYPE_GENERIC, &GenericCAO::create);
}

LocalPlayer *GenericCAO::localPlayer() const
{
	return m_env ? m_env->getLocalPlayer() : nullptr;
}

ITextureSource *GenericCAO::textureSource() const
{
	if (m_tsrc)
		return m_tsrc;
	return m_client ? m_client->getTextureSource() : nullptr;
}

void GenericCAO::initialize(const std::string &data)
{
	std::istringstream is(data, std::ios::binary);
	const u8 version = readU8(is);
	if (version == 0) {
		errorstream << "GenericCAO: Unsupported init data version" << std::endl;
		return;
	}

	m_name = readString16(is);
	m_is_player = readU8(is) != 0;
	// The id the environment gave is the object's: the server addresses it
	// by that id, and the environment found it free. Another id here would
	// attach the object, while it is made, under an object the client has.
	const object_t sent_id = readU16(is);
	if (m_id == 0)
		m_id = sent_id;
	// A position that is not finite would reach the scene's transforms.
	m_position = finite_or(readV3F32(is), m_position);
	m_rotation = readV3F32(is);
	m_hp = readU16(is);

	if (m_is_player) {
		LocalPlayer *player = localPlayer();
		if (player && player->getName() == m_name) {
			m_is_local_player = true;
			m_visible = false;
			player->setCAO(this);
		}
	}

	const u8 message_count = readU8(is);
	for (u8 i = 0; i < message_count; i++)
		processMessage(readString32(is));

	m_rotation = wrap_rotation_360(m_rotation);
	m_position_smoother.init(m_position);
	m_rotation_smoother.init(m_rotation);
	updateNodePos();
}

bool GenericCAO::getCollisionBox(aabb3f *toset) const
{
	if (!m_properties.physical)
		return false;
	toset->MinEdge = m_properties.collisionbox.MinEdge * 10.0f + m_position;
	toset->MaxEdge = m_properties.collisionbox.MaxEdge * 10.0f + m_position;
	return true;
}

bool GenericCAO::getSelectionBox(aabb3f *toset) const
{
	if (!m_visible || !m_properties.is_visible || m_is_local_player)
		return false;
	*toset = m_selection_box;
	return true;
}

v3f GenericCAO::getPosition() const
{
	if (!getParent())
		return m_position_smoother.current;
	if (m_transform_node) {
		updateParentChain();
		const v3s16 offset = m_env ? m_env->getCameraOffset() : v3s16(0, 0, 0);
		return m_transform_node->getAbsolutePosition() +
				v3f(offset.X, offset.Y, offset.Z) * 10.0f;
	}
	return m_position;
}

void GenericCAO::updateParentChain() const
{
	updateParentChain(getParent());
}

void GenericCAO::updateParentChain(const ActiveObject *parent) const
{
	if (!m_transform_node)
		return;
	// The parent's own transform is already up to date: placed in its own
	// step (or, stepped later, by the scene's walk of the last frame). Only
	// the nodes between it and this object (the parent's visual, a joint)
	// are brought up to date, so each object of a chain costs what an
	// object alone does, however long the chain.
	const engine::scene::ISceneNode *stop = nullptr;
	if (parent && parent->getType() == ACTIVEOBJECT_TYPE_GENERIC)
		stop = static_cast<const GenericCAO *>(parent)->m_transform_node;
	thread_local std::vector<engine::scene::ISceneNode *> chain;
	chain.clear();
	for (engine::scene::ISceneNode *node = m_transform_node; node && node != stop;
			node = node->getParent())
		chain.push_back(node);
	for (auto it = chain.rbegin(); it != chain.rend(); ++it)
		(*it)->updateAbsolutePosition();
}

engine::scene::ISceneNode *GenericCAO::getSceneNode() const
{
	if (m_mesh_node)
		return m_mesh_node;
	if (m_animated_node)
		return m_animated_node;
	if (m_item_node)
		return m_item_node;
	return m_sprite_node;
}

engine::scene::IAnimatedMeshSceneNode *GenericCAO::getAnimatedMeshSceneNode() const
{
	return m_animated_node;
}

ActiveObject *GenericCAO::getParent() const
{
	if (m_attach_parent_id == 0 || !m_env)
		return nullptr;
	const u64 destroyed = g_objects_destroyed.load(std::memory_order_relaxed);
	if (m_parent_seen_id == m_attach_parent_id && m_parent_seen_removals == destroyed)
		return m_parent_seen;
	ClientActiveObject *parent = m_env->getActiveObject(m_attach_parent_id);
	// Only objects of this class count their destruction; a parent not
	// there yet may arrive at any time and is looked up again.
	if (dynamic_cast<GenericCAO *>(parent)) {
		m_parent_seen = parent;
		m_parent_seen_id = m_attach_parent_id;
		m_parent_seen_removals = destroyed;
	} else {
		m_parent_seen_id = 0;
	}
	return parent;
}

bool GenericCAO::isImmortal() const
{
	return itemgroup_get(m_armor_groups, "immortal") != 0;
}

std::string GenericCAO::debugInfoText()
{
	std::ostringstream os;
	os << "GenericCAO hp=" << m_hp << "\n";
	os << "armor={";
	for (const auto &[name, rating] : m_armor_groups)
		os << name << "=" << rating << ", ";
	os << "}";
	return os.str();
}

bool GenericCAO::directReportPunch(v3f dir, const ItemStack *punchitem,
		const ItemStack *hand_item, float time_from_last_punch)
{
	if (!punchitem || !m_client)
		return false;
	const ToolCapabilities &toolcap =
			punchitem->getToolCapabilities(m_client->getItemDefManager(), hand_item);
	const PunchOutcome outcome = getPunchDamage(m_armor_groups, toolcap, punchitem,
			time_from_last_punch, punchitem->wear);
	if (!outcome.punched || outcome.hit.hp == 0)
		return false;

	const s32 damage = outcome.hit.hp;
	if (damage >= m_hp) {
		m_hp = 0;
		spawnSmokePuff();
	} else {
		// A negative damage heals; HP stays a u16.
		m_hp = (u16)std::min<s32>(m_hp - damage, 0xFFFF);
	}
	if (m_damage_overlay_timer < 0.0f && !m_properties.damage_texture_modifier.empty()) {
		m_damage_overlay_timer = damage < 2 ? 0.05f : std::min(1.0f, damage * 0.05f + 0.05f);
		updateTextures(m_texture_mod + m_properties.damage_texture_modifier);
	}
	return false;
}

void GenericCAO::startDamageOverlay(s32 damage)
{
	m_damage_overlay_timer = damage == 1 ? 0.05f : std::min(1.0f, damage * 0.05f + 0.05f);
	updateTextures(m_texture_mod + m_properties.damage_texture_modifier);
}

void GenericCAO::spawnSmokePuff()
{
	if (!m_env)
		return;
	const v2f size(m_properties.visual_size.X * 10.0f, m_properties.visual_size.Y * 10.0f);
	m_env->addSimpleObject(std::make_unique<SmokePuffCSO>(m_scene_manager, m_env,
			m_position, size, textureSource()));
}

void GenericCAO::step(float dtime, ClientEnvironment *env)
{
	if (m_is_local_player) {
		if (LocalPlayer *player = localPlayer()) {
			m_position = player->getPosition();
			m_position_smoother.current = m_position;
			m_rotation.Y = wrap_degrees_360(player->getYaw());
			m_rotation_smoother.current = m_rotation;
			if (m_visible) {
				m_velocity = m_acceleration = v3f(0, 0, 0);
				chooseLocalPlayerAnimation(*player);
			}
		}
	}

	if (m_rebuild_visuals && m_scene_manager) {
		m_rebuild_visuals = false;
		if (m_animated_node) {
			for (const auto &[track, spec] : m_animated_node->getTracks())
				m_track_anims[track].frame = spec.frame;
		}
		removeFromScene(false);
		addToScene(textureSource(), m_scene_manager);
		if (m_animated_node) {
			engine::scene::IAnimatedMesh *mesh = m_animated_node->getMesh();
			for (auto it = m_track_anims.begin(); it != m_track_anims.end();) {
				if (mesh && it->first < mesh->getTrackCount()) {
					it->second.clamp(mesh->getMaxFrameNumber(it->first));
					++it;
				} else {
					it = m_track_anims.erase(it);
				}
			}
			m_animated_node->getTracks() = m_track_anims;
		}
		if (m_env) {
			for (object_t child_id : m_attach_children)
				if (ClientActiveObject *child = m_env->getActiveObject(child_id))
					child->updateAttachments();
		}
	}

	if (engine::scene::ISceneNode *node = getSceneNode())
		node->setVisible(m_visible);

	// An object not placed below its parent (its chain would have been
	// too deep or looped, or the parent arrived after it and it has not
	// been attached since) stays where it is, out of the chain.
	const ActiveObject *parent = getParent();
	const bool held = parent && parent->getType() == ACTIVEOBJECT_TYPE_GENERIC &&
			m_placed_under != parent;
	if (held)
		unhookFromChain();
	if (parent) {
		if (m_transform_node && !held) {
			// Where the scene's walk last placed it: the walk places every
			// chain each frame, so doing it here too would do it twice. A
			// walk before the camera offset moved placed it in the old
			// offset: then once here, or the light and box it takes from
			// this position would be a whole offset away for a frame.
			const v3s16 offset = m_env ? m_env->getCameraOffset() : v3s16(0, 0, 0);
			if (offset != m_placed_offset) {
				updateParentChain(parent);
				m_placed_offset = offset;
			}
			m_position = m_transform_node->getAbsolutePosition() +
					v3f(offset.X, offset.Y, offset.Z) * 10.0f;
		}
		m_velocity = m_acceleration = v3f(0, 0, 0);
		m_position_smoother.current = m_position_smoother.target = m_position;
		m_collision_time_owed = 0.0f;
	} else {
		m_rotation_smoother.translateAngles(dtime);
		const v3f shown_before = m_position_smoother.current;
		if (m_properties.physical && env) {
			// The environment's game definitions are the client's; the
			// collision code needs them to tell walkable nodes.
			const aabb3f box(m_properties.collisionbox.MinEdge * 10.0f,
					m_properties.collisionbox.MaxEdge * 10.0f);
			// All objects' moves share the frame's collision work: past
			// it an object stands where it is until its next turn, then
			// moves for the time it waited (at most the longest step the
			// collision code takes, as after a frame that long).
			CollisionWorkAllowance &work = env->getObjectCollisionWork();
			const f32 due = std::min(dtime + m_collision_time_owed, k_collision_step_max);
			if (!work.hasTurn(m_collision_round)) {
				m_collision_time_owed = due;
			} else if (!work.fits(1)) {
				// Nothing is left: no need to ask what the move would cost.
				work.noteWaiting();
				m_collision_time_owed = due;
			} else {
				const CollisionMoveResult moved = collisionMoveSimple(env,
						env->getGameDef(), box, m_properties.stepheight, due,
						&m_position, &m_velocity, m_acceleration, this,
						m_properties.collide_with_objects, m_properties.step_up_mode, &work);
				if (moved.waited) {
					work.noteWaiting();
					m_collision_time_owed = due;
				} else {
					m_collision_round = work.round();
					m_collision_time_owed = moved.time_left;
					m_position_smoother.update(m_position, moved.touching_ground,
							due - moved.time_left);
				}
			}
		} else {
			const v3f before = m_position;
			m_position += m_velocity * dtime + m_acceleration * (0.5f * dtime * dtime);
			m_velocity += m_acceleration * dtime;
			// Huge sent speeds must not drive the object out of the float
			// range, where its transform would become NaN.
			m_position = finite_or(m_position, before);
			m_velocity = finite_or(m_velocity, v3f(0, 0, 0));
			m_position_smoother.update(m_position, m_position_smoother.target_is_final,
					m_position_smoother.interval);
		}
		m_position_smoother.translate(dtime);
		// Between targets at opposite ends of the float range the way
		// itself overflows: show the target.
		m_position_smoother.current =
				finite_or(m_position_smoother.current, m_position_smoother.target);
		updateNodePos();

		const f32 walked = (m_position_smoother.current - shown_before).getLength();
		if (std::isfinite(walked))
			m_footstep_distance += walked;
		if (m_footstep_distance > 15.0f) {
			m_footstep_distance = 0.0f;
			if (!m_is_local_player && m_properties.makes_footstep_sound)
				playFootstep();
		}
	}

	m_sprite_timer += dtime;
	if (m_sprite_timer >= m_sprite_frame_length) {
		m_sprite_timer -= m_sprite_frame_length;
		m_sprite_frame++;
		if (m_sprite_frame >= m_sprite_frame_count)
			m_sprite_frame = 0;
	}
	updateTextureAnim();

	if (m_damage_overlay_timer >= 0.0f) {
		m_damage_overlay_timer -= dtime;
		if (m_damage_overlay_timer <= 0.0f) {
			m_damage_overlay_timer = -1.0f;
			updateTextures(m_previous_texture_mod);
		}
	}

	if (engine::scene::ISceneNode *node = getSceneNode();
			node && std::fabs(m_properties.automatic_rotate) > 0.001f) {
		v3f rotation = node->getRotation();
		rotation.Y = std::fmod(rotation.Y - 57.295776f * dtime * m_properties.automatic_rotate,
				360.0f);
		// A huge turn rate or time step gives no angle at all.
		if (std::isfinite(rotation.Y))
			node->setRotation(rotation);
	}

	faceMovement(dtime);
}

void GenericCAO::faceMovement(f32 dtime)
{
	if (getParent() || !m_properties.automatic_face_movement_dir)
		return;
	if (std::fabs(m_velocity.X) <= 0.001f && std::fabs(m_velocity.Z) <= 0.001f)
		return;
	const f32 target = std::atan2(m_velocity.Z, m_velocity.X) * 180.0f / (f32)M_PI +
			m_properties.automatic_face_movement_dir_offset;
	if (!std::isfinite(target))
		return;
	const f32 max_rate = m_properties.automatic_face_movement_max_rotation_per_sec;
	if (max_rate > 0.0f) {
		const f32 step = dtime * max_rate;
		f32 delta = target - m_rotation.Y;
		// The shorter way round, as the rotation smoother turns.
		delta = std::fmod(delta, 360.0f);
		if (delta < 0.0f)
			delta += 360.0f;
		if (delta > step && 360.0f - delta > step) {
			m_rotation.Y += delta < 180.0f ? step : -step;
			if (m_rotation.Y >= 360.0f)
				m_rotation.Y -= 360.0f;
		} else {
			m_rotation.Y = target;
		}
	} else {
		m_rotation.Y = target;
	}
	m_rotation_smoother.current = m_rotation;
	updateNodePos();
}

ISoundManager *GenericCAO::soundManager() const
{
	ClientEnvironmentHost *host = m_env ? m_env->getHost() : nullptr;
	return host ? host->getSoundManager() : nullptr;
}

bool GenericCAO::hostHasPrivilege(const std::string &priv) const
{
	ClientEnvironmentHost *host = m_env ? m_env->getHost() : nullptr;
	return host && host->hasPrivilege(priv);
}

void GenericCAO::playFootstep()
{
	ISoundManager *sound = soundManager();
	if (!sound || !m_env)
		return;
	const v3f foot = getPosition() / 10.0f + v3f(0, m_properties.collisionbox.MinEdge.Y, 0);
	const v3f below = foot - v3f(0, 0.5f, 0);
	if (!std::isfinite(below.X) || !std::isfinite(below.Y) || !std::isfinite(below.Z) ||
			std::fabs(below.X) > 32767 || std::fabs(below.Y) > 32767 ||
			std::fabs(below.Z) > 32767)
		return;
	// std::round takes halves away from zero, as the node grid does here.
	const v3s16 node_pos((s16)std::round(below.X), (s16)std::round(below.Y),
			(s16)std::round(below.Z));
	const MapNode n = m_env->getMap().getNode(node_pos);
	const NodeDefManager *ndef = m_env->getGameDef()->getNodeDefManager();
	const ContentFeatures *features = &ndef->get(n.getContent());
	if (features->name.empty())
		features = &ndef->get(CONTENT_UNKNOWN);
	SoundSpec spec = features->sound_footstep;
	// Air and nodes without a footstep sound have nothing to play.
	if (spec.name.empty())
		return;
	spec.gain *= 0.6f;
	sound->playSoundAt(0, spec, foot, v3f(0, 0, 0));
}

/*
	Attachments: what the messages need of them. Following a parent's
	bones and the local player's camera belongs to the attachment work.
*/

void GenericCAO::setAttachment(object_t parent_id, const std::string &bone, v3f position,
		v3f rotation, bool force_visible)
{
	ClientActiveObject *parent = m_env ? m_env->getActiveObject(parent_id) : nullptr;
	if (parent == this)
		return;
	// A parent chain that leads back here would never end. The depth that
	// counts is the whole chain's: above the new parent and below this
	// object, so a chain built from its bottom is held to the limit too.
	const AttachmentRefusal refusal = attachmentRefusal(parent, parent ? m_height : 1);
	if (refusal == AttachmentRefusal::Loop) {
		warningstream << "Network or mod bug: Attempted to attach object " << m_id
				<< " to parent " << parent_id
				<< " but former is an (in)direct parent of latter." << std::endl;
		return;
	}
	if (refusal == AttachmentRefusal::TooDeep) {
		warningstream << "Network or mod bug: Attempted to attach object " << m_id
				<< " to parent " << parent_id << " in a chain deeper than "
				<< k_attachment_depth_max << " objects" << std::endl;
		return;
	}

	const object_t old_parent = m_attach_parent_id;
	m_attach_parent_id = parent_id;
	m_attach_bone = bone;
	m_attach_position = position;
	m_attach_rotation = rotation;
	m_attach_force_visible = force_visible;

	if (m_env && old_parent != parent_id) {
		if (ClientActiveObject *old = m_env->getActiveObject(old_parent))
			old->removeAttachmentChild(m_id);
		if (parent)
			parent->addAttachmentChild(m_id);
	}
	updateAttachments();

	// Riding the local player, an object would block the first-person view.
	if (m_attach_force_visible || m_is_local_player)
		m_visible = true;
	else
		m_visible = !(m_attached_to_local_player && assumedCameraMode() == CAMERA_MODE_FIRST);
}

GenericCAO::AttachmentRefusal GenericCAO::attachmentRefusal(const ActiveObject *parent,
		size_t below) const
{
	// A loop that does not pass here makes the chain too deep.
	size_t depth = below;
	for (const ActiveObject *o = parent; o; o = o->getParent()) {
		if (o == this)
			return AttachmentRefusal::Loop;
		if (++depth > k_attachment_depth_max)
			return AttachmentRefusal::TooDeep;
	}
	return depth > k_attachment_depth_max ? AttachmentRefusal::TooDeep : AttachmentRefusal::None;
}

void GenericCAO::recordPlacement(GenericCAO *parent)
{
	if (parent == m_placed_under)
		return;
	if (GenericCAO *old = m_placed_under) {
		PlacedBelow &list = *old->m_placed_below;
		GenericCAO *moved = list.objects.back();
		list.objects[m_placed_index] = moved;
		moved->m_placed_index = m_placed_index;
		list.objects.pop_back();
		list.heights[m_height]--;
		m_placed_under = nullptr;
		old->recountHeights();
	}
	if (!parent)
		return;
	if (!parent->m_placed_below)
		parent->m_placed_below = std::make_unique<PlacedBelow>();
	PlacedBelow &list = *parent->m_placed_below;
	m_placed_index = list.objects.size();
	list.objects.push_back(this);
	list.heights[m_height]++;
	m_placed_under = parent;
	parent->recountHeights();
	// What the parent lists it re-places when its visual is rebuilt or it
	// goes: a parent that arrived after this object was attached to it
	// would otherwise leave its visual hanging from a node no longer drawn.
	parent->addAttachmentChild(m_id);
}

void GenericCAO::recountHeights()
{
	// Placements never make a chain deeper than the limit, so this climbs
	// at most that far.
	for (GenericCAO *o = this; o; o = o->m_placed_under) {
		size_t height = 1;
		if (o->m_placed_below) {
			const auto &heights = o->m_placed_below->heights;
			for (size_t h = heights.size() - 1; h > 0; h--) {
				if (heights[h] != 0) {
					height = std::min(h + 1, k_attachment_depth_max + 1);
					break;
				}
			}
		}
		if (height == o->m_height)
			return;
		if (GenericCAO *parent = o->m_placed_under) {
			parent->m_placed_below->heights[o->m_height]--;
			parent->m_placed_below->heights[height]++;
		}
		o->m_height = height;
	}
}

void GenericCAO::unhookFromChain()
{
	if (!m_transform_node || !m_scene_manager)
		return;
	engine::scene::ISceneNode *root = m_scene_manager->getRootSceneNode();
	if (m_transform_node->getParent() == root)
		return;
	m_transform_node->updateAbsolutePosition();
	const core::matrix4 placed = m_transform_node->getAbsoluteTransformation();
	m_transform_node->setParent(root);
	m_transform_node->getRelativeTransformationMatrix() = placed;
	m_transform_node->updateAbsolutePosition();
}

void GenericCAO::getAttachment(object_t *parent_id, std::string *bone, v3f *position,
		v3f *rotation, bool *force_visible) const
{
	if (parent_id)
		*parent_id = m_attach_parent_id;
	if (bone)
		*bone = m_attach_bone;
	if (position)
		*position = m_attach_position;
	if (rotation)
		*rotation = m_attach_rotation;
	if (force_visible)
		*force_visible = m_attach_force_visible;
}

void GenericCAO::clearChildAttachments()
{
	while (!m_attach_children.empty()) {
		const object_t child_id = *m_attach_children.begin();
		ClientActiveObject *child = m_env ? m_env->getActiveObject(child_id) : nullptr;
		if (child)
			child->clearParentAttachment();
		// A child that did not name this object as its parent (or does not
		// exist) leaves the set here.
		removeAttachmentChild(child_id);
	}
}

void GenericCAO::updateAttachments()
{
	ActiveObject *parent = getParent();
	// Parents that arrived after their children can close a loop the
	// attachment check could not see; placing such a chain from the top
	// would never end, so its members stay where they are. Objects that
	// came to lie too deep in a chain stay where they are too.
	const AttachmentRefusal refusal =
			parent ? attachmentRefusal(parent, m_height) : AttachmentRefusal::None;
	if (refusal != AttachmentRefusal::None) {
		static thread_local bool warned_of_loop = false;
		if (!warned_of_loop)
			warningstream << "Client objects: object " << m_id
					<< (refusal == AttachmentRefusal::Loop ? " is in an attachment loop"
														   : " lies too deep in an attachment chain")
					<< " and stays where it is" << std::endl;
		warned_of_loop = true;
		recordPlacement(nullptr);
		unhookFromChain();
		return;
	}
	if (parent) {
		auto *parent_cao = static_cast<ClientActiveObject *>(parent);
		recordPlacement(dynamic_cast<GenericCAO *>(parent_cao));
		m_attached_to_local_player = parent_cao->isLocalPlayer();
		parent_cao->updateAttachments();
		engine::scene::ISceneNode *target = parent_cao->getSceneNode();
		auto *animated = dynamic_cast<engine::scene::AnimatedMeshSceneNode *>(
				parent_cao->getAnimatedMeshSceneNode());
		if (animated && !m_attach_bone.empty())
			target = animated->getJointNode(m_attach_bone.c_str());
		if (!m_transform_node)
			return;
		// Left where it stands, but never hanging from another object's
		// visual, which may go without re-placing it.
		if (!target) {
			unhookFromChain();
			return;
		}
		m_transform_node->setParent(target);
		target->updateAbsolutePosition();
		constexpr f32 k_to_radians = 0.017453292f;
		const v3f r = m_attach_rotation * k_to_radians;
		const f32 sx = std::sin(r.X), cx = std::cos(r.X);
		const f32 sy = std::sin(r.Y), cy = std::cos(r.Y);
		const f32 sz = std::sin(r.Z), cz = std::cos(r.Z);
		core::matrix4 &m = m_transform_node->getRelativeTransformationMatrix();
		m.setTranslation(m_attach_position);
		m[0] = cy * cz;
		m[1] = cy * sz;
		m[2] = -sy;
		m[4] = sx * sy * cz - cx * sz;
		m[5] = sx * sy * sz + cx * cz;
		m[6] = sx * cy;
		m[8] = cx * sy * cz + sx * sz;
		m[9] = cx * sy * sz - sx * cz;
		m[10] = cx * cy;
		m_transform_node->updateAbsolutePosition();
		return;
	}
	recordPlacement(nullptr);
	m_attached_to_local_player = false;
	if (m_transform_node && m_scene_manager) {
		m_transform_node->setParent(m_scene_manager->getRootSceneNode());
		const v3s16 offset = m_env ? m_env->getCameraOffset() : v3s16(0, 0, 0);
		m_transform_node->getRelativeTransformationMatrix().setTranslation(
				getPosition() - v3f(offset.X, offset.Y, offset.Z) * 10.0f);
		m_transform_node->updateAbsolutePosition();
	}
}

void GenericCAO::setChildrenVisible(bool visible)
{
	if (!m_env)
		return;
	for (object_t child_id : m_attach_children) {
		ClientActiveObject *child = m_env->getActiveObject(child_id);
		if (child && child->getType() == ACTIVEOBJECT_TYPE_GENERIC) {
			auto *cao = static_cast<GenericCAO *>(child);
			cao->m_visible = visible || cao->m_attach_force_visible;
		}
	}
}
