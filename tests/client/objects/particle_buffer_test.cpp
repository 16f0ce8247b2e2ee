// The particle buffer: its 16,000 slots, slots reused last-released first,
// the box of the live quads, and the scene pass and depth writes of each
// blend mode as the recording driver sees them in a drawn frame.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/objects/particle_buffer.h"
#include "client/objects/particle_manager.h"
#include "tests/client/objects/particle_fixture.h"

using namespace ParticleParamTypes;

namespace
{

video::SMaterial material_of(BlendMode mode)
{
	return ParticleManager::particleMaterial(nullptr, mode);
}

// A buffer held by the test, out of the scene.
struct HeldBuffer
{
	HeldBuffer() : buffer(new ParticleBuffer(nullptr, material_of(BlendMode::alpha))) {}
	~HeldBuffer() { buffer->drop(); }
	ParticleBuffer *operator->() { return buffer; }
	ParticleBuffer *buffer;
};

} // namespace

TEST(ParticleBufferSlots, FullBufferRefusesUntilASlotIsReleased)
{
	HeldBuffer b;
	for (u32 i = 0; i < ParticleBuffer::MAX_SLOTS; i++)
		ASSERT_EQ(b->allocate(), std::optional<u16>((u16)i));
	EXPECT_EQ(b->allocate(), std::nullopt) << "the 16,001st while 16,000 live";
	b->release(1234);
	EXPECT_EQ(b->allocate(), std::optional<u16>(1234));
	EXPECT_EQ(b->slotCount(), ParticleBuffer::MAX_SLOTS);
	EXPECT_EQ(b->allocate(), std::nullopt);
	EXPECT_EQ(b->getVertices(ParticleBuffer::MAX_SLOTS), nullptr);
}

TEST(ParticleBufferSlots, ReleasedSlotsComeBackInReverseOrder)
{
	HeldBuffer b;
	for (int i = 0; i < 5; i++)
		b->allocate();
	for (u16 slot : {1, 3, 0})
		b->release(slot);
	std::vector<u16> reused;
	for (int i = 0; i < 4; i++)
		reused.push_back(*b->allocate());
	EXPECT_EQ(reused, (std::vector<u16>{0, 3, 1, 5}));
}

TEST(ParticleBufferSlots, BoxCoversLiveQuadsAndShrinksToTheOriginWhenEmpty)
{
	HeldBuffer b;
	const u16 a = *b->allocate(), c = *b->allocate();
	video::S3DVertex *va = b->getVertices(a);
	for (int i = 0; i < 4; i++)
		va[i].Pos = v3f(10 + i, 20, 30);
	video::S3DVertex *vc = b->getVertices(c);
	for (int i = 0; i < 4; i++)
		vc[i].Pos = v3f(-5, -6 - i, 7);
	EXPECT_EQ(b->getBoundingBox(), core::aabbox3d<f32>(-5, -9, 7, 13, 20, 30));

	b->release(c);
	EXPECT_EQ(b->getBoundingBox(), core::aabbox3d<f32>(10, 20, 30, 13, 20, 30))
			<< "a released quad leaves the box";
	b->release(a);
	EXPECT_TRUE(b->isEmpty());
	EXPECT_EQ(b->getBoundingBox(), core::aabbox3d<f32>(0, 0, 0, 0, 0, 0));
}

TEST(ParticleBufferDrawing, ClipInTheSolidPassWithDepthWritesOthersAfterWithout)
{
	vxtest::ParticleWorld w;
	std::vector<ParticleBuffer *> buffers;
	// Made in table order: the clip buffer comes last yet draws first.
	for (BlendMode mode : {BlendMode::alpha, BlendMode::add, BlendMode::sub,
				 BlendMode::screen, BlendMode::clip}) {
		buffers.push_back(new ParticleBuffer(w.smgr, material_of(mode)));
		buffers.back()->allocate();
	}
	ParticleBuffer *empty = new ParticleBuffer(w.smgr, material_of(BlendMode::alpha));

	w.smgr->drawAll();
	ASSERT_EQ(w.driver->drawn.size(), 5u) << "one draw per buffer with quads, none when empty";
	EXPECT_EQ(w.driver->passes[0], engine::scene::RENDER_PASS_SOLID);
	EXPECT_EQ(w.driver->drawn[0].MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	EXPECT_EQ(w.driver->drawn[0].DepthWrite, video::EZW_ON);
	for (size_t i = 1; i < 5; i++) {
		EXPECT_EQ(w.driver->passes[i], engine::scene::RENDER_PASS_TRANSPARENT_EFFECT) << i;
		EXPECT_EQ(w.driver->drawn[i].MaterialType, video::EMT_ONETEXTURE_BLEND) << i;
		EXPECT_EQ(w.driver->drawn[i].DepthWrite, video::EZW_OFF) << i;
	}

	for (ParticleBuffer *b : buffers) {
		b->remove();
		b->drop();
	}
	empty->remove();
	empty->drop();
}
