#include "world/objects/particles.h"

#include <cmath>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/math/numeric.h"
#include "base/system/exceptions.h"

namespace ParticleParamTypes
{

/*
	Values
*/

void serializeParameterValue(std::ostream &os, u8 v)
{
	writeU8(os, v);
}
void serializeParameterValue(std::ostream &os, u16 v)
{
	writeU16(os, v);
}
void serializeParameterValue(std::ostream &os, f32 v)
{
	writeF32(os, v);
}
void serializeParameterValue(std::ostream &os, v2f v)
{
	writeV2F32(os, v);
}
void serializeParameterValue(std::ostream &os, v3f v)
{
	writeV3F32(os, v);
}

void deSerializeParameterValue(std::istream &is, u8 &v)
{
	v = readU8(is);
}
void deSerializeParameterValue(std::istream &is, f32 &v)
{
	v = readF32(is);
}
void deSerializeParameterValue(std::istream &is, v2f &v)
{
	v = readV2F32(is);
}
void deSerializeParameterValue(std::istream &is, v3f &v)
{
	v = readV3F32(is);
}

f32 interpolateParameterValue(f32 fraction, f32 a, f32 b)
{
	return a + (b - a) * fraction;
}

static f32 lerp_double(f32 fraction, f32 a, f32 b)
{
	const double f = fraction;
	return (f32)((double)a * (1.0 - f) + (double)b * f);
}

v2f interpolateParameterValue(f32 fraction, v2f a, v2f b)
{
	return v2f(lerp_double(fraction, a.X, b.X), lerp_double(fraction, a.Y, b.Y));
}

v3f interpolateParameterValue(f32 fraction, v3f a, v3f b)
{
	return v3f(lerp_double(fraction, a.X, b.X), lerp_double(fraction, a.Y, b.Y),
			lerp_double(fraction, a.Z, b.Z));
}

/*
	Ranges
*/

namespace
{

f32 &particle_component(f32 &v, size_t)
{
	return v;
}
f32 &particle_component(v2f &v, size_t i)
{
	return i == 0 ? v.X : v.Y;
}
f32 &particle_component(v3f &v, size_t i)
{
	return i == 0 ? v.X : (i == 1 ? v.Y : v.Z);
}

// 0 to 1, both included: a 32-bit draw scaled by 2^-32 in single precision.
f32 random_fraction()
{
	return (f32)g_pcgrand.next() * (1.0f / 4294967296.0f);
}

} // namespace

template <typename P>
RangedParameter<P> RangedParameter<P>::interpolate(f32 fraction,
		const RangedParameter &against) const
{
	RangedParameter r;
	r.min = min.interpolate(fraction, against.min);
	r.max = max.interpolate(fraction, against.max);
	r.bias = bias;
	return r;
}

template <typename P>
typename RangedParameter<P>::ValType RangedParameter<P>::pickWithin() const
{
	ValType lo = min.val, hi = max.val, result{};
	for (size_t i = 0; i < P::components; i++) {
		f32 r = std::pow(random_fraction(), std::fabs(bias) + 1.0f);
		if (bias < 0.0f)
			r = 1.0f - r;
		const f32 a = particle_component(lo, i);
		particle_component(result, i) = a + (particle_component(hi, i) - a) * r;
	}
	return result;
}

template <typename P>
void RangedParameter<P>::serialize(std::ostream &os) const
{
	min.serialize(os);
	max.serialize(os);
	writeF32(os, bias);
}

template <typename P>
void RangedParameter<P>::deSerialize(std::istream &is)
{
	min.deSerialize(is);
	max.deSerialize(is);
	bias = readF32(is);
}

/*
	Tweens
*/

template <typename P>
P TweenedParameter<P>::blend(f32 fraction) const
{
	f32 factor;
	if (!(fraction > beginning)) {
		factor = style == TweenStyle::rev ? 1.0f : 0.0f;
	} else {
		f32 t = reps * (fraction - beginning) / (1.0f - beginning);
		if (t > 1.0f) {
			// Keep the fraction of the current repetition. The integer part
			// counts modulo 2^16, taken through doubles so that a huge or
			// infinite t converts without undefined behaviour.
			const double whole = std::fmod(std::trunc((double)t), 65536.0);
			t -= (f32)whole;
		}
		switch (style) {
		case TweenStyle::rev:
			factor = 1.0f - t;
			break;
		case TweenStyle::pulse:
		case TweenStyle::flicker:
			factor = t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
			if (style == TweenStyle::flicker)
				factor *= 0.7f + 0.3f * random_fraction();
			break;
		default:
			factor = t;
		}
	}
	// NaN (from a beginning of 1, say) ends at the start like 0 does.
	if (!(factor >= 0.0f))
		factor = 0.0f;
	else if (factor > 1.0f)
		factor = 1.0f;
	return start.interpolate(factor, end);
}

template <typename P>
void TweenedParameter<P>::serialize(std::ostream &os) const
{
	writeU8(os, (u8)style);
	writeU16(os, reps);
	writeF32(os, beginning);
	start.serialize(os);
	end.serialize(os);
}

template <typename P>
void TweenedParameter<P>::deSerialize(std::istream &is)
{
	const u8 style_byte = readU8(is);
	style = style_byte > (u8)TweenStyle::flicker ? TweenStyle::fwd : (TweenStyle)style_byte;
	reps = readU16(is);
	beginning = readF32(is);
	start.deSerialize(is);
	end.deSerialize(is);
}

template struct RangedParameter<f32Parameter>;
template struct RangedParameter<v2fParameter>;
template struct RangedParameter<v3fParameter>;
template struct TweenedParameter<f32Parameter>;
template struct TweenedParameter<v2fParameter>;
template struct TweenedParameter<v3fParameter>;
template struct TweenedParameter<f32Range>;
template struct TweenedParameter<v2fRange>;
template struct TweenedParameter<v3fRange>;

} // namespace ParticleParamTypes

