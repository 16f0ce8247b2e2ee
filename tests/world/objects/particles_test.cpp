#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/math/numeric.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "world/objects/particles.h"

using namespace ParticleParamTypes;
using vxtest::hex;

namespace
{

// The next value g_pcgrand will give, as a fraction from 0 to 1.
f32 peek_random_fraction()
{
	u64 state[2];
	g_pcgrand.getState(state);
	PcgRandom copy;
	copy.setState(state);
	return (f32)copy.next() * (1.0f / 4294967296.0f);
}

} // namespace

TEST(ParticleTween, FactorsByStyleRepetitionAndBeginning)
{
	const struct
	{
		const char *what;
		TweenStyle style;
		u16 reps;
		f32 beginning, fraction, value;
	} cases[] = {
		{"fwd reps 2 wraps to the second half", TweenStyle::fwd, 2, 0, 0.75f, 5},
		{"fwd at the end of a repetition", TweenStyle::fwd, 2, 0, 1.0f, 0},
		{"fwd exactly 1 stays 1", TweenStyle::fwd, 1, 0, 1.0f, 10},
		{"rev reps 2", TweenStyle::rev, 2, 0, 0.25f, 5},
		{"pulse rising", TweenStyle::pulse, 1, 0, 0.25f, 5},
		{"pulse top", TweenStyle::pulse, 1, 0, 0.5f, 10},
		{"pulse falling", TweenStyle::pulse, 1, 0, 0.75f, 5},
		{"fwd before its beginning", TweenStyle::fwd, 1, 0.5f, 0.5f, 0},
		{"rev before its beginning", TweenStyle::rev, 1, 0.5f, 0.5f, 10},
		{"fwd after its beginning", TweenStyle::fwd, 1, 0.5f, 0.75f, 5},
		// Hostile values from the network: finite results, no traps.
		{"beginning 1", TweenStyle::fwd, 1, 1.0f, 2.0f, 0},
		{"beginning NaN", TweenStyle::fwd, 1, NAN, 0.5f, 0},
		{"beyond any integer type", TweenStyle::fwd, 65535, 0.5f, 1e6f, 10},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		f32Tween tween(f32Parameter(0), f32Parameter(10));
		tween.style = c.style;
		tween.reps = c.reps;
		tween.beginning = c.beginning;
		const f32 v = tween.blend(c.fraction).val;
		EXPECT_TRUE(std::isfinite(v));
		EXPECT_NEAR(v, c.value, 1e-4);
	}
}

TEST(ParticleTween, FlickerDampsThePulseByAFreshDraw)
{
	f32Tween tween(f32Parameter(0), f32Parameter(10));
	tween.style = TweenStyle::flicker;
	const f32 r = peek_random_fraction();
	EXPECT_FLOAT_EQ(tween.blend(0.5f).val, 10 * (0.7f + 0.3f * r));
}

TEST(ParticleTween, RangedTweensMoveBothEndsAndKeepTheStartBias)
{
	f32RangeTween tween(f32Range(0, 10, 2), f32Range(100, 200, -5));
	for (f32 fraction : {0.0f, 0.5f, 1.0f}) {
		const f32Range r = tween.blend(fraction);
		EXPECT_FLOAT_EQ(r.min.val, 100 * fraction);
		EXPECT_FLOAT_EQ(r.max.val, 10 + 190 * fraction);
		EXPECT_EQ(r.bias, 2);
	}
	v3fTween vec(v3fParameter(v3f(0, 0, 0)), v3fParameter(v3f(2, 4, -8)));
	EXPECT_EQ(vec.blend(0.25f).val, v3f(0.5f, 1, -2));
}

TEST(ParticleTween, RoundTripsAndReadsUnknownStylesAsForward)
{
	v2fTween tween(v2fParameter(v2f(1, 2)), v2fParameter(v2f(3, 4)));
	tween.style = TweenStyle::pulse;
	tween.reps = 3;
	tween.beginning = 0.25f;
	std::string bytes = vxtest::serialized(tween);
	EXPECT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 8);

	v2fTween back;
	std::istringstream is(bytes, std::ios::binary);
	back.deSerialize(is);
	EXPECT_EQ(back, tween);

	bytes[0] = 4;
	std::istringstream odd(bytes, std::ios::binary);
	back.deSerialize(odd);
	EXPECT_EQ(back.style, TweenStyle::fwd);
	EXPECT_EQ(back.reps, 3);
}

