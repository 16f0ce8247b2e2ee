// Mesh tracks of a generic object: the server's animations per track, the
// local player's own walk, dig and stand animations that take over its
// body and give it back, and the bone overrides applied whenever the
// animated node moves its joints.
#include "client/objects/generic_cao.h"

#include <algorithm>
#include <cmath>

#include "base/system/log.h"
#include "client/core/local_player.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/BoneSceneNode.h"
#include "engine/scene/IAnimatedMesh.h"

core::quaternion quaternion_from_euler_radians(v3f radians)
{
	const double sx = std::sin(radians.X * 0.5), cx = std::cos(radians.X * 0.5);
	const double sy = std::sin(radians.Y * 0.5), cy = std::cos(radians.Y * 0.5);
	const double sz = std::sin(radians.Z * 0.5), cz = std::cos(radians.Z * 0.5);
	core::quaternion q((f32)(sx * cy * cz - cx * sy * sz), (f32)(cx * sy * cz + sx * cy * sz),
			(f32)(cx * cy * sz - sx * sy * cz), (f32)(cx * cy * cz + sx * sy * sz));
	return q.normalize();
}

v3f quaternion_to_euler_degrees(const core::quaternion &q)
{
	constexpr double k_to_degrees = 57.295776;
	const double x = q.X, y = q.Y, z = q.Z, w = q.W;
	const double test = 2.0 * (y * w - x * z);
	if (std::fabs(test - 1.0) <= 1e-6)
		return v3f(0, 90, (f32)(-2.0 * std::atan2(x, w) * k_to_degrees));
	if (std::fabs(test + 1.0) <= 1e-6)
		return v3f(0, -90, (f32)(2.0 * std::atan2(x, w) * k_to_degrees));
	return v3f((f32)(std::atan2(2.0 * (y * z + x * w), w * w - x * x - y * y + z * z) *
					   k_to_degrees),
			(f32)(std::asin(std::clamp(test, -1.0, 1.0)) * k_to_degrees),
			(f32)(std::atan2(2.0 * (x * y + z * w), w * w + x * x - y * y - z * z) *
					k_to_degrees));
}

core::quaternion quaternion_slerp(core::quaternion a, const core::quaternion &b, f32 t)
{
	double d = a.dotProduct(b);
	if (d < 0.0) {
		a = core::quaternion(-a.X, -a.Y, -a.Z, -a.W);
		d = -d;
	}
	double wa, wb;
	if (d <= 0.999) {
		const double theta = std::acos(d);
		const double s = std::sin(theta);
		wa = std::sin((1.0 - t) * theta) / s;
		wb = std::sin(t * theta) / s;
	} else {
		// Nearly the same rotation: the sine ratio loses its precision.
		wa = 1.0 - t;
		wb = t;
	}
	core::quaternion q((f32)(a.X * wa + b.X * wb), (f32)(a.Y * wa + b.Y * wb),
			(f32)(a.Z * wa + b.Z * wb), (f32)(a.W * wa + b.W * wb));
	if (d > 0.999)
		q.normalize();
	return q;
}

namespace
{

// Hamilton product: b applied first, then a.
core::quaternion quaternion_product(const core::quaternion &a, const core::quaternion &b)
{
	const v3f av(a.X, a.Y, a.Z), bv(b.X, b.Y, b.Z);
	const v3f v = bv * a.W + av * b.W + av.crossProduct(bv);
	return core::quaternion(v.X, v.Y, v.Z, a.W * b.W - av.dotProduct(bv));
}

f32 override_progress(f32 elapsed, f32 interp_time)
{
	if (interp_time <= 0.0f)
		return 1.0f;
	return std::min(1.0f, elapsed / interp_time);
}

bool override_is_neutral(const ObjectBoneOverride &o)
{
	return !o.position.absolute && o.position.vector == v3f(0, 0, 0) && !o.rotation.absolute &&
			o.rotation.next == core::quaternion() && !o.scale.absolute &&
			o.scale.vector == v3f(1, 1, 1);
}

v3f lerp_override(v3f from, v3f to, f32 progress)
{
	const double p = progress;
	return v3f((f32)(from.X * (1.0 - p) + to.X * p), (f32)(from.Y * (1.0 - p) + to.Y * p),
			(f32)(from.Z * (1.0 - p) + to.Z * p));
}

// A joint transform must never hold a value that is not finite: the whole
// mesh would vanish from the screen.
v3f keep_finite(v3f value, v3f fallback)
{
	return finite_or(value, fallback);
}

} // namespace

