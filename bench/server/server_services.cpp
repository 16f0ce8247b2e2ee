// Choosing the blocks to send, for 50 clients spread over a loaded world
// of 9x9x9 blocks (stone below, air above), beside the bound of the same
// walk that only looks each block up:
// - a client that just joined: the walk stops after 50 blocks;
// - a client that has everything near it: the walk runs to the send
//   distance, testing occlusion beyond the optimise distance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "server/clients/clientiface.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_map.h"

namespace
{

struct ServicesWorld
{
	ServicesWorld()
	{
		const content_t stone = game.node("test:stone");
		for (s16 z = -4; z <= 4; z++)
			for (s16 y = -4; y <= 4; y++)
				for (s16 x = -4; x <= 4; x++)
					map.makeBlock(v3s16(x, y, z), MapNode(y < 0 ? stone : CONTENT_AIR))
							->setGenerated(true);
		std::mt19937 rng(11);
		std::uniform_real_distribution<f32> coord(-300.0f, 300.0f);
		std::uniform_real_distribution<f32> angle(0.0f, 6.2831853f);
		for (int i = 0; i < 50; i++) {
			ClientView v;
			v.eye = v3f(coord(rng), 15.0f + std::abs(coord(rng)) / 20.0f, coord(rng));
			const f32 yaw = angle(rng);
			v.dir = v3f(-std::sin(yaw) * 0.95f, -0.3f, std::cos(yaw) * 0.95f);
			v.dir.normalize();
			v.fov = 1.25f;
			views.push_back(v);
		}
		limits = BlockSendLimits::fromSettings();
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	vxtest::TestMap map{&game};
	std::vector<ClientView> views;
	BlockSendLimits limits;
};

ServicesWorld &world()
{
	static ServicesWorld w;
	return w;
}

void report_services(benchmark::State &state, size_t blocks, size_t calls)
{
	state.counters["blocks/s"] =
			benchmark::Counter((double)blocks, benchmark::Counter::kIsRate);
	state.counters["per_call"] = benchmark::Counter((double)calls,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Fifty clients that just joined.
void BM_GetNextBlocks_Joining50(benchmark::State &state)
{
	ServicesWorld &w = world();
	size_t blocks = 0, calls = 0;
	std::vector<PrioritySortedBlockTransfer> dest;
	for (auto _ : state) {
		for (session_t i = 0; i < 50; i++) {
			RemoteClient c(i + 2, w.limits);
			dest.clear();
			c.selectBlocks(w.views[i], w.map, nullptr, 0.1f, dest);
			blocks += dest.size();
		}
		calls += 50;
	}
	report_services(state, blocks, calls);
}
BENCHMARK(BM_GetNextBlocks_Joining50)->Unit(benchmark::kMillisecond);

// Fifty clients that were sent everything near them walk on to the send
// distance each call.
void BM_GetNextBlocks_FarWalk50(benchmark::State &state)
{
	ServicesWorld &w = world();
	std::vector<std::unique_ptr<RemoteClient>> clients;
	std::vector<PrioritySortedBlockTransfer> dest;
	BlockSendLimits limits = w.limits;
	limits.max_simultaneous_sends = 100000;
	for (session_t i = 0; i < 50; i++) {
		clients.push_back(std::make_unique<RemoteClient>(i + 2, limits));
		dest.clear();
		clients[i]->selectBlocks(w.views[i], w.map, nullptr, 0.1f,
				dest);
		// Everything within the optimise distance arrived.
		for (const auto &b : dest)
			if (b.priority <= limits.send_optimize_distance) {
				clients[i]->SentBlock(b.pos);
				clients[i]->GotBlock(b.pos);
			}
	}
	size_t blocks = 0, calls = 0;
	for (auto _ : state) {
		for (session_t i = 0; i < 50; i++) {
			dest.clear();
			clients[i]->selectBlocks(w.views[i], w.map, nullptr,
					0.0f, dest);
			blocks += dest.size();
		}
		calls += 50;
	}
	report_services(state, blocks, calls);
}
BENCHMARK(BM_GetNextBlocks_FarWalk50)->Unit(benchmark::kMillisecond);

// The bound: the same shells around the same centres, only looking every
// block up in the map.
void BM_ShellLookupsOnly50(benchmark::State &state)
{
	ServicesWorld &w = world();
	const s16 d_max = w.limits.max_send_distance;
	size_t found = 0, calls = 0;
	for (auto _ : state) {
		for (session_t i = 0; i < 50; i++) {
			const v3f e = w.views[i].eye / 10.0f;
			const v3s16 center = getNodeBlockPos(
					v3s16((s16)std::floor(e.X), (s16)std::floor(e.Y), (s16)std::floor(e.Z)));
			for (s16 z = -d_max; z <= d_max; z++)
				for (s16 y = -d_max; y <= d_max; y++)
					for (s16 x = -d_max; x <= d_max; x++)
						found += w.map.getBlockNoCreateNoEx(center + v3s16(x, y, z)) != nullptr;
		}
		calls += 50;
	}
	benchmark::DoNotOptimize(found);
	report_services(state, found, calls);
}
BENCHMARK(BM_ShellLookupsOnly50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
