// The particle manager and its spawners over a real client map with a
// seeded generator: emission counts of timed and endless spawners,
// attachment, the send distance, attractors and radii; spawner ids, missing
// textures, airlike nodes, buffer reuse and collection, digging particles,
// the GL state of each blend mode, and hostile parameters - the spawner
// messages among them through a real client's dispatcher and event queue.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <malloc.h>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_commands.h"
#include "client/core/client_event.h"
#include "client/core/game_events.h"
#include "client/core/server_data_limits.h"
#include "client/objects/particle_manager.h"
#include "net/protocol/toclient.h"
#include "tests/client/objects/particle_fixture.h"
#include "tests/support/client_fixture.h"

using namespace ParticleParamTypes;

namespace
{

struct ManagerWorld : vxtest::ParticleWorld
{
	ManagerWorld()
	{
		g_settings->set("max_block_send_distance", "10"); // 160 nodes
		rng.seed(159);
		manager = std::make_unique<ParticleManager>(env.get(), &rng);
	}
	~ManagerWorld() { manager.reset(); }

	LocalPlayer *player() { return env->getLocalPlayer(); }

	void addSpawner(u64 id, const ParticleSpawnerParameters &p, u16 attached = 0)
	{
		ClientEvent e(ClientEventType::AddParticleSpawner);
		e.add_particlespawner.parameters = std::make_unique<ParticleSpawnerParameters>(p);
		e.add_particlespawner.attached_id = attached;
		e.add_particlespawner.id = id;
		manager->handleParticleEvent(&e, player());
	}
	void spawn(const ParticleParameters &p)
	{
		ClientEvent e(ClientEventType::SpawnParticle);
		e.spawn_particle.parameters = std::make_unique<ParticleParameters>(p);
		manager->handleParticleEvent(&e, player());
	}
	void run(f32 seconds, f32 dtime)
	{
		for (f32 t = 0; t < seconds - 1e-4f; t += dtime)
			manager->step(dtime);
	}

	LockedPcgRandom rng;
	std::unique_ptr<ParticleManager> manager;
};

ParticleSpawnerParameters textured_spawner(u16 amount, f32 time)
{
	ParticleSpawnerParameters p;
	p.amount = amount;
	p.time = time;
	p.texture.string = "spark.png";
	p.exptime = f32RangeTween(f32Range(5.0f, 5.0f));
	return p;
}

} // namespace

TEST(ParticleSpawners, EndlessSpawnerOfAmountZeroMakesAboutOnePerSecond)
{
	for (f32 fps : {30.0f, 144.0f}) {
		ManagerWorld w;
		w.addSpawner(1, textured_spawner(0, 0));
		w.run(60, 1.0f / fps);
		const u64 made = w.manager->getSpawner(1)->attempts();
		EXPECT_GT(made, 35u) << fps << " fps";
		EXPECT_LT(made, 85u) << fps << " fps";
	}
}

TEST(ParticleSpawners, TimedSpawnerMakesExactlyAmountAttemptsFailuresIncluded)
{
	ManagerWorld w;
	ParticleSpawnerParameters p = textured_spawner(50, 1.0f);
	// Half the places lie beyond the 160-node send distance.
	p.pos = v3fRangeTween(v3fRange(v3f(0, 0, 0), v3f(320, 0, 0)));
	w.addSpawner(7, p);
	ParticleSpawner *s = w.manager->getSpawner(7);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->pendingSpawnTimes(), 51u);
	w.manager->step(0.5f);
	const u64 halfway = s->attempts();
	EXPECT_GT(halfway, 0u);
	EXPECT_LT(halfway, 50u);
	w.manager->step(0.6f);
	EXPECT_EQ(s->attempts(), 50u);
	EXPECT_TRUE(s->isFinished());
	EXPECT_EQ(s->pendingSpawnTimes(), 1u) << "one of amount + 1 times is never used";
	const size_t made = w.manager->particleCount();
	EXPECT_GT(made, 5u);
	EXPECT_LT(made, 45u) << "particles beyond the send distance are not made";
	for (const Particle *particle : w.manager->particles())
		EXPECT_LE(particle->getPosition().X, 160.0f);

	w.manager->step(0.01f);
	EXPECT_EQ(w.manager->spawnerCount(), 0u) << "a finished spawner leaves the map";
	EXPECT_EQ(w.manager->dyingSpawnerCount(), 1u) << "and waits for its particles";
	w.run(6, 0.5f);
	EXPECT_EQ(w.manager->particleCount(), 0u);
	EXPECT_EQ(w.manager->dyingSpawnerCount(), 0u);
}

