// Choosing and packing the blocks the server sends:
// - one client's block selection along a walk with sends, acknowledgements
//   and terrain arriving from a slow emerge queue (µs per step), the client
//   record's against the plainest selection over the same map and path
//   (ordered containers, a map lookup per ray sample): the ratio is what the
//   record's tables and the rays' block cache save;
// - the occlusion rays alone: every block of the terrain asked for from a
//   camera above the hills and one in the cave beneath them, near and far
//   checks (µs per pass over the blocks);
// - the network bytes of blocks for 200 clients in one area, where a node
//   changes now and then (µs per block handed out, and the hit rate of the
//   serialized-block cache), beside serialising every block for every
//   client; and the cache where most lookups miss and every block kept
//   pushes an older one out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

#include "server/core/serialized_block_cache.h"
#include "tests/server/clients/plain_block_selection.h"

namespace
{

constexpr int WALK_STEPS = 300;
constexpr int CLIENTS = 200;

// A range of 12 is what the load benchmark's players ask for.
BlockSendLimits walk_limits(s16 range = 6)
{
	BlockSendLimits l;
	l.max_send_distance = range;
	l.send_optimize_distance = 2;
	l.max_generate_distance = range - 1;
	l.max_simultaneous_sends = 50;
	return l;
}

// One client walking across the hills at 4 nodes/s, turning slowly; the
// server sends the front of each queue, the client acknowledges two steps
// later, missing blocks arrive two steps after they were asked for.
template <typename Select, typename Sent, typename Got>
void walk(benchmark::State &state, vxtest::Terrain &t, vxtest::SlowEmerge &emerge,
		Select select, Sent sent, Got got)
{
	std::vector<std::vector<v3s16>> in_flight(WALK_STEPS + 3);
	std::vector<v3s16> to_make;
	const f32 fov = 72.0f * std::numbers::pi_v<f32> / 180.0f;
	for (int i = 0; i < WALK_STEPS; i++) {
		if (!to_make.empty()) {
			// Making terrain is the emerge threads' work, not the step's.
			state.PauseTiming();
			for (v3s16 p : to_make)
				if (!t.map.getBlockNoCreateNoEx(p))
					t.make(p);
			state.ResumeTiming();
		}
		to_make.clear();
		for (auto &r : emerge.requests)
			to_make.push_back(r.pos);
		emerge.requests.clear();
		emerge.room = 3;
		const f32 yaw = 1.2f + 0.01f * i;
		const ClientView view{v3f(-300.0f + 2.0f * i, 120.0f, 40.0f),
				v3f(std::sin(yaw), -0.15f, std::cos(yaw)), fov, 0};
		std::vector<PrioritySortedBlockTransfer> q;
		select(view, q);
		for (size_t k = 0; k < q.size() && k < 6; k++) {
			sent(q[k].pos);
			in_flight[i + 2].push_back(q[k].pos);
		}
		for (v3s16 p : in_flight[i])
			got(p);
	}
}

void BM_SelectBlocks_Record(benchmark::State &state)
{
	vxtest::Terrain t;
	u64 visited = 0;
	for (auto _ : state) {
		RemoteClient c(7, walk_limits((s16)state.range(0)));
		vxtest::SlowEmerge emerge(t.game.getNodeDefManager());
		walk(state, t, emerge,
				[&](const ClientView &v, std::vector<PrioritySortedBlockTransfer> &q) {
					c.selectBlocks(v, t.map, &emerge, 0.05f, q);
					visited += c.getLastWalk().visited;
				},
				[&](v3s16 p) { c.SentBlock(p); }, [&](v3s16 p) { c.GotBlock(p); });
	}
	state.SetItemsProcessed(state.iterations() * WALK_STEPS);
	// Positions the walk looked at, per step.
	state.counters["visited"] = (double)visited / (double)(state.iterations() * WALK_STEPS);
}
BENCHMARK(BM_SelectBlocks_Record)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_SelectBlocks_Plain(benchmark::State &state)
{
	vxtest::Terrain t;
	for (auto _ : state) {
		vxtest::PlainSelector c(7, walk_limits((s16)state.range(0)));
		vxtest::SlowEmerge emerge(t.game.getNodeDefManager());
		walk(state, t, emerge,
				[&](const ClientView &v, std::vector<PrioritySortedBlockTransfer> &q) {
					c.select(v, t.map, &emerge, 0.05f, q);
				},
				[&](v3s16 p) { c.sentBlock(p); }, [&](v3s16 p) { c.gotBlock(p); });
	}
	state.SetItemsProcessed(state.iterations() * WALK_STEPS);
}
BENCHMARK(BM_SelectBlocks_Plain)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

// Fresh records of `count` clients walking `steps` steps, each choosing its
// blocks every step with one table of the blocks their rays crossed, as
// the server keeps it; the front of each queue is sent, acknowledged two
// steps later; the emerge queue takes emerge_room requests a step.
// view(c, i) is client c's view at step i; after each walk,
// walked(record) (timed: keep it cheap).
template <typename View, typename Walked>
void walk_clients(benchmark::State &state, vxtest::Terrain &t, WalkOcclusionBlocks &crossed,
		int count, int steps, u32 emerge_room, const BlockSendLimits &limits, View view,
		Walked walked)
{
	state.PauseTiming();
	std::vector<std::unique_ptr<RemoteClient>> clients;
	for (int c = 0; c < count; c++)
		clients.push_back(std::make_unique<RemoteClient>((session_t)(c + 1), limits));
	vxtest::SlowEmerge emerge(t.game.getNodeDefManager());
	std::vector<std::vector<std::pair<int, v3s16>>> in_flight(steps + 3);
	state.ResumeTiming();
	for (int i = 0; i < steps; i++) {
		emerge.requests.clear();
		emerge.room = emerge_room;
		crossed.forget(t.map, t.map.getNodeDefManager());
		for (int c = 0; c < count; c++) {
			std::vector<PrioritySortedBlockTransfer> q;
			clients[c]->selectBlocks(view(c, i), t.map, &emerge, 0.05f, q, &crossed);
			walked(*clients[c]);
			for (size_t k = 0; k < q.size() && k < 6; k++) {
				clients[c]->SentBlock(q[k].pos);
				in_flight[i + 2].emplace_back(c, q[k].pos);
			}
		}
		for (auto &[c, p] : in_flight[i])
			clients[c]->GotBlock(p);
	}
}

ClientView turning_view(v3f eye, int c, int i)
{
	const f32 yaw = 0.3f * (f32)c + 0.01f * i;
	return ClientView{eye, v3f(std::sin(yaw), -0.15f, std::cos(yaw)),
			72.0f * std::numbers::pi_v<f32> / 180.0f, 0};
}

// 200 clients walking side by side across the hills, each choosing its
// blocks every step: the records' tables together are far bigger than the
// cache, as on a full server; the step's walks share one table of the
// blocks their rays crossed, as the server's do (ms per step of all
// clients).
void BM_SelectBlocks_ManyClients(benchmark::State &state)
{
	constexpr int STEPS = 40;
	vxtest::Terrain t;
	u64 visited = 0;
	auto crossed = std::make_unique<WalkOcclusionBlocks>(t.map, t.map.getNodeDefManager());
	for (auto _ : state) {
		walk_clients(state, t, *crossed, CLIENTS, STEPS, 1000, walk_limits(),
				[](int c, int i) {
					return turning_view(v3f(-600.0f + 60.0f * (f32)(c % 20) + 2.0f * i, 120.0f,
												-500.0f + 100.0f * (f32)(c / 20)),
							c, i);
				},
				[&](const RemoteClient &r) { visited += r.getLastWalk().visited; });
	}
	state.SetItemsProcessed(state.iterations() * STEPS);
	// Positions one client's walk looked at, per step.
	state.counters["visited"] =
			(double)visited / (double)(state.iterations() * STEPS * CLIENTS);
}
BENCHMARK(BM_SelectBlocks_ManyClients)->Unit(benchmark::kMillisecond);

// 300 clients apart from each other over a terrain of 12,000 blocks, at
// the range of 12 the load benchmark's players ask for, each walking on
// across the blocks it crossed: the opacity bits their rays read (6 MiB)
// and the records no longer fit the processor's cache, as on a full
// server, where the side-by-side walk above keeps them all in it (ms per
// step of all clients; "traced" is blocks traced per step).
void BM_SelectBlocks_SpreadClients(benchmark::State &state)
{
	constexpr int STEPS = 24;
	constexpr int SPREAD_CLIENTS = 300;
	constexpr s16 HALF_WIDTH = 24;
	// Not kept from one call to the next: a terrain holds the global
	// settings' layer, and a second one made by a later benchmark of this
	// program threw while this one lived on.
	vxtest::Terrain t(HALF_WIDTH);
	auto crossed = std::make_unique<WalkOcclusionBlocks>(t.map, t.map.getNodeDefManager());
	u64 traced = 0;
	for (auto _ : state) {
		walk_clients(state, t, *crossed, SPREAD_CLIENTS, STEPS, 100000, walk_limits(12),
				[](int c, int i) {
					// 20 by 15 places 2 and 3 blocks apart; 12 nodes a step,
					// so the centre moves every step or two and the hidden
					// blocks are traced again after each move.
					return turning_view(v3f(-3400.0f + 360.0f * (f32)(c % 20) + 120.0f * i,
												120.0f, -3400.0f + 480.0f * (f32)(c / 20)),
							c, i);
				},
				[&](const RemoteClient &r) { traced += r.getLastWalk().occlusion_checks; });
	}
	state.SetItemsProcessed(state.iterations() * STEPS);
	state.counters["traced"] = (double)traced / (double)(state.iterations() * STEPS);
}
BENCHMARK(BM_SelectBlocks_SpreadClients)->Unit(benchmark::kMillisecond);

// Blocks changed near one player marked not sent in the records of 200
// clients spread over the map, each holding the blocks of its view range
// as sent; the blocks changed are sent again afterwards (µs per event of
// 27 blocks).
void BM_MarkNotSent_ManyClients(benchmark::State &state)
{
	constexpr s16 RANGE = 10;
	constexpr int EVENTS = 100;
	std::vector<std::unique_ptr<RemoteClient>> clients;
	std::vector<v3s16> centres;
	for (int c = 0; c < CLIENTS; c++) {
		clients.push_back(std::make_unique<RemoteClient>((session_t)(c + 1), walk_limits()));
		centres.emplace_back((s16)((c % 20) * 12 - 120), (s16)(c % 3 - 1),
				(s16)((c / 20) * 12 - 60));
		for (s16 z = -RANGE; z <= RANGE; z++)
			for (s16 y = -3; y <= 3; y++)
				for (s16 x = -RANGE; x <= RANGE; x++) {
					const v3s16 p = centres.back() + v3s16(x, y, z);
					clients.back()->SentBlock(p);
					clients.back()->GotBlock(p);
				}
	}
	std::mt19937 rng(4);
	std::uniform_int_distribution<int> who(0, CLIENTS - 1), near(-6, 6);
	std::vector<v3s16> changed;
	for (auto _ : state) {
		for (int e = 0; e < EVENTS; e++) {
			const v3s16 at = centres[who(rng)] + v3s16((s16)near(rng), 0, (s16)near(rng));
			changed.clear();
			for (s16 z = -1; z <= 1; z++)
				for (s16 y = -1; y <= 1; y++)
					for (s16 x = -1; x <= 1; x++)
						changed.push_back(at + v3s16(x, y, z));
			for (auto &c : clients)
				c->SetBlocksNotSent(changed);
			// Put back what was taken, outside the figure's interest but
			// cheap beside it: only the few clients near the change.
			for (size_t c = 0; c < clients.size(); c++)
				for (v3s16 p : changed)
					if (std::abs(p.X - centres[c].X) <= RANGE &&
							std::abs(p.Z - centres[c].Z) <= RANGE &&
							std::abs(p.Y - centres[c].Y) <= 3) {
						clients[c]->SentBlock(p);
						clients[c]->GotBlock(p);
					}
		}
	}
	state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_MarkNotSent_ManyClients)->Unit(benchmark::kMicrosecond);

void BM_BlockOcclusion(benchmark::State &state)
{
	vxtest::Terrain t;
	const bool far_check = state.range(0) != 0;
	const v3s16 cameras[] = {v3s16(3, 20, -7), v3s16(-40, -14, 25)};
	// Each block's opacity bits made outside the timing.
	for (v3s16 cam : cameras)
		for (s16 z = -6; z <= 6; z++)
			for (s16 y = -2; y <= 2; y++)
				for (s16 x = -6; x <= 6; x++)
					t.map.isBlockOccluded(v3s16(x, y, z) * MAP_BLOCKSIZE, cam, far_check);
	u32 hidden = 0;
	for (auto _ : state) {
		for (v3s16 cam : cameras)
			for (s16 z = -6; z <= 6; z++)
				for (s16 y = -2; y <= 2; y++)
					for (s16 x = -6; x <= 6; x++)
						hidden += t.map.isBlockOccluded(v3s16(x, y, z) * MAP_BLOCKSIZE, cam,
								far_check);
	}
	benchmark::DoNotOptimize(hidden);
	state.SetItemsProcessed(state.iterations() * 2 * 13 * 5 * 13);
}
BENCHMARK(BM_BlockOcclusion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::string net_bytes(MapBlock *b)
{
	std::ostringstream os(std::ios::binary);
	b->serialize(os, SER_FMT_VER_HIGHEST_WRITE, false, -1);
	b->serializeNetworkSpecific(os);
	return os.str();
}

// 200 clients each asking, in an order of its own, for the 5x3x5 blocks
// around one spot; one request in a hundred follows a node change.
template <typename Get>
void area_requests(vxtest::Terrain &t, std::mt19937 &rng, Get get)
{
	std::vector<v3s16> area;
	for (s16 z = -2; z <= 2; z++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 x = -2; x <= 2; x++)
				area.emplace_back(x, y, z);
	std::uniform_int_distribution<int> percent(0, 99), node(0, 15);
	for (int c = 0; c < CLIENTS; c++) {
		std::shuffle(area.begin(), area.end(), rng);
		for (v3s16 p : area) {
			MapBlock *b = t.map.getBlockNoCreateNoEx(p);
			if (percent(rng) == 0)
				b->setNode(v3s16(node(rng), node(rng), node(rng)), MapNode(t.stone));
			benchmark::DoNotOptimize(get(b));
		}
	}
}

void BM_AreaBlockBytes_Cached(benchmark::State &state)
{
	vxtest::Terrain t;
	std::mt19937 rng(3);
	SerializedBlockCache cache;
	for (auto _ : state)
		area_requests(t, rng, [&](MapBlock *b) {
			return cache.get(b, SER_FMT_VER_HIGHEST_WRITE, [b] { return net_bytes(b); });
		});
	state.SetItemsProcessed(state.iterations() * CLIENTS * 75);
	state.counters["hit_rate"] = (double)cache.hits() / (double)(cache.hits() + cache.misses());
	state.counters["cache_KiB"] = cache.bytes() / 1024.0;
}
BENCHMARK(BM_AreaBlockBytes_Cached)->Unit(benchmark::kMillisecond);

// Players spread over the map each get blocks nobody else asked for: most
// lookups miss, and each block kept pushes the oldest out of the bound (µs
// per block asked for).
void BM_BlockBytesCache_Churn(benchmark::State &state)
{
	vxtest::Terrain t;
	std::vector<MapBlock *> blocks;
	for (s16 z = -10; z < 10; z++)
		for (s16 y = -2; y <= 2; y++)
			for (s16 x = -10; x < 10; x++) {
				const v3s16 p(x, y, z);
				if (!t.map.getBlockNoCreateNoEx(p))
					t.make(p);
				blocks.push_back(t.map.getBlockNoCreateNoEx(p));
			}
	std::shuffle(blocks.begin(), blocks.end(), std::mt19937(5));
	const auto bytes = std::make_shared<const std::string>(3000, 'x');
	SerializedBlockCache cache(1u << 20);
	for (auto _ : state) {
		for (MapBlock *b : blocks) {
			if (!cache.find(b, SER_FMT_VER_HIGHEST_WRITE))
				cache.store(b, SER_FMT_VER_HIGHEST_WRITE, b->getChangeStamp(), bytes);
		}
	}
	state.SetItemsProcessed(state.iterations() * blocks.size());
	state.counters["hit_rate"] = (double)cache.hits() / (double)(cache.hits() + cache.misses());
}
BENCHMARK(BM_BlockBytesCache_Churn)->Unit(benchmark::kMicrosecond);

void BM_AreaBlockBytes_EveryTime(benchmark::State &state)
{
	vxtest::Terrain t;
	std::mt19937 rng(3);
	for (auto _ : state)
		area_requests(t, rng, [&](MapBlock *b) { return net_bytes(b).size(); });
	state.SetItemsProcessed(state.iterations() * CLIENTS * 75);
}
BENCHMARK(BM_AreaBlockBytes_EveryTime)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
