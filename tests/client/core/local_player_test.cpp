// The local player's movement on tiny real maps: real node definitions
// with boxes and groups, the real collision code and the client
// environment's step, with closed-form kinematics as the oracle where the
// motion is free.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <set>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toserver.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

// The game's event bus as the local player sees it: every event type in
// the order put.
class RecordingEventBus : public ZmEventManager
{
public:
	void put(ZmEvent *event) override
	{
		types.push_back(event->getType());
		delete event;
	}
	void reg(ZmEvent::Type, GameEventCallback, void *) override {}
	void dereg(ZmEvent::Type, GameEventCallback, void *) override {}
	size_t count(u8 type) const { return std::count(types.begin(), types.end(), type); }

	std::vector<u8> types;
};

class MovementTestHost : public ClientEnvironmentHost
{
public:
	bool hasPrivilege(const std::string &priv) const override { return privs.count(priv) != 0; }
	ZmEventManager *getEventManager() override { return &events; }

	std::set<std::string> privs;
	RecordingEventBus events;
};

// An object of the client with a box of its own: something to stand on,
// or the player's own object with a parent and armor groups.
class MovementTestObject : public ClientActiveObject
{
public:
	MovementTestObject() : ClientActiveObject(0, nullptr, nullptr) {}
	u8 getType() const override { return k_type; }
	v3f getPosition() const override { return position; }
	bool getCollisionBox(aabb3f *box) const override
	{
		if (!solid)
			return false;
		*box = aabb3f(position + relative_box.MinEdge, position + relative_box.MaxEdge);
		return true;
	}
	bool collideWithObjects() const override { return solid; }
	ActiveObject *getParent() const override { return parent; }
	const ItemGroupList &getArmorGroups() const override { return armor; }

	// Not a type any other test of this program registers.
	static constexpr u8 k_type = 236;
	v3f position;
	aabb3f relative_box{-20, -10, -20, 20, 0, 20};
	bool solid = true;
	ActiveObject *parent = nullptr;
	ItemGroupList armor;
};

MovementTestObject *&next_movement_object()
{
	static MovementTestObject *object = nullptr;
	return object;
}

constexpr f32 k_default_gravity = 2.0f * 98.1f;
constexpr f32 k_right = std::numbers::pi_v<f32> / 2.0f; // movement direction: +X at yaw 0

class LocalPlayerMoves : public ::testing::Test
{
protected:
	LocalPlayerMoves() : game(TestGameDef::CLIENT)
	{
		stone = plain("lp:stone");
		ContentFeatures slab_def;
		slab_def.name = "lp:slab";
		slab_def.node_box.type = NODEBOX_FIXED;
		slab_def.node_box.fixed = {aabb3f(-5, -5, -5, 5, 0, 5)};
		slab = game.node(std::move(slab_def));
		ContentFeatures water_def;
		water_def.name = "lp:water";
		water_def.walkable = false;
		water_def.liquid_move_physics = true;
		water_def.move_resistance = 1;
		water = game.node(std::move(water_def));
		ContentFeatures ladder_def;
		ladder_def.name = "lp:ladder";
		ladder_def.walkable = false;
		ladder_def.climbable = true;
		ladder = game.node(std::move(ladder_def));
		ice = grouped("lp:ice", "slippery", 1);
		nojump = grouped("lp:nojump", "disable_jump", 1);
		trampoline = grouped("lp:trampoline", "bouncy", 50);

		rebuild();
	}

