#include <gtest/gtest.h>

#include <cmath>

#include "base/system/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_map.h"
#include "world/common/activeobject.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"

namespace
{

// A column of 3 x 3 loaded blocks around the origin, air, with a stone
// floor at node y = 0 (its top at world y = 5) across the middle block.
struct World
{
	World() : env(&game)
	{
		stone = game.node("test:stone");

		ContentFeatures slab;
		slab.name = "test:slab"; // 4 units high above the node's bottom
		slab.drawtype = NDT_NODEBOX;
		slab.node_box.type = NODEBOX_FIXED;
		slab.node_box.fixed = {aabb3f(-5, -5, -5, 5, -1, 5)};
		this->slab = game.node(std::move(slab));

		ContentFeatures trampoline;
		trampoline.name = "test:trampoline";
		trampoline.groups = {{"bouncy", 50}};
		this->trampoline = game.node(std::move(trampoline));

		env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
		floor(stone);
	}

	void floor(content_t c)
	{
		for (s16 x = -8; x <= 8; x++)
		for (s16 z = -8; z <= 8; z++)
			env.map.setNode(v3s16(x, 0, z), MapNode(c));
	}

	CollisionMoveResult move(v3f &pos, v3f &speed, v3f accel, f32 dtime,
			f32 stepheight = 0, StepUpMode mode = STEPUP_LEGACY)
	{
		return collisionMoveSimple(&env, &game, box, stepheight, dtime, &pos, &speed, accel,
				nullptr, true, mode);
	}

	vxtest::MapGameDef game;
	vxtest::TestEnvironment env;
	content_t stone, slab, trampoline;
	// A box 6 wide and 10 high whose bottom is at its position.
	aabb3f box{-3, 0, -3, 3, 10, 3};
};

const v3f GRAVITY(0, -98.1f, 0);

} // namespace

TEST(AxisAlignedCollision, ReportsTheAxisAndTimeOfContact)
{
	const aabb3f moving(0, 0, 0, 1, 1, 1);
	const aabb3f wall(2, 0, 0, 3, 1, 1);
	f32 dtime = 10;
	EXPECT_EQ(axisAlignedCollision(wall, moving, v3f(1, 0, 0), &dtime), COLLISION_AXIS_X);
	EXPECT_FLOAT_EQ(dtime, 1);
	dtime = 0.5f;
	EXPECT_EQ(axisAlignedCollision(wall, moving, v3f(1, 0, 0), &dtime), COLLISION_AXIS_NONE);
	// Moving away, or passing beside it, meets nothing.
	dtime = 10;
	EXPECT_EQ(axisAlignedCollision(wall, moving, v3f(-1, 0, 0), &dtime), COLLISION_AXIS_NONE);
	dtime = 10;
	EXPECT_EQ(axisAlignedCollision(wall, aabb3f(0, 5, 0, 1, 6, 1), v3f(1, 0, 0), &dtime),
			COLLISION_AXIS_NONE);
}

TEST(CollisionMoveSimple, AFallLandsOnTheFloorWithOneRecord)
{
	World w;
	v3f pos(0, 20, 0), speed(0, -50, 0);
	const CollisionMoveResult r = w.move(pos, speed, GRAVITY, 1);
	ASSERT_EQ(r.collisions.size(), 1u);
	const CollisionInfo &c = r.collisions[0];
	EXPECT_EQ(c.type, COLLISION_NODE);
	EXPECT_EQ(c.axis, COLLISION_AXIS_Y);
	EXPECT_EQ(c.node_p, v3s16(0, 0, 0));
	EXPECT_EQ(c.object, nullptr);
	EXPECT_LT(c.old_speed.Y, -50);
	EXPECT_EQ(c.new_speed.Y, 0);
	EXPECT_EQ(pos.Y, 5); // the box's bottom on the floor's top
	EXPECT_EQ(speed.Y, 0);
	EXPECT_TRUE(r.touching_ground);
	EXPECT_TRUE(r.collides);
	EXPECT_FALSE(r.standing_on_object);
}

