// The chat model's hot paths: building coloured text from a chat line,
// adding a line to a formatted console, and rewrapping a full console for a
// new width. The limit beside the first is copying the same characters into
// a plain wide string, the least any coloured text can cost.
#include <benchmark/benchmark.h>

#include "base/chat/chat_buffer.h"
#include "base/text/enriched_string.h"

namespace
{

// About 200 characters with four colour escapes and a link.
std::wstring chat_line(int i)
{
	return L"\x1b(c@#ff8800)Alexandra\x1b(c@#ffffff) found a \x1b(c@red)diamond pickaxe\x1b(c@#ffffff)"
			L" in the old mine shaft near spawn, see https://example.com/maps/" +
			std::to_wstring(i) + L" for the way there; bring torches and food, it is a long "
			L"walk down.";
}

void BM_EnrichedStringFromLine(benchmark::State &state)
{
	const std::wstring line = chat_line(1);
	for (auto _ : state) {
		EnrichedString s;
		s.addAtEnd(line, video::SColor(0xFFFFFFFF));
		benchmark::DoNotOptimize(s);
	}
	state.SetItemsProcessed(state.iterations() * line.size());
	state.SetLabel("items = input characters");
}
BENCHMARK(BM_EnrichedStringFromLine);

void BM_PlainWideCopy(benchmark::State &state)
{
	const std::wstring line = chat_line(1);
	for (auto _ : state) {
		std::wstring copy(line);
		benchmark::DoNotOptimize(copy);
	}
	state.SetItemsProcessed(state.iterations() * line.size());
	state.SetLabel("limit: a plain copy");
}
BENCHMARK(BM_PlainWideCopy);

constexpr u32 CONSOLE_LINES = 1500;

// A console formatted at width 80 and full: each new line drops the oldest.
ChatBuffer &full_console()
{
	static ChatBuffer buffer = [] {
		ChatBuffer b(CONSOLE_LINES);
		b.reformat(80, 20);
		for (u32 i = 0; i < CONSOLE_LINES; i++)
			b.addLine(EnrichedString(L"Alexandra"), EnrichedString(chat_line(i)));
		return b;
	}();
	return buffer;
}

void BM_ChatBufferAddLine(benchmark::State &state)
{
	ChatBuffer &buffer = full_console();
	buffer.reformat(80, 20);
	const EnrichedString name(L"Alexandra");
	std::vector<EnrichedString> texts;
	for (int i = 0; i < 64; i++)
		texts.emplace_back(chat_line(i));
	size_t i = 0;
	for (auto _ : state)
		buffer.addLine(name, texts[i++ % texts.size()]);
	state.SetItemsProcessed(state.iterations());
	state.SetLabel("items = lines at width 80");
}
BENCHMARK(BM_ChatBufferAddLine);

void BM_ChatBufferReformat1500(benchmark::State &state)
{
	ChatBuffer &buffer = full_console();
	u32 width = 80;
	for (auto _ : state) {
		width = width == 80 ? 81 : 80;
		buffer.reformat(width, 20);
	}
	state.SetItemsProcessed(state.iterations() * CONSOLE_LINES);
	state.SetLabel("items = lines rewrapped");
}
BENCHMARK(BM_ChatBufferReformat1500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