	// A new environment over 3 x 3 x 3 blocks of air around the origin
	// with a new player; privileges, events and the player's settings as
	// a fresh client has them.
	void rebuild()
	{
		env.reset();
		host.privs.clear();
		host.events.types.clear();
		for (const char *key : PlayerSettings::PlayerSettings_names)
			g_settings->remove(key);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, &host);
		ClientMap &map = env->getClientMap();
		for (s16 bz = -1; bz <= 1; bz++)
		for (s16 bx = -1; bx <= 1; bx++) {
			MapSector *sector = map.emergeSector(v2s16(bx, bz));
			for (s16 by = -1; by <= 1; by++)
				fill(*sector->createBlankBlock(by), MapNode(CONTENT_AIR));
		}
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef(), &host));
		player = env->getLocalPlayer();
		player->hp = 20;
	}

	~LocalPlayerMoves() override
	{
		next_movement_object() = nullptr;
	}

	content_t plain(const std::string &name) { return game.node(name); }
	content_t grouped(const std::string &name, const std::string &group, int value)
	{
		ContentFeatures f;
		f.name = name;
		f.groups[group] = value;
		return game.node(std::move(f));
	}

	void set(v3s16 p, content_t c) { env->getClientMap().setNode(p, MapNode(c)); }
	// A layer of nodes at height y over x and z from -r to r.
	void layer(s16 y, content_t c, s16 r = 8)
	{
		for (s16 z = -r; z <= r; z++)
			for (s16 x = -r; x <= r; x++)
				set(v3s16(x, y, z), c);
	}
	// Frames of the client environment, with the game's input step holding
	// jump while an automatic jump runs.
	void run(f32 seconds, f32 frame = 0.02f)
	{
		const int frames = (int)std::lround(seconds / frame);
		for (int i = 0; i < frames; i++) {
			if (player->getAutojump())
				player->control.jump = true;
			env->step(frame);
		}
	}
	void place(v3f pos)
	{
		player->setPosition(pos);
		player->setSpeed(v3f(0, 0, 0));
	}
	// Ladder nodes at x = z = 0 from y = -5 to 10, nothing under them.
	void ladderColumn()
	{
		for (s16 y = -5; y <= 10; y++)
			set({0, y, 0}, ladder);
	}
	// How high one jump from a stone floor rises.
	f32 jumpHeight()
	{
		layer(0, stone);
		place({0, 5, 0});
		run(0.3f);
		player->control.jump = true;
		env->step(0.01f);
		player->control.jump = false;
		f32 apex = player->getPosition().Y;
		for (int i = 0; i < 100; i++) {
			env->step(0.01f);
			apex = std::max(apex, player->getPosition().Y);
		}
		return apex - 5.0f;
	}
	void walk(f32 direction, f32 speed = 1.0f)
	{
		player->control.movement_direction = direction;
		player->control.movement_speed = speed;
	}
	// A solid object of the client, registered once per program.
	MovementTestObject *addObject(u16 id, v3f position)
	{
		static bool registered = false;
		if (!registered) {
			ClientActiveObject::registerType(MovementTestObject::k_type,
					[](Client *, ClientEnvironment *) -> std::unique_ptr<ClientActiveObject> {
						MovementTestObject *raw = next_movement_object();
						return std::unique_ptr<ClientActiveObject>(raw);
					});
			registered = true;
		}
		auto *obj = new MovementTestObject();
		obj->position = position;
		next_movement_object() = obj;
		env->addActiveObject(id, MovementTestObject::k_type, "");
		next_movement_object() = nullptr;
		return obj;
	}

	GlobalSettings settings;
	TestGameDef game;
	MovementTestHost host;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
	content_t stone, slab, water, ladder, ice, nojump, trampoline;
};

