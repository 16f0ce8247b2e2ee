// The spatial index of object positions at 10,000 live points, each beside
// the bare loop that bounds it in the same run:
// - insert plus remove churn, beside the same churn on a flat array
//   (swap-remove and append);
// - a 50-unit radius query, beside a distance scan over a flat array;
// - a move (remove and insert again).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/math/k_d_tree.h"
#include "base/system/types.h"

namespace
{

using Trees = k_d_tree::DynamicKdTrees<3, float, u16>;
using Point = Trees::Point;

constexpr int LIVE = 10000;
// Objects over a cube of 100 nodes a side, as around a crowded spawn.
constexpr float SIDE = 1000.0f;

struct Field
{
	Field()
	{
		std::uniform_real_distribution<float> coord(-SIDE / 2, SIDE / 2);
		for (int i = 0; i < LIVE; ++i) {
			points.push_back({coord(rng), coord(rng), coord(rng)});
			trees.insert(points.back(), static_cast<u16>(i + 1));
		}
	}
	Point random_point()
	{
		std::uniform_real_distribution<float> coord(-SIDE / 2, SIDE / 2);
		return {coord(rng), coord(rng), coord(rng)};
	}

	std::mt19937 rng{11};
	std::vector<Point> points;
	Trees trees;
};

void BM_KdTreeChurn(benchmark::State &state)
{
	Field f;
	// Ids 1..LIVE are live; each round retires the oldest and adds a new.
	u16 oldest = 1;
	u16 next = LIVE + 1;
	for (auto _ : state) {
		f.trees.remove(oldest);
		f.trees.insert(f.random_point(), next);
		oldest = oldest == 65535 ? 1 : oldest + 1;
		next = next == 65535 ? 1 : next + 1;
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KdTreeChurn);

void BM_BoundFlatArrayChurn(benchmark::State &state)
{
	Field f;
	std::vector<std::pair<u16, Point>> flat;
	for (int i = 0; i < LIVE; ++i)
		flat.emplace_back(static_cast<u16>(i + 1), f.points[i]);
	size_t victim = 0;
	u16 next = LIVE + 1;
	for (auto _ : state) {
		victim = (victim + 7919) % flat.size();
		flat[victim] = flat.back();
		flat.pop_back();
		flat.emplace_back(next++, f.random_point());
		benchmark::DoNotOptimize(flat.data());
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BoundFlatArrayChurn);

constexpr float RADIUS = 50.0f;

bool within_radius(const Point &p, const Point &c)
{
	const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
	return dx * dx + dy * dy + dz * dz <= RADIUS * RADIUS;
}

// Queries centred on the stored points in turn, each finding its hits.
template <typename Query>
void run_radius_queries(benchmark::State &state, Query &&query)
{
	Field f;
	size_t found = 0;
	size_t i = 0;
	for (auto _ : state)
		found += query(f, f.points[i++ % LIVE]);
	benchmark::DoNotOptimize(found);
	state.SetItemsProcessed(state.iterations());
}

void BM_KdTreeRadius50Query(benchmark::State &state)
{
	run_radius_queries(state, [](Field &f, const Point &c) {
		size_t found = 0;
		f.trees.rangeQuery({c[0] - RADIUS, c[1] - RADIUS, c[2] - RADIUS},
				{c[0] + RADIUS, c[1] + RADIUS, c[2] + RADIUS},
				[&](const Point &p, u16) { found += within_radius(p, c); });
		return found;
	});
}
BENCHMARK(BM_KdTreeRadius50Query);

void BM_LinearScanRadius50Query(benchmark::State &state)
{
	run_radius_queries(state, [](Field &f, const Point &c) {
		size_t found = 0;
		for (const Point &p : f.points)
			found += within_radius(p, c);
		return found;
	});
}
BENCHMARK(BM_LinearScanRadius50Query);

void BM_KdTreeMove(benchmark::State &state)
{
	Field f;
	size_t i = 0;
	for (auto _ : state) {
		const u16 id = static_cast<u16>(i++ % LIVE + 1);
		f.trees.remove(id);
		f.trees.insert(f.random_point(), id);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KdTreeMove);

} // namespace

BENCHMARK_MAIN();
