#include "client/objects/particle_spawner.h"

#include <cmath>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "client/objects/particle_manager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/ITexture.h"
#include "world/common/activeobject.h"
#include "world/common/content_ids.h"

using namespace ParticleParamTypes;

namespace
{

constexpr f32 k_spawner_world_scale = 10.0f;
constexpr f32 k_spawner_deg_to_rad = 3.14159265358979f / 180.0f;

GenericCAO *generic_object(ClientEnvironment *env, u16 id)
{
	if (!env || id == 0)
		return nullptr;
	ClientActiveObject *obj = env->getActiveObject(id);
	if (!obj || obj->getType() != ACTIVEOBJECT_TYPE_GENERIC)
		return nullptr;
	return static_cast<GenericCAO *>(obj);
}

// The node that carries the object's place and turn: the parent of its
// visual. Null until the object has a visual.
engine::scene::ISceneNode *transform_node(GenericCAO *obj)
{
	engine::scene::ISceneNode *visual = obj ? obj->getSceneNode() : nullptr;
	return visual ? visual->getParent() : nullptr;
}

} // namespace

ParticleSpawner::ParticleSpawner(LocalPlayer *player, const ParticleSpawnerParameters &params,
		u16 attached_id, std::vector<ClientParticleTexture> texpool,
		ParticleManager *manager) :
	m_particlemanager(manager), m_player(player), p(params), m_texpool(std::move(texpool)),
	m_attached_id(attached_id)
{
	if (p.time != 0.0f) {
		m_times_left = (u32)p.amount + 1;
		drawNextTime();
	}
}

void ParticleSpawner::drawNextTime()
{
	// The smallest of n uniform draws over what is left of [0, 1) is
	// 1 - (1 - u)^(1/n): drawing it again with one fewer gives the same
	// times, in order, as sorting n + 1 draws made at once.
	const f64 u = m_particlemanager->randomFraction();
	const f64 step = 1.0 - std::pow(1.0 - u, 1.0 / (f64)m_times_left);
	m_last_fraction += (1.0 - m_last_fraction) * step;
	m_next_time = (f32)(m_last_fraction * p.time);
}

void ParticleSpawner::consumeDueTimes(bool emit, ClientEnvironment *env,
		f32 radius, const core::matrix4 *matrix)
{
	while (p.amount > 0 && m_times_left > 0 && m_time >= m_next_time) {
		p.amount--;
		m_times_left--;
		if (emit)
			spawnParticle(env, radius, matrix);
		else
			m_attempts++;
		if (m_times_left > 0)
			drawNextTime();
	}
}

void ParticleSpawner::step(f32 dtime, ClientEnvironment *env, f32 radius)
{
	m_time += dtime;

	const core::matrix4 *matrix = nullptr;
	if (m_attached_id != 0) {
		GenericCAO *obj = generic_object(env, m_attached_id);
		if (!obj) {
			// The object is not known (yet): due emissions are used up
			// without particles rather than all coming at once later.
			if (!isEndless())
				consumeDueTimes(false, nullptr, 0.0f, nullptr);
			return;
		}
		if (engine::scene::ISceneNode *node = transform_node(obj))
			matrix = &node->getAbsoluteTransformation();
	}

	if (!isEndless()) {
		consumeDueTimes(true, env, radius, matrix);
	} else {
		for (u32 i = 0; i <= p.amount; i++) {
			if (dtime > m_particlemanager->randomFraction())
				spawnParticle(env, radius, matrix);
		}
	}
}