TEST(CollisionMoveSimple, BouncyNodesReverseFastFallsOnly)
{
	const struct
	{
		f32 speed, after;
		bool ground;
	} cases[] = {
		{-40, 20, false},
		{-20, 0, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.speed);
		World w;
		w.floor(w.trampoline);
		v3f pos(0, 5, 0), speed(0, c.speed, 0);
		const CollisionMoveResult r = w.move(pos, speed, GRAVITY, 0.01f);
		ASSERT_EQ(r.collisions.size(), 1u);
		EXPECT_EQ(r.collisions[0].new_speed.Y, c.after);
		EXPECT_EQ(r.touching_ground, c.ground);
	}
}

TEST(CollisionMoveSimple, LowLedgesAreClimbedAsTheModeAllows)
{
	const struct
	{
		const char *what;
		StepUpMode mode;
		f32 vertical;
		f32 end_x, end_y;
	} cases[] = {
		{"legacy climbs", STEPUP_LEGACY, 0, 20, 9},
		{"rigid climbs without vertical speed", STEPUP_RIGID, 0, 20, 9},
		{"rigid stops while rising", STEPUP_RIGID, 0.5f, 2, 5.5f},
		{"floaty stops while rising", STEPUP_FLOATY, 0.5f, 2, 5.5f},
		{"unknown modes never climb", (StepUpMode)7, 0, 2, 5},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		World w;
		for (s16 x = 1; x <= 3; x++)
		for (s16 z = -2; z <= 2; z++)
			w.env.map.setNode(v3s16(x, 1, z), MapNode(w.slab));
		v3f pos(0, 5, 0), speed(20, c.vertical, 0);
		const CollisionMoveResult r = w.move(pos, speed, v3f(0, 0, 0), 1, 6, c.mode);
		EXPECT_TRUE(r.collisions.empty());
		EXPECT_NEAR(pos.X, c.end_x, 1e-4);
		EXPECT_NEAR(pos.Y, c.end_y, 1e-4);
	}
}

// The slab ledge of the test above (its top 4 units over the box's
// bottom) under a stone ceiling at node y = 2 (its bottom at world y 15).
// The climb needs room for the lift above the box's top, and the ledge
// must be lower than the step height, not equal to it.
TEST(CollisionMoveSimple, LedgesAreClimbedOnlyWithRoomAboveAndBelowTheStepHeight)
{
	const struct
	{
		const char *what;
		f32 box_height, stepheight;
		s16 ceiling_z; // none: no ceiling
		bool climbs;
	} cases[] = {
		{"ceiling at the box's top", 10, 6, 0, false},
		{"ceiling just above the box's top", 9.9f, 6, 0, false},
		{"ceiling one tenth short of room for the lift", 6.1f, 6, 0, false},
		{"ceiling leaves room for the lift exactly", 6, 6, 0, true},
		{"ceiling beside the path", 10, 6, 1, true},
		{"ledge exactly at the step height", 10, 4, -100, false},
		{"ledge just below the step height", 10, 4.01f, -100, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		World w;
		w.box.MaxEdge.Y = c.box_height;
		for (s16 x = 1; x <= 3; x++)
		for (s16 z = -2; z <= 2; z++)
			w.env.map.setNode(v3s16(x, 1, z), MapNode(w.slab));
		if (c.ceiling_z != -100) {
			for (s16 x = 1; x <= 3; x++)
				w.env.map.setNode(v3s16(x, 2, c.ceiling_z), MapNode(w.stone));
		}
		v3f pos(0, 5, 0), speed(20, 0, 0);
		const CollisionMoveResult r = w.move(pos, speed, v3f(0, 0, 0), 1, c.stepheight);
		if (c.climbs) {
			EXPECT_TRUE(r.collisions.empty());
		} else {
			// Not a ledge to climb: a wall, met and recorded.
			ASSERT_EQ(r.collisions.size(), 1u);
			EXPECT_EQ(r.collisions[0].axis, COLLISION_AXIS_X);
			EXPECT_EQ(r.collisions[0].node_p, v3s16(1, 1, 0));
		}
		EXPECT_NEAR(pos.X, c.climbs ? 20 : 2, 1e-4);
		EXPECT_NEAR(pos.Y, c.climbs ? 9 : 5, 1e-4);
	}
}

TEST(CollisionMoveSimple, SpeedsAreCappedAndLongStepsCut)
{
	World w;
	v3f pos(0, 20, 0), speed(7000, 0, 0);
	w.move(pos, speed, v3f(0, 0, 0), 0.001f);
	EXPECT_EQ(speed.X, 5000);

	vxtest::LogCapture warnings(LL_WARNING);
	const std::string line =
			"collisionMoveSimple: maximum step interval exceeded, lost movement details!";
	g_collision_problems_encountered = false;
	pos = v3f(-40, 20, 0);
	speed = v3f(10, 0, 0);
	w.move(pos, speed, v3f(0, 0, 0), 3);
	EXPECT_FLOAT_EQ(pos.X, -15);
	EXPECT_TRUE(g_collision_problems_encountered);
	w.move(pos, speed, v3f(0, 0, 0), 3); // the same run of long steps
	EXPECT_EQ(warnings.lines(), std::vector<std::string>{line});
	w.move(pos, speed, v3f(0, 0, 0), 0.1f);
	w.move(pos, speed, v3f(0, 0, 0), 3); // a new run
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{line, line}));
}

