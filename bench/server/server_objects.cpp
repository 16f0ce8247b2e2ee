// The server environment's per-step object work, each beside the bare
// loop that bounds it in the same run:
// - which objects one player learns about or forgets, among 5,000, beside
//   a distance scan over a flat array of 5,000 positions;
// - sendOutdatedData over 1,000 units that changed nothing, beside a loop
//   reading one flag per unit;
// - the message builders, beside appending the same number of bytes;
// - the objects a shootline meets among 1,000, beside boxLineCollision
//   over a flat array of the same boxes.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

#include "server/world/serverenvironment.h"
#include "tests/server/world/environment_fakes.h"
#include "world/objects/player_sao.h"
#include "world/objects/raycast.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Objects spread over a cube of 200 nodes with the player in the middle.
struct ObjectCrowd
{
	explicit ObjectCrowd(int count)
	{
		std::mt19937 rng(7);
		std::uniform_real_distribution<f32> coord(-1000.0f, 1000.0f);
		player = new RemotePlayer("ann", nullptr);
		auto sao = std::make_unique<PlayerSAO>(&env, player, 1, false);
		player->setPlayerSAO(sao.get());
		playersao = sao.get();
		env.addPlayer(player);
		env.addActiveObject(std::move(sao));
		for (int i = 0; i < count; ++i) {
			const v3f pos(coord(rng), coord(rng), coord(rng));
			auto unit = std::make_unique<vxtest::TestUnit>(&env, pos);
			units.push_back(unit.get());
			positions.push_back(pos);
			env.addActiveObject(std::move(unit));
		}
	}

	ServerEnvironment env;
	RemotePlayer *player;
	PlayerSAO *playersao;
	std::vector<vxtest::TestUnit *> units;
	std::vector<v3f> positions;
};

// A client that knows what is within 40 nodes and asks with radius 50:
// every call walks all objects, finds the ring between 40 and 50 added
// and nothing removed.
void BM_AddedAndRemovedAmong5000(benchmark::State &state)
{
	ObjectCrowd crowd(5000);
	KnownObjectIds known;
	for (vxtest::TestUnit *u : crowd.units) {
		if (u->getBasePosition().getLength() <= 400.0f)
			known.insert(u->getId());
	}
	for (auto _ : state) {
		std::vector<u16> added;
		std::vector<std::pair<bool, u16>> removed;
		crowd.env.getAddedActiveObjects(crowd.playersao, 50, 0, known, added);
		crowd.env.getRemovedActiveObjects(crowd.playersao, 50, 0, known, removed);
		benchmark::DoNotOptimize(added.data());
		benchmark::DoNotOptimize(removed.data());
	}
}
BENCHMARK(BM_AddedAndRemovedAmong5000)->Unit(benchmark::kMicrosecond);

void BM_LimitDistanceScan5000(benchmark::State &state)
{
	ObjectCrowd crowd(5000);
	for (auto _ : state) {
		std::vector<u16> inside;
		for (size_t i = 0; i < crowd.positions.size(); ++i) {
			if (crowd.positions[i].getDistanceFromSQ(v3f(0, 0, 0)) <= 500.0f * 500.0f)
				inside.push_back(static_cast<u16>(i));
		}
		benchmark::DoNotOptimize(inside.data());
	}
}
BENCHMARK(BM_LimitDistanceScan5000)->Unit(benchmark::kMicrosecond);

void BM_SendOutdatedDataUnchanged(benchmark::State &state)
{
	ObjectCrowd crowd(1000);
	scene::TrackAnimSpec walk;
	for (vxtest::TestUnit *u : crowd.units) {
		u->setAnimation(u16(0), walk);
		u->setBoneOverride("head", BoneOverride());
		u->sendOutdatedData();
		u->m_messages_out = {};
	}
	for (auto _ : state) {
		for (vxtest::TestUnit *u : crowd.units)
			u->sendOutdatedData();
	}
	state.SetItemsProcessed(state.iterations() * crowd.units.size());
}
BENCHMARK(BM_SendOutdatedDataUnchanged);

void BM_LimitFlagPerUnit(benchmark::State &state)
{
	ObjectCrowd crowd(1000);
	for (auto _ : state) {
		int pending = 0;
		for (vxtest::TestUnit *u : crowd.units)
			pending += u->arePropertiesSent() ? 0 : 1;
		benchmark::DoNotOptimize(pending);
	}
	state.SetItemsProcessed(state.iterations() * crowd.units.size());
}
BENCHMARK(BM_LimitFlagPerUnit);

// One round of the messages a moving, animated unit sends most.
void BM_Builders(benchmark::State &state)
{
	ServerEnvironment env;
	auto unit = std::make_unique<vxtest::TestUnit>(&env, v3f(1, 2, 3));
	vxtest::TestUnit *u = unit.get();
	env.addActiveObject(std::move(unit));
	scene::TrackAnimSpec walk;
	BoneOverride bone;
	size_t bytes = 0;
	for (auto _ : state) {
		std::string a = UnitSAO::generateUpdatePositionCommand(v3f(1, 2, 3), v3f(4, 5, 6),
				v3f(0, -10, 0), v3f(0, 90, 0), true, false, 0.1f);
		std::string b = u->generateUpdateAnimationCommand(u16(0), walk);
		std::string c = u->generateUpdateBoneOverrideCommand("head", bone);
		std::string d = u->generateUpdateArmorGroupsCommand();
		bytes = a.size() + b.size() + c.size() + d.size();
		benchmark::DoNotOptimize(a.data());
		benchmark::DoNotOptimize(b.data());
		benchmark::DoNotOptimize(c.data());
		benchmark::DoNotOptimize(d.data());
	}
	state.SetItemsProcessed(state.iterations() * 4);
	state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Builders);

// The same four strings of the same sizes filled with memcpy: what any
// builder costs at least.
void BM_LimitAppendSameBytes(benchmark::State &state)
{
	const char pattern[64] = {1, 2, 3};
	const size_t sizes[] = {55, 31, 61, 13};
	for (auto _ : state) {
		for (size_t size : sizes) {
			std::string s;
			s.append(pattern, size);
			benchmark::DoNotOptimize(s.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_LimitAppendSameBytes);

void BM_SelectedAmong1000(benchmark::State &state)
{
	ObjectCrowd crowd(1000);
	const core::line3d<f32> line(v3f(-1000, 0, 0), v3f(1000, 0, 0));
	size_t hits = 0;
	for (auto _ : state) {
		std::vector<PointedThing> found;
		crowd.env.getSelectedActiveObjects(line, found, std::nullopt);
		hits = found.size();
		benchmark::DoNotOptimize(found.data());
	}
	state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SelectedAmong1000)->Unit(benchmark::kMicrosecond);

void BM_LimitBoxLineCollision1000(benchmark::State &state)
{
	ObjectCrowd crowd(1000);
	const aabb3f box(-5, -5, -5, 5, 5, 5);
	const v3f start(-1000, 0, 0), dir(2000, 0, 0);
	for (auto _ : state) {
		int hits = 0;
		for (const v3f &pos : crowd.positions) {
			v3f point, normal;
			hits += boxLineCollision(box, start - pos, dir, &point, &normal) ? 1 : 0;
		}
		benchmark::DoNotOptimize(hits);
	}
}
BENCHMARK(BM_LimitBoxLineCollision1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
