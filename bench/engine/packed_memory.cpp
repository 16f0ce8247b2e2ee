// Packed memory beside the general heap (glibc's allocator, the peer), in
// blocks of a scene node's size. A scene made and dropped whole: 10,000
// blocks taken, then given back in an order unlike that of taking them.
// A scene that lives on: of 10,000 blocks held, 1,000 at random given
// back and taken again. Every release checks the block against its
// slab's header; the figures include that.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "engine/core/packed_memory.h"
#include "engine/scene/CEmptySceneNode.h"

namespace
{

constexpr std::size_t k_blocks = 10000;
constexpr std::size_t k_churned = 1000;
constexpr std::size_t k_bytes = sizeof(engine::scene::CEmptySceneNode);

std::vector<std::size_t> shuffled(std::size_t count, unsigned seed)
{
	std::vector<std::size_t> order(k_blocks);
	for (std::size_t i = 0; i < k_blocks; ++i)
		order[i] = i;
	std::shuffle(order.begin(), order.end(), std::mt19937(seed));
	order.resize(count);
	return order;
}

struct Packed
{
	static void *take() { return engine::core::allocatePackedMemory(k_bytes); }
	static void give(void *block) { engine::core::releasePackedMemory(block, k_bytes); }
};

struct Heap
{
	static void *take() { return ::operator new(k_bytes); }
	static void give(void *block) { ::operator delete(block); }
};

template <typename Memory>
void BM_SceneMadeAndDropped(benchmark::State &state)
{
	const std::vector<std::size_t> order = shuffled(k_blocks, 7);
	std::vector<void *> blocks(k_blocks);
	for (auto _ : state) {
		for (void *&block : blocks)
			block = Memory::take();
		benchmark::ClobberMemory();
		for (std::size_t i : order)
			Memory::give(blocks[i]);
	}
	state.SetItemsProcessed(state.iterations() * k_blocks);
}
BENCHMARK(BM_SceneMadeAndDropped<Packed>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneMadeAndDropped<Heap>)->Unit(benchmark::kMicrosecond);

template <typename Memory>
void BM_SceneLivingOn(benchmark::State &state)
{
	std::vector<void *> blocks(k_blocks);
	for (void *&block : blocks)
		block = Memory::take();
	std::vector<std::vector<std::size_t>> rounds;
	for (unsigned seed = 0; seed < 16; ++seed)
		rounds.push_back(shuffled(k_churned, seed));
	std::size_t round = 0;
	for (auto _ : state) {
		const std::vector<std::size_t> &churned = rounds[round++ % rounds.size()];
		for (std::size_t i : churned)
			Memory::give(blocks[i]);
		for (std::size_t i : churned)
			blocks[i] = Memory::take();
		benchmark::ClobberMemory();
	}
	for (void *block : blocks)
		Memory::give(block);
	state.SetItemsProcessed(state.iterations() * k_churned);
}
BENCHMARK(BM_SceneLivingOn<Packed>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneLivingOn<Heap>)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