bool finite3(const v3f &v)
{
	return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

TEST_F(LocalPlayerMoves, Scenarios)
{
	struct MovementScenario
	{
		const char *what;
		std::function<void()> run;
	} scenarios[] = {
		{"free fall onto a slab ends at the top of its box", [&] {
			set({0, 0, 0}, slab);
			place({0, 30, 0});
			run(2.0f);
			EXPECT_NEAR(player->getPosition().Y, 0.0f, 0.01f);
			EXPECT_TRUE(player->touching_ground);
		}},
		{"a jump peaks at v^2 / 2g with the defaults", [&] {
			EXPECT_NEAR(jumpHeight(), 65.0f * 65.0f / (2.0f * k_default_gravity), 0.02f);
		}},
		{"water: in at the feet, out only when one unit above them is dry", [&] {
			layer(0, water);
			player->gravity = 0;
			const struct
			{
				f32 y;
				bool in;
			} steps[] = {{3, false}, {-1, true}, {3, true}, {4.5f, false}, {3, false}};
			for (const auto &s : steps) {
				place({0, s.y, 0});
				player->move(0.0f, env.get(), nullptr);
				EXPECT_EQ(player->in_liquid, s.in) << "at y " << s.y;
			}
		}},
		{"fly and noclip move by exactly velocity x time", [&] {
			host.privs = {"fly", "noclip"};
			g_settings->setBool("free_move", true);
			g_settings->setBool("noclip", true);
			layer(0, stone);
			place({1, 2, 3});
			player->setSpeed({13, -7, 21});
			player->gravity = k_default_gravity;
			player->move(0.37f, env.get(), nullptr);
			const v3f p = player->getPosition();
			EXPECT_FLOAT_EQ(p.X, 1 + 13 * 0.37f);
			EXPECT_FLOAT_EQ(p.Y, 2 - 7 * 0.37f);
			EXPECT_FLOAT_EQ(p.Z, 3 + 21 * 0.37f);
			EXPECT_FALSE(player->touching_ground);
			EXPECT_FALSE(player->isSneakNodeSet());
		}},
		{"sneaking stops 0.49 x box width beyond the top box", [&] {
			set({0, 0, 0}, stone);
			place({0, 5, 0});
			player->control.sneak = true;
			walk(k_right);
			run(2.0f);
			EXPECT_NEAR(player->getPosition().X, 5.0f + 0.49f * 6.0f, 0.01f);
			EXPECT_NEAR(player->getPosition().Y, 5.0f, 0.01f);
		}},
		{"a sneak ladder holds the player 4 units beyond the node", [&] {
			set({0, 0, 0}, stone);
			set({0, 2, 0}, stone);
			player->physics_override.sneak_glitch = true;
			place({8, 5, 0});
			player->control.sneak = true;
			walk(k_right);
			run(1.0f);
			EXPECT_TRUE(player->isOnSneakLadder());
			EXPECT_NEAR(player->getPosition().X, 9.0f, 0.01f);
			EXPECT_NEAR(player->getPosition().Y, 5.0f, 0.5f);
		}},
		{"disable_jump under the feet forbids jumping", [&] {
			layer(0, nojump);
			place({0, 5, 0});
			run(0.3f);
			EXPECT_TRUE(player->touching_ground);
			EXPECT_FALSE(player->canJump());
		}},
		{"a jump factor of 1.5 jumps at 1.5 times the jump speed", [&] {
			player->physics_override.jump = 1.5f;
			EXPECT_NEAR(jumpHeight(), 97.5f * 97.5f / (2.0f * k_default_gravity), 0.05f);
		}},
		{"a speed factor of 1.5 walks at 1.5 times the walking speed", [&] {
			layer(0, stone);
			player->physics_override.speed = 1.5f;
			place({0, 5, 0});
			walk(0.0f);
			run(1.0f);
			EXPECT_NEAR(player->getSpeed().Z, 60.0f, 0.01f);
			EXPECT_NEAR(player->getSpeed().X, 0.0f, 0.01f);
		}},
		// The player climbs at 20 units a second (its default).
		{"on a ladder without input the player stays where it is", [&] {
			ladderColumn();
			place({0, 20, 0});
			run(1.0f);
			EXPECT_TRUE(player->is_climbing);
			EXPECT_NEAR(player->getPosition().Y, 20.0f, 0.01f);
			EXPECT_NEAR(player->getSpeed().Y, 0.0f, 0.01f);
		}},
		{"jump on a ladder climbs at the climb speed", [&] {
			ladderColumn();
			place({0, 20, 0});
			player->control.jump = true;
			run(0.5f);
			EXPECT_NEAR(player->getSpeed().Y, 20.0f, 0.01f);
			const f32 from = player->getPosition().Y;
			run(0.5f);
			EXPECT_NEAR(player->getPosition().Y - from, 10.0f, 0.05f);
		}},
		{"sneak on a ladder descends at the climb speed and its factor", [&] {
			ladderColumn();
			player->physics_override.speed_climb = 0.5f;
			place({0, 20, 0});
			player->control.sneak = true;
			run(0.5f);
			EXPECT_NEAR(player->getSpeed().Y, -10.0f, 0.01f);
			const f32 from = player->getPosition().Y;
			run(0.5f);
			EXPECT_NEAR(player->getPosition().Y - from, -5.0f, 0.05f);
		}},
		{"a jump factor of 0 forbids jumping", [&] {
			layer(0, stone);
			player->physics_override.jump = 0;
			place({0, 5, 0});
			run(0.3f);
			EXPECT_TRUE(player->touching_ground);
			EXPECT_FALSE(player->canJump());
		}},
		{"aux1_descends off: sneak descends in flight, sneak and jump hover", [&] {
			host.privs = {"fly"};
			g_settings->setBool("free_move", true);
			place({0, 100, 0});
			player->control.sneak = true;
			player->applyControl(1.0f, env.get());
			EXPECT_FLOAT_EQ(player->getSpeed().Y, -40.0f);
			player->setSpeed({0, 0, 0});
			player->control.jump = true;
			player->applyControl(1.0f, env.get());
			EXPECT_FLOAT_EQ(player->getSpeed().Y, 0.0f);
		}},
		{"always_fly_fast flies at the fast speed without aux1", [&] {
			host.privs = {"fly", "fast"};
			g_settings->setBool("free_move", true);
			g_settings->setBool("fast_move", true);
			place({0, 100, 0});
			walk(0.0f);
			player->applyControl(1.0f, env.get());
			EXPECT_FLOAT_EQ(player->getSpeed().Z, 200.0f);
			g_settings->setBool("always_fly_fast", false);
			player->setSpeed({0, 0, 0});
			player->applyControl(1.0f, env.get());
			EXPECT_FLOAT_EQ(player->getSpeed().Z, 40.0f);
		}},
		{"pitch move swims along the look, not below an input of 0.01", [&] {
			layer(0, water, 2);
			layer(1, water, 2);
			g_settings->setBool("pitch_move", true);
			place({0, 0, 0});
			player->move(0.0f, env.get(), nullptr);
			ASSERT_TRUE(player->in_liquid);
			player->control.camera_pitch = 90.0f; // straight down
			walk(0.0f);
			player->applyControl(1.0f, env.get());
			EXPECT_TRUE(player->swimming_with_pitch);
			EXPECT_NEAR(player->getSpeed().Y, -40.0f, 0.01f);
			EXPECT_NEAR(player->getSpeed().Z, 0.0f, 0.01f);
			player->setSpeed({0, 0, 0});
			walk(0.0f, 0.0002f);
			player->applyControl(1.0f, env.get());
			EXPECT_FALSE(player->swimming_with_pitch);
		}},
		{"an attached player has no velocity and follows its parent", [&] {
			MovementTestObject parent, own;
			own.solid = false;
			own.parent = &parent;
			own.position = {4, 50, 6};
			player->setCAO(&own);
			player->setSpeed({10, 10, 10});
			walk(0.0f);
			player->control.jump = true;
			player->applyControl(0.1f, env.get());
			EXPECT_EQ(player->getSpeed(), v3f(0, 0, 0));
			player->move(0.1f, env.get(), nullptr);
			EXPECT_EQ(player->getPosition(), own.position);
			player->setCAO(nullptr);
		}},
	};
	for (const MovementScenario &s : scenarios) {
		SCOPED_TRACE(s.what);
		// Every scenario starts on a fresh map and player.
		rebuild();
		s.run();
	}
}

TEST_F(LocalPlayerMoves, NoJumpWhileFallingFasterThanFiveUnitsASecond)
{
	layer(0, stone);
	place({0, 5, 0});
	run(0.3f);
	ASSERT_TRUE(player->canJump());
	const struct
	{
		f32 fall;
		bool jumps;
	} cases[] = {{-5.0f, true}, {-5.01f, false}, {0.0f, true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fall);
		host.events.types.clear();
		player->setSpeed({0, c.fall, 0});
		player->control.jump = true;
		player->applyControl(0.01f, env.get());
		EXPECT_FLOAT_EQ(player->getSpeed().Y, c.jumps ? 65.0f : c.fall);
		EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_JUMP), c.jumps ? 1u : 0u);
	}
}

