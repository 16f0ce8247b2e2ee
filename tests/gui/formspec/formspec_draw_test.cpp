// Drawing a form over the engine clock: which tooltip shows, when and
// where, the held item's place, the cursor shape, and the element reached
// with Tab scrolled into its container's view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/widgets/gui_hypertext.h"
#include "tests/gui/formspec/form_submit_fixture.h"

namespace
{
using formtest::SubmitFixture;
using formtest::SubmitMenu;

class RecordingCursor : public gui::ICursorControl
{
public:
	void setVisible(bool) override {}
	bool isVisible() const override { return true; }
	void setPosition(const core::vector2d<f32> &) override {}
	void setPosition(f32, f32) override {}
	void setPosition(const core::vector2d<s32> &) override {}
	void setPosition(s32, s32) override {}
	const core::vector2d<s32> &getPosition(bool) override { return m_pos; }
	core::vector2d<f32> getRelativePosition(bool) override { return {0, 0}; }
	void setReferenceRect(core::rect<s32> *) override {}
	void setRelativeMode(bool) override {}
	void setActiveIcon(gui::ECURSOR_ICON icon) override
	{
		active = icon;
		++changes;
	}
	gui::ECURSOR_ICON getActiveIcon() const override { return active; }

	gui::ECURSOR_ICON active = gui::ECI_NORMAL;
	int changes = 0;

private:
	core::vector2d<s32> m_pos{0, 0};
};

v2s32 centre(gui::IGUIElement *e)
{
	const core::rect<s32> &r = e->getAbsolutePosition();
	return {(r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2};
}

class FormDrawTest : public SubmitFixture
{
protected:
	// One frame with the pointer at p, the clock advanced by ms first.
	std::wstring frame(SubmitMenu *m, v2s32 p, u32 ms = 0)
	{
		advance(ms);
		m->setPointer(p);
		m->drawMenu();
		return m->shownTooltip();
	}
};

TEST_F(FormDrawTest, TooltipDelayOnTheEngineClock)
{
	SubmitMenu *m = built("size[6,4]button[1,1;2,1;b;B]tooltip[b;Help]");
	const v2s32 over = centre(m->widget("b"));
	m->setTooltipDelay(0);
	EXPECT_EQ(frame(m, over), L"Help");

	m = built("size[6,4]button[1,1;2,1;b;B]tooltip[b;Help]");
	m->setTooltipDelay(400);
	EXPECT_EQ(frame(m, over), L"");
	EXPECT_EQ(frame(m, over, 399), L"");
	EXPECT_EQ(frame(m, over, 1), L"Help");
	// Leaving and coming back starts the wait again.
	EXPECT_EQ(frame(m, {2, 2}, 10), L"");
	EXPECT_EQ(frame(m, over, 10), L"");
	EXPECT_EQ(frame(m, over, 400), L"Help");
	// A pointer press (an inventory click) restarts it too.
	m->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, over, 1));
	EXPECT_EQ(frame(m, over, 300), L"");
	EXPECT_EQ(frame(m, over, 399), L"");
	EXPECT_EQ(frame(m, over, 1), L"Help");
}

TEST_F(FormDrawTest, ChildWithoutIdShowsItsAncestorsTooltip)
{
	SubmitMenu *m = built("size[6,4]button[1,1;2,1;b;B]tooltip[b;Help]");
	m->setTooltipDelay(0);
	gui::IGUIElement *button = m->widget("b");
	const core::rect<s32> inner(0, 0, button->getRelativePosition().getWidth(),
			button->getRelativePosition().getHeight());
	auto *child = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, button, -1, inner);
	child->drop();
	ASSERT_EQ(env->getRootGUIElement()->getElementFromPoint(centre(button)), child);
	EXPECT_EQ(frame(m, centre(button)), L"Help");
}