TEST(ParticleSpawners, AttachedSpawnerWithoutItsObjectConsumesItsTimes)
{
	ManagerWorld w;
	w.addSpawner(3, textured_spawner(10, 1.0f), 99);
	ParticleSpawner *s = w.manager->getSpawner(3);
	w.manager->step(2.0f);
	EXPECT_EQ(s->attempts(), 10u);
	EXPECT_EQ(w.manager->particleCount(), 0u);
	EXPECT_TRUE(s->isFinished());
}

TEST(ParticleSpawners, PointAttractorDyingOnContactShortensLives)
{
	ManagerWorld w;
	ParticleSpawnerParameters p = textured_spawner(100, 0.1f);
	p.pos = v3fRangeTween(v3fRange(v3f(-20, -20, -20), v3f(20, 20, 20)));
	p.exptime = f32RangeTween(f32Range(10.0f, 10.0f));
	p.attractor_kind = AttractorKind::point;
	p.attractor_strength = f32RangeTween(f32Range(2.0f, 2.0f));
	p.attractor_origin = v3fTween(v3f(1, 2, 3));
	p.attractor_die_on_contact = true;
	w.addSpawner(4, p);
	w.manager->step(0.2f);
	ASSERT_EQ(w.manager->particleCount(), 100u);
	for (const Particle *particle : w.manager->particles()) {
		EXPECT_LE(particle->getExpiration(), 0.5f + 1e-5f);
		// Heading for the origin.
		const v3f to_origin = v3f(1, 2, 3) - particle->parameters().pos;
		EXPECT_GT(particle->parameters().vel.dotProduct(to_origin), 0.0f);
	}
}

TEST(ParticleSpawners, RadiusAlongXPlacesParticlesOnASegment)
{
	ManagerWorld w;
	ParticleSpawnerParameters p = textured_spawner(200, 0.1f);
	p.pos = v3fRangeTween(v3fRange(v3f(5, 6, 7), v3f(5, 6, 7)));
	p.radius = v3fRangeTween(v3fRange(v3f(3, 0, 0), v3f(3, 0, 0)));
	w.addSpawner(5, p);
	w.manager->step(0.2f);
	ASSERT_EQ(w.manager->particleCount(), 200u);
	f32 low = 100, high = -100;
	for (const Particle *particle : w.manager->particles()) {
		const v3f pos = particle->parameters().pos;
		EXPECT_FLOAT_EQ(pos.Y, 6);
		EXPECT_FLOAT_EQ(pos.Z, 7);
		EXPECT_LE(std::fabs(pos.X - 5), 3.0f + 1e-5f);
		low = std::min(low, pos.X);
		high = std::max(high, pos.X);
	}
	EXPECT_LT(low, 3.0f);
	EXPECT_GT(high, 7.0f);
}

