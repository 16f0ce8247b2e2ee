// The list widgets' costs: a frame of a list box holding 10,000 items
// scrolled to the middle, one type-ahead keystroke searching it, and the
// file open dialog listing a folder of 5,000 entries.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench/support/null_gui_environment.h"
#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

constexpr int k_bench_list_items = 10000;

gui::IGUIListBox *benchList(NullGuiEnvironment &b)
{
	gui::IGUIListBox *list = b.Env->addListBox(core::rect<s32>(0, 0, 400, 600), nullptr, -1, true);
	for (int i = 0; i < k_bench_list_items; ++i)
		list->addItem((L"entry " + std::to_wstring(i * 7919 % k_bench_list_items)).c_str());
	b.Env->setFocus(list);
	return list;
}

void BM_GuiListBoxDraw10000(benchmark::State &state)
{
	NullGuiEnvironment b;
	gui::IGUIListBox *list = benchList(b);
	list->setSelected(k_bench_list_items / 2);
	for (auto _ : state)
		b.Env->drawAll();
}
BENCHMARK(BM_GuiListBoxDraw10000)->Unit(benchmark::kMicrosecond);

// Each keystroke starts a new search (the clock moves on between keys),
// which walks from the selection through the list.
void BM_GuiListBoxTypeAhead10000(benchmark::State &state)
{
	NullGuiEnvironment b;
	gui::IGUIListBox *list = benchList(b);
	list->setSelected(0);
	SEvent key(EET_KEY_INPUT_EVENT);
	key.KeyInput.Key = KEY_KEY_Q;
	key.KeyInput.Char = L'q';
	key.KeyInput.PressedDown = true;
	for (auto _ : state) {
		state.PauseTiming();
		list->setSelected(0);
		os::Timer::setTime(os::Timer::getTime() + 1000);
		state.ResumeTiming();
		// No item begins with "q": the search visits every item.
		b.Env->postEventFromUser(key);
	}
}
BENCHMARK(BM_GuiListBoxTypeAhead10000)->Unit(benchmark::kMicrosecond);

// A folder of 5,000 empty files made once, listed by a fresh dialog.
void BM_GuiFileDialogList5000(benchmark::State &state)
{
	char folder[] = "/tmp/vx-bench-listing-XXXXXX";
	if (!mkdtemp(folder)) {
		state.SkipWithError("no temporary folder");
		return;
	}
	constexpr int k_entries = 5000;
	for (int i = 0; i < k_entries; ++i) {
		const std::string name = std::string(folder) + "/file " + std::to_string(i);
		if (FILE *f = std::fopen(name.c_str(), "w"))
			std::fclose(f);
	}
	NullGuiEnvironment b;
	const io::path start = b.Fs->getWorkingDirectory();
	for (auto _ : state) {
		gui::IGUIFileOpenDialog *dialog = b.Env->addFileOpenDialog(L"bench", false, nullptr, -1, true, folder);
		benchmark::DoNotOptimize(dialog);
		state.PauseTiming();
		b.Env->clear();
		state.ResumeTiming();
	}
	b.Fs->changeWorkingDirectoryTo(start);
	for (int i = 0; i < k_entries; ++i)
		std::remove((std::string(folder) + "/file " + std::to_string(i)).c_str());
	rmdir(folder);
}
BENCHMARK(BM_GuiFileDialogList5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
