// Stream readers of the binary formats over an in-memory stream: the cost
// per value of reading map blocks, packets and definitions.
#include <benchmark/benchmark.h>

#include <sstream>

#include "base/encoding/serialize.h"

namespace
{

constexpr size_t VALUES = 4096;

template <typename Write>
std::string make_stream(Write write)
{
	std::ostringstream os;
	for (size_t i = 0; i < VALUES; i++)
		write(os, i);
	return os.str();
}

template <typename Read>
void read_all(benchmark::State &state, const std::string &data, Read read)
{
	for (auto _ : state) {
		std::istringstream is(data);
		for (size_t i = 0; i < VALUES; i++)
			benchmark::DoNotOptimize(read(is));
	}
	state.SetBytesProcessed(state.iterations() * data.size());
	state.SetItemsProcessed(state.iterations() * VALUES);
}

void BM_ReadU16(benchmark::State &state)
{
	const std::string data = make_stream([](std::ostream &os, size_t i) { writeU16(os, (u16)i); });
	read_all(state, data, [](std::istream &is) { return readU16(is); });
}
BENCHMARK(BM_ReadU16);

void BM_ReadU32(benchmark::State &state)
{
	const std::string data = make_stream([](std::ostream &os, size_t i) { writeU32(os, (u32)i * 7919); });
	read_all(state, data, [](std::istream &is) { return readU32(is); });
}
BENCHMARK(BM_ReadU32);

void BM_ReadF32(benchmark::State &state)
{
	const std::string data = make_stream([](std::ostream &os, size_t i) { writeF32(os, i * 0.25f); });
	read_all(state, data, [](std::istream &is) { return readF32(is); });
}
BENCHMARK(BM_ReadF32);

void BM_ReadString16(benchmark::State &state)
{
	// Item and node names: short strings.
	const std::string data = make_stream([](std::ostream &os, size_t i) {
		os << serializeString16("default:stone_" + std::to_string(i));
	});
	read_all(state, data, [](std::istream &is) { return deSerializeString16(is); });
}
BENCHMARK(BM_ReadString16);

} // namespace

BENCHMARK_MAIN();
