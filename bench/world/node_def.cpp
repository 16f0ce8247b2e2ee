// The node definition manager on its hot and its start-up paths: get(id)
// and getLightingFlags over random ids as the light and mesh code call
// them (ns), registration (per set), the node definition list of a game
// with 2000 nodes written and compressed for one client and read back by
// it (ms per client at join), and the memory of a table of 65536 ids.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <random>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "bench/world/typical_node.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr int GAME_NODES = 2000;
constexpr u16 PROTOCOL = 51; // current clients: Zstandard

std::unique_ptr<NodeDefManager> game_nodes(int count)
{
	auto ndef = createNodeDefManager();
	for (int i = 0; i < count; i++) {
		ContentFeatures f = typical_node(i);
		const std::string name = f.name;
		ndef->set(name, std::move(f));
	}
	return ndef;
}

// Ids as a map block holds them: mostly the game's nodes, some air.
std::vector<content_t> random_ids(size_t count)
{
	std::mt19937 rng(42);
	std::uniform_int_distribution<int> dist(0, GAME_NODES + 2);
	std::vector<content_t> ids(count);
	for (content_t &id : ids)
		id = (content_t)dist(rng);
	return ids;
}

void BM_GetById(benchmark::State &state)
{
	auto ndef = game_nodes(GAME_NODES);
	const std::vector<content_t> ids = random_ids(4096);
	for (auto _ : state) {
		for (content_t id : ids)
			benchmark::DoNotOptimize(ndef->get(id).walkable);
	}
	state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_GetById);

void BM_GetLightingFlags(benchmark::State &state)
{
	auto ndef = game_nodes(GAME_NODES);
	const std::vector<content_t> ids = random_ids(4096);
	for (auto _ : state) {
		u32 sum = 0;
		for (content_t id : ids)
			sum += ndef->getLightingFlags(id);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_GetLightingFlags);

void BM_SetPerRegistration(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		auto ndef = createNodeDefManager();
		std::vector<ContentFeatures> defs;
		defs.reserve(GAME_NODES);
		for (int i = 0; i < GAME_NODES; i++)
			defs.push_back(typical_node(i));
		state.ResumeTiming();
		for (ContentFeatures &f : defs) {
			const std::string name = f.name;
			ndef->set(name, std::move(f));
		}
		state.PauseTiming();
		ndef.reset();
		defs.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * GAME_NODES);
}
BENCHMARK(BM_SetPerRegistration)->Unit(benchmark::kMillisecond);

void BM_ListWriteForOneClient(benchmark::State &state)
{
	auto ndef = game_nodes(GAME_NODES);
	std::string message;
	for (auto _ : state) {
		std::ostringstream list(std::ios::binary);
		ndef->serialize(list, PROTOCOL);
		std::ostringstream packed(std::ios::binary);
		compressZstd(list.str(), packed);
		message = packed.str();
		benchmark::DoNotOptimize(message);
	}
	state.counters["bytes"] = (double)message.size();
}
BENCHMARK(BM_ListWriteForOneClient)->Unit(benchmark::kMillisecond);

void BM_ListReadAtJoin(benchmark::State &state)
{
	std::ostringstream list(std::ios::binary);
	game_nodes(GAME_NODES)->serialize(list, PROTOCOL);
	std::ostringstream packed(std::ios::binary);
	compressZstd(list.str(), packed);
	const std::string message = packed.str();
	auto client = createNodeDefManager();
	for (auto _ : state) {
		std::istringstream is(message, std::ios::binary);
		std::ostringstream plain(std::ios::binary);
		decompressZstd(is, plain);
		std::istringstream ls(plain.str(), std::ios::binary);
		client->deSerialize(ls, PROTOCOL);
	}
}
BENCHMARK(BM_ListReadAtJoin)->Unit(benchmark::kMillisecond);

size_t heap_in_use()
{
	return mallinfo2().uordblks;
}

// Heap bytes of a manager whose table reaches id 65535: one received entry
// there (a sparse table), or every id registered (a full one).
void BM_TableMemory(benchmark::State &state)
{
	const bool full = state.range(0) != 0;
	size_t bytes = 0;
	for (auto _ : state) {
		const size_t before = heap_in_use();
		auto ndef = createNodeDefManager();
		if (full) {
			for (int i = 0; i < 65536 - 3; i++)
				ndef->allocateDummy("m:" + std::to_string(i));
		} else {
			ContentFeatures far;
			far.name = "mod:far";
			std::ostringstream record(std::ios::binary);
			far.serialize(record, PROTOCOL);
			std::ostringstream block(std::ios::binary);
			writeU16(block, 65535);
			block << serializeString16(record.str());
			std::ostringstream list(std::ios::binary);
			writeU8(list, 1);
			writeU16(list, 1);
			list << serializeString32(block.str());
			std::istringstream is(list.str(), std::ios::binary);
			ndef->deSerialize(is, PROTOCOL);
		}
		bytes = heap_in_use() - before;
	}
	state.counters["bytes"] = (double)bytes;
	state.counters["record_bytes"] = (double)sizeof(ContentFeatures);
}
BENCHMARK(BM_TableMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
