// Containers, scroll containers and scroll bars of a form: offsets and
// their stack, the clipping frame, the binding of containers to bars, the
// options that configure bars, and scrolling with hostile numbers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "tests/gui/formspec/form_lists_access.h"
#include "tests/support/log_capture.h"

namespace
{
using formtest::ListsFixture;
using formtest::ListsMenu;
using vxtest::LogCapture;

const std::string k_head = "formspec_version[6]size[10,8]";
const std::string k_no_start = "Invalid container end element, no matching container start element";
const std::string k_never_closed = "Invalid formspec string: container was never closed!";

class FormContainersTest : public ListsFixture
{
protected:
	GUIScrollBar *bar(ListsMenu *m, size_t i = 0) { return m->scrollbars().at(i).second; }
	GUIScrollContainer *scroller(ListsMenu *m, size_t i = 0) { return m->scrollContainers().at(i).second; }
};

TEST_F(FormContainersTest, ContainerOffsetsAndTheirErrors)
{
	struct Case
	{
		std::string body;
		v2f offset;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{"container[1,2;3]", {1, 2}, {k_never_closed}},
		{"container[1]", {0, 0}, {"Invalid container start element (1): '1'"}},
		{"container[1,1]container[2,2]", {3, 3}, {k_never_closed}},
		{"container[1,1]container[2,2]container_end[]", {1, 1}, {k_never_closed}},
		{"container[1,1]container[2,2]container_end[]container_end[]", {0, 0}, {}},
		{"container[0.5,-1,9]container_end[]", {0, 0}, {}},
		{"container_end[]", {0, 0}, {k_no_start}},
		{"container[1,1]container_end[]container_end[]container_end[]", {0, 0}, {k_no_start, k_no_start}},
		{"container[nan,inf]", {0, 0}, {k_never_closed}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.body);
		LogCapture errors(LL_ERROR);
		ListsMenu *m = built(k_head + c.body);
		EXPECT_EQ(m->posOffset(), c.offset);
		EXPECT_EQ(errors.lines(), c.errors);
	}
}

TEST_F(FormContainersTest, ElementsInsideContainersAreShifted)
{
	ListsMenu *m = built(k_head + "container[1,2]container[1,1]scrollbar[1,1;1,2;vertical;s;0]container_end[]"
			"scrollbar[1,1;1,2;vertical;t;0]container_end[]scrollbar[1,1;1,2;vertical;u;0]");
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(m->widgetNamed("s").getRelativePosition().UpperLeftCorner, v2s32(3 * img, 4 * img));
	EXPECT_EQ(m->widgetNamed("t").getRelativePosition().UpperLeftCorner, v2s32(2 * img, 3 * img));
	EXPECT_EQ(m->widgetNamed("u").getRelativePosition().UpperLeftCorner, v2s32(img, img));
}

TEST_F(FormContainersTest, ScrollContainerCreation)
{
	struct Case
	{
		std::string element;
		GUIScrollContainer::Orientation orientation;
		f32 factor_units; // of -imgsize, or the raw factor for an unknown orientation
		bool raw_factor;
		std::optional<f32> padding_units;
		std::string warning;
	};
	const std::string diagonal_warning =
			"GUIFormSpecMenu::parseScrollContainer(): Invalid scroll_container orientation: diagonal";
	const Case cases[] = {
		{"scroll_container[0,0;5,5;sb;vertical]", GUIScrollContainer::Orientation::VERTICAL, 0.1f, false, {}, ""},
		{"scroll_container[0,0;5,5;sb;horizontal;0.5]", GUIScrollContainer::Orientation::HORIZONTAL, 0.5f, false,
				{}, ""},
		{"scroll_container[0,0;5,5;sb;vertical;;2]", GUIScrollContainer::Orientation::VERTICAL, 0.1f, false, 2.0f,
				""},
		{"scroll_container[0,0;5,5;sb;diagonal;0.3;1]", GUIScrollContainer::Orientation::UNDEFINED, 0.3f, true,
				1.0f, diagonal_warning},
		{"scroll_container[0,0;5,5;sb;vertical;0]", GUIScrollContainer::Orientation::VERTICAL, 0.0f, false, {}, ""},
		{"scroll_container[0,0;5,5;sb;vertical;1e30]", GUIScrollContainer::Orientation::VERTICAL, 1e30f, false, {},
				""},
		{"scroll_container[0,0;5,5;sb;vertical;nan]", GUIScrollContainer::Orientation::VERTICAL, 0.0f, false, {},
				""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.element);
		LogCapture warnings(LL_WARNING);
		ListsMenu *m = built(k_head + c.element + "scroll_container_end[]");
		ASSERT_EQ(m->scrollContainers().size(), 1u);
		EXPECT_EQ(m->scrollContainers()[0].first, "sb");
		GUIScrollContainer *s = scroller(m);
		const f32 img = static_cast<f32>(m->getImgsize().Y);
		EXPECT_EQ(s->getOrientation(), c.orientation);
		EXPECT_FLOAT_EQ(s->getScrollFactor(), c.raw_factor ? c.factor_units : c.factor_units * -img);
		if (c.padding_units)
			EXPECT_EQ(s->m_content_padding_px, static_cast<s32>(*c.padding_units * img));
		else
			EXPECT_FALSE(s->m_content_padding_px.has_value());
		EXPECT_EQ(warnings.contains(diagonal_warning), !c.warning.empty());
		// The frame clips at the given rectangle; the content starts at its
		// corner with the frame's size.
		const s32 side = 5 * m->getImgsize().X;
		EXPECT_EQ(s->getParent()->getRelativePosition(), core::rect<s32>(0, 0, side, side));
		EXPECT_EQ(s->getParent()->getID(), 0);
		EXPECT_EQ(s->getRelativePosition(), core::rect<s32>(0, 0, side, side));
		const GUIFormSpecMenu::FieldSpec *spec = m->specById(s->getID());
		ASSERT_NE(spec, nullptr);
		EXPECT_FALSE(spec->send);
		EXPECT_EQ(spec->kind, FormspecFieldKind::Unknown);
	}
}

TEST_F(FormContainersTest, ScrollContainerEndsAndNesting)
{
	const std::string no_match = "Invalid scroll_container end element, no matching scroll_container start element";
	const std::string left_open = "Invalid scroll_container end element, an inner container was left open";
	const std::string never_closed = "Invalid formspec string: scroll_container was never closed!";
	struct Case
	{
		std::string body;
		std::vector<std::string> errors;
		v2f offset;
	};
	const Case cases[] = {
		{"scroll_container_end[]", {no_match}, {0, 0}},
		{"container[1,1]scroll_container_end[]", {no_match, k_never_closed}, {1, 1}},
		{"scroll_container[0,0;5,5;sb;vertical]container[1,1]scroll_container_end[]",
				{left_open, never_closed}, {1, 1}},
		// Accepted: the end pops the inner container's entry, so the scroll
		// container's own is what is left open.
		{"scroll_container[0,0;5,5;sb;vertical]container[0,0]scroll_container_end[]", {k_never_closed}, {0, 0}},
		{"container[2,2]scroll_container[0,0;5,5;sb;vertical]scroll_container_end[]", {k_never_closed}, {2, 2}},
		{"scroll_container[0,0;5,5;sb;vertical]", {never_closed}, {0, 0}},
		{"scroll_container[0;5,5;sb;vertical]", {"Invalid pos for element scroll_container specified: \"0\""},
				{0, 0}},
		{"scroll_container[0,0;5;sb;vertical]",
				{"Invalid geometry for element scroll_container specified: \"5\""}, {0, 0}},
		{"scroll_container[0,0;5,5;sb]", {"Invalid scroll_container start element(3): '0,0;5,5;sb'"}, {0, 0}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.body);
		LogCapture errors(LL_ERROR);
		ListsMenu *m = built(k_head + c.body);
		EXPECT_EQ(errors.lines(), c.errors);
		EXPECT_EQ(m->posOffset(), c.offset);
	}

	// Elements inside land in the content, placed from its corner.
	ListsMenu *m = built(k_head + "container[1,1]scroll_container[1,1;5,5;sb;vertical]scrollbar[1,0;1,1;vertical;"
			"in;0]scroll_container_end[]scrollbar[0,0;1,1;vertical;out;0]container_end[]");
	const s32 img = m->getImgsize().X;
	EXPECT_EQ(m->widgetNamed("in").getParent(), scroller(m));
	EXPECT_EQ(m->widgetNamed("in").getRelativePosition().UpperLeftCorner, v2s32(img, 0));
	EXPECT_EQ(scroller(m)->getParent()->getRelativePosition().UpperLeftCorner, v2s32(2 * img, 2 * img));
	EXPECT_EQ(m->widgetNamed("out").getParent(), m);
	EXPECT_EQ(m->widgetNamed("out").getRelativePosition().UpperLeftCorner, v2s32(img, img));

	// Extra parameters from version 13 on.
	m = built("formspec_version[13]size[10,8]scroll_container[0,0;5,5;sb;vertical;0.1;0;x]scroll_container_end[]"
			"scrollbar[0,0;1,5;vertical;sb;0;x]");
	EXPECT_EQ(m->scrollContainers().size(), 1u);
	EXPECT_EQ(m->scrollbars().size(), 1u);
}

TEST_F(FormContainersTest, LegacyScrollContainerUsesTheImageSize)
{
	ListsMenu *m = built("size[10,8]real_coordinates[false]scroll_container[1,1;4,2;sb;vertical;0.1;0.5]"
			"scroll_container_end[]");
	const v2s32 img = m->getImgsize();
	EXPECT_NE(m->getPadding(), v2s32(0, 0));
	EXPECT_EQ(scroller(m)->getParent()->getRelativePosition(),
			core::rect<s32>(img.X, img.Y, 5 * img.X, 3 * img.Y));
}

TEST_F(FormContainersTest, BindingFindsTheFirstBarOfTheName)
{
	ListsMenu *m = built(k_head + "scroll_container[0,0;5,5;sb;vertical]box[0,1;1,1;#fff]scroll_container_end[]"
			"scrollbar[6,0;1,5;vertical;sb;20]scrollbar[7,0;1,5;vertical;sb;40]");
	const f32 factor = scroller(m)->getScrollFactor();
	// Bound after the end element: the first bar's value moved it.
	EXPECT_EQ(scroller(m)->getRelativePosition().UpperLeftCorner.Y, static_cast<s32>(20 * factor));
	bar(m, 1)->setPos(100);
	scroller(m)->updateScrolling();
	EXPECT_EQ(scroller(m)->getRelativePosition().UpperLeftCorner.Y, static_cast<s32>(20 * factor));
	bar(m, 0)->setPos(50);
	scroller(m)->updateScrolling();
	EXPECT_EQ(scroller(m)->getRelativePosition().UpperLeftCorner.Y, static_cast<s32>(50 * factor));

	// A container without a bar of its name never moves.
	m = built(k_head + "scroll_container[0,0;5,5;none;vertical]scroll_container_end[]scrollbar[6,0;1,5;vertical;sb;20]");
	scroller(m)->updateScrolling();
	EXPECT_EQ(scroller(m)->getRelativePosition().UpperLeftCorner.Y, 0);
}

TEST_F(FormContainersTest, ContentPaddingReplacesTheOptionsRange)
{
	// Content reaches 9 units down (the box's lower edge); padding half a
	// unit; 5 units visible.
	ListsMenu *m = built(k_head + "scrollbaroptions[min=5;max=7]"
			"scroll_container[0,0;5,5;sb;vertical;0.1;0.5]box[0,8;1,1;#fff]scroll_container_end[]"
			"scrollbar[6,0;1,5;vertical;sb;0]");
	const s32 img = m->getImgsize().Y;
	EXPECT_EQ(bar(m)->getMin(), 0);
	const f32 factor = std::fabs(scroller(m)->getScrollFactor());
	const s32 content = 9 * img + static_cast<s32>(0.5f * img);
	EXPECT_EQ(bar(m)->getMax(), static_cast<s32>(std::ceil(static_cast<f32>(content - 5 * img) / factor)));

	// Without padding the options' range holds.
	m = built(k_head + "scrollbaroptions[min=5;max=7]scroll_container[0,0;5,5;sb;vertical]box[0,8;1,1;#fff]"
			"scroll_container_end[]scrollbar[6,0;1,5;vertical;sb;0]");
	EXPECT_EQ(bar(m)->getMin(), 5);
	EXPECT_EQ(bar(m)->getMax(), 7);
	EXPECT_EQ(bar(m)->getPos(), 5);
}

TEST_F(FormContainersTest, ScrollBarOptions)
{
	using Arrows = gui::CGUIScrollBar::ArrowVisibility;
	struct Case
	{
		std::string options;
		s32 min, max, small, large, thumb;
		Arrows arrows;
		size_t warnings;
	};
	const Case cases[] = {
		{"", 0, 1000, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[min=10;max=5]", 10, 10, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[thumbsize=0]", 0, 1000, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[smallstep=-3;largestep=-1]", 0, 1000, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[largestep=0;smallstep=0]", 0, 1000, 10, 50, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[arrows= show ]", 0, 1000, 10, 100, 1, Arrows::SHOW, 0},
		{"scrollbaroptions[arrows=hide]", 0, 1000, 10, 100, 1, Arrows::HIDE, 0},
		{"scrollbaroptions[arrows=maybe]", 0, 1000, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[max=20;foo=1;min]", 0, 20, 10, 100, 1, Arrows::DEFAULT, 2},
		{"scrollbaroptions[max=a=b;min=x]", 0, 1000, 10, 100, 1, Arrows::DEFAULT, 1},
		{"scrollbaroptions[max=2147483647;min=-2147483648]", INT_MIN, INT_MAX, 10, 100, 1, Arrows::DEFAULT, 0},
		{"scrollbaroptions[max=99999999999;min=-99999999999;thumbsize=-2147483648]", INT_MIN, INT_MAX, 10, 100, 1,
				Arrows::DEFAULT, 0},
		{"scrollbaroptions[smallstep=2147483648;largestep=-2147483649;thumbsize=2147483647]", 0, 1000, INT_MAX, 100,
				INT_MAX, Arrows::DEFAULT, 0},
		{"scrollbaroptions[thumbsize=4]scrollbaroptions[max=300]", 0, 300, 10, 100, 4, Arrows::DEFAULT, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.options);
		LogCapture warnings(LL_WARNING);
		ListsMenu *m = built(k_head + c.options + "scrollbar[0,0;1,5;vertical;s;7]scrollbar[0,0;5,1;vertical;t;7]");
		GUIScrollBar *b = bar(m);
		EXPECT_EQ(b->getMin(), c.min);
		EXPECT_EQ(b->getMax(), c.max);
		EXPECT_EQ(b->getSmallStep(), c.small);
		EXPECT_EQ(b->getLargeStep(), c.large);
		EXPECT_EQ(b->getArrowsVisible(), c.arrows);
		EXPECT_EQ(b->getPos(), std::clamp(7, c.min, c.max));
		const s64 length = 5 * m->getImgsize().Y;
		const s64 range = std::max<s64>(1, s64(c.max) - c.min + 1);
		EXPECT_EQ(b->getPageSize(), static_cast<s32>(std::clamp<s64>(length * range / c.thumb, INT_MIN, INT_MAX)));
		EXPECT_EQ(warnings.lines().size(), c.warnings);
		// Every later bar of the rebuild takes the same options.
		EXPECT_EQ(bar(m, 1)->getMax(), c.max);
	}
	// The next rebuild starts from the defaults.
	ListsMenu *m = built(k_head + "scrollbaroptions[max=5;smallstep=3]scrollbar[0,0;1,5;vertical;s;7]");
	m->regenerateGui({1280, 720});
	EXPECT_EQ(bar(m)->getMax(), 5);
	m->setForm(k_head + "scrollbar[0,0;1,5;vertical;s;7]");
	m->build({1280, 720});
	EXPECT_EQ(bar(m)->getMax(), 1000);
	EXPECT_EQ(bar(m)->getSmallStep(), 10);
}

TEST_F(FormContainersTest, ScrollBarElement)
{
	ListsMenu *m = built(k_head + "scrollbar[0,0;1,5;vertical;s;7]scrollbar[0,0;5,1;Vertical;h;-3]"
			"scrollbar[0,0;5,1;horizontal;x;abc]");
	const s32 img = m->getImgsize().X;
	EXPECT_FALSE(bar(m, 0)->isHorizontal());
	EXPECT_TRUE(bar(m, 1)->isHorizontal());
	EXPECT_EQ(bar(m, 0)->getRelativePosition(), core::rect<s32>(0, 0, img, 5 * img));
	EXPECT_EQ(bar(m, 0)->getPageSize(), 5 * img * 1001);
	const GUIFormSpecMenu::FieldSpec *spec = m->field("s");
	EXPECT_EQ(spec->kind, FormspecFieldKind::ScrollBar);
	EXPECT_TRUE(spec->send);
	EXPECT_EQ(spec->scroll_position, 7.0f);
	EXPECT_EQ(m->fieldNamed("h").scroll_position, -3.0f);
	EXPECT_EQ(bar(m, 1)->getPos(), 0);
	EXPECT_EQ(bar(m, 2)->getPos(), 0);

	// Legacy coordinates: spacing and padding.
	m = built("size[10,8]real_coordinates[false]scrollbar[1,1;1,5;vertical;s;7]");
	const v2f sp = m->getSpacing();
	const v2s32 pad = m->getPadding();
	EXPECT_EQ(bar(m)->getRelativePosition(),
			core::rect<s32>(static_cast<s32>(sp.X + pad.X), static_cast<s32>(sp.Y + pad.Y),
					static_cast<s32>(sp.X + pad.X) + static_cast<s32>(sp.X),
					static_cast<s32>(sp.Y + pad.Y) + static_cast<s32>(5 * sp.Y)));

	LogCapture errors(LL_ERROR);
	m = built(k_head + "scrollbar[0,0;1,5;vertical;s]scrollbar[0;1,5;vertical;s;1]scrollbar[0,0;1;vertical;s;1]");
	EXPECT_TRUE(m->scrollbars().empty());
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{"Invalid scrollbar element(4): '0,0;1,5;vertical;s'",
			"Invalid pos for element scrollbar specified: \"0\"",
			"Invalid geometry for element scrollbar specified: \"1\""}));
}

TEST_F(FormContainersTest, PageSizeDoesNotOverflow)
{
	struct Case
	{
		s32 length, max, min, thumb, page;
	};
	const Case cases[] = {
		{100, 1000, 0, 1, 100100},
		{100, 1000, 0, 7, 14300},
		{100, INT_MAX, INT_MIN, 1, INT_MAX},
		{-100, INT_MAX, INT_MIN, 1, INT_MIN},
		{100, 5, 10, 1, 100},
		{100, 0, 0, 0, 100},
		{100, INT_MAX, INT_MIN, INT_MAX, 200},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ListsMenu::scrollBarPageSize(c.length, c.max, c.min, c.thumb), c.page)
				<< c.length << " " << c.max << " " << c.min << " " << c.thumb;
}

TEST_F(FormContainersTest, MovingTheBarMovesAndClipsTheContent)
{
	ListsMenu *m = built(k_head + "scroll_container[1,1;4,3;sb;vertical;0.5]box[0,0;1,1;#fff]box[0,2;1,1;#fff]"
			"scroll_container_end[]scrollbar[6,0;1,5;vertical;sb;0]");
	const s32 img = m->getImgsize().Y;
	GUIScrollContainer *s = scroller(m);
	gui::IGUIElement *frame = s->getParent();
	ASSERT_EQ(s->getChildren().size(), 2u);
	gui::IGUIElement *child = s->getChildren().back();
	const s32 top_before = child->getAbsolutePosition().UpperLeftCorner.Y;
	for (const s32 value : {0, 3, 6}) {
		SCOPED_TRACE(value);
		bar(m)->setPos(value);
		s->updateScrolling();
		EXPECT_EQ(child->getAbsolutePosition().UpperLeftCorner.Y,
				top_before + static_cast<s32>(value * -0.5f * img));
		const core::rect<s32> clip = child->getAbsoluteClippingRect();
		EXPECT_GE(clip.UpperLeftCorner.Y, frame->getAbsolutePosition().UpperLeftCorner.Y);
		EXPECT_LE(clip.LowerRightCorner.Y, frame->getAbsolutePosition().LowerRightCorner.Y);
	}
}

TEST_F(FormContainersTest, HostileFactorsGiveFiniteOffsets)
{
	for (const char *factor : {"nan", "0", "1e30", "-1e30", "inf", "1e300"}) {
		SCOPED_TRACE(factor);
		ListsMenu *m = built(k_head + "scrollbaroptions[max=2147483647;min=-2147483648]scroll_container[0,0;5,5;sb;"
				"vertical;" + factor + ";1e30]box[0,0;1,1;#fff]scroll_container_end[]scrollbar[6,0;1,5;vertical;sb;"
				"2147483647]");
		for (const s32 pos : {INT_MAX, INT_MIN, 0}) {
			bar(m)->setPos(pos);
			scroller(m)->updateScrolling();
			const s32 y = scroller(m)->getAbsolutePosition().UpperLeftCorner.Y;
			EXPECT_LE(std::abs(static_cast<s64>(y)), s64(1) << 21);
		}
	}
}

TEST_F(FormContainersTest, DeepNestingAndStrayEnds)
{
	// Forty times the nesting limit, within the 16,384 elements a form may
	// have.
	const int depth = 4000;
	std::string form = k_head;
	for (int i = 0; i < depth; ++i)
		form += "container[0.001,0]";
	for (int i = 0; i < depth; ++i)
		form += "scroll_container[0,0;5,5;sb;vertical]";
	form += "box[0,0;1,1;#fff]";
	for (int i = 0; i < depth; ++i)
		form += "scroll_container_end[]";
	for (int i = 0; i < depth + 3; ++i)
		form += "container_end[]";
	form += "scrollbar[0,0;1,5;vertical;sb;3]";
	const std::string too_deep =
			"Invalid scroll_container element, nested deeper than 100: it and those inside it only shift their content";
	LogCapture errors(LL_ERROR);
	ListsMenu *m = built(form);
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{too_deep, k_no_start, k_no_start, k_no_start}));
	// The element tree stays shallow; the box sits in the deepest real one.
	EXPECT_EQ(m->scrollContainers().size(), 100u);
	EXPECT_EQ(m->scrollContainers().back().second->getChildren().size(), 1u);
	EXPECT_TRUE(m->containerStack().empty());
	EXPECT_EQ(m->posOffset(), v2f(0.0f, 0.0f));

	// Starts without ends: one line, and nothing for the next rebuild.
	errors.clear();
	std::string open = k_head;
	for (int i = 0; i < depth; ++i)
		open += "scroll_container[0,0;5,5;sb;vertical]container[1,1]";
	m->setForm(open);
	m->build({1280, 720});
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{too_deep, "Invalid formspec string: scroll_container was never closed!"}));
	errors.clear();
	m->setForm(k_head + "container_end[]scroll_container_end[]");
	m->build({1280, 720});
	EXPECT_EQ(errors.lines(), (std::vector<std::string>{k_no_start,
			"Invalid scroll_container end element, no matching scroll_container start element"}));
}

} // namespace
