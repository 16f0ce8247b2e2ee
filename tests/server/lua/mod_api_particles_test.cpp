// Particles and spawners from the server's Lua: the definition readers as a
// table of cases, the particle that add_particle queues and whom the next
// step sends it to, spawners' ids, times and attachments, and what happens
// while the mods load.
#include <gtest/gtest.h>

#include <sstream>

#include "base/encoding/serialize.h"
#include "server/lua/mod_api_particles.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;
using namespace ParticleParamTypes;

namespace
{

constexpr u16 SPAWN_PARTICLE = 0x46;
constexpr u16 ADD_PARTICLESPAWNER = 0x47;
constexpr u16 DELETE_PARTICLESPAWNER = 0x53;
constexpr u16 PROTO = 54;

// What the last read_spawner / read_particle call of a script read.
struct Captured
{
	ParticleSpawnerParameters spawner;
	ParticleParameters particle;
	std::string player, exclude;
	u16 attached = 0;
} g_read;

int read_spawner(lua_State *L)
{
	g_read = Captured();
	ModApiParticles::readSpawner(L, g_read.spawner, g_read.player, g_read.exclude,
			g_read.attached);
	return 0;
}

int read_particle(lua_State *L)
{
	g_read = Captured();
	ModApiParticles::readParticle(L, g_read.particle, g_read.player);
	return 0;
}

// Calls at load time, kept for the tests to look at.
const char *const LOAD_MOD = R"(
load_id = core.add_particlespawner({amount = 3, time = 1, texture = "load.png"})
core.add_particle({pos = {x = 0, y = 0, z = 0}, texture = "load.png"})
local ok, err = pcall(core.delete_particlespawner, 1)
load_delete_error = tostring(err)
)";

// An add-spawner message read field by field as a client reads it.
struct SpawnerMessage
{
	ParticleSpawnerParameters p;
	u32 id = 0;
	u16 attached = 0;
};

SpawnerMessage decode_spawner(const std::string &payload)
{
	std::istringstream is(payload, std::ios::binary);
	SpawnerMessage m;
	ParticleSpawnerParameters &p = m.p;
	p.amount = readU16(is);
	p.time = readF32(is);
	p.pos.deSerialize(is);
	p.vel.deSerialize(is);
	p.acc.deSerialize(is);
	p.exptime.deSerialize(is);
	p.size.deSerialize(is);
	p.collisiondetection = readU8(is);
	p.texture.string = deSerializeString32(is);
	m.id = readU32(is);
	p.vertical = readU8(is);
	p.collision_removal = readU8(is);
	m.attached = readU16(is);
	p.animation.deSerialize(is, PROTO);
	p.glow = readU8(is);
	p.object_collision = readU8(is);
	const u16 content = readU16(is);
	const u8 param2 = readU8(is);
	p.node = MapNode(content, 0, param2);
	p.node_tile = readU8(is);
	p.texture.deSerialize(is, PROTO, true);
	p.drag.deSerialize(is);
	p.jitter.deSerialize(is);
	p.bounce.deSerialize(is);
	p.attractor_kind = (AttractorKind)readU8(is);
	if (p.attractor_kind != AttractorKind::none) {
		p.attractor_strength.deSerialize(is);
		p.attractor_origin.deSerialize(is);
		p.attractor_origin_attached = readU16(is);
		p.attractor_die_on_contact = readU8(is);
		if (p.attractor_kind != AttractorKind::point) {
			p.attractor_direction.deSerialize(is);
			p.attractor_direction_attached = readU16(is);
		}
	}
	p.radius.deSerialize(is);
	const u16 pool = readU16(is);
	for (u16 i = 0; i < pool; i++) {
		p.texpool.emplace_back();
		p.texpool.back().deSerialize(is, PROTO);
	}
	EXPECT_EQ(is.peek(), EOF) << "bytes left over";
	return m;
}

void expect_same_texture(const ServerParticleTexture &a, const ServerParticleTexture &b)
{
	EXPECT_EQ(a.string, b.string);
	EXPECT_EQ(a.animated, b.animated);
	EXPECT_EQ(a.blendmode, b.blendmode);
	EXPECT_TRUE(a.alpha == b.alpha);
	EXPECT_TRUE(a.scale == b.scale);
}