TEST_F(LocalPlayerMoves, BouncyNodesBoostWithJumpAndDampWithSneak)
{
	set({0, 0, 0}, trampoline);
	// The rebound alone, then with jump and with only sneak held.
	auto rebound = [&](bool jump, bool sneak) {
		place({0, 5.5f, 0});
		player->setSpeed({0, -100, 0});
		player->touching_ground = false;
		player->gravity = 0;
		player->control.jump = jump;
		player->control.sneak = sneak;
		player->move(0.01f, env.get(), nullptr);
		return player->getSpeed().Y;
	};
	const f32 v = rebound(false, false);
	ASSERT_GT(v, 0.0f);
	EXPECT_NEAR(rebound(true, false), v + 65.0f / (1.0f + v * 2.8f / 65.0f), 1e-3);
	EXPECT_FALSE(player->canJump());
	EXPECT_NEAR(rebound(false, true), v - v / 3.0f, 1e-3);
	EXPECT_FALSE(player->canJump());
}

TEST_F(LocalPlayerMoves, SlipperyNodesCutTheAccelerationLimit)
{
	// One unit of speed change per 0.01 s step on plain ground is
	// 30 x 10 x 0.01 = 3.
	const struct
	{
		const char *what;
		bool on_ice;
		f32 input;
		f32 expected_change;
	} cases[] = {
		{"walking on stone", false, 1.0f, 3.0f},
		{"walking on ice", true, 1.0f, 1.5f},
		{"letting go on stone", false, 0.0f, 3.0f},
		{"letting go on ice", true, 0.0f, 1.0f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		set({0, 0, 0}, c.on_ice ? ice : stone);
		place({0, 5, 0});
		walk(0.0f, 0.0f);
		player->gravity = k_default_gravity;
		std::vector<CollisionInfo> collisions;
		player->move(0.01f, env.get(), &collisions);
		ASSERT_TRUE(player->touching_ground);
		const f32 start = c.input > 0 ? 0.0f : 20.0f;
		player->setSpeed({0, 0, start});
		walk(0.0f, c.input);
		player->applyControl(0.01f, env.get());
		EXPECT_NEAR(std::fabs(player->getSpeed().Z - start), c.expected_change, 1e-4);
	}
}

TEST_F(LocalPlayerMoves, OneLongStepAndTenShortOnesFallAlike)
{
	player->gravity = k_default_gravity;
	place({0, 250, 0});
	player->move(0.1f, env.get(), nullptr);
	const f32 once = player->getPosition().Y;
	place({0, 250, 0});
	for (int i = 0; i < 10; i++)
		player->move(0.01f, env.get(), nullptr);
	EXPECT_NEAR(player->getPosition().Y, once, 0.01f);
	EXPECT_NEAR(once, 250.0f - 0.5f * k_default_gravity * 0.01f, 0.01f);
}

TEST_F(LocalPlayerMoves, ModesWithoutTheirPrivilegesWalk)
{
	layer(0, stone);
	set({2, 1, 0}, stone);
	set({2, 2, 0}, stone);
	g_settings->setBool("free_move", true);
	g_settings->setBool("fast_move", true);
	g_settings->setBool("noclip", true);
	host.privs = {"noclip"};
	place({0, 5, 0});
	run(0.3f);
	walk(k_right);
	player->control.aux1 = true;
	player->setSpeed({0, 0, 0});
	player->applyControl(1.0f, env.get());
	// Walking speed, not the fast one, and no flight.
	EXPECT_FLOAT_EQ(player->getSpeed().X, 40.0f);
	run(2.0f);
	// The wall at node 2 begins at 15; the box is 3 units to each side.
	EXPECT_NEAR(player->getPosition().X, 12.0f, 0.01f);
	EXPECT_NEAR(player->getPosition().Y, 5.0f, 0.01f);
}

TEST_F(LocalPlayerMoves, SettingsTakeEffectAtTheNextControlStep)
{
	host.privs = {"fly"};
	g_settings->setBool("free_move", true);
	place({0, 100, 0});
	player->control.aux1 = true;
	player->applyControl(1.0f, env.get());
	EXPECT_FLOAT_EQ(player->getSpeed().Y, 0.0f);
	g_settings->setBool("aux1_descends", true);
	player->applyControl(1.0f, env.get());
	EXPECT_FLOAT_EQ(player->getSpeed().Y, -40.0f);

	// The walking speed is the server's: it comes with the movement values.
	player->control.aux1 = false;
	g_settings->setBool("free_move", false);
	place({0, 100, 0});
	walk(0.0f);
	f32 movement[12] = {30, 20, 100, 55, 13.5f, 200, 20, 65, 10, 5, 100, 98.1f};
	player->setMovementValues(movement);
	player->touching_ground = true;
	player->applyControl(1.0f, env.get());
	EXPECT_FLOAT_EQ(player->getSpeed().Z, 55.0f);
}

TEST_F(LocalPlayerMoves, NoSettingsCallbackOutlivesThePlayer)
{
	auto other = std::make_unique<LocalPlayer>("other", game.idef(), &host);
	ASSERT_FALSE(other->getPlayerSettings().autojump);
	g_settings->setBool("autojump", true);
	EXPECT_TRUE(other->getPlayerSettings().autojump);
	other.reset();
	// A callback left behind would write into the freed player here.
	g_settings->setBool("autojump", false);
	g_settings->setBool("free_move", true);
	EXPECT_TRUE(player->getPlayerSettings().free_move);
	EXPECT_FALSE(player->getPlayerSettings().autojump);
}

TEST_F(LocalPlayerMoves, AutojumpOverAOneNodeStep)
{
	g_settings->setBool("autojump", true);
	layer(0, stone);
	set({2, 1, 0}, stone);
	place({0, 5, 0});
	run(0.3f);
	walk(k_right);
	f32 top = 0;
	for (int i = 0; i < 100 && player->getPosition().X < 20.0f; i++) {
		run(0.02f);
		if (!player->getAutojump())
			player->control.jump = false;
		top = std::max(top, player->getPosition().Y);
	}
	EXPECT_GT(player->getPosition().X, 15.0f);
	EXPECT_NEAR(player->getPosition().Y, 15.0f, 0.01f);
}

TEST_F(LocalPlayerMoves, AutojumpOnlyWhenItHelps)
{
	const content_t ignore = CONTENT_IGNORE;
	const struct
	{
		const char *what;
		f32 input;
		bool jump, sneak;
		content_t above_head;
		f32 gravity_factor;
		bool autojumps;
	} cases[] = {
		{"against a step", 1.0f, false, false, CONTENT_AIR, 1.0f, true},
		{"input 0.001", 0.001f, false, false, CONTENT_AIR, 1.0f, false},
		{"jump held", 1.0f, true, false, CONTENT_AIR, 1.0f, false},
		{"sneak held", 1.0f, false, true, CONTENT_AIR, 1.0f, false},
		{"a node in the head row", 1.0f, false, false, stone, 1.0f, false},
		{"ignore above the head", 1.0f, false, false, ignore, 1.0f, false},
		{"no gravity: no height to try", 1.0f, false, false, CONTENT_AIR, 0.0f, false},
	};
	g_settings->setBool("autojump", true);
	layer(0, stone);
	set({2, 1, 0}, stone);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		set({1, 3, 0}, c.above_head);
		player->physics_override.gravity = c.gravity_factor;
		player->control = PlayerControl();
		// Touching the step: the first sub-steps meet it.
		place({11.99f, 5, 0});
		run(0.3f);
		ASSERT_FALSE(player->getAutojump());
		walk(k_right, c.input);
		player->control.jump = c.jump;
		player->control.sneak = c.sneak;
		// Only the first frame: a held jump lifts the player off the
		// ground, and the flag must come from the step itself.
		env->step(0.02f);
		EXPECT_EQ(player->getAutojump(), c.autojumps);
		EXPECT_TRUE(finite3(player->getPosition()));
		// Let the flag run out before the next case.
		player->control = PlayerControl();
		run(0.2f);
		player->control.jump = false;
		run(0.5f);
	}
}

