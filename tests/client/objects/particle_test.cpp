// One particle stepped in a real client map: drag, bounces and collision
// removal against a floor, texture animation (with the frame lengths that
// cannot advance), light from the map or the day-night ratio plus glow,
// the low byte of the alpha, and the quad written into its buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/objects/particle.h"
#include "client/objects/particle_buffer.h"
#include "client/objects/particle_manager.h"
#include "tests/client/objects/particle_fixture.h"
#include "tests/support/tile_animations.h"

using namespace ParticleParamTypes;
using vxtest::sheet_2d;
using vxtest::vertical_frames;

namespace
{

void expect_v3f_near(v3f got, v3f want, f32 tolerance, const std::string &what)
{
	EXPECT_NEAR(got.X, want.X, tolerance) << what;
	EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
	EXPECT_NEAR(got.Z, want.Z, tolerance) << what;
}

} // namespace

TEST(ParticleMotion, DragBouncesAndRemovalAgainstAFloor)
{
	struct MotionCase
	{
		const char *name;
		v3f vel;
		v3f drag;
		f32 dtime;
		bool collide;
		f32 bounce;
		bool removal;
		v3f want_vel;
		bool want_dead;
	};
	const MotionCase cases[] = {
		{"drag 0", {3, -2, 1}, {0, 0, 0}, 0.1f, false, 0, false, {3, -2, 1}, false},
		{"drag x dtime > 1 reverses", {2, -4, 0}, {3, 3, 0}, 0.5f, false, 0, false,
				{-1, 2, 0}, false},
		{"zero stays zero", {0, 0, 2}, {50, 50, 0}, 0.5f, false, 0, false, {0, 0, 2}, false},
		{"bounce 0 takes the collision result", {0, -10, 0}, {0, 0, 0}, 0.1f, true, 0.0f,
				false, {0, 0, 0}, false},
		{"negative bounce too", {0, -10, 0}, {0, 0, 0}, 0.1f, true, -1.0f, false, {0, 0, 0},
				false},
		{"dominant y reflected", {1, -10, 0}, {0, 0, 0}, 0.1f, true, 0.5f, false,
				{1, 5, 0}, false},
		{"equal dominant magnitudes reflect all three", {10, -10, 2}, {0, 0, 0}, 0.1f, true,
				0.5f, false, {-5, 5, -1}, false},
		{"collision removal keeps the velocity", {0, -10, 0}, {0, 0, 0}, 0.1f, true, 0.0f,
				true, {0, -10, 0}, true},
	};
	for (const MotionCase &c : cases) {
		vxtest::ParticleWorld w;
		w.floor();
		ParticleParameters p;
		p.pos = v3f(8, 1, 8);
		p.vel = c.vel;
		p.drag = c.drag;
		p.collisiondetection = c.collide;
		p.collision_removal = c.removal;
		p.bounce = f32Range(c.bounce, c.bounce);
		p.expirationtime = 10;
		Particle particle(p, ClientParticleTexRef(), v2f(0, 0), v2f(1, 1),
				video::SColor(0xFFFFFFFF));
		particle.step(c.dtime, w.env.get());
		expect_v3f_near(particle.getVelocity(), c.want_vel, 1e-4f, c.name);
		EXPECT_EQ(particle.isExpired(), c.want_dead) << c.name;
		if (c.collide) {
			// The floor's top is y = 0.5; the box reaches 0.05 below.
			EXPECT_NEAR(particle.getPosition().Y, 0.55f, 1e-3f) << c.name;
		}
	}
}

TEST(ParticleMotion, FreeFlightFollowsVelocityAndAcceleration)
{
	ParticleParameters p;
	p.pos = v3f(1, 2, 3);
	p.vel = v3f(1, 0, 0);
	p.acc = v3f(0, -2, 0);
	Particle particle(p, ClientParticleTexRef(), v2f(0, 0), v2f(1, 1), video::SColor(0xFFFFFFFF));
	particle.step(0.5f, nullptr);
	expect_v3f_near(particle.getPosition(), v3f(1.5f, 1.75f, 3), 1e-6f, "position");
	expect_v3f_near(particle.getVelocity(), v3f(1, -1, 0), 1e-6f, "velocity");
}

TEST(ParticleAnimation, FramesAdvanceOrStandStill)
{
	struct AnimationCase
	{
		const char *name;
		const char *texture;
		TileAnimationParams animation;
		f32 dtime;
		s32 want_frame;
	};
	const AnimationCase cases[] = {
		{"several sheet frames in one step", "sheet.png", sheet_2d(4, 1, 0.1f), 0.35f, 3},
		{"vertical frames of a 16 x 64 texture", "tall.png", vertical_frames(1, 1, 0.4f), 0.25f, 2},
		{"exactly one frame length does not advance", "sheet.png", sheet_2d(4, 1, 0.25f), 0.25f,
				0},
		{"frame length under 1 ms", "tall.png", vertical_frames(1, 1, 0.003f), 10.0f, 0},
		{"frame height 0", "tall.png", vertical_frames(1, 0, 1.0f), 10.0f, 0},
		{"aspect width 0", "tall.png", vertical_frames(0, 1, 1.0f), 10.0f, 0},
		{"sheet frame length 0", "sheet.png", sheet_2d(4, 4, 0.0f), 10.0f, 0},
		{"sheet frame length not a number", "sheet.png", sheet_2d(4, 4, NAN), 10.0f, 0},
		{"sheet of no frames", "sheet.png", sheet_2d(0, 0, 0.1f), 0.35f, 3},
	};
	for (const AnimationCase &c : cases) {
		vxtest::ParticleWorld w;
		ParticleParameters p;
		p.animation = c.animation;
		p.expirationtime = 100;
		video::ITexture *tex = w.textures->getTexture(c.texture);
		ParticleBuffer *buffer = new ParticleBuffer(nullptr, video::SMaterial());
		{
			Particle particle(p, ClientParticleTexRef(nullptr, tex), v2f(0, 0), v2f(1, 1),
					video::SColor(0xFFFFFFFF));
			particle.placeInBuffer(buffer, *buffer->allocate());
			particle.step(c.dtime, w.env.get());
			EXPECT_EQ(particle.getAnimationFrame(), c.want_frame) << c.name;
			const video::S3DVertex *v = buffer->getVertices(0);
			for (int i = 0; i < 4; i++) {
				EXPECT_TRUE(std::isfinite(v[i].TCoords.X) && std::isfinite(v[i].TCoords.Y))
						<< c.name;
			}
		}
		EXPECT_TRUE(buffer->isEmpty()) << "the particle gave its slot back";
		buffer->drop();
	}
}

