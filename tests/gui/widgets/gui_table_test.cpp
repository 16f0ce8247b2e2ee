#include "gui/widgets/gui_table.h"

#include <gtest/gtest.h>

#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

// The table's parent: counts the table changed events and reads the event
// text each time, as a form does.
class TableEventRecorder : public gui::IGUIElement
{
public:
	explicit TableEventRecorder(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
					core::rect<s32>(0, 0, 640, 480))
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == GUITable::k_table_changed_event)
			++changes;
		return false;
	}
	int changes = 0;
};

// A table whose typed-search clock the test moves by hand.
class ClockedTable : public GUITable
{
public:
	using GUITable::GUITable;
	u64 now_ms = 100000;

protected:
	u64 currentTimeMs() const override { return now_ms; }
};

class GUITableTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		driver->setScreenSize(640, 480);
		parent = new TableEventRecorder(env);
		table = new ClockedTable(env, parent, -1, core::rect<s32>(10, 10, 310, 210), tsrc);
	}
	void TearDown() override
	{
		table->drop();
		parent->drop();
		WidgetFixture::TearDown();
	}

	void fill(const std::vector<std::string> &columns, std::vector<std::string> cells,
			const GUITable::TableOptions &options = {})
	{
		GUITable::TableColumns cols;
		for (const std::string &c : columns) {
			GUITable::TableColumn col;
			const size_t comma = c.find(',');
			col.type = c.substr(0, comma);
			if (comma != std::string::npos)
				col.options.push_back(GUITable::splitOption(c.substr(comma + 1)));
			cols.push_back(col);
		}
		table->setTable(options, cols, cells);
	}

	// A tree: a(0) > b(1) > c(2), d(0) > e(1).
	void fillTree(const std::string &opendepth = "0")
	{
		fill({"tree", "text"}, {"0", "a", "1", "b", "2", "c", "0", "d", "1", "e"}, {{"opendepth", opendepth}});
	}

	std::vector<std::wstring> visibleTexts() const
	{
		std::vector<std::wstring> out;
		for (s32 i : table->getVisibleRows())
			out.push_back(table->getRowText(i));
		return out;
	}

	s32 rowY(s32 visible_i) const
	{
		return 10 + 1 + visible_i * table->getRowHeight() + table->getRowHeight() / 2 -
		       table->getScrollBar()->getPos();
	}

	bool mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y, bool left_held)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.EventKind = kind;
		e.MouseInput.ButtonStates = left_held ? 1 : 0;
		e.MouseInput.Button = 1;
		return table->OnEvent(e);
	}
	bool wheel(f32 amount)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.X = 50;
		e.MouseInput.Y = 50;
		e.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
		e.MouseInput.Wheel = amount;
		e.MouseInput.ButtonStates = 0;
		return table->OnEvent(e);
	}
	bool key(EKEY_CODE code, wchar_t ch = 0, bool down = true)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.Char = ch;
		e.KeyInput.PressedDown = down;
		e.KeyInput.Shift = false;
		e.KeyInput.Control = false;
		return table->OnEvent(e);
	}
	void click(s32 x, s32 y) { mouse(EMIE_LMOUSE_PRESSED_DOWN, x, y, true); }

	// The x inside the first cell of a type on a visible row.
	s32 cellX(s32 visible_i, GUITable::ColumnType type) const
	{
		const auto &row = table->getRows()[table->getVisibleRows()[visible_i]];
		for (const auto &cell : row.cells)
			if (cell.content_type == type)
				return 10 + 1 + (cell.xmin + cell.xmax) / 2;
		ADD_FAILURE() << "no such cell";
		return 0;
	}

	TableEventRecorder *parent = nullptr;
	ClockedTable *table = nullptr;
};

struct TableBuildCase
{
	const char *name;
	std::vector<std::string> columns;
	std::vector<std::string> cells;
	std::vector<std::wstring> texts; // every text cell, row by row
	std::vector<int> colors;	 // per text cell: 0 none, else 0xRRGGBB
};