// The fields a message carries, compared as records.
void expect_same_spawner(const ParticleSpawnerParameters &a, const ParticleSpawnerParameters &b)
{
	EXPECT_EQ(a.amount, b.amount);
	EXPECT_EQ(a.time, b.time);
	EXPECT_TRUE(a.pos == b.pos && a.vel == b.vel && a.acc == b.acc && a.drag == b.drag &&
			a.radius == b.radius && a.jitter == b.jitter)
			<< "vector tweens differ";
	EXPECT_TRUE(a.exptime == b.exptime && a.size == b.size && a.bounce == b.bounce)
			<< "number tweens differ";
	EXPECT_EQ(a.attractor_kind, b.attractor_kind);
	EXPECT_TRUE(a.attractor_strength == b.attractor_strength &&
			a.attractor_origin == b.attractor_origin &&
			a.attractor_direction == b.attractor_direction)
			<< "attractor differs";
	EXPECT_EQ(a.attractor_origin_attached, b.attractor_origin_attached);
	EXPECT_EQ(a.attractor_direction_attached, b.attractor_direction_attached);
	EXPECT_EQ(a.attractor_die_on_contact, b.attractor_die_on_contact);
	EXPECT_EQ(a.collisiondetection, b.collisiondetection);
	EXPECT_EQ(a.collision_removal, b.collision_removal);
	EXPECT_EQ(a.object_collision, b.object_collision);
	EXPECT_EQ(a.vertical, b.vertical);
	EXPECT_EQ(a.glow, b.glow);
	EXPECT_EQ(a.node.getContent(), b.node.getContent());
	EXPECT_EQ(a.node.getParam2(), b.node.getParam2());
	EXPECT_EQ(a.node_tile, b.node_tile);
	expect_same_texture(a.texture, b.texture);
	ASSERT_EQ(a.texpool.size(), b.texpool.size());
	for (size_t i = 0; i < a.texpool.size(); i++)
		expect_same_texture(a.texpool[i], b.texpool[i]);
}

// A spawn-particle message decoded, and the expected record, written back
// side by side: equal bytes are equal records for every field the message
// carries.
void expect_particle(const std::string &payload, const ParticleParameters &expected)
{
	std::istringstream is(payload, std::ios::binary);
	ParticleParameters got;
	got.deSerialize(is, PROTO);
	EXPECT_EQ(got.pos, expected.pos);
	EXPECT_EQ(got.vel, expected.vel);
	EXPECT_EQ(got.glow, expected.glow);
	EXPECT_EQ(got.texture.string, expected.texture.string);
	std::ostringstream a(std::ios::binary), b(std::ios::binary);
	got.serialize(a, PROTO);
	expected.serialize(b, PROTO);
	EXPECT_EQ(hex(a.str()), hex(b.str()));
}

class Particles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("pt", LOAD_MOD);
		s.start();
		s.pushAs("read_spawner", [](lua_State *L) { lua_pushcfunction(L, read_spawner); });
		s.pushAs("read_particle", [](lua_State *L) { lua_pushcfunction(L, read_particle); });
	}

	ServerEnvironment &env() { return *s.server->getEnv(); }
	// The payloads of one command per peer since the last clear.
	std::vector<std::string> sent(session_t peer, u16 cmd) { return s.sent(peer, cmd); }
	void clear() { s.clients->sent.clear(); }
	content_t idOf(const char *name)
	{
		content_t id = CONTENT_IGNORE;
		EXPECT_TRUE(s.server->getNodeDefManager()->getId(name, id)) << name;
		return id;
	}

	ObjectRefServer s;
};

} // namespace