using namespace ParticleParamTypes;

/*
	ServerParticleTexture
*/

namespace
{

constexpr u8 TEXTURE_FLAG_ANIMATED = 0x01;
constexpr u8 TEXTURE_BLEND_SHIFT = 1;
constexpr u8 TEXTURE_BLEND_MASK = 0x07;
// The first protocol whose clients draw the clip blend mode.
constexpr u16 PROTOCOL_BLEND_CLIP = 47;

} // namespace

void ServerParticleTexture::serialize(std::ostream &os, u16 protocol_version,
		bool newPropertiesOnly, bool skipAnimation) const
{
	BlendMode sent = blendmode;
	if (sent == BlendMode::clip && protocol_version < PROTOCOL_BLEND_CLIP)
		sent = BlendMode::alpha;
	writeU8(os, (animated ? TEXTURE_FLAG_ANIMATED : 0) |
			(((u8)sent & TEXTURE_BLEND_MASK) << TEXTURE_BLEND_SHIFT));

	alpha.serialize(os);
	scale.serialize(os);
	if (!newPropertiesOnly)
		os << serializeString32(string);
	if (!skipAnimation && animated)
		animation.serialize(os, protocol_version);
}

void ServerParticleTexture::deSerialize(std::istream &is, u16 protocol_version,
		bool newPropertiesOnly, bool skipAnimation)
{
	const u8 flags = readU8(is);
	animated = flags & TEXTURE_FLAG_ANIMATED;
	const u8 mode = (flags >> TEXTURE_BLEND_SHIFT) & TEXTURE_BLEND_MASK;
	if (mode > (u8)BlendMode::clip)
		throw SerializationError("invalid blend mode");
	blendmode = (BlendMode)mode;

	alpha.deSerialize(is);
	scale.deSerialize(is);
	if (!newPropertiesOnly)
		string = deSerializeString32(is);
	if (!skipAnimation && animated)
		animation.deSerialize(is, protocol_version);
}

/*
	ParticleParameters
*/

void ParticleParameters::serialize(std::ostream &os, u16 protocol_version) const
{
	writeV3F32(os, pos);
	writeV3F32(os, vel);
	writeV3F32(os, acc);
	writeF32(os, expirationtime);
	writeF32(os, size);
	writeU8(os, collisiondetection);
	os << serializeString32(texture.string);
	writeU8(os, vertical);
	writeU8(os, collision_removal);
	animation.serialize(os, protocol_version);
	writeU8(os, glow);
	writeU8(os, object_collision);
	writeU16(os, node.getContent());
	writeU8(os, node.getParam2());
	writeU8(os, node_tile);
	writeV3F32(os, drag);
	jitter.serialize(os);
	bounce.serialize(os);
	texture.serialize(os, protocol_version, true, true);
}

void ParticleParameters::deSerialize(std::istream &is, u16 protocol_version)
{
	pos = readV3F32(is);
	vel = readV3F32(is);
	acc = readV3F32(is);
	expirationtime = readF32(is);
	size = readF32(is);
	collisiondetection = readBool(is);
	texture.string = deSerializeString32(is);
	vertical = readBool(is);
	collision_removal = readBool(is);
	animation.deSerialize(is, protocol_version);
	glow = readU8(is);
	object_collision = readBool(is);

	// Fields added later, each group read only when the sender wrote it.
	if (!stream_has_more(is))
		return;
	node.setContent(readU16(is));
	node.setParam2(readU8(is));
	node_tile = readU8(is);

	if (!stream_has_more(is))
		return;
	drag = readV3F32(is);
	jitter.deSerialize(is);
	bounce.deSerialize(is);

	if (!stream_has_more(is))
		return;
	texture.deSerialize(is, protocol_version, true, true);
}
