// Logging costs: a statement at a level nobody listens to, and whole lines
// formatted and dispatched to an output that drops them.
#include <benchmark/benchmark.h>

#include "base/system/log.h"

namespace
{

class NullOutput : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel, std::string_view line) override
	{
		benchmark::DoNotOptimize(line.data());
	}
};

void BM_DisabledLevelStatement(benchmark::State &state)
{
	int i = 0;
	for (auto _ : state) {
		verbosestream << "block " << i << " at " << v3s16(1, 2, 3) << std::endl;
		++i;
	}
}
BENCHMARK(BM_DisabledLevelStatement);

void BM_EnabledLineToNullOutput(benchmark::State &state)
{
	NullOutput out;
	g_logger.addOutput(&out, LL_INFO);
	g_logger.registerThread("Bench");
	Logger::timestamp_mode = (uint8_t)state.range(0);
	int i = 0;
	for (auto _ : state) {
		infostream << "block " << i << " at " << v3s16(1, 2, 3) << std::endl;
		++i;
	}
	state.SetItemsProcessed(state.iterations());
	g_logger.deregisterThread();
	g_logger.removeOutput(&out);
	Logger::timestamp_mode = 1;
}
// 0: no time stamp, 1: wall clock, 2: relative.
BENCHMARK(BM_EnabledLineToNullOutput)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
