// Reading submitted form fields: 10 MiB of names and values in one message
// (read whole although the sum is far over the limit), beside a plain copy
// of the same bytes out of the packet.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "net/protocol/networkpacket.h"
#include "server/core/server_inventory.h"

namespace
{

constexpr size_t TOTAL = 10u << 20;

std::string fields_payload(size_t value_size)
{
	const size_t count = TOTAL / value_size;
	std::string raw{0x00, 0x3c, (char)(count >> 8), (char)(count & 0xff)};
	for (size_t i = 0; i < count; i++) {
		const std::string name = "field" + std::to_string(i);
		raw += (char)(name.size() >> 8);
		raw += (char)(name.size() & 0xff);
		raw += name;
		for (int shift = 24; shift >= 0; shift -= 8)
			raw += (char)((value_size >> shift) & 0xff);
		raw += std::string(value_size, 'v');
	}
	return raw;
}

void BM_ReadFormspecFields(benchmark::State &state)
{
	const std::string raw = fields_payload((size_t)state.range(0));
	for (auto _ : state) {
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 2);
		std::map<std::string, std::string> fields;
		benchmark::DoNotOptimize(pkt_read_formspec_fields(&pkt, fields));
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)raw.size());
}

void BM_CopyPacketBytes(benchmark::State &state)
{
	const std::string raw = fields_payload((size_t)state.range(0));
	for (auto _ : state) {
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 2);
		std::string copy(pkt.getRemainingBytes(), '\0');
		pkt.readRawString(copy.data(), (u32)copy.size());
		benchmark::DoNotOptimize(copy);
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)raw.size());
}

} // namespace

// Value sizes: many small fields, and few large ones (the count is a u16).
BENCHMARK(BM_ReadFormspecFields)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPacketBytes)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