TEST(ParticleEvents, SpawnerIdsDeleteAndReplace)
{
	ManagerWorld w;
	ClientEvent unknown(ClientEventType::DeleteParticleSpawner);
	unknown.delete_particlespawner.id = 12345;
	w.manager->handleParticleEvent(&unknown, w.player());
	EXPECT_EQ(w.manager->spawnerCount(), 0u);

	w.addSpawner(5, textured_spawner(20, 0.1f));
	w.manager->step(0.2f);
	const size_t first_particles = w.manager->particleCount();
	ASSERT_EQ(first_particles, 20u);
	ParticleSpawner *first = w.manager->getSpawner(5);
	EXPECT_TRUE(first->isFinished());

	w.addSpawner(5, textured_spawner(0, 0));
	EXPECT_EQ(w.manager->spawnerCount(), 1u);
	EXPECT_NE(w.manager->getSpawner(5), first);
	EXPECT_EQ(w.manager->dyingSpawnerCount(), 1u);
	EXPECT_EQ(w.manager->particleCount(), first_particles) << "the old particles live on";
	w.run(6, 0.5f);
	EXPECT_EQ(w.manager->dyingSpawnerCount(), 0u) << "gone with its last particle";

	ClientEvent remove(ClientEventType::DeleteParticleSpawner);
	remove.delete_particlespawner.id = 5;
	w.manager->handleParticleEvent(&remove, w.player());
	EXPECT_EQ(w.manager->spawnerCount(), 0u);
	EXPECT_GE(w.manager->generateSpawnerId(), 1ull << 32);
}

TEST(ParticleEvents, SingleParticlesTexturesAndNodes)
{
	ManagerWorld w;
	ParticleParameters p;
	p.texture.string = "missing_spark.png";
	w.spawn(p);
	ASSERT_EQ(w.manager->particleCount(), 1u);
	EXPECT_EQ(w.textures->nameOf(w.manager->particles()[0]->texture().ref), "no_texture.png");

	ParticleParameters air;
	air.node = MapNode(CONTENT_AIR);
	w.spawn(air);
	EXPECT_EQ(w.manager->particleCount(), 1u) << "an airlike node makes nothing";
	EXPECT_FALSE(w.manager->addNodeParticle(w.player(), v3s16(0, 0, 0), MapNode(CONTENT_AIR)));

	ContentFeatures stone;
	stone.name = "test:stone";
	for (TileDef &t : stone.tiledef)
		t.name = "stone.png";
	stone.color = video::SColor(0xFF804020);
	const content_t id = w.game.node(std::move(stone));
	ParticleParameters node_particle;
	node_particle.node = MapNode(id);
	node_particle.size = 4;
	w.spawn(node_particle);
	ASSERT_EQ(w.manager->particleCount(), 2u);
	const Particle *made = w.manager->particles()[1];
	EXPECT_EQ(w.textures->nameOf(made->texture().ref), "stone.png");
	EXPECT_EQ(made->parameters().size, 4) << "the event's size holds over the random one";
	EXPECT_EQ(made->blendMode(), BlendMode::clip) << "an opaque node clips";
}

TEST(ParticleEvents, DiggingMakesSixteenSmallShortLivedParticles)
{
	ManagerWorld w;
	ContentFeatures stone;
	stone.name = "test:stone";
	for (TileDef &t : stone.tiledef)
		t.name = "stone.png";
	const content_t id = w.game.node(std::move(stone));
	w.manager->addDiggingParticles(w.player(), v3s16(3, 4, 5), MapNode(id));
	ASSERT_EQ(w.manager->particleCount(), 16u);
	for (const Particle *particle : w.manager->particles()) {
		const f32 life = particle->getExpiration();
		EXPECT_GE(life, 0.0f);
		EXPECT_LE(life, 1.0f);
		EXPECT_NEAR(life * 100, std::round(life * 100), 1e-3f) << "steps of 0.01 s";
		const f32 size = particle->parameters().size;
		EXPECT_LE(size, 1.25f);
		EXPECT_NEAR(size * 6.4f, std::round(size * 6.4f), 1e-4f) << "steps of 10/64";
		EXPECT_LE((particle->getPosition() - v3f(3, 4, 5)).getLength(), 0.5f);
		EXPECT_LT(particle->parameters().acc.Y, 0.0f) << "falls with the player's gravity";
	}
}

