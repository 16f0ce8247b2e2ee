// The table in a real SDL window under Xvfb, its input sent by xdotool: X
// clicks, double clicks counted by the device, wheel notches and typed
// letters reach the table through the GUI environment. The typed-search
// clock is moved by hand between letters.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_table.h"
#include "tests/support/gl_frame.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

// Counts the table's change events; the typed-search clock is the test's.
class InputTable : public GUITable
{
public:
	using GUITable::GUITable;
	u64 now_ms = 100000;

protected:
	u64 currentTimeMs() const override { return now_ms; }
};

class TableEventCounter : public gui::IGUIElement
{
public:
	explicit TableEventCounter(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1,
					core::rect<s32>(0, 0, 320, 240))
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

class TableX11Input : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		sdl = dynamic_cast<CEngineDeviceSDL *>(gl.device);
		ASSERT_NE(sdl, nullptr);
		env = gl.device->getGUIEnvironment();
		face = fonts::FontFace::loadFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
		ASSERT_NE(face, nullptr);
		font = fonts::FreeTypeFont::createTTFont(gl.driver, face, 16, true, true, 0);
		ASSERT_NE(font, nullptr);
		env->getSkin()->setFont(font);
		counter = new TableEventCounter(env);
		table = new InputTable(env, counter, -1, core::rect<s32>(10, 10, 310, 230), nullptr);

		window_id = vxtest::x11WindowId(sdl->getWindow());
		ASSERT_FALSE(window_id.empty());
		ASSERT_TRUE(vxtest::focus_window(window_id, sdl->getWindow(), [this](auto &&holds) { return pump(holds); }));
		env->setFocus(table);
	}
	void TearDown() override
	{
		if (table)
			table->drop();
		if (counter)
			counter->drop();
		if (env)
			env->clear();
		if (font)
			font->drop();
		if (face)
			face->drop();
	}
	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			gl.device->run();
			gl.begin(video::SColor(255, 0, 0, 0));
			env->drawAll();
			gl.driver->endScene();
			return holds();
		});
	}
	void moveTo(s32 x, s32 y)
	{
		xdotool({"mousemove", "--window", window_id, std::to_string(x), std::to_string(y)});
	}
	s32 rowY(s32 visible_i) const
	{
		return 10 + 1 + visible_i * table->getRowHeight() + table->getRowHeight() / 2 -
		       table->getScrollBar()->getPos();
	}
	s32 cellX(s32 visible_i, GUITable::ColumnType type) const
	{
		const auto &row = table->getRows()[table->getVisibleRows()[visible_i]];
		for (const auto &cell : row.cells)
			if (cell.content_type == type)
				return 10 + 1 + (cell.xmin + cell.xmax) / 2;
		ADD_FAILURE() << "no such cell";
		return 0;
	}
	// A tree: a(0) > b(1), c(0) > d(1), closed.
	void fillTree()
	{
		GUITable::TableColumns cols(2);
		cols[0].type = "tree";
		cols[1].type = "text";
		std::vector<std::string> cells = {"0", "a", "1", "b", "0", "c", "1", "d"};
		table->setTable({}, cols, cells);
	}
	size_t visibleCount() const { return table->getVisibleRows().size(); }

	vxtest::GlFrame gl{320, 240};
	CEngineDeviceSDL *sdl = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	fonts::FontFace *face = nullptr;
	fonts::FreeTypeFont *font = nullptr;
	TableEventCounter *counter = nullptr;
	InputTable *table = nullptr;
	std::string window_id;
};

TEST_F(TableX11Input, ToggleClickAndDoubleClick)
{
	fillTree();
	ASSERT_EQ(visibleCount(), 2u);
	moveTo(cellX(0, GUITable::COLUMN_TYPE_TREE), rowY(0));
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return visibleCount() == 3u; }));
	EXPECT_EQ(table->getSelected(), 0);
	EXPECT_EQ(counter->changes, 0);

	// c is visible row 2 now.
	moveTo(cellX(2, GUITable::COLUMN_TYPE_TEXT), rowY(2));
	xdotool({"click", "--repeat", "2", "--delay", "100", "1"});
	ASSERT_TRUE(pump([&] { return visibleCount() == 4u; }));
	EXPECT_EQ(table->getSelected(), 3);
	EXPECT_EQ(table->checkEvent(), "DCL:3:2");
}

TEST_F(TableX11Input, KeysTypedSearchAndWheel)
{
	std::vector<std::string> items = {"apple", "banana", "avocado", "cherry", "abacus"};
	for (int i = 0; i < 40; ++i)
		items.push_back("row " + std::to_string(i));
	table->setTextList(items, false);

	xdotool({"key", "Down"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 1; }));
	xdotool({"key", "End"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == (s32)items.size(); }));
	xdotool({"key", "Home"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 1; }));

	// "a" then "a" again within the window steps to the next a-row.
	xdotool({"key", "a"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 3; }));
	table->now_ms += 100;
	xdotool({"key", "a"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 5; }));
	// "a" "b" within the window: rows starting with "ab"; after the window
	// a lone "c".
	table->setSelected(1);
	table->now_ms += 1000;
	xdotool({"key", "a"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 3; }));
	table->now_ms += 100;
	xdotool({"key", "b"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 5; }));
	table->now_ms += 500;
	xdotool({"key", "c"});
	ASSERT_TRUE(pump([&] { return table->getSelected() == 4; }));

	// One wheel notch down: 1.5 rows.
	table->getScrollBar()->setPos(0);
	moveTo(100, 100);
	xdotool({"click", "5"});
	const s32 want = 3 * table->getRowHeight() / 2;
	ASSERT_TRUE(pump([&] { return table->getScrollBar()->getTargetPos() == want; }))
			<< table->getScrollBar()->getTargetPos() << " vs " << want;
}

} // namespace