TEST(CollisionMoveSimple, AStepIsSplitWhereTheSpeedReverses)
{
	// Rising at 10 against -20 turns after 0.5 s, 2.5 units up: a ceiling
	// 1 unit above the box is hit, although the mean speed over the whole
	// second is 0.
	World w;
	for (s16 x = -2; x <= 2; x++)
	for (s16 z = -2; z <= 2; z++)
		w.env.map.setNode(v3s16(x, 3, z), MapNode(w.stone));
	v3f pos(0, 14, 0), speed(0, 10, 0); // box top at 24, ceiling bottom at 25
	const CollisionMoveResult r = w.move(pos, speed, v3f(0, -20, 0), 1);
	ASSERT_EQ(r.collisions.size(), 1u);
	EXPECT_EQ(r.collisions[0].axis, COLLISION_AXIS_Y);
	EXPECT_EQ(r.collisions[0].node_p, v3s16(0, 3, 0));
}

TEST(CollisionMoveSimple, UnloadedAreasFreezeTheBoxAndStillBoxesDoNothing)
{
	vxtest::MapGameDef game;
	vxtest::TestEnvironment env(&game);
	const aabb3f box(-3, 0, -3, 3, 10, 3);
	v3f pos(1000, 20, 0), speed(5, -50, 3);
	CollisionMoveResult r = collisionMoveSimple(&env, &game, box, 0, 0.1f, &pos, &speed,
			GRAVITY, nullptr, true, STEPUP_LEGACY);
	EXPECT_EQ(pos, v3f(1000, 20, 0));
	EXPECT_EQ(speed, v3f(0, 0, 0));
	EXPECT_FALSE(r.collides || r.touching_ground);

	World w;
	pos = v3f(0, 20, 0);
	speed = v3f(0, 0, 0);
	r = w.move(pos, speed, v3f(0, 0, 0), 1);
	EXPECT_EQ(pos, v3f(0, 20, 0));
	EXPECT_TRUE(r.collisions.empty());
}

TEST(CollisionMoveSimple, UnloadedBlocksAreSilentWalls)
{
	// Moving out of the loaded column toward +x: the box stops at the
	// border without a record.
	World w;
	v3f pos(20 * 10, 20, 0), speed(500, 0, 0);
	const CollisionMoveResult r = w.move(pos, speed, v3f(0, 0, 0), 1);
	EXPECT_TRUE(r.collisions.empty());
	EXPECT_FLOAT_EQ(pos.X, 31 * 10 + 5 - 3); // the last loaded node's face
	EXPECT_EQ(speed.X, 0);
}

