// The standard widgets' costs: breaking 10,000 characters of text into
// word-wrapped lines with the built-in font, and a frame of 200 buttons
// with captions (panes, captions as glyph batches) on the null driver.
#include <benchmark/benchmark.h>

#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

struct WidgetBench
{
	WidgetBench()
	{
		Fs = io::createFileSystem();
		Driver = video::createNullDriver(Fs, core::dimension2d<u32>(1280, 1024));
		Env = gui::createGUIEnvironment(Fs, Driver, nullptr);
	}
	~WidgetBench()
	{
		Env->drop();
		Driver->drop();
		Fs->drop();
	}
	io::IFileSystem *Fs;
	video::IVideoDriver *Driver;
	gui::IGUIEnvironment *Env;
};

void BM_GuiStaticTextBreak10000(benchmark::State &state)
{
	WidgetBench b;
	// Words of 1 to 9 letters, a line break now and then.
	std::wstring text;
	for (s32 i = 0; text.size() < 10000; ++i) {
		text.append(static_cast<size_t>(1 + i % 9), static_cast<wchar_t>('a' + i % 26));
		text.push_back(i % 37 == 36 ? L'\n' : L' ');
	}
	text.resize(10000);
	auto *label = static_cast<gui::CGUIStaticText *>(
			b.Env->addStaticText(text.c_str(), core::rect<s32>(0, 0, 400, 300), false, true));
	for (auto _ : state)
		label->breakText();
	state.counters["lines"] = static_cast<double>(label->getBrokenText().size());
	state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GuiStaticTextBreak10000)->Unit(benchmark::kMicrosecond);

void BM_GuiDrawAll200Buttons(benchmark::State &state)
{
	WidgetBench b;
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
