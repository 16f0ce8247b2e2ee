#include "gui/widgets/gui_scroll_container.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

// A scroll bar whose thumb length can be read.
class PageSizeBar : public GUIScrollBar
{
public:
	using GUIScrollBar::GUIScrollBar;
	s32 pageSize() const { return PageSize; }
};

// A content element that counts its draws and the events that reach it.
class CountingElement : public gui::IGUIElement
{
public:
	CountingElement(gui::IGUIEnvironment *env, gui::IGUIElement *parent, const core::rect<s32> &r) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, -1, r)
	{
	}
	void draw() override { ++draws; }
	bool OnEvent(const SEvent &event) override
	{
		++events;
		return gui::IGUIElement::OnEvent(event);
	}
	int draws = 0;
	int events = 0;
};

class ScrollContainerTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		clipper = new CountingElement(env, env->getRootGUIElement(), core::rect<s32>(0, 0, 100, 100));
		clipper->drop();
		bar = new PageSizeBar(env, env->getRootGUIElement(), -1, core::rect<s32>(110, 0, 130, 100), false, tsrc);
		bar->drop();
	}
	GUIScrollContainer *makeContainer(const std::string &orientation, f32 factor, const core::rect<s32> &r =
			core::rect<s32>(0, 0, 100, 100))
	{
		auto *c = new GUIScrollContainer(env, clipper, -1, r, orientation, factor);
		c->drop();
		return c;
	}
	CountingElement *addChild(gui::IGUIElement *parent, const core::rect<s32> &r)
	{
		auto *e = new CountingElement(env, parent, r);
		e->drop();
		return e;
	}
	void wheel(s32 x, s32 y, f32 amount, u32 buttons)
	{
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.Wheel = amount;
		e.MouseInput.ButtonStates = buttons;
		e.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
		container->OnEvent(e);
	}

	CountingElement *clipper = nullptr;
	PageSizeBar *bar = nullptr;
	GUIScrollContainer *container = nullptr;
};

TEST_F(ScrollContainerTest, BarRangeFromContent)
{
	struct RangeCase
	{
		const char *name;
		const char *orientation;
		f32 factor;
		std::optional<s32> padding;
		core::rect<s32> child;
		s32 expected_max;
		s32 expected_page;
	};
	// The bar starts at 0..100 with page size -1.
	const RangeCase cases[] = {
		{"no padding keeps the range", "vertical", 1.0f, std::nullopt, {0, 0, 50, 300}, 100, -1},
		{"factor 0 keeps the range", "vertical", 0.0f, 0, {0, 0, 50, 300}, 100, -1},
		{"fitting content", "vertical", 1.0f, 0, {0, 0, 50, 80}, 0, 80},
		{"25 px hidden at -0.1", "vertical", -0.1f, 0, {0, 0, 50, 125}, 250, 125},
		{"padding counts", "vertical", 1.0f, 10, {0, 0, 50, 125}, 35, 135},
		{"horizontal axis", "horizontal", 2.0f, 0, {0, 0, 151, 50}, 26, 151},
		{"undefined measures across", "", 1.0f, 0, {0, 0, 130, 500}, 30, 130},
	};
	for (const RangeCase &c : cases) {
		SCOPED_TRACE(c.name);
		bar->setMin(0);
		bar->setMax(100);
		bar->setPageSize(-1);
		container = makeContainer(c.orientation, c.factor);
		container->m_content_padding_px = c.padding;
		addChild(container, c.child);
		container->setScrollBar(bar);
		EXPECT_EQ(bar->getMin(), 0);
		EXPECT_EQ(bar->getMax(), c.expected_max);
		EXPECT_EQ(bar->pageSize(), c.expected_page);
		EXPECT_EQ(bar->getUpButton()->isEnabled(), c.expected_max != 0);
		container->remove();
	}
}

TEST_F(ScrollContainerTest, PositionMovesTheContentEdge)
{
	container = makeContainer("vertical", -0.1f);
	container->m_content_padding_px = 0;
	CountingElement *child = addChild(container, core::rect<s32>(0, 0, 50, 125));
	container->setScrollBar(bar);
	bar->setPos(250);
	container->updateScrolling();
	EXPECT_EQ(container->getRelativePosition(), core::rect<s32>(0, -25, 100, 100));
	EXPECT_EQ(child->getAbsolutePosition().UpperLeftCorner.Y, -25);

	GUIScrollContainer *undefined = makeContainer("Vertical", 1.0f);
	undefined->setScrollBar(bar);
	undefined->updateScrolling();
	EXPECT_EQ(undefined->getRelativePosition(), core::rect<s32>(0, 0, 100, 100));
}

TEST_F(ScrollContainerTest, WheelScrollsUnlessTheLeftButtonIsHeld)
{
	container = makeContainer("vertical", 1.0f);
	container->m_content_padding_px = 0;
	CountingElement *child = addChild(container, core::rect<s32>(0, 0, 50, 500));
	container->setScrollBar(bar);
	bar->setSmallStep(10);

	wheel(20, 20, -1.0f, 1);
	EXPECT_EQ(bar->getPos(), 0);
	EXPECT_EQ(clipper->events, 1);

	const int child_events = child->events;
	wheel(20, 20, -1.0f, 0);
	EXPECT_GT(bar->getPos(), 0);
	EXPECT_EQ(env->getFocus(), bar);
	// The element under the pointer hears of the moved content.
	EXPECT_GT(child->events, child_events);
}