TEST_F(GUITableTest, BuildsRowsCellTextsAndColours)
{
	const TableBuildCase cases[] = {
		{"no columns is one text column", {}, {"a", "b"}, {L"a", L"b"}, {0, 0}},
		{"five cells in two columns", {"text", "text"}, {"1", "2", "3", "4", "5"},
				{L"1", L"2", L"3", L"4", L"5", L""}, {0, 0, 0, 0, 0, 0}},
		{"colour with span 1 reaches the next column only", {"color,span=1", "text", "text"},
				{"#FF0000", "x", "y"}, {L"x", L"y"}, {0xFF0000, 0}},
		{"colour without span reaches every later column", {"color", "text", "text"},
				{"#00FF00", "x", "y"}, {L"x", L"y"}, {0x00FF00, 0x00FF00}},
		{"a later colour lies above until its span ends",
				{"color", "text", "color,span=1", "text", "text"}, {"#0000FF", "x", "#FF0000", "y", "z"},
				{L"x", L"y", L"z"}, {0x0000FF, 0xFF0000, 0x0000FF}},
		{"colour cells that do not parse set none", {"color", "text"}, {"nocolour", "x"}, {L"x"}, {0}},
	};
	for (const TableBuildCase &c : cases) {
		SCOPED_TRACE(c.name);
		fill(c.columns, c.cells);
		std::vector<std::wstring> texts;
		std::vector<int> colors;
		for (const auto &row : table->getRows())
			for (const auto &cell : row.cells)
				if (cell.content_type == GUITable::COLUMN_TYPE_TEXT) {
					texts.push_back(table->getString(cell.content_index));
					colors.push_back(cell.color_defined ? (int)(cell.color.color & 0xFFFFFF) : 0);
				}
		EXPECT_EQ(texts, c.texts);
		EXPECT_EQ(colors, c.colors);
	}
}

TEST_F(GUITableTest, ContentIsPaddedToWholeRowsInPlace)
{
	std::vector<std::string> cells = {"1", "2", "3"};
	GUITable::TableColumns cols(2);
	cols[0].type = "text";
	cols[1].type = "text";
	table->setTable({}, cols, cells);
	EXPECT_EQ(cells, (std::vector<std::string>{"1", "2", "3", ""}));
}

TEST_F(GUITableTest, TextListColourPrefixes)
{
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture warnings(LL_WARNING);
	table->setTextList({"#FF0000Hello", "##Hi", "#FF0", "#GGGGGGx", "plain"}, false);
	ASSERT_EQ(table->getRows().size(), 5u);
	const std::wstring expected[] = {L"Hello", L"Hi", L"#FF0", L"#GGGGGGx", L"plain"};
	for (size_t i = 0; i < 5; ++i)
		EXPECT_EQ(table->getRowText((s32)i), expected[i]);
	const auto &red = table->getRows()[0].cells[0];
	EXPECT_TRUE(red.color_defined);
	EXPECT_EQ(red.color.color, 0xFFFF0000u);
	EXPECT_FALSE(table->getRows()[1].cells[0].color_defined);
	EXPECT_FALSE(table->getRows()[3].cells[0].color_defined);
	EXPECT_EQ(errors.count("#GGGGGG") + warnings.count("#GGGGGG"), 1u);
}

TEST_F(GUITableTest, UnknownOptionsAndTypesWarnAndAreIgnored)
{
	vxtest::LogCapture warnings(LL_WARNING);
	fill({"sparkle", "text,span=2", "image,1=x.png"}, {"a", "b", "1"}, {{"glow", "yes"}});
	EXPECT_TRUE(warnings.contains("Invalid table option: \"glow\" (value=\"yes\")"));
	EXPECT_TRUE(warnings.contains("Invalid table column type: \"sparkle\""));
	EXPECT_TRUE(warnings.contains("Invalid table column option: \"span\" (value=\"2\")"));
	ASSERT_EQ(table->getRows().size(), 1u);
	EXPECT_EQ(table->getRowText(0), L"a");
	// The unknown type became a text column: two texts and one image.
	EXPECT_EQ(table->getRows()[0].cells.size(), 3u);
}

TEST_F(GUITableTest, ImageColumnsFetchEachTextureOnceAndMissOutOfList)
{
	fill({"image,1=a.png", "image,1=a.png"}, {"1", "1", "2", "7"});
	EXPECT_EQ(tsrc->requests, 1);
	const auto &rows = table->getRows();
	ASSERT_EQ(rows.size(), 2u);
	EXPECT_GE(rows[0].cells[0].content_index, 0);
	EXPECT_EQ(rows[1].cells[0].content_index, -1);
	EXPECT_EQ(rows[1].cells[1].content_index, -1);
}

TEST_F(GUITableTest, TreesStartClosedAtOpenDepthZeroAndLeavesHaveNoToggle)
{
	fillTree("0");
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"d"}));
	// c and e are leaves: their tree cells became indents.
	for (s32 leaf : {2, 4})
		for (const auto &cell : table->getRows()[leaf].cells)
			EXPECT_NE(cell.content_type, GUITable::COLUMN_TYPE_TREE);
	fillTree("5");
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));
}