TEST(ParticleEvents, DugNodesOnTheGameEventBusThrowParticles)
{
	vxtest::ParticleWorld w;
	EventManager bus;
	w.host.events = &bus;
	ContentFeatures stone;
	stone.name = "test:stone";
	for (TileDef &t : stone.tiledef)
		t.name = "stone.png";
	const content_t id = w.game.node(std::move(stone));
	{
		ParticleManager manager(w.env.get());
		bus.put(new NodeDugEvent(v3s16(1, 2, 3), MapNode(id)));
		EXPECT_EQ(manager.particleCount(), 16u);
		bus.put(new SimpleTriggerEvent(GAME_EVENT_NODE_DUG));
		EXPECT_EQ(manager.particleCount(), 16u) << "a bare trigger names no node";
	}
	bus.put(new NodeDugEvent(v3s16(1, 2, 3), MapNode(id))); // nobody listens any more
}

TEST(ParticleBuffers, EmptyBufferIsKeptFiveSecondsAndReused)
{
	ManagerWorld w;
	ParticleParameters p;
	p.texture.string = "spark.png";
	p.expirationtime = 0.05f;
	w.spawn(p);
	ASSERT_EQ(w.manager->buffers().size(), 1u);
	ParticleBuffer *buffer = w.manager->buffers()[0];
	w.run(4.0f, 0.1f);
	EXPECT_EQ(w.manager->particleCount(), 0u);
	ASSERT_EQ(w.manager->buffers().size(), 1u);
	w.spawn(p);
	EXPECT_EQ(w.manager->buffers(), std::vector<ParticleBuffer *>{buffer})
			<< "a particle of the same material reuses it";

	w.run(5.0f, 0.1f);
	EXPECT_EQ(w.manager->buffers().size(), 1u) << "5 s after the last particle was added";
	w.run(0.6f, 0.1f);
	EXPECT_EQ(w.manager->buffers().size(), 0u);
}

TEST(ParticleBuffers, ALongFrameCollectsOnce)
{
	ManagerWorld w;
	ParticleParameters p;
	p.texture.string = "spark.png";
	p.expirationtime = 0.01f;
	w.spawn(p);
	w.run(4.5f, 0.5f); // usage timer 4.5
	ASSERT_EQ(w.manager->buffers().size(), 1u);
	w.manager->step(2.0f); // one collection: 5.0, not above the limit
	EXPECT_EQ(w.manager->buffers().size(), 1u);
	w.manager->step(0.0f); // the 1.5 s left over: one more
	EXPECT_EQ(w.manager->buffers().size(), 0u);
}

