// Compression of a map-block-like payload (16^3 nodes: mostly one content
// id, some variety, light and param2 bytes) with Zstandard and zlib at the
// levels callers use. Bytes/s count the uncompressed size; items are blocks.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "base/encoding/compression.h"

namespace
{

// content ids (u16 each), then param1, then param2, like a block's nodes.
std::string block_payload()
{
	constexpr size_t nodes = 16 * 16 * 16;
	std::mt19937 rng(42);
	std::string s;
	s.reserve(nodes * 4);
	for (size_t i = 0; i < nodes; i++) {
		// Mostly stone; now and then air, ore or dirt.
		const unsigned r = rng() % 100;
		const unsigned id = r < 80 ? 3 : r < 90 ? 0 : r < 97 ? 7 : 12 + rng() % 4;
		s.push_back((char)(id >> 8));
		s.push_back((char)id);
	}
	for (size_t i = 0; i < nodes; i++)
		s.push_back((char)(rng() % 10 == 0 ? rng() % 16 : 0));
	for (size_t i = 0; i < nodes; i++)
		s.push_back((char)(rng() % 20 == 0 ? rng() % 4 : 0));
	return s;
}

const std::string &payload()
{
	static const std::string p = block_payload();
	return p;
}

// state.range(0): serialisation version (29 zstd, 28 zlib); range(1): level.
void BM_Compress(benchmark::State &state)
{
	const std::string &data = payload();
	const u8 version = (u8)state.range(0);
	const int level = (int)state.range(1);
	size_t out_size = 0;
	for (auto _ : state) {
		std::ostringstream os;
		compress(data, os, version, level);
		out_size = os.str().size();
		benchmark::DoNotOptimize(out_size);
	}
	state.SetBytesProcessed(state.iterations() * data.size());
	state.SetItemsProcessed(state.iterations());
	state.counters["ratio"] = (double)data.size() / out_size;
}

void BM_Decompress(benchmark::State &state)
{
	const std::string &data = payload();
	const u8 version = (u8)state.range(0);
	std::ostringstream cs;
	compress(data, cs, version, (int)state.range(1));
	const std::string compressed = cs.str();
	for (auto _ : state) {
		std::istringstream is(compressed);
		std::ostringstream os;
		decompress(is, os, version);
		benchmark::DoNotOptimize(os.str().size());
	}
	state.SetBytesProcessed(state.iterations() * data.size());
	state.SetItemsProcessed(state.iterations());
}

void levels(benchmark::internal::Benchmark *b)
{
	for (int version : {29, 28})
		for (int level : {-1, 0, 3, 9})
			b->Args({version, level});
}

BENCHMARK(BM_Compress)->Apply(levels);
BENCHMARK(BM_Decompress)->Apply(levels);

} // namespace

BENCHMARK_MAIN();
