// The table's hot paths: filling it with 10,000 cells as a server form
// sends them, drawing a 1,000-row table a frame on the recording driver,
// and one typed search over 10,000 rows, beside filling a text list of the
// same texts (the least a fill costs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/gui_table.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

struct TableBenchStage
{
	vxtest::GlobalSettings settings;
	fonttest::FontTestDriver *driver = new fonttest::FontTestDriver();
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	GUITable *table = new GUITable(env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 400, 300), nullptr);

	~TableBenchStage()
	{
		table->remove();
		table->drop();
		env->drop();
		driver->drop();
	}
};

std::vector<std::string> benchTableCells(size_t rows)
{
	std::vector<std::string> cells;
	for (size_t i = 0; i < rows; ++i) {
		cells.push_back("#" + std::string(i % 2 ? "FF0000" : "00FF00"));
		cells.push_back(std::to_string(i % 4));
		cells.push_back("row " + std::to_string(i));
		cells.push_back(std::to_string(i * 7));
	}
	return cells;
}

GUITable::TableColumns benchTableColumns()
{
	GUITable::TableColumns cols(4);
	cols[0].type = "color";
	cols[1].type = "indent";
	cols[2].type = "text";
	cols[3].type = "text";
	cols[3].options.push_back(GUITable::splitOption("align=right"));
	return cols;
}

void BM_TableFill10000Cells(benchmark::State &state)
{
	TableBenchStage stage;
	const GUITable::TableColumns cols = benchTableColumns();
	const std::vector<std::string> cells = benchTableCells(2500);
	for (auto _ : state) {
		std::vector<std::string> content = cells;
		stage.table->setTable({}, cols, content);
	}
}
BENCHMARK(BM_TableFill10000Cells)->Unit(benchmark::kMillisecond);

void BM_TextListFill10000Peer(benchmark::State &state)
{
	TableBenchStage stage;
	std::vector<std::string> items;
	for (int i = 0; i < 10000; ++i)
		items.push_back("row " + std::to_string(i));
	for (auto _ : state)
		stage.table->setTextList(items, false);
}
BENCHMARK(BM_TextListFill10000Peer)->Unit(benchmark::kMillisecond);

void BM_TableDraw1000Rows(benchmark::State &state)
{
	TableBenchStage stage;
	const GUITable::TableColumns cols = benchTableColumns();
	std::vector<std::string> content = benchTableCells(1000);
	stage.table->setTable({}, cols, content);
	stage.table->setSelected(3);
	for (auto _ : state) {
		stage.table->draw();
		// The recording driver would otherwise grow without end.
		stage.driver->calls.clear();
		stage.driver->rects.clear();
	}
}
BENCHMARK(BM_TableDraw1000Rows)->Unit(benchmark::kMicrosecond);

void BM_TableTypedSearch10000Rows(benchmark::State &state)
{
	TableBenchStage stage;
	std::vector<std::string> items(10000, "row");
	items[9999] = "zebra";
	stage.table->setTextList(items, false);
	SEvent key(EET_KEY_INPUT_EVENT);
	key.KeyInput.Key = KEY_KEY_Z;
	key.KeyInput.Char = L'z';
	key.KeyInput.PressedDown = true;
	key.KeyInput.Shift = false;
	key.KeyInput.Control = false;
	for (auto _ : state) {
		// From the top every time, so the search walks every row.
		stage.table->setSelected(1);
		stage.table->OnEvent(key);
	}
}
BENCHMARK(BM_TableTypedSearch10000Rows)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