TEST_F(FormDrawTest, AreaTooltipsAndTheLastSetWins)
{
	// Kept left of the recording driver's first 640 pixels, where the GUI
	// root ends.
	SubmitMenu *m = built("formspec_version[3]size[8,6]tooltip[0,0;2,2;First]tooltip[1,1;2,2;Second]"
			"button[0,3;2,2;b;B]tooltip[b;Named]tooltip[0,3;2,2;Area]");
	m->setTooltipDelay(0);
	ASSERT_EQ(m->tooltipRects().size(), 3u);
	const core::rect<s32> first = m->tooltipRects()[0].first->getAbsolutePosition();
	const core::rect<s32> second = m->tooltipRects()[1].first->getAbsolutePosition();
	// Where the two overlap, the earlier one; elsewhere each its own.
	const v2s32 both((first.LowerRightCorner.X + second.UpperLeftCorner.X) / 2,
			(first.LowerRightCorner.Y + second.UpperLeftCorner.Y) / 2);
	EXPECT_EQ(frame(m, both), L"First");
	EXPECT_EQ(frame(m, second.LowerRightCorner - v2s32(2, 2)), L"Second");
	EXPECT_EQ(frame(m, first.UpperLeftCorner - v2s32(2, 2)), L"");
	// Over the button both apply: its own tooltip, set later, wins; while
	// it waits for its delay the area's shows.
	const v2s32 over = centre(m->widget("b"));
	EXPECT_EQ(frame(m, over), L"Named");
	m->setTooltipDelay(1000);
	EXPECT_EQ(frame(m, over, 10), L"Area");
}

// Counts the draws of the element it is put into.
class DrawProbe : public gui::IGUIElement
{
public:
	DrawProbe(gui::IGUIEnvironment *env, gui::IGUIElement *parent, int *draws) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, -1, core::rect<s32>(0, 0, 1, 1)), m_draws(draws)
	{
	}
	void draw() override { ++*m_draws; }

private:
	int *m_draws;
};

TEST_F(FormDrawTest, HyperTipsDrawOnlyInThePassesThatShowThem)
{
	SubmitMenu *m = built("formspec_version[3]size[8,6]button[0,3;2,1;b;B]hypertip[b;;4;tip;Named]"
			"hypertip[0,0;2,2;;4;area;Area]hypertip[1,0;2,2;;4;later;Later]");
	m->setTooltipDelay(0);
	// Area tips have their elements from the start, named ones not yet.
	ASSERT_EQ(m->hypertipElements().size(), 2u);
	int area_draws = 0;
	int later_draws = 0;
	new DrawProbe(env, m->hypertipElements()[0].first, &area_draws);
	new DrawProbe(env, m->hypertipElements()[1].first, &later_draws);
	const core::rect<s32> later = m->hypertipElements()[1].second.rect;

	// Left of the recording driver's first 640 pixels, where the GUI root
	// ends. The areas overlap (0 to 2 and 1 to 3 wide); where they do, only the earlier tip draws; none of them
	// stays visible after the pass.
	const v2s32 both(later.UpperLeftCorner.X + 2, later.UpperLeftCorner.Y + 2);
	frame(m, both);
	EXPECT_EQ(area_draws, 1);
	EXPECT_EQ(later_draws, 0);
	for (const auto &entry : m->hypertipElements())
		EXPECT_FALSE(entry.first->isVisible());
	frame(m, later.LowerRightCorner - v2s32(2, 2));
	EXPECT_EQ(area_draws, 1);
	EXPECT_EQ(later_draws, 1);
	frame(m, {1, 1});
	EXPECT_EQ(area_draws, 1);
	EXPECT_EQ(later_draws, 1);

	// The named tip is made by the first hover that lasts, under the
	// button's parent with the button's id, and shows from the next pass.
	const v2s32 over = centre(m->widget("b"));
	frame(m, over);
	ASSERT_EQ(m->hypertipElements().size(), 3u);
	GUIHyperText *named = m->hypertipElements()[2].first;
	EXPECT_EQ(named->getParent(), m->widgetNamed("b").getParent());
	EXPECT_EQ(named->getID(), m->widgetNamed("b").getID());
	EXPECT_FALSE(named->isVisible());
	int named_draws = 0;
	new DrawProbe(env, named, &named_draws);
	frame(m, over);
	EXPECT_EQ(named_draws, 0);
	EXPECT_TRUE(named->isVisible());
	frame(m, over);
	EXPECT_EQ(named_draws, 1);
	// Made once per build.
	EXPECT_EQ(m->hypertipElements().size(), 3u);
	// Pointer gone: drawn in the pass that hides it, then no more.
	frame(m, {1, 1});
	EXPECT_FALSE(named->isVisible());
	frame(m, {1, 1});
	EXPECT_EQ(named_draws, 2);
}

