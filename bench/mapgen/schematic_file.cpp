// Schematic files: saving and loading a 64 x 64 x 64 schematic of a few
// node kinds (MB/s of node data), beside the limit: zlib alone compressing
// and inflating the same node bytes.
#include <benchmark/benchmark.h>

#include <sstream>

#include "base/encoding/compression.h"
#include "mapgen/schematic.h"

namespace
{

constexpr s16 SIDE = 64;

// Layers of ground with veins and an air top, as a captured building
// site looks; unresolved, with its palette.
Schematic &schematic()
{
	static Schematic *made = [] {
		auto *p = new Schematic;
		Schematic &s = *p;
		s.size = v3s16(SIDE, SIDE, SIDE);
		s.data = std::make_unique<MapNode[]>(s.nodeCount());
		s.yslice_prob = std::make_unique<u8[]>(SIDE);
		s.m_node_names = {"air", "test:stone", "test:dirt", "test:grass", "test:ore"};
		u32 i = 0;
		for (s16 z = 0; z < SIDE; z++)
		for (s16 y = 0; y < SIDE; y++) {
			s.yslice_prob[y] = 127;
			for (s16 x = 0; x < SIDE; x++, i++) {
				const u32 h = (u32)(x * 73856093 ^ y * 19349663 ^ z * 83492791);
				content_t c = y > 40 ? 0 : y == 40 ? 3 : y > 36 ? 2 : h % 50 == 0 ? 4 : 1;
				s.data[i] = MapNode(c, 127, (u8)(h % 4 == 0 ? h >> 8 : 0));
			}
		}
		return p;
	}();
	return *made;
}

const s64 k_node_bytes = (s64)SIDE * SIDE * SIDE * 4;

void BM_SchematicSave(benchmark::State &state)
{
	Schematic &s = schematic();
	for (auto _ : state) {
		std::ostringstream os(std::ios::binary);
		s.serializeToZms(&os);
		benchmark::DoNotOptimize(os.str().size());
	}
	state.SetBytesProcessed(state.iterations() * k_node_bytes);
}

void BM_SchematicLoad(benchmark::State &state)
{
	std::ostringstream os(std::ios::binary);
	schematic().serializeToZms(&os);
	const std::string file = os.str();
	for (auto _ : state) {
		Schematic s;
		std::istringstream is(file, std::ios::binary);
		benchmark::DoNotOptimize(s.deserializeFromZms(&is));
	}
	state.SetBytesProcessed(state.iterations() * k_node_bytes);
}

std::string node_bytes()
{
	Schematic &s = schematic();
	const Buffer<u8> bulk = MapNode::serializeBulk(28, s.data.get(), s.nodeCount(), 2, 2, false);
	return std::string(reinterpret_cast<const char *>(bulk.data()), bulk.getSize());
}

void BM_ZlibCompressLimit(benchmark::State &state)
{
	const std::string bytes = node_bytes();
	for (auto _ : state) {
		std::ostringstream os(std::ios::binary);
		compressZlib(bytes, os);
		benchmark::DoNotOptimize(os.str().size());
	}
	state.SetBytesProcessed(state.iterations() * k_node_bytes);
}

void BM_ZlibInflateLimit(benchmark::State &state)
{
	std::ostringstream packed(std::ios::binary);
	compressZlib(node_bytes(), packed);
	const std::string z = packed.str();
	for (auto _ : state) {
		std::istringstream is(z, std::ios::binary);
		std::ostringstream os(std::ios::binary);
		decompressZlib(is, os);
		benchmark::DoNotOptimize(os.str().size());
	}
	state.SetBytesProcessed(state.iterations() * k_node_bytes);
}

} // namespace

BENCHMARK(BM_SchematicSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompressLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchematicLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateLimit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
