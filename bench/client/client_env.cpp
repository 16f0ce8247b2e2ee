// The client environment's per-frame costs with many objects: the step,
// selection along a ray, and the object map changed while it is walked.
#include <benchmark/benchmark.h>

#include "base/math/container.h"
#include "client/core/client_environment.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"

namespace
{

class BenchObject : public ClientActiveObject
{
public:
	explicit BenchObject(object_t id, v3f pos) : ClientActiveObject(id, nullptr, nullptr), pos(pos)
	{
	}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	void step(float dtime, ClientEnvironment *) override { pos.Y += dtime; }
	v3f getPosition() const override { return pos; }
	bool getSelectionBox(aabb3f *box) const override
	{
		*box = aabb3f(-3, 0, -3, 3, 17, 3);
		return true;
	}
	v3f pos;
};

struct BenchWorld
{
	BenchWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		for (u16 i = 1; i <= 1000; i++)
			env->getObjectManager().registerObject(std::make_unique<BenchObject>(
					i, v3f((i % 40) * 20.0f, 0, (i / 40) * 20.0f)));
	}
	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	std::unique_ptr<ClientEnvironment> env;
};

void BM_EnvironmentStep1000Objects(benchmark::State &state)
{
	BenchWorld w;
	for (auto _ : state)
		w.env->step(0.016f);
	// Objects stepped per second; a thousandth of it is objects per ms.
	state.counters["objects/s"] =
			benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnvironmentStep1000Objects)->Unit(benchmark::kMicrosecond);

void BM_SelectableObjects1000(benchmark::State &state)
{
	BenchWorld w;
	const core::line3d<f32> line({0, 10, 0}, {800, 10, 500});
	for (auto _ : state)
		benchmark::DoNotOptimize(w.env->getObjectManager().getActiveSelectableObjects(line));
	state.counters["queries/s"] =
			benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectableObjects1000)->Unit(benchmark::kMicrosecond);

void BM_ModifySafeMapChurnDuringWalk(benchmark::State &state)
{
	ModifySafeMap<u16, std::unique_ptr<int>> map;
	for (u16 k = 1; k <= 1000; k++)
		map.assign(k, std::make_unique<int>(k));
	u16 next = 1001;
	for (auto _ : state) {
		auto walk = map.openIteration();
		for (int i = 0; i < 100; i++) {
			map.extract((u16)(next - 1000));
			map.assign(next, std::make_unique<int>(next));
			next = next == 65535 ? 1001 : next + 1;
		}
	}
	state.counters["ops/s"] =
			benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModifySafeMapChurnDuringWalk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