void ParticleSpawner::spawnParticle(ClientEnvironment *env, f32 radius,
		const core::matrix4 *matrix)
{
	m_attempts++;
	const f32 fac = isEndless() ? 0.0f : m_time / (p.time + 0.1f);

	const v3fRange pos_range = p.pos.blend(fac);
	const v3fRange vel_range = p.vel.blend(fac);
	const v3fRange acc_range = p.acc.blend(fac);
	const v3fRange drag_range = p.drag.blend(fac);
	const v3fRange radius_range = p.radius.blend(fac);
	const v3fRange jitter_range = p.jitter.blend(fac);
	const f32Range exptime_range = p.exptime.blend(fac);
	const f32Range size_range = p.size.blend(fac);
	const f32Range bounce_range = p.bounce.blend(fac);
	const f32Range strength_range = p.attractor_strength.blend(fac);
	const v3f attractor_origin = p.attractor_origin.blend(fac).val;
	const v3f attractor_direction = p.attractor_direction.blend(fac).val;

	GenericCAO *origin_obj = generic_object(env, p.attractor_origin_attached);
	GenericCAO *direction_obj = generic_object(env, p.attractor_direction_attached);

	const f32 strength = strength_range.pickWithin();
	v3f ppos = pos_range.pickWithin();
	const v3f radius_pick = radius_range.pickWithin();

	const v3s16 offset = env ? env->getCameraOffset() : v3s16(0, 0, 0);
	const v3f offset_nodes(offset.X, offset.Y, offset.Z);
	if (matrix) {
		v3f world = ppos * k_spawner_world_scale;
		matrix->transformVect(world);
		ppos = offset_nodes + world / k_spawner_world_scale;
	}

	if (m_player) {
		const v3f diff = ppos - m_player->getPosition() / k_spawner_world_scale;
		if (diff.getLengthSQ() > radius * radius)
			return;
	}

	v3f vel = vel_range.pickWithin();
	v3f acc = acc_range.pickWithin();
	const v3f drag = drag_range.pickWithin();
	if (matrix) {
		matrix->rotateVect(vel);
		matrix->rotateVect(acc);
	}

	v3f origin = attractor_origin;
	if (origin_obj)
		origin += origin_obj->getPosition() / k_spawner_world_scale;
	v3f direction = attractor_direction;
	if (engine::scene::ISceneNode *node = transform_node(direction_obj))
		node->getAbsoluteTransformation().rotateVect(direction);

	f32 exptime = exptime_range.pickWithin();

	if (radius_pick != v3f(0, 0, 0)) {
		const f32 len = radius_pick.getLength();
		const v3f n = radius_pick / len;
		const f32 a = m_particlemanager->randomFraction() * 360.0f * k_spawner_deg_to_rad;
		const f32 b = m_particlemanager->randomFraction() * 360.0f * k_spawner_deg_to_rad;
		const f32 c = m_particlemanager->randomFraction() * 360.0f * k_spawner_deg_to_rad;
		const f32 x1 = len * std::cos(a), y1 = len * std::sin(a);
		const f32 y2 = -y1 * std::sin(b), z2 = y1 * std::cos(b);
		const f32 x3 = x1 * std::cos(c) - y2 * std::sin(c);
		const f32 y3 = x1 * std::sin(c) + y2 * std::cos(c);
		ppos += v3f(x3 * n.X, y3 * n.Y, z2 * n.Z);
	}

	if (p.attractor_kind != AttractorKind::none && strength != 0.0f) {
		v3f away(0, 0, 0);
		f32 dist = 0.0f;
		switch (p.attractor_kind) {
		case AttractorKind::point: {
			away = ppos - origin;
			dist = away.getLength();
			if (dist != 0.0f)
				away /= dist;
			break;
		}
		case AttractorKind::line: {
			v3f u = direction;
			if (u.getLength() != 0.0f)
				u.normalize();
			const v3f closest = origin + u * (ppos - origin).dotProduct(u);
			away = ppos - closest;
			dist = away.getLength();
			if (dist != 0.0f)
				away /= dist;
			break;
		}
		case AttractorKind::plane: {
			v3f u = direction;
			if (u.getLength() != 0.0f)
				u.normalize();
			const f32 k = (origin - ppos).dotProduct(u);
			away = k >= 0.0f ? -u : u;
			dist = std::fabs((ppos - origin).dotProduct(u));
			break;
		}
		default:
			break;
		}
		const f32 m = std::fabs(strength) * dist;
		if (strength > 0.0f && m > 0.0f) {
			vel -= away * m;
			if (p.attractor_die_on_contact && exptime > dist / m)
				exptime = dist / m;
		} else {
			vel += away * m;
		}
	}

	ParticleParameters pp;
	static_cast<ParticleCommon &>(pp) = static_cast<const ParticleCommon &>(p);
	pp.pos = ppos;
	pp.vel = vel;
	pp.acc = acc;
	pp.drag = drag;
	pp.jitter = jitter_range;
	pp.bounce = bounce_range;
	pp.expirationtime = exptime;
	pp.size = 1.0f;

	ClientParticleTexRef texture;
	v2f texpos(0, 0), texsize(1, 1);
	video::SColor color(0xFFFFFFFF);
	if (p.node.getContent() == CONTENT_IGNORE) {
		if (m_texpool.empty())
			return;
		const s32 i = m_particlemanager->randomRange(0, (s32)m_texpool.size() - 1);
		texture = ClientParticleTexRef(m_texpool[i]);
		if (m_texpool[i].animated)
			pp.animation = m_texpool[i].animation;
		if (!texture.ref)
			return;
	} else {
		video::ITexture *tex = nullptr;
		if (!m_particlemanager->getNodeParticleParams(p.node, pp, &tex, texpos, texsize,
					&color, p.node_tile) ||
				!tex)
			return;
		texture = ClientParticleTexRef(nullptr, tex);
	}

	// Negative lengths count relative to the life time.
	if (pp.animation.type == TAT_VERTICAL_FRAMES && pp.animation.vertical_frames.length < 0) {
		auto &a = pp.animation.vertical_frames;
		a.length = 0.1f - exptime / a.length;
	} else if (pp.animation.type == TAT_SHEET_2D && pp.animation.sheet_2d.frame_length < 0) {
		auto &a = pp.animation.sheet_2d;
		const f32 frames = (f32)a.frames_w * (f32)a.frames_h;
		a.frame_length = frames / (0.1f - exptime / a.frame_length);
	}

	if (p.size.start.max.val > 0.0f || p.size.end.max.val > 0.0f)
		pp.size = size_range.pickWithin();

	auto particle = std::make_unique<Particle>(pp, texture, texpos, texsize, color, this);
	if (m_particlemanager->addParticle(std::move(particle)))
		m_active++;
}
