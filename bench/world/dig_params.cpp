// getDigParams calls per second for a tool with five group capabilities,
// on a node it digs through its third group, and on one it cannot dig.
#include <benchmark/benchmark.h>

#include "world/items/tool.h"

namespace
{

ToolCapabilities fiveGroupTool()
{
	ToolCapabilities caps;
	const char *groups[] = {"choppy", "cracky", "crumbly", "oddly_breakable_by_hand", "snappy"};
	for (int g = 0; g < 5; g++) {
		ToolGroupCap &cap = caps.groupcaps[groups[g]];
		cap.times = {{1, 3.0f + g}, {2, 1.5f + g}, {3, 0.5f + g}};
		cap.maxlevel = 2;
		cap.uses = 20 + g;
	}
	return caps;
}

void BM_GetDigParams(benchmark::State &state, GroupRatings groups)
{
	const ToolCapabilities caps = fiveGroupTool();
	u16 wear = 0;
	for (auto _ : state) {
		const DigParams p = getDigParams(groups, &caps, wear);
		wear = (u16)(wear + 7);
		benchmark::DoNotOptimize(p);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_GetDigParams, diggable,
		GroupRatings{{"crumbly", 3}, {"soil", 1}, {"level", 1}});
BENCHMARK_CAPTURE(BM_GetDigParams, not_diggable,
		GroupRatings{{"unbreakable", 1}, {"level", 5}});

} // namespace

BENCHMARK_MAIN();
