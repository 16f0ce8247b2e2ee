// The element parsers of forms: style lookups in a form of 100 style
// elements beside the least a lookup can cost (eight empty state records),
// the layout of a 5,000-line label, and the rebuild of a form of 500
// buttons and 200 fields beside the same widgets made directly (the floor
// under any parser). Null driver, DejaVu fonts through the font engine.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/form_bench_stage.h"
#include "engine/gui/IGUIEditBox.h"
#include "gui/widgets/gui_button.h"

namespace
{
using namespace engine;

class BenchMenu : public GUIFormSpecMenu
{
public:
	BenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, formbench::PlainSource *src) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, nullptr, nullptr, src,
					new formbench::NoDest(), "", false)
	{
	}
	using GUIFormSpecMenu::getStyleForElement;
};

using Stage = formbench::FontStage<BenchMenu>;

void BM_StyleLookup100Styles(benchmark::State &state)
{
	Stage stage;
	std::string form = "formspec_version[3]size[10,10]";
	const char *types[] = {"button", "field", "label", "*"};
	for (int i = 0; i < 100; ++i) {
		if (i % 2)
			form += "style[b" + std::to_string(i) + ",*:hovered;bgcolor=#102030;textcolor=red]";
		else
			form += "style_type[" + std::string(types[i / 2 % 4]) + ":pressed;bgimg=x.png;border=false]";
	}
	stage.build(form);
	for (auto _ : state)
		benchmark::DoNotOptimize(stage.menu->getStyleForElement("button_exit", "b51", "button"));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StyleLookup100Styles);

// The floor: the eight records a lookup returns, made and left empty.
void BM_StyleLookupPeerEmptyRecords(benchmark::State &state)
{
	for (auto _ : state) {
		StyleSpec::StateStyles styles;
		benchmark::DoNotOptimize(styles);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StyleLookupPeerEmptyRecords);

void BM_Label5000Lines(benchmark::State &state)
{
	Stage stage;
	std::string form = "formspec_version[3]size[10,10]label[0,0;";
	for (int i = 0; i < 5000; ++i)
		form += "Line " + std::to_string(i) + " of a long label\n";
	form += "]";
	stage.menu->setFormSpec(form);
	for (auto _ : state)
		stage.menu->regenerateGui(v2u32(1280, 1024));
	state.counters["elements"] = static_cast<double>(stage.menu->getChildren().size());
}
BENCHMARK(BM_Label5000Lines)->Unit(benchmark::kMillisecond);

void BM_Rebuild500Buttons200Fields(benchmark::State &state)
{
	Stage stage;
	std::string form = "formspec_version[3]size[40,40]";
	for (int i = 0; i < 500; ++i)
		form += "button[" + std::to_string(i % 20 * 2) + "," + std::to_string(i / 20) + ";2,1;b" +
				std::to_string(i) + ";Button " + std::to_string(i) + "]";
	for (int i = 0; i < 200; ++i)
		form += "field[" + std::to_string(i % 10 * 4) + "," + std::to_string(25 + i / 10) + ";4,1;f" +
				std::to_string(i) + ";Label " + std::to_string(i) + ";Default " + std::to_string(i) + "]";
	stage.menu->setFormSpec(form);
	for (auto _ : state)
		stage.menu->regenerateGui(v2u32(1280, 1024));
	state.counters["elements"] = static_cast<double>(stage.menu->getChildren().size());
}
BENCHMARK(BM_Rebuild500Buttons200Fields)->Unit(benchmark::kMillisecond);

// The floor under any parser: the same 500 buttons, 200 edit boxes and
// 200 labels made directly, and removed again.
void BM_Rebuild500Buttons200FieldsPeerWidgetsOnly(benchmark::State &state)
{
	Stage stage;
	gui::IGUIEnvironment *env = stage.gui.Env;
	for (auto _ : state) {
		auto *parent = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
				core::rect<s32>(0, 0, 1280, 1024));
		for (int i = 0; i < 500; ++i) {
			const core::rect<s32> r(i % 20 * 60, i / 20 * 30, i % 20 * 60 + 58, i / 20 * 30 + 28);
			auto *b = new GUIButton(env, parent, 258 + i, r, nullptr, false);
			b->setText((L"Button " + std::to_wstring(i)).c_str());
			b->drop();
		}
		for (int i = 0; i < 200; ++i) {
			const core::rect<s32> r(i % 10 * 120, 800 + i / 10 * 10, i % 10 * 120 + 118, 800 + i / 10 * 10 + 28);
			env->addEditBox((L"Default " + std::to_wstring(i)).c_str(), r, true, parent, 758 + i);
			env->addStaticText((L"Label " + std::to_wstring(i)).c_str(), r, false, true, parent, 0);
		}
		parent->remove();
		parent->drop();
	}
}
BENCHMARK(BM_Rebuild500Buttons200FieldsPeerWidgetsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
