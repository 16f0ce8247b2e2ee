// Submitting and drawing forms: acceptInput over 1,000 text fields beside
// a map filled from the same widgets' texts directly (the floor under any
// submission), and drawMenu of 300 elements with a tooltip under the
// pointer beside drawing the same children without the menu's pass. Null
// driver, DejaVu fonts through the font engine.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "base/text/string.h"
#include "bench/support/form_bench_stage.h"

namespace
{
using namespace engine;

class CountingDest : public TextDest
{
public:
	void gotText(const std::unordered_map<std::string, std::string> &fields) override { entries += fields.size(); }
	size_t entries = 0;
};

class InputBenchMenu : public GUIFormSpecMenu
{
public:
	InputBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, formbench::PlainSource *src) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, nullptr, nullptr, src,
					new CountingDest(), "", false)
	{
	}
	using GUIFormSpecMenu::acceptInput;
	const std::vector<FieldSpec> &fields() const { return m_fields; }
	void pointAt(v2s32 p) { m_pointer = p; }
	void noDelay() { m_tooltip_show_delay = 0; }
};

using InputStage = formbench::FontStage<InputBenchMenu>;

std::string thousandFields()
{
	std::string form = "formspec_version[3]size[40,40]";
	for (int i = 0; i < 1000; ++i)
		form += "field[" + std::to_string(i % 10 * 4) + "," + std::to_string(i / 10 % 40) + ";4,1;f" +
				std::to_string(i) + ";;Value " + std::to_string(i) + "]";
	return form;
}

void BM_AcceptInput1000Fields(benchmark::State &state)
{
	InputStage stage;
	stage.build(thousandFields());
	for (auto _ : state)
		stage.menu->acceptInput(quit_mode_no);
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AcceptInput1000Fields)->Unit(benchmark::kMicrosecond);

// The floor: the same map from the widgets found by id, no field kinds.
void BM_AcceptInput1000FieldsPeerMapOnly(benchmark::State &state)
{
	InputStage stage;
	stage.build(thousandFields());
	for (auto _ : state) {
		std::unordered_map<std::string, std::string> fields;
		for (const auto &spec : stage.menu->fields())
			if (gui::IGUIElement *e = stage.menu->getElementFromId(spec.id, true))
				fields[spec.name] = wide_to_utf8(e->getText());
		benchmark::DoNotOptimize(fields);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AcceptInput1000FieldsPeerMapOnly)->Unit(benchmark::kMicrosecond);

void BM_DrawMenu300Elements(benchmark::State &state)
{
	InputStage stage;
	stage.build(formbench::threeHundredElements());
	stage.menu->noDelay();
	const core::rect<s32> &first = stage.menu->getChildren().front()->getAbsolutePosition();
	stage.menu->pointAt(first.UpperLeftCorner + v2s32(2, 2));
	for (auto _ : state)
		stage.menu->drawMenu();
	state.counters["children"] = static_cast<double>(stage.menu->getChildren().size());
}
BENCHMARK(BM_DrawMenu300Elements)->Unit(benchmark::kMicrosecond);

// The floor: the children drawn as the GUI would, without the pass.
void BM_DrawMenu300ElementsPeerChildrenOnly(benchmark::State &state)
{
	InputStage stage;
	stage.build(formbench::threeHundredElements());
	for (auto _ : state)
		for (gui::IGUIElement *child : stage.menu->getChildren())
			child->draw();
}
BENCHMARK(BM_DrawMenu300ElementsPeerChildrenOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