TEST_F(FormDrawTest, HostileTooltipsAreBounded)
{
	std::string lines;
	for (int i = 0; i < 10000; ++i)
		lines += "line\\n";
	for (const std::string &text : {std::string(1 << 20, 'x'), lines}) {
		SubmitMenu *m = built("size[6,4]button[1,1;2,1;b;B]tooltip[b;" + text + "]");
		m->setTooltipDelay(0);
		const std::wstring shown = frame(m, centre(m->widget("b")));
		EXPECT_FALSE(shown.empty());
		EXPECT_LE(shown.size(), 8192u);
		EXPECT_LE(std::count(shown.begin(), shown.end(), L'\n'), 60);
	}
}

TEST_F(FormDrawTest, TooltipPlacement)
{
	struct Case
	{
		const char *what;
		v2s32 pointer;
		bool touch;
		core::rect<s32> expected;
	};
	// 100 x 30 tooltips, button height 20, on 800 x 600.
	const Case cases[] = {
		{"free", {100, 100}, false, {120, 120, 220, 150}},
		{"right edge", {700, 100}, false, {680, 120, 780, 150}},
		{"bottom edge", {100, 570}, false, {120, 550, 220, 580}},
		{"both: a tooltip higher", {700, 570}, false, {680, 520, 780, 550}},
		{"touch, left half", {100, 100}, true, {160, 100, 260, 130}},
		{"touch, right half", {500, 100}, true, {340, 100, 440, 130}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SubmitMenu::tooltipRect(c.pointer, {100, 30}, 20, c.touch, {800, 600}), c.expected);
	}
	// Tips too big for their room start at the window's edge, never left
	// of it or above it.
	struct BigCase
	{
		const char *what;
		v2s32 pointer;
		v2s32 size;
		bool touch;
		core::rect<s32> expected;
	};
	const BigCase big[] = {
		{"wider than the window", {400, 100}, {900, 30}, false, {0, 120, 900, 150}},
		{"taller than the window", {100, 300}, {100, 700}, false, {120, 0, 220, 700}},
		{"both, taller than half the window", {700, 570}, {100, 400}, false, {680, 0, 780, 400}},
		{"touch just right of the middle", {420, 100}, {500, 30}, true, {0, 100, 500, 130}},
	};
	for (const BigCase &c : big) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SubmitMenu::tooltipRect(c.pointer, c.size, 20, c.touch, {800, 600}), c.expected);
	}

	// Through the element: the size is the text's plus the padding.
	SubmitMenu *m = built("size[6,4]button[1,1;2,1;b;B]tooltip[b;Help]");
	m->setTooltipDelay(0);
	const v2s32 over = centre(m->widget("b"));
	ASSERT_EQ(frame(m, over), L"Help");
	gui::IGUIStaticText *tip = m->tooltipElement();
	const v2s32 size(tip->getTextWidth() + m->getButtonHeight(), tip->getTextHeight() + 5);
	EXPECT_GT(tip->getTextWidth(), 0);
	EXPECT_EQ(tip->getAbsolutePosition(), SubmitMenu::tooltipRect(over, size, m->getButtonHeight(), false, {1280, 720}));
}