TEST(ParticleAnimation, SheetFrameSelectsItsTile)
{
	vxtest::ParticleWorld w;
	ParticleParameters p;
	p.animation = sheet_2d(4, 2, 0.1f);
	p.size = 2;
	ParticleBuffer *buffer = new ParticleBuffer(nullptr, video::SMaterial());
	{
		Particle particle(p, ClientParticleTexRef(nullptr, w.textures->getTexture("sheet.png")),
				v2f(0, 0), v2f(1, 1), video::SColor(0xFFFFFFFF));
		particle.placeInBuffer(buffer, *buffer->allocate());
		particle.step(0.55f, w.env.get()); // frame 5: column 1, row 1
		ASSERT_EQ(particle.getAnimationFrame(), 5);
		const video::S3DVertex *v = buffer->getVertices(0);
		EXPECT_FLOAT_EQ(v[3].TCoords.X, 0.25f);
		EXPECT_FLOAT_EQ(v[3].TCoords.Y, 0.5f);
		EXPECT_FLOAT_EQ(v[1].TCoords.X, 0.5f);
		EXPECT_FLOAT_EQ(v[1].TCoords.Y, 1.0f);
		// Facing the default camera: a 2 x 2 world-unit quad around the
		// particle's place, 10 world units to a node.
		EXPECT_NEAR(v[0].Pos.X, -1, 1e-5);
		EXPECT_NEAR(v[2].Pos.Y, 1, 1e-5);
	}
	buffer->drop();
}

TEST(ParticleColour, LightGlowAndAlphaByte)
{
	struct ColourCase
	{
		const char *name;
		v3f pos;
		u8 glow;
		f32 alpha;
		u32 want; // ARGB
	};
	// Ratio 400: an unloaded place has light 400 x 15 / 1000 = 6; the lit
	// node (day 15, night 0) has (400 x 15 + 600 x 0) / 1000 = 6 too, the
	// dark one 0. Light levels read as level x 17.
	const ColourCase cases[] = {
		{"unloaded", {100, 100, 100}, 0, 1.0f, 0xFF666666},
		{"unloaded plus glow", {100, 100, 100}, 3, 1.0f, 0xFF999999},
		{"glow capped at 15", {100, 100, 100}, 14, 1.0f, 0xFFFFFFFF},
		{"lit node", {1, 1, 1}, 0, 1.0f, 0xFF666666},
		{"rounded into the lit node", {1.4f, 0.6f, 1.49f}, 0, 1.0f, 0xFF666666},
		{"dark node plus glow", {2, 1, 1}, 2, 1.0f, 0xFF222222},
		{"alpha 1.5: low byte of 382", {100, 100, 100}, 0, 1.5f, 0x7E666666},
		{"alpha -0.5: low byte of -127", {100, 100, 100}, 0, -0.5f, 0x81666666},
	};
	for (const ColourCase &c : cases) {
		vxtest::ParticleWorld w;
		ContentFeatures lit;
		lit.name = "test:lit_air";
		lit.paramtype = CPT_LIGHT;
		const content_t lit_air = w.game.node(std::move(lit));
		MapBlock *block = w.env->getMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
		block->setNode(v3s16(1, 1, 1), MapNode(lit_air, 0x0F, 0));
		block->setNode(v3s16(2, 1, 1), MapNode(lit_air, 0x00, 0));
		w.env->setDayNightRatioOverride(true, 400);

		ServerParticleTexture server_texture;
		server_texture.alpha = f32Tween(c.alpha);
		ClientParticleTexture record(server_texture, w.textures.get());
		ParticleParameters p;
		p.pos = c.pos;
		p.glow = c.glow;
		Particle particle(p, ClientParticleTexRef(record), v2f(0, 0), v2f(1, 1),
				video::SColor(0xFFFFFFFF));
		particle.step(0.01f, w.env.get());
		EXPECT_EQ(particle.getColor().color, c.want) << c.name << std::hex << " got "
				<< particle.getColor().color;
	}
}

TEST(ParticleTextures, MissingTextureShowsNoTexture)
{
	vxtest::ParticleWorld w;
	ServerParticleTexture t;
	t.string = "missing_thing.png";
	ClientParticleTexture record(t, w.textures.get());
	EXPECT_EQ(w.textures->nameOf(record.ref), "no_texture.png");
	t.string = std::string(65536, 'a');
	ClientParticleTexture long_name(t, w.textures.get());
	EXPECT_NE(long_name.ref, nullptr);
}
