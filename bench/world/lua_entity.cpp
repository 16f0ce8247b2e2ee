// One server step of scripted entities with a game that does nothing, each
// beside the bare work that bounds it in the same run:
// - 2,000 entities in free flight (kinematics, facing, position update
//   thinning), beside the two vector updates of the motion itself;
// - 500 physical entities falling onto a floor and resting there, beside
//   collisionMoveSimple alone over the same boxes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/support/test_map.h"
#include "world/objects/collision.h"
#include "world/objects/luaentity_host.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/object_properties.h"

namespace
{

// The game's entity code, registered and silent.
class NoopScripts : public ILuaEntityScripts
{
public:
	bool luaentity_Add(u16, const char *) override { return true; }
	void luaentity_Remove(u16) override {}
	void luaentity_GetProperties(u16, ServerActiveObject *, ObjectProperties *prop,
			const std::string &) override
	{
		*prop = properties;
	}
	void luaentity_Activate(u16, const std::string &, u32) override {}
	void luaentity_Deactivate(u16, bool) override {}
	std::string luaentity_GetStaticdata(u16) override { return ""; }
	void luaentity_Step(u16, float, const CollisionMoveResult *) override {}
	bool luaentity_Punch(u16, ServerActiveObject *, float, const ToolCapabilities *, v3f,
			s32) override
	{
		return false;
	}
	bool luaentity_run_simple_callback(u16, ServerActiveObject *, const char *) override
	{
		return false;
	}

	ObjectProperties properties;
};

// A world of four blocks of air over a stone floor, without a registry.
class World : public IServerObjectHost, public ILuaEntityHost
{
public:
	World() : env(&game)
	{
		const content_t stone = game.node("bench:stone");
		env.map.makeBlocks(v3s16(0, 0, 0), v3s16(1, 0, 1), MapNode(CONTENT_AIR));
		for (s16 x = 0; x < 32; ++x)
			for (s16 z = 0; z < 32; ++z)
				env.map.setNode(v3s16(x, 0, z), MapNode(stone));
	}

	ServerEnvironment *getServerEnvironment() override { return nullptr; }
	ServerActiveObject *getActiveObject(u16) override { return nullptr; }
	void updateObjectPos(u16, v3f) override {}
	void deleteParticleSpawner(u32, bool) override {}
	void onEntityDetach(u16, ServerActiveObject *) override {}
	void onEntityDetachChild(u16, ServerActiveObject *) override {}
	void onEntityAttachChild(u16, ServerActiveObject *) override {}
	ILuaEntityHost *getLuaEntityHost() override { return this; }

	ILuaEntityScripts *getEntityScripts() override { return &scripts; }
	Environment *getCollisionEnvironment() override { return &env; }
	MyGUID nextGUID() override { return guids.next(); }
	f32 getRecommendedSendInterval() const override { return 0.09f; }

	std::vector<std::unique_ptr<LuaEntitySAO>> spawn(int count, bool physical)
	{
		scripts.properties.physical = physical;
		scripts.properties.automatic_face_movement_dir = true;
		scripts.properties.automatic_face_movement_max_rotation_per_sec = 90;
		std::vector<std::unique_ptr<LuaEntitySAO>> out;
		for (int i = 0; i < count; ++i) {
			const v3f pos(15 + (i % 25) * 12, 30 + (i % 7) * 3, 15 + (i / 25 % 25) * 12);
			auto ent = std::make_unique<LuaEntitySAO>(this, pos, "bench:ent", "");
			ent->addedToEnvironment(0);
			ent->setVelocity(v3f((i % 5) - 2.0f, 0, (i % 3) - 1.0f));
			ent->setAcceleration(v3f(0, physical ? -98.1f : 0, 0));
			out.push_back(std::move(ent));
		}
		return out;
	}

	vxtest::TestGameDef game;
	vxtest::TestEnvironment env;
	NoopScripts scripts;
	GUIDGenerator guids;
};

void drain(LuaEntitySAO &ent)
{
	while (!ent.m_messages_out.empty())
		ent.m_messages_out.pop();
}

// One server step of every entity per iteration, every other one sending.
void time_steps(benchmark::State &state, std::vector<std::unique_ptr<LuaEntitySAO>> &ents)
{
	bool send = false;
	for (auto _ : state) {
		send = !send;
		for (auto &ent : ents) {
			ent->step(0.05f, send);
			drain(*ent);
		}
	}
	state.SetItemsProcessed(state.iterations() * ents.size());
}

void BM_StepFreeFlyingEntities(benchmark::State &state)
{
	World world;
	auto ents = world.spawn(2000, false);
	time_steps(state, ents);
}
BENCHMARK(BM_StepFreeFlyingEntities)->Unit(benchmark::kMicrosecond);

// The limit: the motion of the same entities as two vector updates.
void BM_StepFreeFlyingMotionOnly(benchmark::State &state)
{
	std::vector<v3f> pos(2000), vel(2000, v3f(1, 0, -1));
	const v3f acc(0, 0, 0);
	for (auto _ : state) {
		for (size_t i = 0; i < pos.size(); ++i) {
			pos[i] += (vel[i] + acc * 0.025f) * 0.05f;
			vel[i] += acc * 0.05f;
		}
		benchmark::DoNotOptimize(pos.data());
	}
	state.SetItemsProcessed(state.iterations() * pos.size());
}
BENCHMARK(BM_StepFreeFlyingMotionOnly)->Unit(benchmark::kMicrosecond);

void BM_StepPhysicalEntities(benchmark::State &state)
{
	World world;
	auto ents = world.spawn(500, true);
	// Landed first: the timed steps are those of resting entities.
	for (int i = 0; i < 40; ++i)
		for (auto &ent : ents)
			ent->step(0.05f, false);
	time_steps(state, ents);
}
BENCHMARK(BM_StepPhysicalEntities)->Unit(benchmark::kMicrosecond);

// The limit: collisionMoveSimple alone over the same resting boxes.
void BM_StepPhysicalCollisionOnly(benchmark::State &state)
{
	World world;
	auto ents = world.spawn(500, true);
	for (int i = 0; i < 40; ++i)
		for (auto &ent : ents)
			ent->step(0.05f, false);
	const aabb3f box(-5, -5, -5, 5, 5, 5);
	std::vector<v3f> pos, vel;
	for (auto &ent : ents) {
		pos.push_back(ent->getBasePosition());
		vel.push_back(ent->getVelocity());
	}
	for (auto _ : state) {
		for (size_t i = 0; i < pos.size(); ++i) {
			CollisionMoveResult r = collisionMoveSimple(&world.env, &world.game, box, 0.0f,
					0.05f, &pos[i], &vel[i], v3f(0, -98.1f, 0), nullptr, false,
					STEPUP_LEGACY);
			benchmark::DoNotOptimize(r);
		}
	}
	state.SetItemsProcessed(state.iterations() * pos.size());
}
BENCHMARK(BM_StepPhysicalCollisionOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