// The tip's background: the tooltip's own colour, the form's default where
// it names none, and a background the text itself sets over both; each
// lasts past the next re-layout of the tip's lines.
TEST_F(FormDrawTest, TooltipBackgrounds)
{
	struct Case
	{
		const char *tooltip;
		const wchar_t *shown;
		video::SColor background;
	};
	const Case cases[] = {
		{"tooltip[b;Help;#ff0000;#00ff00]", L"Help", video::SColor(255, 255, 0, 0)},
		{"tooltip[b;Help]", L"Help", video::SColor(255, 110, 130, 60)},
		{"tooltip[b;\x1b(b@#0000ff)Help;#ff0000;#ffffff]", L"Help", video::SColor(255, 0, 0, 255)},
		{"tooltip[0,0;6,4;Area;#204060;#ffffff]", L"Area", video::SColor(255, 0x20, 0x40, 0x60)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.tooltip);
		SubmitMenu *m = built(std::string("formspec_version[3]size[6,4]button[1,1;2,1;b;B]") + c.tooltip);
		m->setTooltipDelay(0);
		const v2s32 over = centre(m->widget("b"));
		frame(m, over);
		ASSERT_EQ(frame(m, over), c.shown);
		gui::IGUIStaticText *tip = m->tooltipElement();
		tip->setWordWrap(false); // lays the lines out again
		EXPECT_TRUE(tip->isDrawBackgroundEnabled());
		EXPECT_EQ(tip->getBackgroundColor().color, c.background.color);
	}
}

TEST_F(FormDrawTest, HeldItemRectangle)
{
	struct Case
	{
		const char *what;
		v2s32 pointer;
		core::rect<s32> expected;
	};
	const core::rect<s32> view(0, 0, 800, 600);
	const Case cases[] = {
		{"centred", {400, 300}, {380, 280, 420, 320}},
		{"right edge", {795, 300}, {760, 280, 800, 320}},
		{"bottom right", {799, 599}, {760, 560, 800, 600}},
		{"top left", {3, 4}, {0, 0, 40, 40}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SubmitMenu::heldItemRect(c.pointer, {40, 40}, view), c.expected);
	}
	// A viewport smaller than the slot: centred, not pushed.
	EXPECT_EQ(SubmitMenu::heldItemRect({10, 10}, {40, 40}, {0, 0, 30, 30}), core::rect<s32>(-10, -10, 30, 30));
}

TEST_F(FormDrawTest, CursorShapes)
{
	auto *cursor = new RecordingCursor();
	device->setCursorControl(cursor);
	SubmitMenu *m = built("size[8,6]field[1,1;3,1;f;;x]");
	gui::IGUIElement *hyper = m->addPlainField("h", FormspecFieldKind::HyperText, {200, 150, 260, 200}, gui::ECI_IBEAM);

	frame(m, centre(m->widget("f")));
	EXPECT_EQ(cursor->active, gui::ECI_IBEAM);
	frame(m, {2, 2});
	EXPECT_EQ(cursor->active, gui::ECI_NORMAL);
	// Hypertext keeps what it set itself.
	cursor->active = gui::ECI_HAND;
	const int before = cursor->changes;
	frame(m, centre(hyper));
	EXPECT_EQ(cursor->active, gui::ECI_HAND);
	EXPECT_EQ(cursor->changes, before);
	device->setCursorControl(nullptr);
	cursor->drop();
}

TEST_F(FormDrawTest, TabFocusScrollsIntoTheContainersView)
{
	for (s32 height : {20, 300}) {
		SCOPED_TRACE(height);
		SubmitMenu *m = built("size[8,6]");
		auto *view = new gui::IGUIElement(gui::EGUIET_ELEMENT, env, m, -1, {0, 0, 200, 100});
		view->drop();
		auto *container = new GUIScrollContainer(env, view, -1, {0, 0, 200, 2000}, "vertical", -1.0f);
		GUIScrollBar *bar = m->addScrollBar("sb", 0);
		bar->setMax(2000);
		container->setScrollBar(bar);
		m->addScrollContainer("sb", container);
		gui::IGUIElement *target = env->addEditBox(L"", {10, 500, 100, 500 + height}, true, container);
		target->setTabStop(true);
		env->setFocus(target);
		m->setTabNavigation();
		frame(m, {0, 0});
		if (height == 20) {
			// Centred: (100 - 20) / 2 below the view's top.
			EXPECT_EQ(bar->getPos(), 460);
			EXPECT_EQ(target->getAbsolutePosition().UpperLeftCorner.Y - view->getAbsolutePosition().UpperLeftCorner.Y,
					40);
		} else {
			EXPECT_EQ(bar->getPos(), 0);
		}
	}
}

} // namespace
