// Scrolling and choosing in forms: moving a scroll container of 2,000
// labels to a new bar position beside moving a plain element of the same
// children (the floor: every child's absolute position is recomputed
// either way), and the rebuild of a form of 100 drop-downs of 100 items
// each beside the same combo boxes filled directly. Null driver, DejaVu
// fonts through the font engine.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/form_bench_stage.h"
#include "engine/gui/IGUIComboBox.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"

namespace
{
using namespace engine;

class ScrollBenchMenu : public GUIFormSpecMenu
{
public:
	ScrollBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, formbench::PlainSource *src) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, nullptr, nullptr, src,
					new formbench::NoDest(), "", false)
	{
	}
	GUIScrollContainer *firstScrollContainer() const { return m_scroll_containers.at(0).second; }
	GUIScrollBar *firstScrollBar() const { return m_scrollbars.at(0).second; }
};

using ScrollStage = formbench::FontStage<ScrollBenchMenu>;

std::string scroll_form()
{
	std::string form = "formspec_version[6]size[12,10]scroll_container[0,0;10,10;sb;vertical]";
	for (int i = 0; i < 2000; ++i)
		form += "label[" + std::to_string(i % 4 * 2) + "," + std::to_string(i / 4 * 0.5) + ";Row " +
				std::to_string(i) + "]";
	return form + "scroll_container_end[]scrollbaroptions[max=2500]scrollbar[10,0;1,10;vertical;sb;0]";
}

void BM_UpdateScrolling2000Children(benchmark::State &state)
{
	ScrollStage stage;
	stage.build(scroll_form());
	GUIScrollContainer *container = stage.menu->firstScrollContainer();
	GUIScrollBar *bar = stage.menu->firstScrollBar();
	s32 pos = 0;
	for (auto _ : state) {
		pos = (pos + 37) % 2500;
		bar->setPos(pos);
		container->updateScrolling();
	}
}
BENCHMARK(BM_UpdateScrolling2000Children)->Unit(benchmark::kMicrosecond);

// The floor: a plain element with 2,000 static texts moved by hand.
void BM_UpdateScrolling2000ChildrenPeerPlainMove(benchmark::State &state)
{
	ScrollStage stage;
	gui::IGUIEnvironment *env = stage.gui.Env;
	auto *frame = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
			core::rect<s32>(0, 0, 600, 600));
	auto *content = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, frame, -1, core::rect<s32>(0, 0, 600, 600));
	for (int i = 0; i < 2000; ++i) {
		const core::rect<s32> r(i % 4 * 120, i / 4 * 30, i % 4 * 120 + 110, i / 4 * 30 + 20);
		env->addStaticText((L"Row " + std::to_wstring(i)).c_str(), r, false, false, content, -1);
	}
	s32 pos = 0;
	for (auto _ : state) {
		pos = (pos + 37) % 2500;
		core::rect<s32> r = content->getRelativePosition();
		r.UpperLeftCorner.Y = -pos * 6;
		content->setRelativePosition(r);
	}
	frame->remove();
	frame->drop();
	content->drop();
}
BENCHMARK(BM_UpdateScrolling2000ChildrenPeerPlainMove)->Unit(benchmark::kMicrosecond);

void BM_Rebuild100Dropdowns100Items(benchmark::State &state)
{
	std::string items;
	for (int i = 0; i < 100; ++i)
		items += (i ? ",Item " : "Item ") + std::to_string(i);
	std::string form = "formspec_version[6]size[20,20]";
	for (int i = 0; i < 100; ++i)
		form += "dropdown[" + std::to_string(i % 5 * 4) + "," + std::to_string(i / 5) + ";3.5,0.8;d" +
				std::to_string(i) + ";" + items + ";" + std::to_string(i % 100 + 1) + "]";
	ScrollStage stage;
	for (auto _ : state)
		stage.build(form);
}
BENCHMARK(BM_Rebuild100Dropdowns100Items)->Unit(benchmark::kMillisecond);

// The floor under the parser: the same combo boxes filled directly.
void BM_Rebuild100Dropdowns100ItemsPeerWidgetsOnly(benchmark::State &state)
{
	ScrollStage stage;
	gui::IGUIEnvironment *env = stage.gui.Env;
	for (auto _ : state) {
		auto *parent = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
				core::rect<s32>(0, 0, 1280, 1024));
		for (int i = 0; i < 100; ++i) {
			const core::rect<s32> r(i % 5 * 200, i / 5 * 50, i % 5 * 200 + 180, i / 5 * 50 + 40);
			gui::IGUIComboBox *box = env->addComboBox(r, parent, 258 + i);
			for (int j = 0; j < 100; ++j)
				box->addItem((L"Item " + std::to_wstring(j)).c_str(), 0);
			box->setSelected(i % 100);
		}
		parent->remove();
		parent->drop();
	}
}
BENCHMARK(BM_Rebuild100Dropdowns100ItemsPeerWidgetsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