TEST_F(ScrollContainerTest, DrawsOnlyChildrenInsideTheClip)
{
	container = makeContainer("vertical", 1.0f);
	CountingElement *inside = addChild(container, core::rect<s32>(0, 90, 50, 110));
	CountingElement *touching = addChild(container, core::rect<s32>(0, 100, 50, 120));
	CountingElement *left = addChild(container, core::rect<s32>(-20, 0, 0, 10));
	CountingElement *noclip = addChild(container, core::rect<s32>(0, 200, 50, 220));
	noclip->setNotClipped(true);
	container->draw();
	EXPECT_EQ(inside->draws, 1);
	EXPECT_EQ(touching->draws, 0);
	EXPECT_EQ(left->draws, 0);
	EXPECT_EQ(noclip->draws, 1);
	container->setVisible(false);
	container->draw();
	EXPECT_EQ(inside->draws, 1);
}

TEST_F(ScrollContainerTest, ScrollBarArrowsAreStyledButtonsWithoutTextureSource)
{
	auto *plain = new GUIScrollBar(env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 200, 20), true, nullptr);
	ASSERT_NE(dynamic_cast<GUIButton *>(plain->getUpButton()), nullptr);
	ASSERT_NE(dynamic_cast<GUIButton *>(plain->getDownButton()), nullptr);
	EXPECT_TRUE(plain->getUpButton()->isVisible());
	EXPECT_EQ(plain->getUpButton()->getRelativePosition(), core::rect<s32>(0, 0, 20, 20));
	EXPECT_EQ(plain->getDownButton()->getRelativePosition(), core::rect<s32>(180, 0, 200, 20));
	EXPECT_FALSE(plain->getUpButton()->isTabStop());
	EXPECT_TRUE(plain->getUpButton()->isSubElement());
	// Only the two arrows are children: the engine's own were removed.
	EXPECT_EQ(plain->getChildren().size(), 2u);
	env->drawAll();

	// Held down, the styled arrow scrolls the bar as the engine's own did.
	SEvent press{};
	press.EventType = EET_MOUSE_INPUT_EVENT;
	press.MouseInput.X = 190;
	press.MouseInput.Y = 10;
	press.MouseInput.ButtonStates = 1;
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	env->postEventFromUser(press);
	EXPECT_TRUE(plain->getDownButton()->isPressed());
	env->drawAll();
	EXPECT_GT(plain->getTargetPos(), 0);
	SEvent release = press;
	release.MouseInput.ButtonStates = 0;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	env->postEventFromUser(release);
	EXPECT_FALSE(plain->getDownButton()->isPressed());
	plain->drop();
}

// Sizes and factors a server form may give: no division by zero, no
// position that is not a number, factors that are not finite scroll
// nothing.
TEST_F(ScrollContainerTest, DegenerateSizesAndFactors)
{
	const f32 inf = std::numeric_limits<f32>::infinity();
	const f32 factors[] = {std::nanf(""), inf, -inf};
	for (f32 factor : factors) {
		SCOPED_TRACE(factor);
		vxtest::LogCapture warnings(LL_WARNING);
		bar->setMax(100);
		bar->setPos(40);
		container = makeContainer("vertical", factor, core::rect<s32>(0, 5, 100, 100));
		EXPECT_TRUE(warnings.contains("Scroll container"));
		container->m_content_padding_px = 0;
		addChild(container, core::rect<s32>(0, 0, 50, 500));
		container->setScrollBar(bar);
		EXPECT_EQ(bar->getMax(), 100);
		container->updateScrolling();
		EXPECT_EQ(container->getRelativePosition(), core::rect<s32>(0, 5, 100, 100));
		container->remove();
	}

	// No visible extent: the range follows the content, the thumb stays.
	bar->setPageSize(33);
	container = makeContainer("vertical", 1.0f, core::rect<s32>(0, 200, 100, 300));
	container->m_content_padding_px = 0;
	addChild(container, core::rect<s32>(0, 0, 50, 100));
	container->setScrollBar(bar);
	EXPECT_EQ(bar->pageSize(), 33);
	// The clip collapsed onto the parent's bottom edge: 200 px below it.
	EXPECT_EQ(bar->getMax(), 200);
	container->remove();

	// 100,000 px content with huge padding and a tiny factor.
	container = makeContainer("vertical", 1e-30f);
	container->m_content_padding_px = 2000000000;
	addChild(container, core::rect<s32>(0, 0, 100000, 100000));
	container->setScrollBar(bar);
	EXPECT_EQ(bar->getMax(), std::numeric_limits<s32>::max());
	EXPECT_GT(bar->pageSize(), 0);
	bar->setPos(bar->getMax());
	container->updateScrolling();
	EXPECT_EQ(container->getRelativePosition().UpperLeftCorner.Y, 0);
	container->remove();

	// An empty container of size 0.
	container = makeContainer("horizontal", 3.0f, core::rect<s32>(0, 0, 0, 0));
	container->m_content_padding_px = 0;
	container->setScrollBar(bar);
	EXPECT_EQ(bar->getMax(), 0);
	container->updateScrolling();
	EXPECT_EQ(container->getRelativePosition().UpperLeftCorner, core::vector2d<s32>(0, 0));
}

} // namespace
