// A typical message of twenty fields (numbers, vectors, a colour, short and
// wide strings) built and parsed, as the message handlers do for every
// packet.
#include <benchmark/benchmark.h>

#include "net/protocol/networkpacket.h"

namespace
{

void build(NetworkPacket &pkt, u32 i)
{
	pkt << (u8)1 << (u16)i << (u32)(i * 3) << (u64)i << (s16)-5 << (s32)-i
		<< 1.5f << v2f(1.0f, 2.0f) << v3f(1.0f, 2.0f, 3.0f) << v3s16(1, -2, 3)
		<< v2s32(10, 20) << v3s32(-1, 0, 1) << video::SColor(255, 10, 20, 30)
		<< true << "player_name" << "default:stone" << L"Hello, wörld"
		<< (u16)7 << (u32)0xDEADBEEF << 0.25f;
}

void parse(NetworkPacket &pkt, benchmark::State &state)
{
	u8 a; u16 b; u32 c; u64 d; s16 e; s32 f; float g; v2f h; v3f k; v3s16 l;
	v2s32 m; v3s32 n; video::SColor o; bool p; std::string q, r; std::wstring s;
	u16 t; u32 u; float v;
	pkt >> a >> b >> c >> d >> e >> f >> g >> h >> k >> l >> m >> n >> o >> p
		>> q >> r >> s >> t >> u >> v;
	benchmark::DoNotOptimize(u);
	benchmark::DoNotOptimize(s);
}

void BM_BuildAndParse20FieldMessage(benchmark::State &state)
{
	u32 i = 0;
	for (auto _ : state) {
		NetworkPacket out(0x2A, 128, 2);
		build(out, i++);
		Buffer<u8> raw = out.oldForgePacket();
		NetworkPacket in;
		in.putRawPacket(raw.data(), (u32)raw.getSize(), 2);
		parse(in, state);
	}
	state.counters["messages/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildAndParse20FieldMessage);

} // namespace

BENCHMARK_MAIN();