TEST(ParticleBlendModes, DrawnStatePerModeFollowsTheTable)
{
	struct BlendCase
	{
		BlendMode mode;
		s32 type;
		video::E_BLEND_FACTOR src, dst;
		video::E_BLEND_OPERATION op;
		u8 depth_write;
	};
	const BlendCase cases[] = {
		{BlendMode::alpha, video::EMT_ONETEXTURE_BLEND, video::EBF_SRC_ALPHA,
				video::EBF_ONE_MINUS_SRC_ALPHA, video::EBO_ADD, video::EZW_OFF},
		{BlendMode::add, video::EMT_ONETEXTURE_BLEND, video::EBF_SRC_ALPHA,
				video::EBF_DST_ALPHA, video::EBO_ADD, video::EZW_OFF},
		{BlendMode::sub, video::EMT_ONETEXTURE_BLEND, video::EBF_SRC_ALPHA,
				video::EBF_DST_ALPHA, video::EBO_REVSUBTRACT, video::EZW_OFF},
		{BlendMode::screen, video::EMT_ONETEXTURE_BLEND, video::EBF_ONE,
				video::EBF_ONE_MINUS_SRC_COLOR, video::EBO_ADD, video::EZW_OFF},
		{BlendMode::clip, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF, video::EBF_ZERO,
				video::EBF_ZERO, video::EBO_NONE, video::EZW_ON},
	};
	for (const BlendCase &c : cases) {
		ManagerWorld w;
		ParticleParameters p;
		p.texture.string = "spark.png";
		p.texture.blendmode = c.mode;
		w.spawn(p);
		w.spawn(p);
		w.manager->step(0.01f);
		w.smgr->drawAll();
		ASSERT_EQ(w.driver->drawn.size(), 1u) << "one draw for one material";
		const video::SMaterial &m = w.driver->drawn[0];
		const int mode = (int)c.mode;
		EXPECT_EQ(m.MaterialType, c.type) << mode;
		EXPECT_EQ(m.BlendOperation, c.op) << mode;
		EXPECT_EQ(m.DepthWrite, c.depth_write) << mode;
		if (c.type == video::EMT_ONETEXTURE_BLEND) {
			const video::BlendFunc f = video::unpackBlendFunc(m.TypeParam);
			EXPECT_EQ(f.srcColor, c.src) << mode;
			EXPECT_EQ(f.dstColor, c.dst) << mode;
			EXPECT_EQ(f.srcAlpha, c.src) << mode;
			EXPECT_EQ(f.dstAlpha, c.dst) << mode;
			EXPECT_EQ(f.modulate, video::EMF_SCALE_1) << mode;
			EXPECT_EQ(f.alphaSource, video::EAS_VERTEX_COLOR | video::EAS_TEXTURE) << mode;
		} else {
			EXPECT_EQ(m.TypeParam, 0.5f);
		}
		EXPECT_EQ(w.textures->nameOf(m.getTexture(0)), "spark.png");
		EXPECT_EQ(m.Layers[0].WrapU, video::ETC_REPEAT);
		EXPECT_EQ(m.Layers[0].MagFilter, video::ETMAGF_NEAREST);
		EXPECT_EQ(m.Layers[0].MinFilter, video::ETMINF_NEAREST_MIPMAP_NEAREST);
		EXPECT_EQ(m.DepthFunc, video::ECFN_LESSEQUAL);
		EXPECT_TRUE(m.FogEnable);
		EXPECT_TRUE(m.UseMipMaps);
		EXPECT_FALSE(m.BackfaceCulling);
		EXPECT_FALSE(m.FrontfaceCulling);
	}
}

TEST(ParticleBadInput, HostileParticlesAreDroppedOrClamped)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	struct BadCase
	{
		const char *name;
		void (*mutate)(ParticleParameters &);
		size_t want_particles;
	};
	const BadCase cases[] = {
		{"NaN position", [](ParticleParameters &p) { p.pos.X = NAN; }, 0},
		{"infinite speed", [](ParticleParameters &p) { p.vel.Y = INFINITY; }, 0},
		{"NaN size", [](ParticleParameters &p) { p.size = NAN; }, 0},
		{"exptime 1e9 lives", [](ParticleParameters &p) { p.expirationtime = 1e9f; }, 1},
		{"empty texture", [](ParticleParameters &p) { p.texture.string = ""; }, 1},
		{"64 KiB texture", [](ParticleParameters &p) { p.texture.string.assign(65536, 'x'); },
				1},
		{"sheet of zero frames",
				[](ParticleParameters &p) {
					p.animation.type = TAT_SHEET_2D;
					p.animation.sheet_2d = {0, 0, 0.0f};
				},
				1},
	};
	(void)nan;
	(void)inf;
	for (const BadCase &c : cases) {
		ManagerWorld w;
		ParticleParameters p;
		p.texture.string = "spark.png";
		c.mutate(p);
		w.spawn(p);
		w.manager->step(0.1f);
		EXPECT_EQ(w.manager->particleCount(), c.want_particles) << c.name;
	}
}

