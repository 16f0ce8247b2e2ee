// The engine's UTF-8 conversions at chat length and at 64 KiB, beside
// glibc's iconv converting the same bytes (UTF-8 <-> WCHAR_T) in the same
// run.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>

#include "engine/core/string.h"

using namespace engine;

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

// One conversion through iconv into a buffer large enough for the result.
size_t iconv_convert(iconv_t cd, const void *in, size_t in_bytes, void *out, size_t out_bytes)
{
	char *src = const_cast<char *>(static_cast<const char *>(in));
	char *dst = static_cast<char *>(out);
	size_t left = out_bytes;
	iconv(cd, nullptr, nullptr, nullptr, nullptr);
	if (iconv(cd, &src, &in_bytes, &dst, &left) == (size_t)-1)
		return 0;
	return out_bytes - left;
}

void BM_EngineUtf8ToWString(benchmark::State &state)
{
	const std::string s = sample(state.range(0));
	core::stringw out;
	for (auto _ : state) {
		benchmark::DoNotOptimize(core::utf8ToWString(out, s.c_str()));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * s.size());
}
BENCHMARK(BM_EngineUtf8ToWString)->Arg(80)->Arg(64 << 10);

void BM_IconvUtf8ToWide(benchmark::State &state)
{
	const std::string s = sample(state.range(0));
	iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
	std::wstring out(s.size() + 1, L'\0');
	for (auto _ : state) {
		benchmark::DoNotOptimize(iconv_convert(cd, s.data(), s.size(), out.data(),
				out.size() * sizeof(wchar_t)));
		benchmark::ClobberMemory();
	}
	iconv_close(cd);
	state.SetBytesProcessed((int64_t)state.iterations() * s.size());
}
BENCHMARK(BM_IconvUtf8ToWide)->Arg(80)->Arg(64 << 10);

void BM_EngineWStringToUTF8(benchmark::State &state)
{
	const std::string s = sample(state.range(0));
	const std::wstring w = core::utf8_to_wide(s);
	core::stringc out;
	for (auto _ : state) {
		benchmark::DoNotOptimize(core::wStringToUTF8(out, w.c_str()));
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed((int64_t)state.iterations() * s.size());
}
BENCHMARK(BM_EngineWStringToUTF8)->Arg(80)->Arg(64 << 10);

void BM_IconvWideToUtf8(benchmark::State &state)
{
	const std::string s = sample(state.range(0));
	const std::wstring w = core::utf8_to_wide(s);
	iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
	std::string out(w.size() * 4 + 1, '\0');
	for (auto _ : state) {
		benchmark::DoNotOptimize(iconv_convert(cd, w.data(), w.size() * sizeof(wchar_t),
				out.data(), out.size()));
		benchmark::ClobberMemory();
	}
	iconv_close(cd);
	state.SetBytesProcessed((int64_t)state.iterations() * s.size());
}
BENCHMARK(BM_IconvWideToUtf8)->Arg(80)->Arg(64 << 10);

} // namespace

BENCHMARK_MAIN();