TEST_F(LocalPlayerMoves, LandingAndJumpEvents)
{
	layer(0, stone);
	place({0, 30, 0});
	run(1.0f);
	EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_REGAIN_GROUND), 1u);
	EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_JUMP), 0u);
	player->control.jump = true;
	env->step(0.02f);
	player->control.jump = false;
	EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_JUMP), 1u);
	run(1.0f);
	EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_REGAIN_GROUND), 2u);

	// On an object: ground, but no landing event, in both movement paths.
	for (bool new_move : {true, false}) {
		SCOPED_TRACE(new_move ? "main path" : "older path");
		host.events.types.clear();
		player->physics_override.new_move = new_move;
		addObject(new_move ? 1 : 2, {100, 100, 100});
		place({100, 130, 100});
		run(1.0f);
		EXPECT_TRUE(player->touching_ground);
		EXPECT_NEAR(player->getPosition().Y, 100.0f, 0.1f);
		EXPECT_EQ(host.events.count(GAME_EVENT_PLAYER_REGAIN_GROUND), 0u);
		env->removeActiveObject(new_move ? 1 : 2);
	}
}

TEST_F(LocalPlayerMoves, IsDeadWantsTheObjectAndHonoursImmortal)
{
	player->hp = 0;
	// An early HP message may ask before the object exists.
	EXPECT_FALSE(player->isDead());
	MovementTestObject own;
	player->setCAO(&own);
	EXPECT_TRUE(player->isDead());
	own.armor = {{"immortal", 1}};
	EXPECT_FALSE(player->isDead());
	own.armor = {};
	player->hp = 1;
	EXPECT_FALSE(player->isDead());
	player->setCAO(nullptr);
}

