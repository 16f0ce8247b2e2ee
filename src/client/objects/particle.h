// A client particle: one textured quad that lives for a while, moves under
// velocity, drag, jitter and acceleration, may collide and bounce, animates
// its texture, fades and scales over its life and takes the light of the
// node it is in. It writes its four vertices into a slot of the
// ParticleBuffer of its material; the particle manager owns and steps it.
#pragma once

#include <memory>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/objects/particles.h"

namespace engine::video
{
class ITexture;
}
class ClientEnvironment;
class ITextureSource;
class ParticleBuffer;
class ParticleSpawner;

// What a particle needs of a server texture description: the tweens, the
// blend mode and animation, and the engine texture the name resolved to.
struct ClientParticleTexture
{
	ClientParticleTexture() = default;
	// A name the source cannot make shows "no_texture.png".
	ClientParticleTexture(const ServerParticleTexture &p, ITextureSource *tsrc);

	bool animated = false;
	ParticleParamTypes::BlendMode blendmode = ParticleParamTypes::BlendMode::alpha;
	TileAnimationParams animation;
	ParticleParamTypes::f32Tween alpha{1.0f};
	ParticleParamTypes::v2fTween scale{v2f(1.0f, 1.0f)};
	video::ITexture *ref = nullptr;
};

// The record (null for node particles: no tweens) and the engine texture.
struct ClientParticleTexRef
{
	ClientParticleTexRef() = default;
	explicit ClientParticleTexRef(ClientParticleTexture &t) : tex(&t), ref(t.ref) {}
	ClientParticleTexRef(ClientParticleTexture *t, video::ITexture *r) : tex(t), ref(r) {}

	ClientParticleTexture *tex = nullptr;
	video::ITexture *ref = nullptr;
};

class Particle
{
public:
	Particle(const ParticleParameters &p, const ClientParticleTexRef &texture, v2f texpos,
			v2f texsize, video::SColor color, ParticleSpawner *parent = nullptr,
			std::unique_ptr<ClientParticleTexture> owned_texture = nullptr);
	// Gives the quad slot back to the buffer.
	~Particle();
	Particle(const Particle &) = delete;
	Particle &operator=(const Particle &) = delete;

	void step(f32 dtime, ClientEnvironment *env);

	bool isExpired() const { return m_time > m_expiration; }
	// The blend mode that picks the particle's material.
	ParticleParamTypes::BlendMode blendMode() const
	{
		return m_texture.tex ? m_texture.tex->blendmode : m_p.texture.blendmode;
	}
	const ClientParticleTexRef &texture() const { return m_texture; }
	ParticleSpawner *parent() const { return m_parent; }
	void placeInBuffer(ParticleBuffer *buffer, u16 index)
	{
		m_buffer = buffer;
		m_index = index;
	}
	ParticleBuffer *buffer() const { return m_buffer; }
	u16 bufferIndex() const { return m_index; }

	v3f getPosition() const { return m_pos; }
	v3f getVelocity() const { return m_velocity; }
	f32 getExpiration() const { return m_expiration; }
	f32 getTime() const { return m_time; }
	s32 getAnimationFrame() const { return m_animation_frame; }
	video::SColor getColor() const { return m_color; }
	const ParticleParameters &parameters() const { return m_p; }

	// The length of one animation frame in seconds for a texture of the
	// given size; 0 when the animation cannot advance (no frames, a frame
	// of no height, a length that rounds to 0 ms or is not a number).
	static f32 frameLength(const TileAnimationParams &anim, v2u32 texture_size);

private:
	void updateLight(ClientEnvironment *env);
	void updateVertices(ClientEnvironment *env, f32 fraction);

	ParticleBuffer *m_buffer = nullptr;
	u16 m_index = 0;
	f32 m_time = 0.0f;
	f32 m_expiration;
	video::SColor m_base_color;
	video::SColor m_color;
	ClientParticleTexRef m_texture;
	v2f m_texpos, m_texsize;
	v3f m_pos, m_velocity, m_acceleration;
	ParticleParameters m_p;
	f32 m_animation_time = 0.0f;
	s32 m_animation_frame = 0;
	ParticleSpawner *m_parent;
	std::unique_ptr<ClientParticleTexture> m_owned_texture;
};
