// The collision work of all objects' moves in a frame, shared: a crowd of
// small objects moves exactly as each would alone; objects whose moves do
// not all fit in a frame take turns, each once a round, and move for the
// time they waited; the local player moves every frame whatever the
// objects take.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/generic_cao.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"
#include "world/nodes/nodedef.h"
#include "world/objects/collision.h"
#include "world/objects/object_properties.h"
#include "world/objects/unit_sao.h"

namespace
{

constexpr f32 k_frame = 0.05f;
const v3f k_gravity(0, -98.1f, 0);

class ObjectCollisionWork : public ::testing::Test
{
protected:
	ObjectCollisionWork() : game(vxtest::TestGameDef::CLIENT)
	{
		GenericCAO::registerObjectType();
		stone = game.node("test:stone");
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
	}

	// Blocks from..to of air; with a floor, stone at node y = 0 of the
	// lowest ones, else one stone node in each block, so that a gathering
	// looks at each of their nodes.
	void fill(v3s16 from, v3s16 to, bool with_floor)
	{
		for (s16 bz = from.Z; bz <= to.Z; bz++)
		for (s16 by = from.Y; by <= to.Y; by++)
		for (s16 bx = from.X; bx <= to.X; bx++) {
			MapBlock *block = env->getMap().emergeSector(v2s16(bx, bz))->createBlankBlock(by);
			for (s16 z = 0; z < 16; z++)
			for (s16 y = 0; y < 16; y++)
			for (s16 x = 0; x < 16; x++) {
				const bool solid = with_floor ? by == from.Y && y == 0 : x == 8 && y == 8 && z == 8;
				block->setNode(v3s16(x, y, z), MapNode(solid ? stone : CONTENT_AIR));
			}
		}
	}

	GenericCAO *addMover(u16 id, const aabb3f &box, v3f pos, v3f speed)
	{
		ObjectProperties prop;
		prop.physical = true;
		prop.collide_with_objects = false;
		prop.collisionbox = box;
		env->addActiveObject(id, ACTIVEOBJECT_TYPE_GENERIC,
				vxtest::object_init_data("test:mover", false, id, pos, v3f(), 10,
						{vxtest::properties_message(prop),
								UnitSAO::generateUpdatePositionCommand(pos, speed, k_gravity,
										v3f(), false, false, 0.1f)}));
		return static_cast<GenericCAO *>(env->getActiveObject(id));
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t stone;
	std::unique_ptr<ClientEnvironment> env;
};

} // namespace

// Five hundred small objects falling onto a floor and sliding: each frame
// every one moves exactly as the collision code moves it alone, uncounted.
TEST_F(ObjectCollisionWork, ACrowdOfSmallObjectsMovesAsEachWouldAlone)
{
	fill(v3s16(0, 0, 0), v3s16(3, 1, 3), true);
	const aabb3f box(-0.3f, -0.5f, -0.3f, 0.3f, 0.5f, 0.3f);
	struct Alone
	{
		GenericCAO *obj;
		v3f pos, speed;
	};
	std::vector<Alone> crowd;
	for (u16 id = 1; id <= 500; id++) {
		const v3f pos(15 + (id % 20) * 25, 20 + (id % 7) * 3, 15 + (id / 20) * 23);
		const v3f speed((f32)(id % 5) * 4 - 8, 0, (f32)(id % 3) * 5 - 5);
		crowd.push_back({addMover(id, box, pos, speed), pos, speed});
	}
	for (int frame = 0; frame < 20; frame++) {
		env->step(k_frame);
		for (Alone &a : crowd) {
			collisionMoveSimple(env.get(), &game, aabb3f(box.MinEdge * BS, box.MaxEdge * BS), 0,
					k_frame, &a.pos, &a.speed, k_gravity, nullptr, false, STEPUP_LEGACY);
			ASSERT_EQ(a.obj->positionSmoother().target, a.pos) << "frame " << frame;
			ASSERT_EQ(a.obj->getVelocity(), a.speed) << "frame " << frame;
		}
	}
	EXPECT_EQ(crowd[0].pos.Y, 5 + 5) << "they came to rest on the floor";
}

// Five objects with the largest box in blocks where each move looks at
// every node, so that only one move fits in a frame: each moves once a
// round, in turn (the frame's first move always starts), and falls for the
// whole time since its last move, unless the server has placed it since.
// The local player falls every frame.
TEST_F(ObjectCollisionWork, ObjectsTakeTurnsAndMoveForTheTimeTheyWaited)
{
	fill(v3s16(-3, -3, -3), v3s16(2, 2, 2), false);
	const f32 half = ObjectProperties::COLLISION_BOX_LIMIT;
	const aabb3f box(-half, -half, -half, half, half, half);
	std::vector<GenericCAO *> movers;
	for (u16 id = 1; id <= 5; id++)
		movers.push_back(addMover(id, box, v3f(id * 10.0f, 0, 0), v3f(0, 0, 0)));
	LocalPlayer *player = env->getLocalPlayer();
	player->setPosition(v3f(0, 200, 0));

	std::vector<std::vector<int>> moved_in(movers.size());
	for (int frame = 1; frame <= 10; frame++) {
		std::vector<v3f> before;
		for (GenericCAO *m : movers)
			before.push_back(m->positionSmoother().target);
		const f32 player_before = player->getPosition().Y;
		env->step(k_frame);
		EXPECT_LT(player->getPosition().Y, player_before) << "frame " << frame;
		for (size_t i = 0; i < movers.size(); i++)
			if (movers[i]->positionSmoother().target != before[i])
				moved_in[i].push_back(frame);
	}
	for (size_t i = 0; i < movers.size(); i++) {
		SCOPED_TRACE(i);
		const int first = (int)i + 1;
		EXPECT_EQ(moved_in[i], (std::vector<int>{first, first + 5}));
		// Falling from rest for all the time up to its last move.
		EXPECT_NEAR(movers[i]->getVelocity().Y, k_gravity.Y * k_frame * (first + 5), 0.01f);
	}

	// The first owes four frames when the server says where it is now:
	// its next move, the next frame's first, covers that frame alone.
	movers[0]->processMessage(UnitSAO::generateUpdatePositionCommand(v3f(10, 0, 0), v3f(),
			k_gravity, v3f(), false, false, 0.1f));
	env->step(k_frame);
	EXPECT_NEAR(movers[0]->getVelocity().Y, k_gravity.Y * k_frame, 0.01f);
}