TEST(ParticleBadInput, SpawnerReservationStaysBounded)
{
	struct ReservationCase
	{
		const char *name;
		u16 amount;
		f32 time;
		f32 exptime;
	};
	const ReservationCase cases[] = {
		{"timed, exptime 1e9", 65535, 0.001f, 1e9f},
		{"endless, exptime 1e9", 65535, 0.0f, 1e9f},
		{"exptime NaN", 65535, 1.0f, std::numeric_limits<f32>::quiet_NaN()},
		{"exptime infinite", 65535, 0.0f, std::numeric_limits<f32>::infinity()},
		{"exptime 0", 100, 1.0f, 0.0f},
	};
	for (const ReservationCase &c : cases) {
		ManagerWorld w;
		ParticleSpawnerParameters p = textured_spawner(c.amount, c.time);
		p.exptime = f32RangeTween(f32Range(c.exptime, c.exptime));
		EXPECT_NO_THROW(w.addSpawner(1, p)) << c.name;
		EXPECT_LE(w.manager->particleCapacity(), (size_t)ParticleBuffer::MAX_SLOTS) << c.name;
		EXPECT_EQ(w.manager->spawnerCount(), 1u) << c.name;
		EXPECT_NO_THROW(w.manager->step(0.01f)) << c.name;
	}
}

TEST(ParticleBadInput, ZeroAttractorVectorsGiveFiniteParticles)
{
	for (AttractorKind kind : {AttractorKind::point, AttractorKind::line, AttractorKind::plane}) {
		ManagerWorld w;
		ParticleSpawnerParameters p = textured_spawner(20, 0.1f);
		p.attractor_kind = kind;
		p.attractor_strength = f32RangeTween(f32Range(3.0f, 3.0f));
		// The origin on the spawn point and no direction at all.
		p.attractor_origin = v3fTween(v3f(0, 0, 0));
		p.attractor_direction = v3fTween(v3f(0, 0, 0));
		w.addSpawner(1, p);
		w.run(0.5f, 0.1f);
		EXPECT_EQ(w.manager->particleCount(), 20u) << (int)kind;
		for (const Particle *particle : w.manager->particles()) {
			EXPECT_TRUE(is_finite(particle->getPosition())) << (int)kind;
			EXPECT_TRUE(is_finite(particle->getVelocity())) << (int)kind;
			EXPECT_TRUE(std::isfinite(particle->getExpiration())) << (int)kind;
		}
	}
}

// The server's messages through the client's dispatcher into its event
// queue, drained into the manager by the event table.
TEST(ParticleClientEvents, ServerSpawnersReachTheManagerThroughTheEventQueue)
{
	vxtest::ClientFixture f;
	video::IVideoDriver *driver = video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64));
	engine::scene::ISceneManager *smgr = engine::scene::createSceneManager(driver, nullptr);
	vxtest::ParticleTextures textures(driver);
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.scene_manager = smgr;
	parts.textures = &textures;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	g_settings->set("max_block_send_distance", "10");

	auto deliver = [&](u16 command, const std::string &payload) {
		std::string raw = {(char)(command >> 8), (char)command};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	};
	{
		LockedPcgRandom rng;
		rng.seed(1);
		ParticleManager manager(&client->getEnv(), &rng);
		ClientEventHandlers handlers;
		ParticleManager::setEventHandlers(handlers);

		// Its own texture: the hostile spawner fills the other buffer.
		ParticleSpawnerParameters timed = textured_spawner(50, 1.0f);
		timed.texture.string = "ember.png";
		deliver(TOCLIENT_ADD_PARTICLESPAWNER, vxtest::spawner_message(timed, 21));
		ParticleSpawnerParameters hostile = textured_spawner(65535, 0.001f);
		hostile.exptime = f32RangeTween(f32Range(1e9f, 1e9f));
		deliver(TOCLIENT_ADD_PARTICLESPAWNER, vxtest::spawner_message(hostile, 22));
		ParticleSpawnerParameters not_a_number = textured_spawner(65535, 0.0f);
		not_a_number.exptime = f32RangeTween(
				f32Range(std::numeric_limits<f32>::quiet_NaN(), 1.0f));
		deliver(TOCLIENT_ADD_PARTICLESPAWNER, vxtest::spawner_message(not_a_number, 23));
		EXPECT_EQ(handlers.drain(*client, &manager), 3u);
		EXPECT_EQ(manager.spawnerCount(), 3u);
		EXPECT_LE(manager.particleCapacity(), (size_t)ParticleBuffer::MAX_SLOTS);

		ParticleSpawner *s = manager.getSpawner(21);
		ASSERT_NE(s, nullptr);
		for (int i = 0; i < 30; i++)
			manager.step(1.0f / 25);
		EXPECT_EQ(s->attempts(), 50u) << "the client counts 50 emission attempts";
		EXPECT_EQ(manager.dyingSpawnerCount(), 2u) << "both timed spawners ended";
		ASSERT_NE(manager.getSpawner(23), nullptr);

		std::string del;
		del.resize(4);
		writeU32((u8 *)del.data(), 23);
		deliver(TOCLIENT_DELETE_PARTICLESPAWNER, del);
		EXPECT_EQ(handlers.drain(*client, &manager), 1u);
		EXPECT_EQ(manager.getSpawner(23), nullptr);
		EXPECT_EQ(manager.spawnerCount(), 0u);
	}
	client.reset();
	smgr->drop();
	driver->drop();
}