TEST_F(GUITableTest, ScrollBarHiddenWhenAllRowsFit)
{
	table->setTextList({"a", "b"}, false);
	EXPECT_FALSE(table->getScrollBar()->isVisible());
	EXPECT_EQ(table->getScrollBar()->getMax(), 0);
	table->setTextList(std::vector<std::string>(100, "x"), false);
	EXPECT_TRUE(table->getScrollBar()->isVisible());
	EXPECT_EQ(table->getScrollBar()->getMax(), 100 * table->getRowHeight() - 200);
}

TEST_F(GUITableTest, ClickOnToggleOpensWithoutSelecting)
{
	fillTree("0");
	click(cellX(0, GUITable::COLUMN_TYPE_TREE), rowY(0));
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"b", L"d"}));
	EXPECT_EQ(table->getSelected(), 0);
	EXPECT_EQ(parent->changes, 0);
	click(cellX(0, GUITable::COLUMN_TYPE_TREE), rowY(0));
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"d"}));
}

TEST_F(GUITableTest, DoubleClickSelectsReportsAndToggles)
{
	fillTree("0");
	const s32 x = cellX(1, GUITable::COLUMN_TYPE_TEXT);
	click(x, rowY(1));
	mouse(EMIE_LMOUSE_LEFT_UP, x, rowY(1), false);
	mouse(EMIE_LMOUSE_DOUBLE_CLICK, x, rowY(1), true);
	EXPECT_EQ(table->getSelected(), 4);
	EXPECT_EQ(table->checkEvent(), "DCL:4:2");
	EXPECT_EQ(table->checkEvent(), "CHG:4:2");
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"d", L"e"}));
}

TEST_F(GUITableTest, ClosingTreeAboveSelectionClearsIt)
{
	fillTree("5");
	table->setSelected(3); // c
	table->toggleVisibleTree(0, -1, false);
	EXPECT_EQ(table->getSelected(), 0);
	EXPECT_EQ(table->checkEvent(), "INV");
}