TEST_F(Particles, DefinitionReaders)
{
	const f32Range one(1.0f, 1.0f);
	const content_t stone = idOf("sf_base:stone");
	const struct Case
	{
		const char *what;
		const char *definition;
		std::function<void(const ParticleSpawnerParameters &)> check;
	} cases[] = {
		{"size as a number", "{size = 2}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.start == f32Range(2, 2));
					EXPECT_TRUE(p.size.end == f32Range(2, 2));
				}},
		{"size as min, max and bias", "{size = {min = 1, max = 3, bias = 0.5}}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.start == f32Range(1, 3, 0.5f));
					EXPECT_TRUE(p.size.end == f32Range(1, 3, 0.5f));
				}},
		{"the older minsize and maxsize", "{minsize = 1, maxsize = 3}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.start == f32Range(1, 3));
					EXPECT_TRUE(p.size.end == f32Range(1, 3));
				}},
		{"a three-element tween skips the middle", "{size_tween = {1, 2, 4}}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.start == f32Range(1, 1));
					EXPECT_TRUE(p.size.end == f32Range(4, 4));
					EXPECT_EQ(p.size.style, TweenStyle::fwd);
					EXPECT_EQ(p.size.reps, 1);
					EXPECT_EQ(p.size.beginning, 0.0f);
				}},
		{"a tween with style, reps and start",
				"{size_tween = {1, 2, 4, style = 'pulse', reps = 3, start = 0.25}}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.end == f32Range(4, 4));
					EXPECT_EQ(p.size.style, TweenStyle::pulse);
					EXPECT_EQ(p.size.reps, 3);
					EXPECT_EQ(p.size.beginning, 0.25f);
				}},
		{"the tween wins over the plain field", "{size_tween = {1, 4}, size = 9}",
				[](const auto &p) {
					EXPECT_TRUE(p.size.start == f32Range(1, 1));
					EXPECT_TRUE(p.size.end == f32Range(4, 4));
				}},
		{"a one-element tween starts and ends alike", "{exptime_tween = {3}}",
				[](const auto &p) {
					EXPECT_TRUE(p.exptime.start == f32Range(3, 3));
					EXPECT_TRUE(p.exptime.end == f32Range(3, 3));
				}},
		{"nothing given keeps the starting values", "{}",
				[&](const auto &p) {
					EXPECT_TRUE(p.size.start == one && p.exptime.end == one);
					EXPECT_EQ(p.amount, 1);
					EXPECT_EQ(p.time, 1.0f);
					EXPECT_TRUE(p.attractor_die_on_contact);
					EXPECT_EQ(p.node.getContent(), CONTENT_IGNORE);
				}},
		{"a texture table with only name and blend",
				"{texture = {name = 'a.png', blend = 'screen'}}",
				[](const auto &p) {
					EXPECT_EQ(p.texture.string, "a.png");
					EXPECT_EQ(p.texture.blendmode, BlendMode::screen);
					EXPECT_TRUE(p.texture.alpha == f32Tween(1.0f));
					EXPECT_TRUE(p.texture.scale == v2fTween(v2f(1, 1)));
					EXPECT_FALSE(p.texture.animated);
				}},
		{"a texture name keeps alpha blending", "{texture = 'b.png'}",
				[](const auto &p) {
					EXPECT_EQ(p.texture.string, "b.png");
					EXPECT_EQ(p.texture.blendmode, BlendMode::alpha);
				}},
		{"pos as a number", "{pos = 5}",
				[](const auto &p) {
					EXPECT_EQ(p.pos.start.min.val, v3f(5, 5, 5));
					EXPECT_EQ(p.pos.start.max.val, v3f(5, 5, 5));
					EXPECT_TRUE(p.pos.end == p.pos.start);
				}},
		{"amount keeps its low 16 bits", "{amount = 70000}",
				[](const auto &p) { EXPECT_EQ(p.amount, 4464); }},
		{"glow keeps its low 8 bits", "{glow = 300}",
				[](const auto &p) { EXPECT_EQ(p.glow, 44); }},
		{"a point attractor reads no direction",
				"{attract = {kind = 'point', strength = 2, origin = {x = 1, y = 2, z = 3},"
				" direction = {x = 0, y = 1, z = 0}, die_on_contact = false}}",
				[](const auto &p) {
					EXPECT_EQ(p.attractor_kind, AttractorKind::point);
					EXPECT_TRUE(p.attractor_strength.start == f32Range(2, 2));
					EXPECT_EQ(p.attractor_origin.start.val, v3f(1, 2, 3));
					EXPECT_EQ(p.attractor_direction.start.val, v3f(0, 0, 0));
					EXPECT_FALSE(p.attractor_die_on_contact);
				}},
		{"a line attractor reads its direction",
				"{attract = {kind = 'line', direction = {x = 0, y = 1, z = 0}}}",
				[](const auto &p) {
					EXPECT_EQ(p.attractor_kind, AttractorKind::line);
					EXPECT_EQ(p.attractor_direction.start.val, v3f(0, 1, 0));
				}},
		{"a plane attractor reads its direction",
				"{attract = {kind = 'plane', direction_tween = {{x = 1, y = 0, z = 0},"
				" {x = 0, y = 0, z = 1}}}}",
				[](const auto &p) {
					EXPECT_EQ(p.attractor_kind, AttractorKind::plane);
					EXPECT_EQ(p.attractor_direction.start.val, v3f(1, 0, 0));
					EXPECT_EQ(p.attractor_direction.end.val, v3f(0, 0, 1));
				}},
		{"a texture pool",
				"{texpool = {'a.png', {name = 'b.png', blend = 'add', alpha_tween = {1, 0}}}}",
				[](const auto &p) {
					ASSERT_EQ(p.texpool.size(), 2u);
					EXPECT_EQ(p.texpool[0].string, "a.png");
					EXPECT_EQ(p.texpool[1].blendmode, BlendMode::add);
					EXPECT_TRUE(p.texpool[1].alpha == f32Tween(1.0f, 0.0f));
				}},
		{"a node through the built-in reader",
				"{node = {name = 'sf_base:stone', param2 = 3}, node_tile = 2}",
				[&](const auto &p) {
					EXPECT_EQ(p.node.getContent(), stone);
					EXPECT_EQ(p.node.getParam2(), 3);
					EXPECT_EQ(p.node_tile, 2);
				}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.run(std::string("read_spawner(") + c.definition + ")");
		c.check(g_read.spawner);
	}
}