// A timed spawner's emission times are drawn in order as they fall due,
// not kept: a spawner of 65,535 particles holds no more than one of 10
// (it held 256 KB of times).
// The times keep their spread: about half fall in the first half.
TEST(ParticleSpawners, EmissionTimesAreDrawnInOrderWithTheirSpread)
{
	ManagerWorld w;
	// The heap's use as glibc counts it, large blocks (mapped on their
	// own) included; AddressSanitizer's allocator reports nothing here, so
	// the check holds there trivially.
	const auto heap = [] {
		const struct mallinfo2 m = mallinfo2();
		return m.uordblks + m.hblkhd;
	};
	const size_t before = heap();
	w.addSpawner(1, textured_spawner(65535, 100.0f));
	const size_t grown = heap() - before;
	EXPECT_LT(grown, 64u * 1024u) << "a spawner's memory grows with its amount";
	ParticleSpawner *big = w.manager->getSpawner(1);
	ASSERT_NE(big, nullptr);
	EXPECT_EQ(big->pendingSpawnTimes(), 65536u);
	w.manager->step(50.0f);
	// 65,535 of 65,536 uniform times below the middle: mean 32,768,
	// deviation 128.
	EXPECT_GT(big->attempts(), 32768u - 640u);
	EXPECT_LT(big->attempts(), 32768u + 640u);
	w.manager->step(50.1f);
	EXPECT_EQ(big->attempts(), 65535u);
	EXPECT_EQ(big->pendingSpawnTimes(), 1u);
}

// However many spawners a server adds, at most 4,096 live at once and
// together they ask for at most 262,144 emissions: the frame's work stays
// bounded. A refused spawner is logged; the ones before it stay.
TEST(ParticleSpawners, TheirNumberAndTheirEmissionsAreBounded)
{
	{
		ManagerWorld w;
		for (u64 id = 0; id < server_limits::k_particle_spawners; id++)
			w.addSpawner(id, textured_spawner(1, 1000.0f));
		EXPECT_EQ(w.manager->spawnerCount(), server_limits::k_particle_spawners);
		w.addSpawner(100000, textured_spawner(1, 1000.0f));
		EXPECT_EQ(w.manager->getSpawner(100000), nullptr);
		// Replacing one (the same id) is no new spawner.
		w.addSpawner(5, textured_spawner(1, 1000.0f));
		EXPECT_NE(w.manager->getSpawner(5), nullptr);
	}

	ManagerWorld e;
	const u64 endless_fit = server_limits::k_spawner_emissions / 65536;
	for (u64 id = 0; id < endless_fit; id++)
		e.addSpawner(id, textured_spawner(65535, 0.0f));
	EXPECT_EQ(e.manager->spawnerCount(), endless_fit);
	e.addSpawner(99, textured_spawner(1, 1.0f));
	EXPECT_EQ(e.manager->getSpawner(99), nullptr);
	// Deleting one makes room again.
	e.manager->deleteParticleSpawner(0);
	e.addSpawner(99, textured_spawner(1, 1.0f));
	EXPECT_NE(e.manager->getSpawner(99), nullptr);
}