TEST(ParticleRange, PickWithinFollowsTheBias)
{
	EXPECT_EQ(f32Range(4, 4).pickWithin(), 4);

	const struct
	{
		f32 bias;
		std::function<f32(f32)> expected;
	} cases[] = {
		{0, [](f32 r) { return 2 + 8 * r; }},
		{3, [](f32 r) { return 2 + 8 * std::pow(r, 4.0f); }},
		{-3, [](f32 r) { return 2 + 8 * (1 - std::pow(r, 4.0f)); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.bias);
		const f32 r = peek_random_fraction();
		EXPECT_FLOAT_EQ(f32Range(2, 10, c.bias).pickWithin(), c.expected(r));
	}

	// One draw per component, X first.
	const v3fRange box(v3fParameter(v3f(0, 0, 0)), v3fParameter(v3f(1, 10, 100)));
	u64 state[2];
	g_pcgrand.getState(state);
	PcgRandom copy;
	copy.setState(state);
	const f32 rx = (f32)copy.next() / 4294967296.0f;
	const f32 ry = (f32)copy.next() / 4294967296.0f;
	const f32 rz = (f32)copy.next() / 4294967296.0f;
	const v3f v = box.pickWithin();
	EXPECT_FLOAT_EQ(v.X, rx);
	EXPECT_FLOAT_EQ(v.Y, 10 * ry);
	EXPECT_FLOAT_EQ(v.Z, 100 * rz);
}

TEST(ParticleRange, FormIsMinMaxAndBias)
{
	EXPECT_EQ(vxtest::serialized(v3fRange()).size(), 28u);
	EXPECT_EQ(hex(vxtest::serialized(f32Range(1, 2, -1))), "3F 80 00 00 40 00 00 00 BF 80 00 00");
}

TEST(ParticleTexture, ClipIsSentAsAlphaToOldClients)
{
	ServerParticleTexture t;
	t.blendmode = BlendMode::clip;
	EXPECT_EQ((u8)vxtest::serialized(t, (u16)46)[0], 0x00);
	EXPECT_EQ((u8)vxtest::serialized(t, (u16)47)[0], 0x08);
	t.blendmode = BlendMode::screen;
	t.animated = true;
	EXPECT_EQ((u8)vxtest::serialized(t, (u16)46)[0], 0x07);
}

TEST(ParticleTexture, RoundTripsWithItsAnimationAndRefusesUnknownBlendModes)
{
	ServerParticleTexture t;
	t.animated = true;
	t.blendmode = BlendMode::sub;
	t.animation.type = TAT_SHEET_2D;
	t.animation.sheet_2d = {2, 3, 0.5f};
	t.alpha = f32Tween(f32Parameter(1), f32Parameter(0));
	t.string = "spark.png";
	const std::string bytes = vxtest::serialized(t, (u16)47);

	ServerParticleTexture back;
	std::istringstream is(bytes, std::ios::binary);
	back.deSerialize(is, 47);
	EXPECT_TRUE(back.animated);
	EXPECT_EQ(back.blendmode, BlendMode::sub);
	EXPECT_EQ(back.animation.type, TAT_SHEET_2D);
	EXPECT_EQ(back.animation.sheet_2d.frames_h, 3);
	EXPECT_EQ(back.alpha, t.alpha);
	EXPECT_EQ(back.string, "spark.png");
	EXPECT_EQ(is.peek(), std::char_traits<char>::eof());

	std::string bad = bytes;
	bad[0] = 0x0B; // animated, blend mode 5
	std::istringstream bad_is(bad, std::ios::binary);
	try {
		back.deSerialize(bad_is, 47);
		ADD_FAILURE() << "no error";
	} catch (const SerializationError &e) {
		EXPECT_STREQ(e.what(), "invalid blend mode");
	}
}

TEST(ParticleParameters, RoundTripsEveryField)
{
	ParticleParameters p;
	p.collisiondetection = p.collision_removal = p.object_collision = p.vertical = true;
	p.texture.string = "smoke.png";
	p.texture.blendmode = BlendMode::add;
	p.texture.scale = v2fTween(v2fParameter(v2f(1, 1)), v2fParameter(v2f(3, 3)));
	p.animation.type = TAT_VERTICAL_FRAMES;
	p.animation.vertical_frames = {16, 16, 2};
	p.glow = 9;
	p.node = MapNode(42, 0, 5);
	p.node_tile = 3;
	p.pos = v3f(1, 2, 3);
	p.vel = v3f(-1, 0, 1);
	p.acc = v3f(0, -9.81f, 0);
	p.drag = v3f(0.1f, 0.2f, 0.3f);
	p.size = 4;
	p.expirationtime = 7;
	p.bounce = f32Range(0.5f, 0.8f, 1);
	p.jitter = v3fRange(v3fParameter(v3f(-1, -1, -1)), v3fParameter(v3f(1, 1, 1)), -2);

	ParticleParameters back;
	std::istringstream is(vxtest::serialized(p, (u16)47), std::ios::binary);
	back.deSerialize(is, 47);
	EXPECT_EQ(vxtest::serialized(back, (u16)47), vxtest::serialized(p, (u16)47));
	EXPECT_EQ(back.node, MapNode(42, 0, 5)); // param1 is not sent
	EXPECT_EQ(back.texture.string, "smoke.png");
	EXPECT_EQ(back.texture.blendmode, BlendMode::add);
	EXPECT_EQ(back.jitter, p.jitter);
	EXPECT_EQ(back.drag, p.drag);
}

TEST(ParticleParameters, AnOldShortFormKeepsTheLaterDefaults)
{
	ParticleParameters p;
	p.node = MapNode(42);
	p.drag = v3f(1, 1, 1);
	p.texture.blendmode = BlendMode::add;
	const std::string full = vxtest::serialized(p, (u16)47);
	// Rows 1 to 12 end before the node: 36 + 4 + 4 + 1 + string32 + 1 + 1
	// + animation (one byte: none) + 1 + 1.
	const size_t required = 36 + 8 + 1 + 4 + 1 + 1 + 1 + 1 + 1;

	ParticleParameters back;
	std::istringstream is(full.substr(0, required), std::ios::binary);
	back.deSerialize(is, 47);
	EXPECT_EQ(back.node, MapNode(CONTENT_IGNORE));
	EXPECT_EQ(back.node_tile, 0);
	EXPECT_EQ(back.drag, v3f(0, 0, 0));
	EXPECT_EQ(back.jitter, v3fRange());
	EXPECT_EQ(back.bounce, f32Range());
	EXPECT_EQ(back.texture.blendmode, BlendMode::alpha);
	EXPECT_EQ(back.texture.alpha, f32Tween(f32Parameter(1)));

	for (size_t cut : {size_t(10), required - 1, required + 2}) {
		SCOPED_TRACE(cut);
		ParticleParameters q;
		std::istringstream short_is(full.substr(0, cut), std::ios::binary);
		EXPECT_THROW(q.deSerialize(short_is, 47), SerializationError);
	}
}
