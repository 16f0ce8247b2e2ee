// The object registry's per-step work, each beside the bare loop that
// bounds it in the same run:
// - step over 10,000 objects (ns per object), beside calling the same
//   callback over a flat array of pointers;
// - which of 2,000 objects one client newly learns about (µs per client),
//   beside a distance scan over a flat array of 2,000 positions.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "server/world/activeobjectmgr.h"

namespace
{

class BenchObject : public ServerActiveObject
{
public:
	explicit BenchObject(v3f pos) : ServerActiveObject(nullptr, pos) {}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *result) const override { result->clear(); }
};

struct Crowd
{
	explicit Crowd(int count)
	{
		std::mt19937 rng(3);
		std::uniform_real_distribution<f32> coord(-1000.0f, 1000.0f);
		for (int i = 0; i < count; ++i) {
			auto obj = std::make_unique<BenchObject>(v3f(coord(rng), coord(rng), coord(rng)));
			objects.push_back(obj.get());
			positions.push_back(obj->getBasePosition());
			mgr.registerObject(std::move(obj));
		}
	}
	~Crowd() { mgr.clear(); }

	server::ActiveObjectMgr mgr;
	std::vector<ServerActiveObject *> objects;
	std::vector<v3f> positions;
};

void BM_RegistryStep10000(benchmark::State &state)
{
	Crowd crowd(10000);
	size_t n = 0;
	const std::function<void(ServerActiveObject *)> f = [&](ServerActiveObject *o) {
		n += o->getId();
	};
	for (auto _ : state)
		crowd.mgr.step(0.05f, f);
	benchmark::DoNotOptimize(n);
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RegistryStep10000)->Unit(benchmark::kMicrosecond);

void BM_BoundFlatArrayStep10000(benchmark::State &state)
{
	Crowd crowd(10000);
	size_t n = 0;
	const std::function<void(ServerActiveObject *)> f = [&](ServerActiveObject *o) {
		n += o->getId();
	};
	for (auto _ : state) {
		for (ServerActiveObject *o : crowd.objects)
			f(o);
	}
	benchmark::DoNotOptimize(n);
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_BoundFlatArrayStep10000)->Unit(benchmark::kMicrosecond);

// A client that knows what lies within 40 nodes, asking with 50.
void BM_AddedAroundPlayerAmong2000(benchmark::State &state)
{
	Crowd crowd(2000);
	KnownObjectIds known;
	for (ServerActiveObject *o : crowd.objects) {
		if (o->getBasePosition().getLength() <= 400.0f)
			known.insert(o->getId());
	}
	for (auto _ : state) {
		std::vector<u16> added;
		crowd.mgr.getAddedActiveObjectsAroundPos(v3f(0, 0, 0), "ann", 500.0f, 0.0f, known, added);
		benchmark::DoNotOptimize(added.data());
	}
}
BENCHMARK(BM_AddedAroundPlayerAmong2000)->Unit(benchmark::kMicrosecond);

void BM_BoundDistanceScan2000(benchmark::State &state)
{
	Crowd crowd(2000);
	for (auto _ : state) {
		std::vector<u16> added;
		for (size_t i = 0; i < crowd.positions.size(); ++i) {
			if (crowd.positions[i].getDistanceFromSQ(v3f(0, 0, 0)) <= 500.0f * 500.0f)
				added.push_back(static_cast<u16>(i + 1));
		}
		benchmark::DoNotOptimize(added.data());
	}
}
BENCHMARK(BM_BoundDistanceScan2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
