#include "client/objects/particle.h"

#include <algorithm>
#include <cmath>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/mesh_sources.h"
#include "client/objects/particle_buffer.h"
#include "engine/video/ITexture.h"
#include "world/common/gamedef.h"
#include "world/nodes/light.h"
#include "world/nodes/nodedef.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"

using namespace ParticleParamTypes;

namespace
{

constexpr f32 k_world_scale = 10.0f; // world units per node
constexpr f32 k_deg_to_rad = 3.14159265358979f / 180.0f;

f32 signum(f32 v)
{
	return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

// The low eight bits of trunc(x), whatever its size; 0 for a value that
// is not a number.
u8 low_byte_of_trunc(f64 x)
{
	if (!std::isfinite(x))
		return 0;
	f64 t = std::fmod(std::trunc(x), 256.0);
	if (t < 0)
		t += 256.0;
	return (u8)t;
}

// Turns (a, b) in their plane by the angle in degrees.
void turn(f32 &a, f32 &b, f32 degrees)
{
	const f32 c = std::cos(degrees * k_deg_to_rad), s = std::sin(degrees * k_deg_to_rad);
	const f32 na = a * c - b * s;
	b = a * s + b * c;
	a = na;
}

v2u32 original_size(video::ITexture *texture)
{
	if (!texture)
		return v2u32(0, 0);
	const core::dimension2d<u32> &d = texture->getOriginalSize();
	return v2u32(d.Width, d.Height);
}

s16 node_coord(f32 v)
{
	const f32 r = std::floor(v + 0.5f);
	if (!(r > -32768.0f))
		return -32768;
	if (!(r < 32767.0f))
		return 32767;
	return (s16)r;
}

} // namespace

ClientParticleTexture::ClientParticleTexture(const ServerParticleTexture &p,
		ITextureSource *tsrc) :
	animated(p.animated), blendmode(p.blendmode), animation(p.animation), alpha(p.alpha),
	scale(p.scale)
{
	if (!tsrc)
		return;
	ref = tsrc->getTexture(p.string);
	if (!ref)
		ref = tsrc->getTexture("no_texture.png");
}

Particle::Particle(const ParticleParameters &p, const ClientParticleTexRef &texture,
		v2f texpos, v2f texsize, video::SColor color, ParticleSpawner *parent,
		std::unique_ptr<ClientParticleTexture> owned_texture) :
	m_expiration(p.expirationtime),
	m_base_color(color), m_color(color), m_texture(texture), m_texpos(texpos),
	m_texsize(texsize), m_pos(p.pos), m_velocity(p.vel), m_acceleration(p.acc), m_p(p),
	m_parent(parent), m_owned_texture(std::move(owned_texture))
{}

Particle::~Particle()
{
	if (m_buffer)
		m_buffer->release(m_index);
}

f32 Particle::frameLength(const TileAnimationParams &anim, v2u32 size)
{
	f64 ms = 0;
	if (anim.type == TAT_VERTICAL_FRAMES) {
		const auto &vf = anim.vertical_frames;
		if (vf.aspect_w <= 0 || vf.aspect_h <= 0 || size.X == 0)
			return 0.0f;
		const f64 frame_height = std::trunc((f64)vf.aspect_h * ((f64)size.X / vf.aspect_w));
		if (!(frame_height >= 1.0))
			return 0.0f;
		const f64 count = std::floor(size.Y / frame_height);
		if (count < 1.0)
			return 0.0f;
		ms = std::trunc((f64)vf.length * 1000.0 / count);
	} else if (anim.type == TAT_SHEET_2D) {
		ms = std::trunc((f64)anim.sheet_2d.frame_length * 1000.0);
	} else {
		return 0.0f;
	}
	// A frame of 0 ms would never end the frame loop; a negative one would
	// run it backwards.
	if (!std::isfinite(ms) || ms < 1.0)
		return 0.0f;
	return (f32)(ms / 1000.0);
}

void Particle::step(f32 dtime, ClientEnvironment *env)
{
	m_time += dtime;

	// Drag shrinks each component by its own factor; it is not clamped, so
	// drag x dtime above 1 turns the component round.
	const f32 drag_x = std::fabs(m_velocity.X) - m_p.drag.X * dtime * std::fabs(m_velocity.X);
	const f32 drag_y = std::fabs(m_velocity.Y) - m_p.drag.Y * dtime * std::fabs(m_velocity.Y);
	const f32 drag_z = std::fabs(m_velocity.Z) - m_p.drag.Z * dtime * std::fabs(m_velocity.Z);
	m_velocity.X = signum(m_velocity.X) * drag_x;
	m_velocity.Y = signum(m_velocity.Y) * drag_y;
	m_velocity.Z = signum(m_velocity.Z) * drag_z;
	const v3f jitter = m_p.jitter.pickWithin();
	m_velocity += jitter * dtime;
	const f32 ax = std::fabs(drag_x), ay = std::fabs(drag_y), az = std::fabs(drag_z);

	if (m_p.collisiondetection && env) {
		const f32 half = m_p.size / 2.0f;
		const aabb3f box(-half, -half, -half, half, half, half);
		v3f pos = m_pos * k_world_scale;
		v3f speed = m_velocity * k_world_scale;
		const CollisionMoveResult r = collisionMoveSimple(env, env->getGameDef(), box, 0.0f,
				dtime, &pos, &speed, m_acceleration * k_world_scale, nullptr,
				m_p.object_collision, (StepUpMode)0);
		const f32 bounce = m_p.bounce.pickWithin();
		if (r.collides && (bounce > 0.0f || m_p.collision_removal)) {
			if (m_p.collision_removal) {
				m_expiration = -1.0f;
			} else if (ay > ax && ay > az) {
				m_velocity.Y = -bounce * m_velocity.Y;
			} else if (ax > ay && ax > az) {
				m_velocity.X = -bounce * m_velocity.X;
			} else if (ax < az && ay < az) {
				m_velocity.Z = -bounce * m_velocity.Z;
			} else {
				m_velocity *= -bounce;
			}
		} else {
			m_velocity = speed / k_world_scale;
		}
		m_pos = pos / k_world_scale;
	} else {
		m_pos += m_velocity * dtime + m_acceleration * (0.5f * dtime * dtime);
		m_velocity += m_acceleration * dtime;
	}

	if (m_p.animation.type != TAT_NONE) {
		m_animation_time += dtime;
		const v2u32 size = original_size(m_texture.ref);
		const f32 length = frameLength(m_p.animation, size);
		if (length > 0.0f && m_animation_time > length) {
			// As many frames as whole lengths passed, counted at once: a
			// huge dtime must not loop for ever.
			const f64 frames = std::ceil((f64)m_animation_time / length) - 1.0;
			const f64 steps = std::clamp(frames, 1.0, 1.0e6);
			m_animation_frame = (s32)(((s64)m_animation_frame + (s64)steps) % (1 << 30));
			m_animation_time -= (f32)(steps * length);
			if (m_animation_time > length)
				m_animation_time = std::fmod(m_animation_time, length);
		}
	}

	const f32 fraction = m_time / (m_expiration + 0.1f);
	updateLight(env);
	const f32 alpha = m_texture.tex ? m_texture.tex->alpha.blend(fraction).val : 1.0f;
	m_color.setAlpha(low_byte_of_trunc(255.0 * (f64)alpha));

	if (m_buffer)
		updateVertices(env, fraction);
}

void Particle::updateLight(ClientEnvironment *env)
{
	u32 light;
	if (!env) {
		light = 15;
	} else {
		const u32 ratio = env->getDayNightRatio();
		bool loaded = false;
		const v3s16 p(node_coord(m_pos.X), node_coord(m_pos.Y), node_coord(m_pos.Z));
		const MapNode n = env->getMap().getNode(p, &loaded);
		if (loaded) {
			const u8 flags = env->getGameDef()->getNodeDefManager()->getLightingFlags(n);
			light = (ratio * n.getLight(LIGHTBANK_DAY, flags) +
					(1000 - ratio) * n.getLight(LIGHTBANK_NIGHT, flags)) / 1000;
		} else {
			light = ratio * 15 / 1000;
		}
	}
	light = std::min<u32>(light, 15);
	const u32 brightness = light_LUT[std::min<u32>(light + m_p.glow, 15)];
	m_color.setRed(m_base_color.getRed() * brightness / 255);
	m_color.setGreen(m_base_color.getGreen() * brightness / 255);
	m_color.setBlue(m_base_color.getBlue() * brightness / 255);
}

void Particle::updateVertices(ClientEnvironment *env, f32 fraction)
{
	video::S3DVertex *v = m_buffer->getVertices(m_index);
	if (!v)
		return;
	const v2f s = m_texture.tex ? m_texture.tex->scale.blend(fraction).val : v2f(1.0f, 1.0f);
	const f32 hx = s.X * m_p.size / 2.0f, hy = s.Y * m_p.size / 2.0f;

	f32 u = m_texpos.X, tv = m_texpos.Y, du = m_texsize.X, dv = m_texsize.Y;
	const v2u32 size = original_size(m_texture.ref);
	const TileAnimationParams &anim = m_p.animation;
	const s64 n = m_animation_frame;
	if (size.X > 0 && size.Y > 0) {
		const s64 W = size.X, H = size.Y;
		if (anim.type == TAT_SHEET_2D && anim.sheet_2d.frames_w > 0 &&
				anim.sheet_2d.frames_h > 0) {
			const s64 fw = anim.sheet_2d.frames_w, fh = anim.sheet_2d.frames_h;
			u += (f32)((W / fw) * (n % fw)) / W;
			tv += (f32)((n / fw) * (H / fh)) / H;
			du *= (f32)(W / fw) / W;
			dv *= (f32)(H / fh) / H;
		} else if (anim.type == TAT_VERTICAL_FRAMES && anim.vertical_frames.aspect_w > 0) {
			const s64 F = (s64)((f64)W / anim.vertical_frames.aspect_w *
					anim.vertical_frames.aspect_h);
			if (F > 0) {
				tv += (f32)(n * F) / H;
				dv *= (f32)F / H;
			}
		}
	}

	const v2f tcoords[4] = {{u, tv + dv}, {u + du, tv + dv}, {u + du, tv}, {u, tv}};
	const v3f corners[4] = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
	LocalPlayer *player = env ? env->getLocalPlayer() : nullptr;
	const v3s16 offset = env ? env->getCameraOffset() : v3s16(0, 0, 0);
	const v3f origin = m_pos * k_world_scale - v3f(offset.X, offset.Y, offset.Z) * k_world_scale;
	f32 yaw = 0.0f, pitch = 0.0f;
	bool vertical = false;
	if (player) {
		if (m_p.vertical) {
			const v3f pp = player->getPosition() / k_world_scale;
			yaw = std::atan2(pp.Z - m_pos.Z, pp.X - m_pos.X) / k_deg_to_rad + 90.0f;
			vertical = true;
		} else {
			pitch = player->getPitch();
			yaw = player->getYaw();
		}
	}
	for (int i = 0; i < 4; i++) {
		v3f c = corners[i];
		if (!vertical)
			turn(c.Y, c.Z, pitch);
		turn(c.X, c.Z, yaw);
		v[i].Pos = c + origin;
		v[i].Normal = v3f(0, 0, 0);
		v[i].Color = m_color;
		v[i].TCoords = tcoords[i];
	}
}