TEST_F(LocalPlayerMoves, OlderPathHoldsNineUnitsAroundTheSneakNode)
{
	set({0, 0, 0}, stone);
	player->physics_override.new_move = false;
	place({0, 5, 0});
	player->control.sneak = true;
	run(0.3f);
	ASSERT_TRUE(player->isSneakNodeSet());
	walk(k_right);
	run(2.0f);
	EXPECT_GT(player->getPosition().X, 8.5f);
	EXPECT_LE(player->getPosition().X, 9.2f);
	// Held on the node's top, not half a node below it.
	EXPECT_NEAR(player->getPosition().Y, 5.0f, 0.5f);

	// The node under the sneak node is dug: let go, and fall.
	set({0, 0, 0}, CONTENT_AIR);
	env->step(0.02f);
	EXPECT_FALSE(player->isSneakNodeSet());
	run(0.5f);
	EXPECT_LT(player->getPosition().Y, 0.0f);
}

TEST_F(LocalPlayerMoves, OlderPathSneakGlitchNeedsOneFreeNode)
{
	for (bool glitch : {false, true}) {
		SCOPED_TRACE(glitch ? "with sneak_glitch" : "without");
		rebuild();
		set({0, 0, 0}, stone);
		set({0, 2, 0}, stone);
		player->physics_override.new_move = false;
		player->physics_override.sneak_glitch = glitch;
		player->control.sneak = true;
		place({8, 5, 0});
		player->gravity = k_default_gravity;
		player->move(0.01f, env.get(), nullptr);
		EXPECT_EQ(player->isSneakNodeSet(), glitch);
		if (glitch)
			EXPECT_EQ(player->getSneakNode(), v3s16(0, 0, 0));
	}
}

