// Numbers from the server that end up in the renderer, the particle system
// or the HUD: a NaN or an infinity there spreads through every sum it
// touches, so such a value is not taken and the field keeps what it held.
// Each call returns whether the value it was given was usable, so that a
// handler can say once per message that it dropped something.
#pragma once

#include <cmath>

#include "base/system/types.h"
#include "world/objects/particles.h"

// `field` becomes `received` when that is finite.
inline bool take_finite(f32 &field, f32 received)
{
	if (!std::isfinite(received))
		return false;
	field = received;
	return true;
}

inline bool take_finite(v2f &field, v2f received)
{
	if (!std::isfinite(received.X) || !std::isfinite(received.Y))
		return false;
	field = received;
	return true;
}

inline bool take_finite(v3f &field, v3f received)
{
	if (!std::isfinite(received.X) || !std::isfinite(received.Y) ||
			!std::isfinite(received.Z))
		return false;
	field = received;
	return true;
}

// In place: a field that holds a non-finite value gets `fallback`'s.
// The particle records are read whole by their own readers; these put
// the record's defaults back where the message held no usable number.
inline bool restore_finite(f32 &field, f32 fallback)
{
	if (std::isfinite(field))
		return true;
	field = fallback;
	return false;
}

inline bool restore_finite(v2f &field, v2f fallback)
{
	const bool x = restore_finite(field.X, fallback.X);
	const bool y = restore_finite(field.Y, fallback.Y);
	return x && y;
}

inline bool restore_finite(v3f &field, v3f fallback)
{
	const bool x = restore_finite(field.X, fallback.X);
	const bool y = restore_finite(field.Y, fallback.Y);
	const bool z = restore_finite(field.Z, fallback.Z);
	return x && y && z;
}

template <typename T, size_t N>
bool restore_finite(ParticleParamTypes::Parameter<T, N> &field,
		const ParticleParamTypes::Parameter<T, N> &fallback)
{
	return restore_finite(field.val, fallback.val);
}

template <typename T, size_t N>
bool restore_finite(ParticleParamTypes::VectorParameter<T, N> &field,
		const ParticleParamTypes::VectorParameter<T, N> &fallback)
{
	return restore_finite(field.val, fallback.val);
}

template <typename P>
bool restore_finite(ParticleParamTypes::RangedParameter<P> &field,
		const ParticleParamTypes::RangedParameter<P> &fallback)
{
	const bool lo = restore_finite(field.min, fallback.min);
	const bool hi = restore_finite(field.max, fallback.max);
	const bool bias = restore_finite(field.bias, fallback.bias);
	return lo && hi && bias;
}

template <typename P>
bool restore_finite(ParticleParamTypes::TweenedParameter<P> &field,
		const ParticleParamTypes::TweenedParameter<P> &fallback)
{
	const bool beginning = restore_finite(field.beginning, fallback.beginning);
	const bool start = restore_finite(field.start, fallback.start);
	const bool end = restore_finite(field.end, fallback.end);
	return beginning && start && end;
}

// The frame lengths of an animation; a broken one stops animating.
inline bool restore_finite(TileAnimationParams &animation)
{
	f32 *length = nullptr;
	if (animation.type == TAT_VERTICAL_FRAMES)
		length = &animation.vertical_frames.length;
	else if (animation.type == TAT_SHEET_2D)
		length = &animation.sheet_2d.frame_length;
	if (!length || std::isfinite(*length))
		return true;
	animation = TileAnimationParams();
	return false;
}

inline bool restore_finite(ServerParticleTexture &texture)
{
	const ServerParticleTexture fresh;
	const bool alpha = restore_finite(texture.alpha, fresh.alpha);
	const bool scale = restore_finite(texture.scale, fresh.scale);
	const bool animation = restore_finite(texture.animation);
	return alpha && scale && animation;
}

// Every number of a particle; true when all of them were finite.
bool restore_finite(ParticleParameters &particle);
// Every number of a spawner but its time, which the handler refuses.
bool restore_finite(ParticleSpawnerParameters &spawner);
