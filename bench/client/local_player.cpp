// The local player's movement sub-step on a small real map: walking on flat
// ground, swimming, and held at a sneak edge (which searches a new sneak
// node every step), beside the collision move alone that each sub-step
// makes; and the sneak-node search by itself. A frame of 16.7 ms holds two
// sub-steps at walking speed.
#include <benchmark/benchmark.h>

#include <numbers>

#include "client/core/client_environment.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

namespace
{

struct MovementBenchWorld
{
	MovementBenchWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		stone = game.node("bench:stone");
		ContentFeatures w;
		w.name = "bench:water";
		w.walkable = false;
		w.liquid_move_physics = true;
		w.move_resistance = 1;
		water = game.node(std::move(w));
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		ClientMap &map = env->getClientMap();
		for (s16 bz = -1; bz <= 1; bz++)
		for (s16 bx = -1; bx <= 1; bx++) {
			MapSector *sector = map.emergeSector(v2s16(bx, bz));
			for (s16 by = -1; by <= 1; by++)
				vxtest::fill(*sector->createBlankBlock(by), MapNode(CONTENT_AIR));
		}
		// Flat ground at node row 0; a pool beside it; a lone pillar.
		for (s16 z = -16; z <= 31; z++)
			for (s16 x = -16; x <= 31; x++)
				map.setNode(v3s16(x, 0, z), MapNode(stone));
		for (s16 z = 10; z <= 20; z++)
			for (s16 x = 10; x <= 20; x++)
				for (s16 y = 1; y <= 4; y++)
					map.setNode(v3s16(x, y, z), MapNode(water));
		map.setNode(v3s16(-10, 1, -10), MapNode(stone));
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		player = env->getLocalPlayer();
		player->gravity = 2.0f * player->movement_gravity;
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t stone = 0, water = 0;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
};

// Walking back and forth over one node so that the state repeats.
void BM_LocalPlayerMoveFlatGround(benchmark::State &state)
{
	MovementBenchWorld w;
	std::vector<CollisionInfo> collisions;
	w.player->setPosition(v3f(0, 5, 0));
	int i = 0;
	for (auto _ : state) {
		w.player->setSpeed(v3f((i++ & 64) ? 40.0f : -40.0f, -0.5f, 0));
		collisions.clear();
		w.player->move(0.01f, w.env.get(), &collisions);
	}
	state.counters["sub-steps/s"] =
			benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LocalPlayerMoveFlatGround)->Unit(benchmark::kMicrosecond);

// The control step that comes before each move: walking on flat ground,
// with the view turned straight ahead and turned a hundred times round
// (its yaw is not wrapped, so every step takes the whole turns off).
void BM_LocalPlayerApplyControl(benchmark::State &state)
{
	MovementBenchWorld w;
	w.player->setPosition(v3f(0, 5, 0));
	w.player->touching_ground = true;
	w.player->control.movement_speed = 1.0f;
	w.player->control.camera_yaw = (f32)state.range(0);
	int i = 0;
	for (auto _ : state) {
		w.player->control.movement_direction = (i++ & 64) ? 0.0f : std::numbers::pi_v<f32>;
		w.player->applyControl(0.01f, w.env.get());
		benchmark::DoNotOptimize(w.player->getSpeed());
	}
	state.counters["sub-steps/s"] =
			benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LocalPlayerApplyControl)->Arg(90)->Arg(36090)->Unit(benchmark::kMicrosecond);

void BM_LocalPlayerMoveInWater(benchmark::State &state)
{
	MovementBenchWorld w;
	std::vector<CollisionInfo> collisions;
	w.player->setPosition(v3f(150, 20, 150));
	int i = 0;
	for (auto _ : state) {
		w.player->setSpeed(v3f((i++ & 64) ? 20.0f : -20.0f, 0, 0));
		w.player->setPosition(v3f(w.player->getPosition().X, 20, 150));
		collisions.clear();
		w.player->move(0.01f, w.env.get(), &collisions);
	}
	if (!w.player->in_liquid)
		state.SkipWithError("the player is not in the water");
}
BENCHMARK(BM_LocalPlayerMoveInWater)->Unit(benchmark::kMicrosecond);

// Held at the east edge of the pillar, pushing on: every step searches
// the nine nodes around it again.
void BM_LocalPlayerMoveSneakEdge(benchmark::State &state)
{
	MovementBenchWorld w;
	std::vector<CollisionInfo> collisions;
	w.player->control.sneak = true;
	w.player->setPosition(v3f(-100, 15, -100));
	for (int i = 0; i < 10; i++)
		w.player->move(0.01f, w.env.get(), &collisions);
	for (auto _ : state) {
		w.player->setSpeed(v3f(40.0f, 0, 0));
		collisions.clear();
		w.player->move(0.01f, w.env.get(), &collisions);
	}
	if (!w.player->isSneakNodeSet())
		state.SkipWithError("the player is not held on the pillar");
}
BENCHMARK(BM_LocalPlayerMoveSneakEdge)->Unit(benchmark::kMicrosecond);

// The collision move alone, as the flat-ground sub-step makes it.
void BM_CollisionMoveAloneFlatGround(benchmark::State &state)
{
	MovementBenchWorld w;
	const aabb3f box(-3, 0, -3, 3, 17.5f, 3);
	v3f pos(0, 5, 0);
	int i = 0;
	for (auto _ : state) {
		v3f speed((i++ & 64) ? 40.0f : -40.0f, -0.5f, 0);
		benchmark::DoNotOptimize(collisionMoveSimple(w.env.get(), &w.game, box, 0.0f, 0.01f,
				&pos, &speed, v3f(0, -196.2f, 0), nullptr, true, STEPUP_LEGACY));
	}
}
BENCHMARK(BM_CollisionMoveAloneFlatGround)->Unit(benchmark::kMicrosecond);

void BM_SneakNodeSearch(benchmark::State &state)
{
	MovementBenchWorld w;
	const v3f edge(-100 + 7.9f, 15, -100);
	Map *map = &w.env->getMap();
	const NodeDefManager *ndef = w.game.getNodeDefManager();
	for (auto _ : state) {
		// Beside the node the search cannot keep the old one: all nine
		// candidates are looked at.
		benchmark::DoNotOptimize(
				w.player->updateSneakNode(map, ndef, edge, v2f(2.94f, 2.94f)));
	}
}
BENCHMARK(BM_SneakNodeSearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