TEST_F(Particles, BadDefinitionsRaiseTheReadersErrors)
{
	const struct Case
	{
		const char *definition;
		const char *error;
	} cases[] = {
		{"{texture = {name = 'a', blend = 'Screen'}}",
				"blend mode must be one of ('alpha', 'clip', 'add', 'sub', 'screen')"},
		{"{texture = {name = 'a', blend = 1}}", "string expected, got number"},
		{"{attract = {kind = 'magnet'}}",
				"attractor kind must be one of ('none', 'point', 'line', 'plane')"},
		{"{size_tween = {1, 2, style = 'sideways'}}",
				"tween style must be one of ('fwd', 'rev', 'pulse', 'flicker')"},
		{"{texture = {1, 2}}", "string expected, got nil"},
		{"{attract = 'point'}", "table expected, got string"},
		{"{texpool = {'a.png', true}}", "table expected, got boolean"},
		{"{texpool = {'a.png', {blend = 'add'}}}", "string expected, got nil"},
		{"{pos = {x = 0/0, y = 0, z = 0}}", "Invalid float value for 'x' (NaN or infinity)"},
		{"{vel = {x = 1, y = 1/0, z = 0}}", "Invalid float value for 'y' (NaN or infinity)"},
		// The built-in node reader's own error.
		{"{node = {param2 = 1}}", "string expected, got nil"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.definition);
		const std::string error = s.errorOf(std::string("read_spawner(") + c.definition + ")");
		EXPECT_NE(error.find(c.error), std::string::npos) << error;
	}

	// A pool the message's 16-bit count cannot carry.
	const std::string error = s.errorOf(
			"local t = {} for i = 1, 100000 do t[i] = 'a.png' end read_spawner({texpool = t})");
	EXPECT_NE(error.find("particle spawner 'texpool' holds 100000 textures, at most 65535"),
			std::string::npos)
			<< error;
}

