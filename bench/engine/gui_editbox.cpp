// The edit box's costs: one keystroke in a 64 KiB multi-line word-wrapped
// box (the line breaking and scrolling it sets off), a 1 MiB paste, and a
// frame of each on the null driver. The static text breaking the same
// 64 KiB stands beside them as the peer.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/null_gui_environment.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/video/null_driver.h"

namespace
{

using namespace engine;

// Reaches the layout steps a keystroke runs.
class MeasuredEditBox : public gui::CGUIEditBox
{
public:
	using gui::CGUIEditBox::CGUIEditBox;
	void relayout()
	{
		breakText();
		calculateScrollPos();
	}
};

// Words of 1 to 9 letters, with a line break now and then when asked.
std::wstring editBenchText(size_t size, bool lineBreaks = true)
{
	std::wstring text;
	for (s32 i = 0; text.size() < size; ++i) {
		text.append(static_cast<size_t>(1 + i % 9), static_cast<wchar_t>('a' + i % 26));
		text.push_back(lineBreaks && i % 37 == 36 ? L'\n' : L' ');
	}
	text.resize(size);
	return text;
}

constexpr size_t k_keystroke_text_size = 64 * 1024;
constexpr size_t k_paste_size = 1024 * 1024;

MeasuredEditBox *wrappedBox(NullGuiEnvironment &b, const std::wstring &text)
{
	auto *box = new MeasuredEditBox(text.c_str(), true, b.Env, b.Env->getRootGUIElement(), 1,
			core::rect<s32>(0, 0, 600, 400));
	box->drop();
	box->setMultiLine(true);
	box->setWordWrap(true);
	b.Env->setFocus(box);
	return box;
}

SEvent keyPress(EKEY_CODE key, wchar_t ch)
{
	SEvent e(EET_KEY_INPUT_EVENT);
	e.KeyInput.Key = key;
	e.KeyInput.Char = ch;
	e.KeyInput.PressedDown = true;
	return e;
}

// breakText + calculateScrollPos, what every keystroke in the box runs.
void BM_GuiEditBoxRelayout64KiB(benchmark::State &state)
{
	NullGuiEnvironment b;
	MeasuredEditBox *box = wrappedBox(b, editBenchText(k_keystroke_text_size));
	for (auto _ : state)
		box->relayout();
	state.counters["lines"] = static_cast<double>(box->getBrokenText().size());
	state.SetBytesProcessed(state.iterations() * k_keystroke_text_size);
}
BENCHMARK(BM_GuiEditBoxRelayout64KiB)->Unit(benchmark::kMillisecond);

// A typed character and the Backspace that takes it back, in the middle
// of the text, through the environment: two keystrokes per iteration.
void BM_GuiEditBoxKeystrokePair64KiB(benchmark::State &state)
{
	NullGuiEnvironment b;
	wrappedBox(b, editBenchText(k_keystroke_text_size));
	b.Env->postEventFromUser(keyPress(KEY_NEXT, 0));
	const SEvent typeX = keyPress(KEY_KEY_X, L'x');
	const SEvent back = keyPress(KEY_BACK, 0);
	for (auto _ : state) {
		b.Env->postEventFromUser(typeX);
		b.Env->postEventFromUser(back);
	}
}
BENCHMARK(BM_GuiEditBoxKeystrokePair64KiB)->Unit(benchmark::kMillisecond);

// The peer: the static text breaking the same text at the same width.
void BM_GuiStaticTextBreak64KiB(benchmark::State &state)
{
	NullGuiEnvironment b;
	const std::wstring text = editBenchText(k_keystroke_text_size);
	auto *label = static_cast<gui::CGUIStaticText *>(
			b.Env->addStaticText(text.c_str(), core::rect<s32>(0, 0, 600, 400), false, true));
	for (auto _ : state)
		label->breakText();
	state.SetBytesProcessed(state.iterations() * k_keystroke_text_size);
}
BENCHMARK(BM_GuiStaticTextBreak64KiB)->Unit(benchmark::kMillisecond);

void BM_GuiEditBoxFrame64KiB(benchmark::State &state)
{
	NullGuiEnvironment b;
	wrappedBox(b, editBenchText(k_keystroke_text_size));
	for (auto _ : state)
		b.Env->drawAll();
}
BENCHMARK(BM_GuiEditBoxFrame64KiB)->Unit(benchmark::kMillisecond);

// 1 MiB arriving as one text input into an empty single-line box.
void BM_GuiEditBoxPaste1MiB(benchmark::State &state)
{
	NullGuiEnvironment b;
	gui::IGUIEditBox *box = b.Env->addEditBox(L"", core::rect<s32>(0, 0, 600, 30));
	b.Env->setFocus(box);
	core::stringw pasted{editBenchText(k_paste_size)};
	SEvent e(EET_STRING_INPUT_EVENT);
	e.StringInput.Str = &pasted;
	for (auto _ : state) {
		state.PauseTiming();
		box->setText(L"");
		state.ResumeTiming();
		b.Env->postEventFromUser(e);
	}
	state.SetBytesProcessed(state.iterations() * k_paste_size);
}
BENCHMARK(BM_GuiEditBoxPaste1MiB)->Unit(benchmark::kMillisecond);

void BM_GuiEditBoxFrame1MiBLine(benchmark::State &state)
{
	NullGuiEnvironment b;
	gui::IGUIEditBox *box =
			b.Env->addEditBox(editBenchText(k_paste_size, false).c_str(), core::rect<s32>(0, 0, 600, 30));
	b.Env->setFocus(box);
	for (auto _ : state)
		b.Env->drawAll();
}
BENCHMARK(BM_GuiEditBoxFrame1MiBLine)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