// The checks that keep hostile numbers out must let through what the game
// and servers produce, at the far end of each range: the view's yaw after
// whole turns either way (it is not wrapped), the look straight up or down,
// walking backward, a game's physics overrides and a fast server's
// movement values, a launch by a mod.
TEST_F(LocalPlayerMoves, ValuesTheGameProducesPassTheChecks)
{
	constexpr f32 pi = std::numbers::pi_v<f32>;
	const v3f north(0, 0, 1), south(0, 0, -1), east(1, 0, 0), west(-1, 0, 0);
	const struct
	{
		const char *what;
		std::function<void(LocalPlayer &)> set;
		// Where one step of walking took the player (none: not checked).
		std::optional<v3f> heading;
		std::function<void(LocalPlayer &)> check;
	} cases[] = {
		{"2.5 turns left", [](LocalPlayer &p) { p.control.camera_yaw = 900.0f; }, south,
				[](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.getYaw(), 900.0f); }},
		{"2.5 turns right", [](LocalPlayer &p) { p.control.camera_yaw = -900.0f; }, south,
				[](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.getYaw(), -900.0f); }},
		{"10.25 turns left", [](LocalPlayer &p) { p.control.camera_yaw = 3690.0f; }, west, {}},
		{"10.25 turns right", [](LocalPlayer &p) { p.control.camera_yaw = -3690.0f; }, east, {}},
		{"100.75 turns left", [](LocalPlayer &p) { p.control.camera_yaw = 36270.0f; }, east, {}},
		{"looking straight down", [](LocalPlayer &p) { p.control.camera_pitch = 90.0f; }, north,
				[](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.getPitch(), 90.0f); }},
		{"looking straight up", [](LocalPlayer &p) { p.control.camera_pitch = -90.0f; }, north,
				[](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.getPitch(), -90.0f); }},
		{"walking backward, one way round", [](LocalPlayer &p) {
			p.control.movement_direction = pi;
		}, south, [](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.control.movement_direction, pi); }},
		{"walking backward, the other way round", [](LocalPlayer &p) {
			p.control.movement_direction = -pi;
		}, south, [](LocalPlayer &p) { EXPECT_FLOAT_EQ(p.control.movement_direction, -pi); }},
		{"a game's physics overrides", [](LocalPlayer &p) {
			PlayerPhysicsOverride &po = p.physics_override;
			po.speed = 100.0f;
			po.jump = 0.0f;
			po.gravity = -1.0f;
			po.speed_fast = 50.0f;
			po.acceleration_air = 100.0f;
			po.liquid_sink = -10.0f;
		}, north, [](LocalPlayer &p) {
			const PlayerPhysicsOverride &po = p.physics_override;
			EXPECT_EQ(po.speed, 100.0f);
			EXPECT_EQ(po.jump, 0.0f);
			EXPECT_EQ(po.gravity, -1.0f);
			EXPECT_EQ(po.speed_fast, 50.0f);
			EXPECT_EQ(po.acceleration_air, 100.0f);
			EXPECT_EQ(po.liquid_sink, -10.0f);
		}},
		{"a fast server's movement values", [](LocalPlayer &p) {
			const f32 values[12] = {300, 200, 10000, 400, 135, 20000, 200, 650, 100, 50, 1000,
					-981};
			p.setMovementValues(values);
		}, north, [](LocalPlayer &p) {
			EXPECT_EQ(p.movement_speed_fast, 20000.0f);
			EXPECT_EQ(p.movement_acceleration_fast, 10000.0f);
			EXPECT_EQ(p.movement_gravity, -981.0f);
		}},
		// The collision step itself holds every box under 500 nodes a
		// second.
		{"a mod's launch at 300 nodes a second", [](LocalPlayer &p) {
			p.control.movement_speed = 0.0f;
			p.addVelocity(v3f(3000.0f, 0.0f, 0.0f));
		}, {}, [](LocalPlayer &p) { EXPECT_NEAR(p.getSpeed().X, 3000.0f, 10.0f); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		rebuild();
		place({0, 20, 0});
		walk(0.0f);
		c.set(*player);
		run(0.02f);
		if (c.heading) {
			v3f flat = player->getSpeed();
			flat.Y = 0;
			ASSERT_GT(flat.getLength(), 0.0f);
			flat.normalize();
			EXPECT_NEAR(flat.X, c.heading->X, 1e-3f);
			EXPECT_NEAR(flat.Z, c.heading->Z, 1e-3f);
		}
		if (c.check)
			c.check(*player);
	}
}