TEST(CollisionMoveSimple, BoxesBeyondTheObjectLimitMoveAsIfCutThere)
{
	// A box reaching past the limit would make a step look at every node
	// it covers (gigabytes of candidates for a box of 10^5 nodes); it moves
	// as the box cut at the limit does, and the log says so once.
	const f32 l = ObjectProperties::COLLISION_BOX_LIMIT * 10;
	const aabb3f at_limit(-l, 0, -l, l, l, l);
	const struct
	{
		const char *what;
		aabb3f box;
		bool cut;
	} cases[] = {
		{"at the limit", at_limit, false},
		{"just past it", aabb3f(-l - 0.01f, 0, -l, l, l, l), true},
		{"10^5 nodes", aabb3f(-1e6f, 0, -1e6f, 1e6f, 1e6f, 1e6f), true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		World w;
		v3f expected_pos(0, 20, 0), expected_speed(0, -50, 0);
		w.box = at_limit;
		w.move(expected_pos, expected_speed, GRAVITY, 0.5f);

		vxtest::LogCapture warnings(LL_WARNING);
		g_collision_problems_encountered = false;
		w.box = c.box;
		v3f pos(0, 20, 0), speed(0, -50, 0);
		w.move(pos, speed, GRAVITY, 0.5f);
		EXPECT_EQ(pos, expected_pos);
		EXPECT_EQ(speed, expected_speed);
		EXPECT_EQ(g_collision_problems_encountered.load(), c.cut);
		EXPECT_LE(warnings.count("reaches more than 32 nodes from its object"), 1u);
		EXPECT_EQ(w.box, c.box) << "the caller's box is not changed";
	}
}

TEST(CollisionMoveSimple, LongSweepsAreMovedInPiecesThatStopAtTheLoadedBorder)
{
	// At the speed limit on every axis for the longest step the sweep spans
	// 1,250 nodes a side; in one piece its unloaded rows alone would be
	// millions of candidates. In pieces it stops where one step would: at
	// the faces of the last loaded nodes.
	World w;
	v3f pos(0, 20, 0), speed(5000, 5000, 5000);
	const CollisionMoveResult r = w.move(pos, speed, v3f(0, 0, 0), 2.5f);
	EXPECT_FLOAT_EQ(pos.X, 31 * 10 + 5 - 3);
	EXPECT_FLOAT_EQ(pos.Y, 31 * 10 + 5 - 10);
	EXPECT_FLOAT_EQ(pos.Z, 31 * 10 + 5 - 3);
	EXPECT_EQ(speed, v3f(0, 0, 0));
	EXPECT_TRUE(r.collisions.empty()) << "unloaded walls are silent";

	// A fall of 50 nodes in pieces lands on the floor with one record, as
	// a short fall does.
	World fall;
	pos = v3f(0, 250, 0);
	speed = v3f(0, -1000, 0);
	const CollisionMoveResult landed = fall.move(pos, speed, GRAVITY, 1);
	ASSERT_EQ(landed.collisions.size(), 1u);
	EXPECT_EQ(landed.collisions[0].node_p, v3s16(0, 0, 0));
	EXPECT_EQ(pos.Y, 5);
	EXPECT_TRUE(landed.touching_ground && landed.collides);
}

TEST(CollisionMoveSimple, UnusableNumbersLeaveTheBoxInPlace)
{
	const f32 nan = NAN, inf = INFINITY;
	const struct
	{
		const char *what;
		v3f pos, speed;
		f32 dtime;
		aabb3f box;
	} cases[] = {
		{"NaN speed", v3f(0, 20, 0), v3f(nan, 0, 0), 1, aabb3f(-3, 0, -3, 3, 10, 3)},
		{"infinite speed", v3f(0, 20, 0), v3f(0, -inf, 0), 1, aabb3f(-3, 0, -3, 3, 10, 3)},
		{"infinite position", v3f(inf, 20, 0), v3f(1, 0, 0), 1, aabb3f(-3, 0, -3, 3, 10, 3)},
		{"NaN dtime", v3f(0, 20, 0), v3f(1, 0, 0), nan, aabb3f(-3, 0, -3, 3, 10, 3)},
		{"box inside out", v3f(0, 20, 0), v3f(1, 0, 0), 1, aabb3f(3, 0, -3, -3, 10, 3)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		World w;
		w.box = c.box;
		v3f pos = c.pos, speed = c.speed;
		const CollisionMoveResult r = w.move(pos, speed, v3f(0, 0, 0), c.dtime);
		EXPECT_TRUE(r.collisions.empty());
		EXPECT_EQ(pos, c.pos);
		EXPECT_TRUE(std::isfinite(speed.X) && std::isfinite(speed.Y));
	}

	// Far outside any node coordinate: clamped, frozen, no trap.
	World w;
	v3f pos(1e30f, 20, -1e30f), speed(10, 0, 0);
	w.move(pos, speed, v3f(0, 0, 0), 1);
	EXPECT_EQ(speed, v3f(0, 0, 0));
}

TEST(CollisionCheckIntersection, FacesThatOnlyTouchDoNotCount)
{
	World w;
	w.env.map.setNode(v3s16(-1, 2, 0), MapNode(w.stone));
	w.env.map.setNode(v3s16(1, 2, 0), MapNode(w.stone));
	const v3f pos(0, 20, 0); // node (0, 2, 0), between the two stones
	const struct
	{
		aabb3f box;
		bool hit;
	} cases[] = {
		{aabb3f(-5, -5, -5, 5, 5, 5), false}, // exactly between them
		{aabb3f(-5.5f, -5, -5, 5, 5, 5), false}, // less than the margin
		{aabb3f(-6.5f, -5, -5, 5, 5, 5), true},
		{aabb3f(-5, -16, -5, 5, 5, 5), true}, // reaches the floor
	};
	for (const auto &c : cases) {
		EXPECT_EQ(collision_check_intersection(&w.env, &w.game, c.box, pos, nullptr, true),
				c.hit);
	}
	EXPECT_TRUE(collision_check_intersection(&w.env, &w.game, aabb3f(-1, -1, -1, 1, 1, 1),
			v3f(5000, 0, 0), nullptr, true)); // nothing loaded
}

namespace
{

class FakeObject : public ServerActiveObject
{
public:
	FakeObject(object_t id, aabb3f box) : box(box) { setId(id); }
	std::string getDescription() override { return "fake"; }
	u8 getType() const override { return 7; }
	void getStaticData(std::string *) const override {}
	bool getCollisionBox(aabb3f *toset) const override
	{
		*toset = box;
		return true;
	}
	bool collideWithObjects() const override { return collides; }
	ServerActiveObject *getParent() const override { return parent; }

	aabb3f box;
	bool collides = true;
	ServerActiveObject *parent = nullptr;
};

// The server environment's part, with objects listed by hand.
class ServerObjectsEnv : public vxtest::TestEnvironment, public ServerCollisionObjects
{
public:
	using TestEnvironment::TestEnvironment;
	void forEachObjectInArea(const aabb3f &area,
			const std::function<void(ServerActiveObject *)> &visit) override
	{
		for (FakeObject *o : objects) {
			const v3f centre = o->box.getCenter();
			if (area.isPointInside(centre))
				visit(o);
		}
	}
	std::vector<FakeObject *> objects;
};

class ClientObjectsEnv : public vxtest::TestEnvironment, public ClientCollisionObjects
{
public:
	using TestEnvironment::TestEnvironment;
	size_t getActiveObjects(const v3f &origin, f32 max_d,
			std::vector<ActiveObject *> &result) override
	{
		for (ActiveObject *o : objects)
			result.push_back(o);
		return objects.size();
	}
	bool getLocalPlayer(aabb3f *box, v3f *position, ActiveObject **object) override
	{
		if (!has_player)
			return false;
		*box = player_box;
		*position = player_pos;
		*object = player_object;
		return true;
	}
	std::vector<ActiveObject *> objects;
	bool has_player = false;
	aabb3f player_box{-3, 0, -3, 3, 17, 3};
	v3f player_pos;
	ActiveObject *player_object = nullptr;
};

} // namespace

TEST(CollisionObjects, ServerObjectsAreMetUnlessFilteredOut)
{
	vxtest::MapGameDef game;
	ServerObjectsEnv env(&game);
	env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	FakeObject table(1, aabb3f(-10, 0, -10, 10, 8, 10));
	FakeObject mover(2, aabb3f(-3, 20, -3, 3, 30, 3));
	env.objects = {&table};
	const aabb3f box(-3, 0, -3, 3, 10, 3);

	const struct
	{
		const char *what;
		std::function<void()> arrange;
		ActiveObject *self;
		bool with_objects;
		bool lands;
	} cases[] = {
		{"a table", [] {}, &mover, true, true},
		{"not asked for", [] {}, &mover, false, false},
		{"removed", [&] { table.m_pending_removal = true; }, &mover, true, false},
		{"deactivated", [&] { table.m_pending_deactivation = true; }, &mover, true, false},
		{"not colliding", [&] { table.collides = false; }, &mover, true, false},
		{"itself", [] {}, &table, true, false},
		{"attached to the mover", [&] { table.parent = &mover; }, &mover, true, false},
		{"no mover given", [] {}, nullptr, true, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		table.m_pending_removal = table.m_pending_deactivation = false;
		table.collides = true;
		table.parent = nullptr;
		c.arrange();
		v3f pos(0, 20, 0), speed(0, -50, 0);
		const CollisionMoveResult r = collisionMoveSimple(&env, &game, box, 0, 0.5f, &pos,
				&speed, v3f(0, 0, 0), c.self, c.with_objects, STEPUP_LEGACY);
		if (c.lands) {
			ASSERT_EQ(r.collisions.size(), 1u);
			EXPECT_EQ(r.collisions[0].type, COLLISION_OBJECT);
			EXPECT_EQ(r.collisions[0].object, &table);
			EXPECT_EQ(pos.Y, 8);
			EXPECT_TRUE(r.standing_on_object);
		} else {
			EXPECT_TRUE(r.collisions.empty());
			EXPECT_FLOAT_EQ(pos.Y, -5);
		}
	}
}

TEST(CollisionObjects, ClientObjectsAndTheLocalPlayerAreMet)
{
	vxtest::MapGameDef game(vxtest::TestGameDef::CLIENT);
	ClientObjectsEnv env(&game);
	env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	const aabb3f box(-3, 0, -3, 3, 10, 3);

	// The local player stands below; it counts even without an object.
	env.has_player = true;
	env.player_pos = v3f(0, -20, 0);
	v3f pos(0, 20, 0), speed(0, -50, 0);
	CollisionMoveResult r = collisionMoveSimple(&env, &game, box, 0, 1, &pos, &speed,
			v3f(0, 0, 0), nullptr, true, STEPUP_LEGACY);
	ASSERT_EQ(r.collisions.size(), 1u);
	EXPECT_EQ(r.collisions[0].type, COLLISION_NODE); // no object yet
	EXPECT_EQ(pos.Y, -3);

	// The player's own object moving: it does not meet itself.
	FakeObject cao(5, aabb3f());
	env.player_object = &cao;
	pos = v3f(0, 20, 0);
	speed = v3f(0, -50, 0);
	r = collisionMoveSimple(&env, &game, box, 0, 1, &pos, &speed, v3f(0, 0, 0), &cao, true,
			STEPUP_LEGACY);
	EXPECT_TRUE(r.collisions.empty());

	// Another object of the client.
	env.has_player = false;
	FakeObject crate(6, aabb3f(-5, 0, -5, 5, 10, 5));
	env.objects = {&crate};
	pos = v3f(0, 20, 0);
	speed = v3f(0, -50, 0);
	r = collisionMoveSimple(&env, &game, box, 0, 1, &pos, &speed, v3f(0, 0, 0), nullptr, true,
			STEPUP_LEGACY);
	ASSERT_EQ(r.collisions.size(), 1u);
	EXPECT_EQ(r.collisions[0].object, &crate);
	EXPECT_EQ(pos.Y, 10);
}

/*
	A frame's collision work shared by many moves
*/

namespace
{

struct Move
{
	v3f pos, speed;
	CollisionMoveResult result;
};

Move move_in(World &w, v3f pos, v3f speed, f32 dtime, f32 stepheight,
		CollisionWorkAllowance *work)
{
	Move m{pos, speed, {}};
	m.result = collisionMoveSimple(&w.env, &w.game, w.box, stepheight, dtime, &m.pos, &m.speed,
			GRAVITY, nullptr, true, STEPUP_LEGACY, work);
	return m;
}

} // namespace

// While the allowance holds, counting changes nothing: a fall, a climb, a
// bounce and a sweep in pieces move exactly as they do uncounted, and the
// work they did is taken from it.
TEST(CollisionWork, MovesThatFitMoveAsWithoutIt)
{
	World w;
	w.env.map.setNode(v3s16(2, 1, 0), MapNode(w.slab));
	w.env.map.setNode(v3s16(-3, 0, 0), MapNode(w.trampoline));
	const struct
	{
		const char *what;
		v3f pos, speed;
		f32 dtime, stepheight;
	} cases[] = {
		{"a fall onto the floor", v3f(0, 20, 0), v3f(0, -50, 0), 1, 0},
		{"a walk onto a slab", v3f(0, 5, 0), v3f(40, 0, 0), 0.5f, 6},
		{"a bounce", v3f(-30, 20, 0), v3f(0, -80, 0), 0.5f, 0},
		{"a sweep in pieces to the loaded border", v3f(0, 20, 0), v3f(2000, 0, 0), 1, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const Move alone = move_in(w, c.pos, c.speed, c.dtime, c.stepheight, nullptr);
		CollisionWorkAllowance work(1'000'000);
		const Move counted = move_in(w, c.pos, c.speed, c.dtime, c.stepheight, &work);
		EXPECT_EQ(counted.pos, alone.pos);
		EXPECT_EQ(counted.speed, alone.speed);
		EXPECT_EQ(counted.result.collisions.size(), alone.result.collisions.size());
		EXPECT_EQ(counted.result.touching_ground, alone.result.touching_ground);
		EXPECT_EQ(counted.result.time_left, 0.0f);
		EXPECT_FALSE(counted.result.waited);
		EXPECT_LT(work.left(), work.perFrame());
	}
}

// A move that does not fit what a frame has left waits untouched, unless
// it is the frame's first; one that runs out on the way stops where it has
// got to and owes the rest, and moving on for that time later ends where
// the move would have ended at once.
TEST(CollisionWork, MovesPastTheAllowanceWaitOrStopShort)
{
	// A slide along a floor 130 nodes long, 120 nodes in a second: in four
	// pieces of about the same work.
	World w;
	w.env.map.makeBlocks(v3s16(2, -1, -1), v3s16(8, 1, 1), MapNode(CONTENT_AIR));
	for (s16 x = 9; x < 140; x++)
	for (s16 z = -8; z <= 8; z++)
		w.env.map.setNode(v3s16(x, 0, z), MapNode(w.stone));
	const v3f pos(0, 5, 0), speed(1200, 0, 0);
	const Move alone = move_in(w, pos, speed, 1, 0, nullptr);
	CollisionWorkAllowance measure(UINT64_MAX);
	move_in(w, pos, speed, 1, 0, &measure);
	const u64 cost = UINT64_MAX - measure.left();

	// Something of the frame is spent: the move waits.
	CollisionWorkAllowance spent(cost / 4);
	spent.take(1);
	const Move waited = move_in(w, pos, speed, 1, 0, &spent);
	EXPECT_TRUE(waited.result.waited);
	EXPECT_EQ(waited.pos, pos);
	EXPECT_EQ(waited.speed, speed);
	EXPECT_EQ(waited.result.time_left, 1.0f);

	// The frame's first move starts, and stops short.
	CollisionWorkAllowance half(cost / 2);
	const Move part = move_in(w, pos, speed, 1, 0, &half);
	EXPECT_FALSE(part.result.waited);
	EXPECT_GT(part.result.time_left, 0.0f);
	EXPECT_LT(part.result.time_left, 1.0f);
	EXPECT_GT(part.pos.X, pos.X);
	EXPECT_LT(part.pos.X, alone.pos.X);

	CollisionWorkAllowance next(cost);
	const Move rest = move_in(w, part.pos, part.speed, part.result.time_left, 0, &next);
	EXPECT_EQ(rest.result.time_left, 0.0f);
	EXPECT_NEAR(rest.pos.X, alone.pos.X, 0.01f);
	EXPECT_NEAR(rest.pos.Y, alone.pos.Y, 0.01f);
	EXPECT_EQ(rest.speed, alone.speed);
}

// Nodes may have thousands of boxes each: they are counted as they are
// gathered, so that a floor of them stops the gathering at the allowance
// (the move owes its time) instead of filling memory.
TEST(CollisionWork, NodeBoxesAreCountedAsTheyAreGathered)
{
	World w;
	ContentFeatures lattice;
	lattice.name = "test:lattice";
	lattice.drawtype = NDT_NODEBOX;
	lattice.node_box.type = NODEBOX_FIXED;
	for (int i = 0; i < 5000; i++)
		lattice.node_box.fixed.push_back(aabb3f(-5, -5, -5, 5, -5 + (i % 10), 5));
	w.floor(w.game.node(std::move(lattice)));
	CollisionWorkAllowance work(100'000);
	const Move m = move_in(w, v3f(0, 20, 0), v3f(0, -50, 0), 1, 0, &work);
	EXPECT_EQ(m.pos, v3f(0, 20, 0));
	EXPECT_EQ(m.result.time_left, 1.0f);
	EXPECT_FALSE(m.result.waited) << "it started, as the frame's first";
	EXPECT_EQ(work.left(), 0u);
}

// The objects a client's mover looks at are counted, those near it most:
// a crowd of them exhausts the allowance before its boxes are tested.
TEST(CollisionWork, ObjectsLookedAtAreCounted)
{
	vxtest::MapGameDef game(vxtest::TestGameDef::CLIENT);
	ClientObjectsEnv env(&game);
	env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 1), MapNode(CONTENT_AIR));
	std::vector<std::unique_ptr<FakeObject>> crowd;
	for (u16 i = 0; i < 2000; i++) {
		crowd.push_back(std::make_unique<FakeObject>(i + 1, aabb3f(-5, -40, -5, 5, -30, 5)));
		env.objects.push_back(crowd.back().get());
	}
	const aabb3f box(-3, 0, -3, 3, 10, 3);
	for (const u64 allowance : {u64(1'000'000), u64(100'000)}) {
		SCOPED_TRACE(allowance);
		CollisionWorkAllowance work(allowance);
		v3f pos(0, 20, 0), speed(0, -50, 0);
		const CollisionMoveResult r = collisionMoveSimple(&env, &game, box, 0, 1, &pos, &speed,
				v3f(0, 0, 0), nullptr, true, STEPUP_LEGACY, &work);
		if (allowance > 200'000) {
			EXPECT_EQ(r.time_left, 0.0f);
			EXPECT_EQ(pos.Y, -30) << "on the crowd's boxes";
			EXPECT_LT(work.left(), allowance - 2000 * 64);
		} else {
			EXPECT_EQ(r.time_left, 1.0f);
			EXPECT_EQ(pos.Y, 20);
			EXPECT_EQ(work.left(), 0u);
		}
	}
}