std::optional<u16> GenericCAO::resolveTrackId(const ObjectTrackId &track, bool quiet) const
{
	if (!m_animated_node)
		return std::nullopt;
	engine::scene::IAnimatedMesh *mesh = m_animated_node->getMesh();
	if (const std::string *name = std::get_if<std::string>(&track)) {
		if (mesh) {
			if (std::optional<u16> found = mesh->getTrackNumber(*name))
				return found;
		}
		warningstream << "Track name " << *name << " not found in mesh " << m_properties.mesh
				<< std::endl;
		return std::nullopt;
	}
	const u16 index = std::get<u16>(track);
	const u32 count = mesh ? mesh->getTrackCount() : 0;
	if (index < count)
		return index;
	if (!quiet) {
		if (index >= 1)
			warningstream << "Track number " << (index + 1) << " out of bounds for mesh "
					<< m_properties.mesh << " (max: " << count << ")" << std::endl;
		else
			warningstream << "Tried to change animation of mesh " << m_properties.mesh
					<< ", but mesh has no predefined animations" << std::endl;
	}
	return std::nullopt;
}

void GenericCAO::applyTrackAnimation(const ObjectTrackId &track,
		const engine::scene::TrackAnimSpec &sent)
{
	if (!m_scene_manager) {
		m_pending_track_anims.emplace_back(track, sent);
		return;
	}
	const u16 *sent_index = std::get_if<u16>(&track);
	const bool no_animation = sent.min_frame == 0.0f && sent.max_frame == 0.0f;
	const bool quiet = no_animation && sent_index && *sent_index == 0;
	const std::optional<u16> resolved = resolveTrackId(track, quiet);
	if (!resolved)
		return;
	const u16 index = *resolved;

	engine::scene::TrackAnimSpec spec = sent;
	if (m_animated_node && m_animated_node->getMesh())
		spec.clamp(m_animated_node->getMesh()->getMaxFrameNumber(index));
	m_track_anims[index] = spec;
	if (!m_animated_node)
		return;

	bool local_range = false;
	if (m_is_local_player && index == 0 && !no_animation) {
		if (LocalPlayer *player = localPlayer()) {
			for (const v2f &range : player->local_animations)
				local_range = local_range ||
						(range.X == sent.min_frame && range.Y == sent.max_frame);
		}
	}
	if (local_range) {
		// The player's own animation of that range is already playing.
		if (!m_local_anim_shown)
			m_animated_node->getTracks()[0] = m_track_anims[0];
		return;
	}
	if (m_local_anim_shown) {
		m_local_anim_shown = false;
		m_animated_node->getTracks() = m_track_anims;
	} else {
		m_animated_node->getTracks()[index] = m_track_anims[index];
	}
}

