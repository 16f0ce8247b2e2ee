// The standard widgets' costs: breaking 10,000 characters of text into
// word-wrapped lines with the built-in font, and a frame of 200 buttons
// with captions (panes, captions as glyph batches) on the null driver.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/null_gui_environment.h"
#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

// Words of 1 to 9 letters, a line break now and then: 10,000 characters.
std::wstring benchText()
{
	std::wstring text;
	for (s32 i = 0; text.size() < 10000; ++i) {
		text.append(static_cast<size_t>(1 + i % 9), static_cast<wchar_t>('a' + i % 26));
		text.push_back(i % 37 == 36 ? L'\n' : L' ');
	}
	text.resize(10000);
	return text;
}

void BM_GuiStaticTextBreak10000(benchmark::State &state)
{
	NullGuiEnvironment b;
	const std::wstring text = benchText();
	auto *label = static_cast<gui::CGUIStaticText *>(
			b.Env->addStaticText(text.c_str(), core::rect<s32>(0, 0, 400, 300), false, true));
	for (auto _ : state)
		label->breakText();
	state.counters["lines"] = static_cast<double>(label->getBrokenText().size());
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GuiStaticTextBreak10000)->Unit(benchmark::kMicrosecond);

// The floor for breaking: a greedy wrap of the same text into line
// strings, with every character 6 pixels wide and no font at all.
void BM_PlainGreedyWrap10000(benchmark::State &state)
{
	const std::wstring text = benchText();
	for (auto _ : state) {
		std::vector<std::wstring> lines(1);
		s32 length = 0;
		size_t start = 0;
		while (start < text.size()) {
			size_t end = start;
			while (end < text.size() && text[end] != L' ' && text[end] != L'\n')
				++end;
			const s32 w = static_cast<s32>(end - start) * 6;
			if (length != 0 && length + 6 + w > 400) {
				lines.emplace_back();
				length = 0;
			}
			if (length != 0) {
				lines.back().push_back(L' ');
				length += 6;
			}
			lines.back().append(text, start, end - start);
			length += w;
			if (end < text.size() && text[end] == L'\n') {
				lines.emplace_back();
				length = 0;
			}
			start = end + 1;
		}
		benchmark::DoNotOptimize(lines.data());
	}
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PlainGreedyWrap10000)->Unit(benchmark::kMicrosecond);

void BM_GuiDrawAll200Buttons(benchmark::State &state)
{
	NullGuiEnvironment b;
	for (s32 i = 0; i < 200; ++i)
		b.Env->addButton(core::rect<s32>(i % 10 * 120, i / 10 * 48, i % 10 * 120 + 110, i / 10 * 48 + 40), nullptr,
				i, L"Button");
	for (auto _ : state)
		b.Env->drawAll();
	state.counters["buttons"] = 200;
}
BENCHMARK(BM_GuiDrawAll200Buttons)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
