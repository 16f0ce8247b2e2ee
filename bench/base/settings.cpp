// Settings costs: a read through g_settings that falls through to the
// defaults layer, and the dispatch of change callbacks.
#include <benchmark/benchmark.h>

#include "base/settings/settings.h"

namespace
{

struct Layers
{
	Layers()
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		user = Settings::createLayer(SL_GLOBAL);
		// A realistic number of keys in both layers.
		for (int i = 0; i < 500; i++) {
			defaults->set("default_key_" + std::to_string(i), std::to_string(i));
			if (i % 10 == 0)
				user->set("user_key_" + std::to_string(i), "x");
		}
		defaults->set("viewing_range", "190.5");
	}
	~Layers()
	{
		delete user;
		delete defaults;
	}
	Settings *defaults;
	Settings *user;
};

void BM_GetFromDefaultsLayer(benchmark::State &state)
{
	Layers layers;
	const std::string name = "viewing_range";
	for (auto _ : state)
		benchmark::DoNotOptimize(g_settings->get(name));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFromDefaultsLayer);

void BM_GetFloatFromDefaultsLayer(benchmark::State &state)
{
	Layers layers;
	const std::string name = "viewing_range";
	for (auto _ : state)
		benchmark::DoNotOptimize(g_settings->getFloat(name));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetFloatFromDefaultsLayer);

void on_change(const std::string &, void *data)
{
	++*(int *)data;
}

// One set with state.range(0) callbacks registered on the name.
void BM_ChangeCallbackDispatch(benchmark::State &state)
{
	Settings s;
	int calls = 0;
	for (int i = 0; i < state.range(0); i++)
		s.registerChangedCallback("fov", on_change, &calls);
	const std::string name = "fov", value = "72";
	for (auto _ : state)
		s.set(name, value);
	benchmark::DoNotOptimize(calls);
	state.counters["calls/s"] = benchmark::Counter((double)calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChangeCallbackDispatch)->Arg(1)->Arg(8);

} // namespace

BENCHMARK_MAIN();
