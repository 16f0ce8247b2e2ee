// What a particle is made of, as the server (or a client-side script) asks
// for it and the client draws it: plain values, ranges from which a
// spawner draws with a bias, tweens that change a value over a particle's
// life, the texture description and the parameters of one particle, with
// the byte forms of the spawn-particle and particle-spawner messages.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/common/tileanimation.h"
#include "world/nodes/mapnode.h"

namespace ParticleParamTypes
{

// Value encodings: u8, u16, f32, then vectors component by component.
void serializeParameterValue(std::ostream &os, u8 v);
void serializeParameterValue(std::ostream &os, u16 v);
void serializeParameterValue(std::ostream &os, f32 v);
void serializeParameterValue(std::ostream &os, v2f v);
void serializeParameterValue(std::ostream &os, v3f v);
void deSerializeParameterValue(std::istream &is, u8 &v);
void deSerializeParameterValue(std::istream &is, f32 &v);
void deSerializeParameterValue(std::istream &is, v2f &v);
void deSerializeParameterValue(std::istream &is, v3f &v);

// Linear from a (fraction 0) to b (fraction 1).
f32 interpolateParameterValue(f32 fraction, f32 a, f32 b);
v2f interpolateParameterValue(f32 fraction, v2f a, v2f b);
v3f interpolateParameterValue(f32 fraction, v3f a, v3f b);

// One value of T, which has N components.
template <typename T, size_t N>
struct Parameter
{
	using ValType = T;
	static constexpr size_t components = N;

	Parameter() = default;
	Parameter(const T &v) : val(v) {}

	bool operator==(const Parameter &o) const { return val == o.val; }

	virtual void serialize(std::ostream &os) const { serializeParameterValue(os, val); }
	virtual void deSerialize(std::istream &is) { deSerializeParameterValue(is, val); }
	virtual T interpolate(f32 fraction, const Parameter &against) const
	{
		return interpolateParameterValue(fraction, val, against.val);
	}

	T val{};
};

template <typename T, size_t N>
struct VectorParameter : public Parameter<T, N>
{
	using Parameter<T, N>::Parameter;
};

using f32Parameter = Parameter<f32, 1>;
using v2fParameter = VectorParameter<v2f, 2>;
using v3fParameter = VectorParameter<v3f, 3>;

// A range from which a spawner draws. A positive bias pulls the draws
// towards min, a negative one towards max; 0 draws uniformly.
template <typename P>
struct RangedParameter
{
	using ValType = typename P::ValType;

	RangedParameter() = default;
	RangedParameter(const P &min, const P &max, f32 bias = 0.0f) :
		min(min), max(max), bias(bias)
	{}

	bool operator==(const RangedParameter &o) const
	{
		return min == o.min && max == o.max && bias == o.bias;
	}

	// min and max each moved towards the other range's; the bias is ours.
	RangedParameter interpolate(f32 fraction, const RangedParameter &against) const;
	// One draw of the process-wide generator per component.
	ValType pickWithin() const;

	// min, max, then the bias as f32.
	void serialize(std::ostream &os) const;
	void deSerialize(std::istream &is);

	P min{};
	P max{};
	f32 bias = 0.0f;
};

using f32Range = RangedParameter<f32Parameter>;
using v2fRange = RangedParameter<v2fParameter>;
using v3fRange = RangedParameter<v3fParameter>;

enum class TweenStyle : u8
{
	fwd,
	rev,
	pulse,
	flicker,
};

// How a particle's texture is drawn over what is behind it.
enum class BlendMode : u8
{
	alpha,
	add,
	sub,
	screen,
	clip,
};

// The kind of attraction of a particle spawner.
enum class AttractorKind : u8
{
	none,
	point,
	line,
	plane,
};

// A value that changes over a particle's life: from `start` to `end`
// from the fraction `beginning` on, `reps` times, in the given style.
template <typename P>
struct TweenedParameter
{
	TweenedParameter() = default;
	TweenedParameter(const P &start, const P &end) : start(start), end(end) {}
	TweenedParameter(const P &v) : start(v), end(v) {}