void GenericCAO::chooseLocalPlayerAnimation(LocalPlayer &player)
{
	const PlayerControl &control = player.control;
	const bool walking = control.movement_speed > 0.001f;
	f32 speed = player.local_animation_speed;
	if (walking)
		speed *= control.movement_speed;
	if (g_settings && g_settings->getBool("fast_move") && hostHasPrivilege("fast") &&
			(control.aux1 || (!player.touching_ground && g_settings->getBool("free_move") &&
									 hostHasPrivilege("fly"))))
		speed *= 1.5f;

	const bool working = control.dig || control.place;
	LocalPlayerAnimation kind = LocalPlayerAnimation::None;
	if (walking)
		kind = working ? LocalPlayerAnimation::WalkDig : LocalPlayerAnimation::Walk;
	else if (working)
		kind = LocalPlayerAnimation::Dig;

	if (getParent() || kind == LocalPlayerAnimation::None) {
		kind = LocalPlayerAnimation::None;
		speed = player.local_animation_speed;
	} else if (walking && control.sneak) {
		speed *= 0.5f;
	}
	setLocalPlayerAnimation(kind, speed);
}

void GenericCAO::setLocalPlayerAnimation(LocalPlayerAnimation kind, f32 speed)
{
	LocalPlayer *player = localPlayer();
	if (!player || !m_animated_node || !m_animated_node->getMesh() ||
			m_animated_node->getMesh()->getTrackCount() == 0)
		return;
	if (kind == player->last_animation && speed == player->last_animation_speed)
		return;
	// A speed that is not finite would put NaN into the node's frame.
	if (!std::isfinite(speed))
		speed = 0.0f;

	const v2f range = player->local_animations[(u8)kind & 3];
	if (range.X != 0.0f || range.Y != 0.0f) {
		m_local_anim_shown = true;
		engine::scene::TrackAnimSpec spec;
		spec.min_frame = std::max(0.0f, std::min(range.X, range.Y));
		spec.max_frame = std::max(0.0f, std::max(range.X, range.Y));
		spec.speed = speed;
		spec.loop = true;
		spec.blend = 0.0f;
		spec.priority = 0;
		spec.frame = speed >= 0.0f ? spec.min_frame : spec.max_frame;
		spec.blend_progress = 0.0f;
		engine::scene::AnimSpec tracks;
		tracks[0] = spec;
		m_animated_node->getTracks() = std::move(tracks);
		player->last_animation = kind;
		player->last_animation_speed = speed;
	} else if (m_local_anim_shown) {
		m_local_anim_shown = false;
		m_animated_node->getTracks() = m_track_anims;
	}
}

void GenericCAO::animateBoneOverrides(f32 dtime)
{
	for (auto it = m_bone_overrides.begin(); it != m_bone_overrides.end();) {
		ObjectBoneOverride &o = it->second;
		o.elapsed += dtime;
		const f32 longest = std::max(
				{o.position.interp_timer, o.rotation.interp_timer, o.scale.interp_timer});
		if (o.elapsed >= longest && override_is_neutral(o)) {
			it = m_bone_overrides.erase(it);
			continue;
		}
		engine::scene::BoneSceneNode *joint =
				m_animated_node ? m_animated_node->getJointNode(it->first.c_str()) : nullptr;
		if (!joint) {
			++it;
			continue;
		}

		const v3f animated_position = joint->getPosition();
		const v3f position = lerp_override(o.position.previous, o.position.vector,
				override_progress(o.elapsed, o.position.interp_timer));
		joint->setPosition(keep_finite(
				o.position.absolute ? position : position + animated_position, animated_position));

		core::quaternion q = quaternion_slerp(o.rotation.previous, o.rotation.next,
				override_progress(o.elapsed, o.rotation.interp_timer));
		const v3f animated_rotation = joint->getRotation();
		if (!o.rotation.absolute)
			q = quaternion_product(
					quaternion_from_euler_radians(animated_rotation * 0.017453292f), q);
		joint->setRotation(keep_finite(quaternion_to_euler_degrees(q), animated_rotation));

		const v3f animated_scale = joint->getScale();
		const v3f scale = lerp_override(o.scale.previous, o.scale.vector,
				override_progress(o.elapsed, o.scale.interp_timer));
		joint->setScale(keep_finite(o.scale.absolute ? scale : scale * animated_scale,
				animated_scale));
		++it;
	}
}