TEST_F(GUITableTest, SetSelectedOpensAncestorsAndClampsIndices)
{
	fillTree("0");
	table->setSelected(3); // c, under a and b
	EXPECT_EQ(table->getSelected(), 3);
	EXPECT_EQ(visibleTexts(), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
	const std::pair<s32, s32> cases[] = {{0, 0}, {-1, 0}, {1, 1}, {99, 5}, {0x7fffffff, 5}};
	for (const auto &[index, selected] : cases) {
		SCOPED_TRACE(index);
		table->setSelected(index);
		EXPECT_EQ(table->getSelected(), selected);
	}
}

TEST_F(GUITableTest, TypedSearchWindow)
{
	table->setTextList({"apple", "Avocado", "banana", "abacus", "cherry"}, false);
	key(KEY_KEY_A, L'a');
	EXPECT_EQ(table->getSelected(), 2); // after row 0: Avocado
	table->now_ms += 100;
	key(KEY_KEY_A, L'a'); // one letter repeated steps on
	EXPECT_EQ(table->getSelected(), 4);
	table->now_ms += 100;
	key(KEY_KEY_B, L'b'); // "ab" from abacus: the only other "ab" is none
	EXPECT_EQ(table->getSelected(), 4);
	table->now_ms += 500; // window over: restart with "c"
	key(KEY_KEY_C, L'c');
	EXPECT_EQ(table->getSelected(), 5);
	table->now_ms += 100;
	key(KEY_KEY_A, L'a'); // "ca": nothing
	EXPECT_EQ(table->getSelected(), 5);
	table->now_ms += 499;
	key(KEY_KEY_B, L'b'); // "cab": within the window still, nothing
	EXPECT_EQ(table->getSelected(), 5);
}

TEST_F(GUITableTest, TypedSearchNeedsTwoVisibleRows)
{
	table->setTextList({"alpha"}, false);
	key(KEY_KEY_A, L'a');
	EXPECT_EQ(table->getSelected(), 0);
	table->setTextList({}, false);
	key(KEY_KEY_A, L'a');
	EXPECT_EQ(table->getSelected(), 0);
}

TEST_F(GUITableTest, KeysMoveTheSelection)
{
	table->setTextList({"a", "b", "c", "d"}, false);
	key(KEY_DOWN);
	EXPECT_EQ(table->getSelected(), 1);
	EXPECT_EQ(parent->changes, 1);
	key(KEY_END);
	EXPECT_EQ(table->getSelected(), 4);
	key(KEY_DOWN);
	EXPECT_EQ(parent->changes, 2); // already last: no event
	key(KEY_HOME);
	EXPECT_EQ(table->getSelected(), 1);
	key(KEY_RETURN, 0, false);
	EXPECT_EQ(table->checkEvent(), "DCL:1");
	EXPECT_EQ(table->checkEvent(), "CHG:1");
}

TEST_F(GUITableTest, TableEventTextCarriesTheColumn)
{
	fill({"text", "text"}, {"a", "b", "c", "d", "e", "f"});
	click(cellX(2, GUITable::COLUMN_TYPE_TEXT) + 200, rowY(2));
	// Past the last cell: the row, no column; then a click on column 2.
	EXPECT_EQ(table->checkEvent(), "CHG:3:0");
	const auto &cells = table->getRows()[2].cells;
	click(10 + 1 + (cells[1].xmin + cells[1].xmax) / 2, rowY(2));
	EXPECT_EQ(table->checkEvent(), "CHG:3:2");
}

TEST_F(GUITableTest, WheelMovesOneAndAHalfRowsPerNotch)
{
	table->setTextList(std::vector<std::string>(100, "x"), false);
	wheel(-1.0f);
	EXPECT_EQ(table->getScrollBar()->getTargetPos(), 3 * table->getRowHeight() / 2);
	wheel(1.0f);
	EXPECT_EQ(table->getScrollBar()->getTargetPos(), 0);
}

TEST_F(GUITableTest, DynamicDataRoundTripAcrossRebuild)
{
	std::vector<std::string> many;
	for (int i = 0; i < 30; ++i) {
		many.push_back(i % 10 == 0 ? "0" : "1");
		many.push_back("row" + std::to_string(i));
	}
	fill({"tree", "text"}, many);
	table->setSelected(25); // opens row 20
	table->toggleVisibleTree(0, 1, false);
	table->getScrollBar()->setPos(40);
	const GUITable::DynamicData saved = table->getDynamicData();
	EXPECT_EQ(saved.opened_trees, (std::set<s32>{0, 20}));

	fill({"tree", "text"}, many);
	table->setDynamicData(saved);
	EXPECT_EQ(table->getSelected(), 25);
	EXPECT_EQ(table->getScrollBar()->getPos(), 40);
	std::set<s32> opened;
	table->getOpenedTrees(opened);
	EXPECT_EQ(opened, (std::set<s32>{0, 20}));

	GUITable::DynamicData far = saved;
	far.scrollpos = 1 << 30;
	table->setDynamicData(far);
	EXPECT_EQ(table->getScrollBar()->getPos(), table->getScrollBar()->getMax());
}

TEST_F(GUITableTest, OutOfOrderEventsChangeNothing)
{
	table->setTextList({}, false);
	key(KEY_DOWN);
	key(KEY_END);
	mouse(EMIE_LMOUSE_DOUBLE_CLICK, 50, 50, true);
	EXPECT_EQ(table->getSelected(), 0);
	table->setTextList({"a", "b"}, false);
	mouse(EMIE_LMOUSE_LEFT_UP, 50, rowY(0), false);
	EXPECT_EQ(table->getSelected(), 0);
	EXPECT_EQ(parent->changes, 0);
}

TEST_F(GUITableTest, HostileSizesStayLinear)
{
	// Each row one level below the last.
	std::vector<std::string> deep;
	for (int i = 0; i < 10000; ++i) {
		deep.push_back(std::to_string(i));
		deep.push_back("r");
	}
	fill({"tree", "text"}, deep, {{"opendepth", "2147483648"}});
	EXPECT_EQ(table->getVisibleRows().size(), 10000u);
	table->toggleVisibleTree(0, -1, false);
	EXPECT_EQ(table->getVisibleRows().size(), 1u);
	table->setSelected(10000);
	EXPECT_EQ(table->getVisibleRows().size(), 10000u);
	table->setOpenedTrees({-5, 123456789});
	EXPECT_EQ(table->getVisibleRows().size(), 1u);

	std::vector<std::string> cells(1000000, "x");
	fill({"text"}, cells);
	EXPECT_EQ(table->getRows().size(), 1000000u);
	fill(std::vector<std::string>(10000, "text"), {"a"});
	EXPECT_EQ(table->getRows().size(), 1u);
	fill({"tree", "text"}, {"-5", "a", "2147483648", "b"});
	EXPECT_EQ(table->getRows()[0].indent, 0);
}

TEST_F(GUITableTest, DrawsOnlyTheVisibleRows)
{
	table->setTextList(std::vector<std::string>(1000, "row"), false);
	driver->clearRecords();
	table->draw();
	const size_t texts_drawn = driver->calls.size();
	// 200 pixels of rows of the font's height, plus the partial row.
	EXPECT_LE(texts_drawn, (size_t)(200 / table->getRowHeight() + 2) * 4);
	EXPECT_GT(texts_drawn, 0u);
}

} // namespace