	bool operator==(const TweenedParameter &o) const
	{
		return style == o.style && reps == o.reps && beginning == o.beginning &&
				start == o.start && end == o.end;
	}

	// The value at a fraction of the particle's life (0 to 1).
	P blend(f32 fraction) const;

	// style, reps, beginning, start, end. A style the reader does not know
	// reads as fwd.
	void serialize(std::ostream &os) const;
	void deSerialize(std::istream &is);

	TweenStyle style = TweenStyle::fwd;
	u16 reps = 1;
	f32 beginning = 0.0f;
	P start{};
	P end{};
};

using f32Tween = TweenedParameter<f32Parameter>;
using v2fTween = TweenedParameter<v2fParameter>;
using v3fTween = TweenedParameter<v3fParameter>;
using f32RangeTween = TweenedParameter<f32Range>;
using v3fRangeTween = TweenedParameter<v3fRange>;

} // namespace ParticleParamTypes

struct ServerParticleTexture
{
	bool animated = false;
	ParticleParamTypes::BlendMode blendmode = ParticleParamTypes::BlendMode::alpha;
	TileAnimationParams animation;
	ParticleParamTypes::f32Tween alpha{1.0f};
	ParticleParamTypes::v2fTween scale{v2f(1.0f, 1.0f)};
	std::string string;

	// A flags byte (animated, blend mode), the alpha and scale tweens, then
	// unless newPropertiesOnly the texture string, then unless
	// skipAnimation (and only when animated) the animation.
	void serialize(std::ostream &os, u16 protocol_version, bool newPropertiesOnly = false,
			bool skipAnimation = false) const;
	// A blend mode above clip throws SerializationError.
	void deSerialize(std::istream &is, u16 protocol_version, bool newPropertiesOnly = false,
			bool skipAnimation = false);
};

// What a single particle and a spawner's particles share.
struct ParticleCommon
{
	bool collisiondetection = false;
	bool collision_removal = false;
	bool object_collision = false;
	bool vertical = false;
	ServerParticleTexture texture;
	TileAnimationParams animation;
	u8 glow = 0;
	// CONTENT_IGNORE: no node texture.
	MapNode node{CONTENT_IGNORE};
	u8 node_tile = 0;
};

struct ParticleParameters : ParticleCommon
{
	v3f pos{0.0f, 0.0f, 0.0f};
	v3f vel{0.0f, 0.0f, 0.0f};
	v3f acc{0.0f, 0.0f, 0.0f};
	v3f drag{0.0f, 0.0f, 0.0f};
	f32 size = 1.0f;
	f32 expirationtime = 1.0f;
	ParticleParamTypes::f32Range bounce;
	ParticleParamTypes::v3fRange jitter;

	void serialize(std::ostream &os, u16 protocol_version) const;
	// Fields of a shorter, older form keep their values.
	void deSerialize(std::istream &is, u16 protocol_version);
};

// A spawner: particles drawn over `time` seconds (0: until it is deleted)
// from ranges that may themselves change over the spawner's life.
struct ParticleSpawnerParameters : ParticleCommon
{
	u16 amount = 1;
	f32 time = 1.0f;
	std::vector<ServerParticleTexture> texpool;
	ParticleParamTypes::v3fRangeTween pos, vel, acc, drag, radius, jitter;
	ParticleParamTypes::AttractorKind attractor_kind = ParticleParamTypes::AttractorKind::none;
	ParticleParamTypes::v3fTween attractor_origin, attractor_direction;
	u16 attractor_origin_attached = 0;
	u16 attractor_direction_attached = 0;
	bool attractor_die_on_contact = true;
	ParticleParamTypes::f32RangeTween exptime{ParticleParamTypes::f32Range(1.0f, 1.0f)};
	ParticleParamTypes::f32RangeTween size{ParticleParamTypes::f32Range(1.0f, 1.0f)};
	ParticleParamTypes::f32RangeTween attractor_strength, bounce;
};