TEST_F(Particles, AddParticleQueuesForTheNextStep)
{
	s.join(2, "sam");
	s.join(3, "kim");
	clear();
	// The particle of the mods' load time was dropped.
	s.server->sendQueuedParticles();
	EXPECT_TRUE(sent(2, SPAWN_PARTICLE).empty());
	EXPECT_TRUE(sent(3, SPAWN_PARTICLE).empty());

	ParticleParameters positional;
	positional.pos = v3f(1, 2, 3);
	positional.vel = v3f(0, 1, 0);
	positional.expirationtime = 2;
	positional.size = 3;
	positional.collisiondetection = true;
	positional.texture.string = "p.png";
	const std::string args = "{x = 1, y = 2, z = 3}, {x = 0, y = 1, z = 0}, "
				 "{x = 0, y = 0, z = 0}, 2, 3, true, 'p.png'";
	const struct Case
	{
		const char *what;
		std::string call;
		std::vector<session_t> recipients;
		ParticleParameters expected;
	} cases[] = {
		{"seven positional arguments: everyone", "core.add_particle(" + args + ")", {2, 3},
				positional},
		{"eight: the named player", "core.add_particle(" + args + ", 'kim')", {3}, positional},
		{"no arguments: the starting values for everyone", "core.add_particle()", {2, 3},
				ParticleParameters()},
		{"a definition for one player",
				"core.add_particle({pos = {x = 1, y = 0, z = 0}, glow = 300,"
				" texture = 'd.png', playername = 'sam'})",
				{2}, [] {
					ParticleParameters p;
					p.pos = v3f(1, 0, 0);
					p.glow = 44;
					p.texture.string = "d.png";
					return p;
				}()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		clear();
		s.run(c.call);
		// Queued only: the step sends.
		EXPECT_TRUE(s.clients->sent.empty());
		s.server->sendQueuedParticles();
		for (session_t peer : {2, 3}) {
			const auto got = sent(peer, SPAWN_PARTICLE);
			const bool wanted = std::count(c.recipients.begin(), c.recipients.end(), peer);
			ASSERT_EQ(got.size(), wanted ? 1u : 0u) << "peer " << peer;
			if (wanted)
				expect_particle(got[0], c.expected);
		}
	}

	// An error stops the call before anything is queued.
	clear();
	EXPECT_NE(s.errorOf("core.add_particle({texture = {name = 'x', blend = 'Add'}})"), "");
	EXPECT_NE(s.errorOf("core.add_particle({pos = {x = 0/0, y = 0, z = 0}})"), "");
	s.server->sendQueuedParticles();
	EXPECT_TRUE(s.clients->sent.empty());
}

TEST_F(Particles, DeprecatedFormsStillWorkAndAreReported)
{
	LogCapture warnings(LL_WARNING);
	s.run("read_particle({vel = {x = 1, y = 0, z = 0}, velocity = {x = 0, y = 2, z = 0},"
	      " acc = {x = 3, y = 0, z = 0}, node = {name = 'sf_base:stone'}})");
	EXPECT_EQ(g_read.particle.vel, v3f(0, 2, 0));
	EXPECT_EQ(g_read.particle.acc, v3f(3, 0, 0));
	EXPECT_EQ(g_read.particle.node.getContent(), idOf("sf_base:stone"));
	s.run("read_spawner(2, 5, {x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1},"
	      " {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0},"
	      " {x = 0, y = 0, z = 0}, 1, 2, 0.5, 0.75, false, 's.png', 'kim')");
	EXPECT_EQ(g_read.spawner.amount, 2);
	EXPECT_EQ(g_read.spawner.time, 5.0f);
	EXPECT_TRUE(g_read.spawner.pos.start == v3fRange(v3f(0, 0, 0), v3f(1, 1, 1)));
	EXPECT_TRUE(g_read.spawner.pos.end == g_read.spawner.pos.start);
	EXPECT_TRUE(g_read.spawner.size.end == f32Range(0.5f, 0.75f));
	EXPECT_EQ(g_read.spawner.texture.string, "s.png");
	EXPECT_EQ(g_read.player, "kim");

	std::string all;
	for (const std::string &line : warnings.lines())
		all += line + "\n";
	for (const char *text : {"The use of vel is deprecated. Use velocity instead",
			     "The use of acc is deprecated. Use acceleration instead",
			     "Deprecated add_particlespawner call with individual parameters instead "
			     "of definition"})
		EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
}

TEST_F(Particles, SpawnersGetIdsTimesAndAttachments)
{
	PlayerSAO *sam = s.join(2, "sam");
	s.join(3, "kim");
	ASSERT_NE(sam, nullptr);
	EXPECT_EQ(s.eval("load_id"), "4294967295");
	EXPECT_NE(s.eval("load_delete_error")
					  .find("Can't delete particle spawners during initialisation!"),
			std::string::npos);

	// A full definition reaches both players and decodes to what was read.
	const std::string definition =
			"{amount = 70000, time = 0, size_tween = {1, 2, style = 'rev'},"
			" pos = {min = {x = -1, y = 0, z = -1}, max = {x = 1, y = 1, z = 1}},"
			" attract = {kind = 'line', strength = 3, origin = {x = 0, y = 5, z = 0},"
			" direction = {x = 0, y = 1, z = 0}, origin_attached = core.get_player_by_name('sam')},"
			" texpool = {'a.png', {name = 'b.png', blend = 'clip'}}, glow = 7}";
	s.run("read_spawner(" + definition + ")");
	const ParticleSpawnerParameters expected = g_read.spawner;
	EXPECT_EQ(expected.attractor_origin_attached, sam->getId());
	clear();
	const u32 id = (u32)std::stoul(s.eval("core.add_particlespawner(" + definition + ")"));
	EXPECT_TRUE(env().isParticleSpawnerInUse(id));
	for (session_t peer : {2, 3}) {
		const auto got = sent(peer, ADD_PARTICLESPAWNER);
		ASSERT_EQ(got.size(), 1u) << "peer " << peer;
		const SpawnerMessage m = decode_spawner(got[0]);
		EXPECT_EQ(m.id, id);
		EXPECT_EQ(m.attached, 0);
		EXPECT_EQ(m.p.amount, 4464);
		expect_same_spawner(m.p, expected);
	}
	// Time 0: until deleted.
	env().stepParticleSpawners(1000.0f);
	EXPECT_TRUE(env().isParticleSpawnerInUse(id));

	// The next id comes from the environment too; attached to a live
	// player, the message names it; to an object that is gone, nothing.
	clear();
	const u32 attached = (u32)std::stoul(s.eval("core.add_particlespawner({time = 2,"
						  " attached = core.get_player_by_name('sam'), playername = 'kim'})"));
	EXPECT_NE(attached, id);
	EXPECT_TRUE(env().isParticleSpawnerInUse(attached));
	ASSERT_EQ(sent(3, ADD_PARTICLESPAWNER).size(), 1u);
	EXPECT_TRUE(sent(2, ADD_PARTICLESPAWNER).empty());
	EXPECT_EQ(decode_spawner(sent(3, ADD_PARTICLESPAWNER)[0]).attached, sam->getId());

	s.pushAs("gone", [](lua_State *L) { ObjectRef::create(L, nullptr); });
	clear();
	s.run("core.add_particlespawner({attached = gone, exclude_player = 'sam'})");
	EXPECT_TRUE(sent(2, ADD_PARTICLESPAWNER).empty());
	ASSERT_EQ(sent(3, ADD_PARTICLESPAWNER).size(), 1u);
	EXPECT_EQ(decode_spawner(sent(3, ADD_PARTICLESPAWNER)[0]).attached, 0);

	// An object on its way out counts as none too.
	s.run("samref = core.get_player_by_name('sam')");
	sam->m_pending_removal = true;
	clear();
	s.run("core.add_particlespawner({attached = samref, playername = 'kim'})");
	sam->m_pending_removal = false;
	ASSERT_EQ(sent(3, ADD_PARTICLESPAWNER).size(), 1u);
	EXPECT_EQ(decode_spawner(sent(3, ADD_PARTICLESPAWNER)[0]).attached, 0);

	s.pushAs("deleted", [](lua_State *L) { ObjectRef::create(L, nullptr); });
	s.collect("deleted");
	EXPECT_NE(s.errorOf("core.add_particlespawner({attached = deleted})")
					  .find("Object of type ObjectRef has been deleted already"),
			std::string::npos);

	// Times below 0, and NaN, which never compares below 0.
	clear();
	for (const char *time : {"-1", "0/0"}) {
		SCOPED_TRACE(time);
		EXPECT_NE(s.errorOf(std::string("core.add_particlespawner({time = ") + time + "})")
						  .find("particle spawner 'time' must be >= 0"),
				std::string::npos);
	}
	EXPECT_TRUE(s.clients->sent.empty());

	// Deleting for a player who is not connected: nothing sent, the id
	// stays; for one who is, the id goes.
	s.run("core.delete_particlespawner(" + std::to_string(id) + ", 'nobody')");
	EXPECT_TRUE(s.clients->sent.empty());
	EXPECT_TRUE(env().isParticleSpawnerInUse(id));
	s.run("core.delete_particlespawner(" + std::to_string(id) + ", 'kim')");
	EXPECT_EQ(sent(3, DELETE_PARTICLESPAWNER).size(), 1u);
	EXPECT_TRUE(sent(2, DELETE_PARTICLESPAWNER).empty());
	EXPECT_FALSE(env().isParticleSpawnerInUse(id));
}
