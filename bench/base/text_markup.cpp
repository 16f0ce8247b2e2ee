// Colour text and translation markup: the per-call cost of the parsers the
// client runs over chat, HUD and formspec text.
#include <benchmark/benchmark.h>

#include "base/text/colorstring.h"
#include "base/text/gettext_plural_form.h"
#include "base/text/translation.h"
#include "base/text/translation_markup.h"

namespace
{

void BM_ParseColorString(benchmark::State &state)
{
	const char *texts[] = {"#ff8800", "#F80A", "lightgoldenrodyellow", "red#80", "#12345678"};
	size_t i = 0;
	video::SColor color;
	for (auto _ : state) {
		benchmark::DoNotOptimize(parseColorString(texts[i++ % 5], color, true));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseColorString);

// A chat line of about 100 characters with a translated template and two
// arguments, one of them coloured.
void BM_TranslateChatLine(benchmark::State &state)
{
	const std::wstring ESC = L"\x1b";
	const std::wstring line = ESC + L"(T@chat)<" + ESC + L"F" + ESC + L"(c@#00ff00)Alexandra" +
			ESC + L"E> has found " + ESC + L"Fa diamond pickaxe in the old mine shaft" + ESC +
			L"E near spawn" + ESC + L"E";
	Translations tr;
	tr.addTranslation(L"chat", L"<@1> has found @2 near spawn", L"<@1> hat @2 nahe dem Spawn gefunden");
	for (auto _ : state)
		benchmark::DoNotOptimize(translate_string(line, &tr));
	state.SetItemsProcessed(state.iterations());
	state.counters["chars"] = (double)line.size();
}
BENCHMARK(BM_TranslateChatLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
