// Forms with big tables and many pictures: a 10,000-row table built from
// its form text, the same table rebuilt with its selection and scroll
// position carried over, and a form of 100 images and 20 animated strips.
// The peer is the table widget alone taking the same rows, the least the
// form's set-up can cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/form_bench_stage.h"
#include "client/mesh/mesh_sources.h"
#include "engine/video/IImage.h"
#include "gui/widgets/gui_table.h"

namespace
{
using namespace engine;

class NamedDest : public TextDest
{
public:
	NamedDest() { m_formname = "bench"; }
	void gotText(const std::unordered_map<std::string, std::string> &) override {}
};

class TableBenchMenu : public GUIFormSpecMenu
{
public:
	TableBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, ISimpleTextureSource *tsrc, const std::string &form) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, tsrc, nullptr, new formbench::PlainSource(),
					new NamedDest(), "", false)
	{
		setFormSpec(form);
	}
	// As a new text does: the next rebuild records the form's name.
	void markNewText() { m_is_form_regenerated = false; }
};

struct TableStage : formbench::TestDriverStage
{
	formbench::DriverTextures tsrc{driver};
};

std::vector<std::string> rowCells(int rows)
{
	std::vector<std::string> cells;
	for (int i = 0; i < rows; ++i) {
		cells.push_back("#ff8000");
		cells.push_back("Row " + std::to_string(i));
		cells.push_back(std::to_string(i % 2));
	}
	return cells;
}

std::string tableForm(int rows)
{
	std::string form = "formspec_version[3]size[12,10]tablecolumns[color;text;image,0=a.png,1=b.png]"
					   "table[0,0;12,10;big;";
	bool first = true;
	for (const std::string &cell : rowCells(rows)) {
		form += first ? "" : ",";
		form += cell;
		first = false;
	}
	return form + "]";
}

void BM_TableFormSetUp10k(benchmark::State &state)
{
	TableStage stage;
	// A new form name each time: nothing is carried over.
	auto *menu = new TableBenchMenu(stage.env, &stage.menus, &stage.tsrc, tableForm(10000));
	int n = 0;
	for (auto _ : state) {
		menu->getTextDest()->m_formname = "form" + std::to_string(n++);
		menu->regenerateGui(v2u32(1280, 720));
	}
	menu->remove();
	menu->drop();
}
BENCHMARK(BM_TableFormSetUp10k)->Unit(benchmark::kMillisecond);

void BM_TableFormStateRestore10k(benchmark::State &state)
{
	TableStage stage;
	auto *menu = new TableBenchMenu(stage.env, &stage.menus, &stage.tsrc, tableForm(10000));
	menu->markNewText();
	menu->regenerateGui(v2u32(1280, 720));
	menu->getTable("big")->setSelected(9000);
	for (auto _ : state)
		menu->regenerateGui(v2u32(1280, 720));
	if (menu->getTable("big")->getSelected() != 9000)
		state.SkipWithError("the selection was not kept");
	menu->remove();
	menu->drop();
}
BENCHMARK(BM_TableFormStateRestore10k)->Unit(benchmark::kMillisecond);

void BM_TableWidgetPeer10k(benchmark::State &state)
{
	TableStage stage;
	GUITable::TableColumns columns(3);
	columns[0].type = "color";
	columns[1].type = "text";
	columns[2].type = "image";
	columns[2].options = {{"0", "a.png"}, {"1", "b.png"}};
	const std::vector<std::string> cells = rowCells(10000);
	for (auto _ : state) {
		auto *table = new GUITable(stage.env, stage.env->getRootGUIElement(), -1,
				core::rect<s32>(0, 0, 600, 500), &stage.tsrc);
		std::vector<std::string> copy = cells;
		table->setTable({}, columns, copy);
		table->remove();
		table->drop();
	}
}
BENCHMARK(BM_TableWidgetPeer10k)->Unit(benchmark::kMillisecond);

void BM_PictureFormRebuild(benchmark::State &state)
{
	TableStage stage;
	std::string form = "formspec_version[3]size[20,12]background9[0,0;1,1;bg.png;true;8]";
	for (int i = 0; i < 100; ++i)
		form += "image[" + std::to_string(i % 20) + "," + std::to_string(i / 20) + ";1,1;img" +
				std::to_string(i % 10) + ".png" + (i % 2 ? ";4]" : "]");
	for (int i = 0; i < 20; ++i)
		form += "animated_image[" + std::to_string(i) + ",6;1,1;a" + std::to_string(i) + ";strip.png;4;100]";
	form += "box[0,8;5,2;#20202080]";
	auto *menu = new TableBenchMenu(stage.env, &stage.menus, &stage.tsrc, form);
	bool wide = false;
	for (auto _ : state) {
		menu->regenerateGui(wide ? v2u32(1920, 1080) : v2u32(1280, 720));
		wide = !wide;
	}
	menu->remove();
	menu->drop();
}
BENCHMARK(BM_PictureFormRebuild)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
