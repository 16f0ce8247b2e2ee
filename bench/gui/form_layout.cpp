// The form window's rebuild: a 200-element inventory-style form and a
// 5,000-element stress form through the real element parsers, so that
// element creation, the legacy order and the focus choice are in the time.
// Beside them, the escape-aware split over a megabyte of form text, and the
// plain split of the same text as the peer (the least a split costs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/text/string.h"
#include "bench/support/form_bench_stage.h"

namespace
{
using namespace engine;

// A chest-and-player inventory as servers write it: slots drawn as images,
// their backgrounds as boxes, labels over them.
std::string inventoryForm()
{
	std::string form = "size[8,9]";
	for (int i = 0; i < 64; ++i) {
		const std::string at = std::to_string(i % 8) + "," + std::to_string(i / 8);
		form += "box[" + at + ";0.9,0.9;#00000080]";
		form += "image[" + at + ";1,1;default_slot.png]";
		form += "label[" + at + ";" + std::to_string(i) + "]";
	}
	for (int i = 0; i < 8; ++i)
		form += "label[" + std::to_string(i) + ",8.5;Slot \\[" + std::to_string(i) + "\\]]";
	return form;
}

std::string stressForm(int elements)
{
	std::string form = "formspec_version[2]size[40,40]";
	const char *kinds[] = {"box", "image", "label"};
	for (int i = 0; i < elements; ++i) {
		form += kinds[i % 3];
		form += "[" + std::to_string(i % 40) + "," + std::to_string(i / 40 % 40) + ";1,1;x\\;y" +
				std::to_string(i) + "]\n";
	}
	return form;
}

void rebuild(benchmark::State &state, const std::string &form)
{
	formbench::TestDriverStage stage;
	auto *menu = new GUIFormSpecMenu(stage.env->getRootGUIElement(), -1, &stage.menus, nullptr, stage.env,
			nullptr, nullptr, new formbench::PlainSource(), new formbench::NoDest(), "", false);
	menu->setFormSpec(form);
	bool wide = false;
	for (auto _ : state) {
		// A resize: the same form, laid out again.
		menu->regenerateGui(wide ? v2u32(1920, 1080) : v2u32(1280, 720));
		wide = !wide;
	}
	state.counters["elements"] = static_cast<double>(menu->getChildren().size());
	menu->remove();
	menu->drop();
}

void BM_FormRebuildInventory(benchmark::State &state)
{
	rebuild(state, inventoryForm());
}
BENCHMARK(BM_FormRebuildInventory)->Unit(benchmark::kMillisecond);

void BM_FormRebuildStress5000(benchmark::State &state)
{
	rebuild(state, stressForm(5000));
}
BENCHMARK(BM_FormRebuildStress5000)->Unit(benchmark::kMillisecond);

std::string megabyteOfForm()
{
	std::string text;
	while (text.size() < (1 << 20))
		text += "label[1,2;a\\]b\\;c]box[0,0;1,1;#ff0000]";
	return text;
}

void BM_SplitEscaped(benchmark::State &state)
{
	const std::string text = megabyteOfForm();
	for (auto _ : state)
		benchmark::DoNotOptimize(split(text, ']', '\\'));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitEscaped)->Unit(benchmark::kMillisecond);

void BM_SplitPlainPeer(benchmark::State &state)
{
	const std::string text = megabyteOfForm();
	for (auto _ : state)
		benchmark::DoNotOptimize(str_split(text, ']'));
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitPlainPeer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