TEST_F(LocalPlayerMoves, HostileNumbersLeaveEverythingFinite)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	const content_t huge_bounce = grouped("lp:huge_bounce", "bouncy", INT_MAX);
	const content_t odd_slip = grouped("lp:odd_slip", "slippery", -7);
	const content_t huge_slip = grouped("lp:huge_slip", "slippery", INT_MAX);
	ContentFeatures inverted_def;
	inverted_def.name = "lp:inverted";
	inverted_def.node_box.type = NODEBOX_FIXED;
	inverted_def.node_box.fixed = {aabb3f(5, 0, 5, -5, -5, -5)};
	const content_t inverted = game.node(std::move(inverted_def));
	ContentFeatures empty_def;
	empty_def.name = "lp:empty_box";
	empty_def.node_box.type = NODEBOX_FIXED;
	empty_def.node_box.fixed = {aabb3f(0, 0, 0, 0, 0, 0)};
	const content_t empty_box = game.node(std::move(empty_def));

	const struct
	{
		const char *what;
		std::function<void(LocalPlayer &)> spoil;
		content_t ground;
	} cases[] = {
		{"NaN factors", [&](LocalPlayer &p) {
			p.physics_override.speed = nan;
			p.physics_override.jump = nan;
			p.physics_override.gravity = nan;
		}, stone},
		{"infinite factors", [&](LocalPlayer &p) {
			p.physics_override.speed_walk = inf;
			p.physics_override.acceleration_default = inf;
			p.physics_override.gravity = -inf;
		}, stone},
		{"negative factors", [&](LocalPlayer &p) {
			p.physics_override.speed = -3;
			p.physics_override.jump = -2;
			p.physics_override.gravity = -1;
		}, stone},
		{"gravity 0", [&](LocalPlayer &p) { p.physics_override.gravity = 0; }, stone},
		{"speeds of 1e30", [&](LocalPlayer &p) {
			p.movement_speed_walk = 1e30f;
			p.movement_speed_jump = 1e30f;
			p.movement_acceleration_default = 1e30f;
			p.movement_gravity = 1e30f;
		}, stone},
		{"NaN and infinite movement values", [&](LocalPlayer &p) {
			p.movement_speed_walk = nan;
			p.movement_acceleration_air = inf;
			p.movement_gravity = -inf;
		}, stone},
		{"added velocity NaN", [&](LocalPlayer &p) { p.addVelocity({nan, inf, -inf}); }, stone},
		{"NaN input", [&](LocalPlayer &p) {
			p.control.movement_speed = nan;
			p.control.movement_direction = inf;
			p.control.camera_yaw = nan;
		}, stone},
		{"inverted player box", [&](LocalPlayer &p) {
			p.setCollisionbox(aabb3f(3, 17.5f, 3, -3, 0, -3));
		}, stone},
		{"empty player box", [&](LocalPlayer &p) { p.setCollisionbox(aabb3f(0, 0, 0, 0, 0, 0)); },
				stone},
		{"huge bouncy group", [](LocalPlayer &) {}, huge_bounce},
		{"negative slippery group", [](LocalPlayer &) {}, odd_slip},
		{"huge slippery group", [](LocalPlayer &) {}, huge_slip},
		{"inverted node box", [](LocalPlayer &) {}, inverted},
		{"empty node box", [](LocalPlayer &) {}, empty_box},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		rebuild();
		layer(0, c.ground);
		place({0, 20, 0});
		walk(k_right);
		player->control.jump = true;
		player->control.sneak = true;
		c.spoil(*player);
		run(0.5f);
		player->control.sneak = false;
		run(0.5f);
		EXPECT_TRUE(finite3(player->getPosition()));
		EXPECT_TRUE(finite3(player->getSpeed()));

		// What goes to the server is finite, field by field.
		NetworkPacket pkt(TOSERVER_PLAYERPOS, 47);
		writePlayerPos(player, &env->getClientMap(), &pkt, false);
		const Buffer<u8> raw = pkt.oldForgePacket();
		ASSERT_EQ(raw.getSize(), 2u + 47u);
		const u8 *body = *raw + 2;
		EXPECT_TRUE(std::isfinite(readF32(body + 39))) << "movement speed";
		EXPECT_TRUE(std::isfinite(readF32(body + 43))) << "movement direction";
		const v3f sent(readS32(body) / 100.0f, readS32(body + 4) / 100.0f,
				readS32(body + 8) / 100.0f);
		EXPECT_LE(std::fabs(sent.X), LOCAL_PLAYER_MAX_COORD);
		EXPECT_LE(std::fabs(sent.Y), LOCAL_PLAYER_MAX_COORD);
		EXPECT_LE(std::fabs(sent.Z), LOCAL_PLAYER_MAX_COORD);
	}
}

} // namespace
