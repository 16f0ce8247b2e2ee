// UTF-8 <-> wide conversion at chat length and at 64 KiB, mixed scripts.
#include <benchmark/benchmark.h>

#include "base/text/string.h"

namespace
{

std::string sample(size_t bytes)
{
	// Latin, accented Latin, CJK and an emoji, as chat and signs mix them.
	const std::string pattern = "Hello, w\xC3\xB6rld! \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 ";
	std::string s;
	while (s.size() + pattern.size() <= bytes)
		s += pattern;
	s.append(bytes - s.size(), 'x');
	return s;
}

void BM_Utf8ToWide(benchmark::State &state)
{
	const std::string s = sample(state.range(0));
	for (auto _ : state)
		benchmark::DoNotOptimize(utf8_to_wide(s));
	state.SetBytesProcessed((int64_t)state.iterations() * s.size());
}
BENCHMARK(BM_Utf8ToWide)->Arg(80)->Arg(64 << 10);

void BM_WideToUtf8(benchmark::State &state)
{
	const std::wstring w = utf8_to_wide(sample(state.range(0)));
	const size_t utf8_bytes = wide_to_utf8(w).size();
	for (auto _ : state)
		benchmark::DoNotOptimize(wide_to_utf8(w));
	state.SetBytesProcessed((int64_t)state.iterations() * utf8_bytes);
}
BENCHMARK(BM_WideToUtf8)->Arg(80)->Arg(64 << 10);

} // namespace

BENCHMARK_MAIN();
