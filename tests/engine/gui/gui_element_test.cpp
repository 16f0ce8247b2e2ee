// The element tree: layout, clipping, hit tests, child order, visibility
// and enabled state, and tab-order numbering and search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/IGUIElement.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using Rect = core::rect<s32>;

// Records draws, post-renders and its own destruction into a shared log.
class LoggingElement : public IGUIElement
{
public:
	LoggingElement(IGUIElement *parent, s32 id, const Rect &r, std::vector<std::string> *log = nullptr) :
		IGUIElement(EGUIET_ELEMENT, nullptr, parent, id, r), Log(log)
	{
		if (parent)
			drop(); // the parent's reference is enough, as with the factories
	}
	~LoggingElement() override
	{
		if (Log)
			Log->push_back("gone " + std::to_string(ID));
	}
	void draw() override
	{
		if (!isVisible())
			return;
		if (Log)
			Log->push_back("draw " + std::to_string(ID));
		IGUIElement::draw();
	}
	std::vector<std::string> *Log;
};

// A root the size of a screen; dropped at the end of each test.
struct ElementTree
{
	ElementTree() : Root(new LoggingElement(nullptr, 0, Rect(0, 0, 100, 100), &Log)) {}
	~ElementTree() { Root->drop(); }
	LoggingElement *add(IGUIElement *parent, s32 id, const Rect &r)
	{
		return new LoggingElement(parent, id, r, &Log);
	}
	std::vector<std::string> Log;
	LoggingElement *Root;
};

struct AlignmentCase
{
	const char *what;
	EGUI_ALIGNMENT left, right;
	s32 parentWidth; // was 100
	s32 left_after, right_after;
};

TEST(GUIElementLayout, EdgesFollowTheParentByTheirAlignment)
{
	const AlignmentCase cases[] = {
		{"upper-left edges stay", EGUIA_UPPERLEFT, EGUIA_UPPERLEFT, 111, 10, 50},
		{"centred edge, parent grows by 11", EGUIA_UPPERLEFT, EGUIA_CENTER, 111, 10, 55},
		{"centred edge, parent shrinks by 11", EGUIA_UPPERLEFT, EGUIA_CENTER, 89, 10, 45},
		{"lower-right edges move by the full change", EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, 130, 40, 80},
		{"scaled edges keep their fraction", EGUIA_SCALE, EGUIA_SCALE, 200, 20, 100},
		{"scaled edges on a shrinking parent", EGUIA_SCALE, EGUIA_SCALE, 50, 5, 25},
	};
	for (const AlignmentCase &c : cases) {
		SCOPED_TRACE(c.what);
		ElementTree tree;
		LoggingElement *panel = tree.add(tree.Root, 1, Rect(0, 0, 100, 100));
		LoggingElement *child = tree.add(panel, 2, Rect(10, 10, 50, 50));
		child->setAlignment(c.left, c.right, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
		panel->setRelativePosition(Rect(0, 0, c.parentWidth, 100));
		EXPECT_EQ(child->getRelativePosition(), Rect(c.left_after, 10, c.right_after, 50));
		// And back again: no drift from rounding.
		panel->setRelativePosition(Rect(0, 0, 100, 100));
		EXPECT_EQ(child->getRelativePosition(), Rect(10, 10, 50, 50));
	}
}

struct SizeCase
{
	const char *what;
	Rect desired;
	core::dimension2d<u32> minSize, maxSize;
	Rect relative;
};

TEST(GUIElementLayout, SizeLimitsAndSwappedCornersAreRepaired)
{
	const SizeCase cases[] = {
		{"zero width grows to the minimum", Rect(10, 10, 10, 30), {1, 1}, {0, 0}, Rect(10, 10, 11, 30)},
		{"zero height grows to the minimum", Rect(10, 10, 30, 10), {1, 1}, {0, 0}, Rect(10, 10, 30, 11)},
		{"swapped x values", Rect(50, 10, 20, 30), {1, 1}, {0, 0}, Rect(20, 10, 50, 30)},
		{"swapped y values", Rect(10, 40, 30, 20), {1, 1}, {0, 0}, Rect(10, 20, 30, 40)},
		{"larger minimum", Rect(10, 10, 15, 15), {20, 30}, {0, 0}, Rect(10, 10, 30, 40)},
		{"maximum width, no maximum height", Rect(0, 0, 90, 60), {1, 1}, {40, 0}, Rect(0, 0, 40, 60)},
		{"a maximum below the minimum wins", Rect(0, 0, 5, 5), {20, 20}, {10, 10}, Rect(0, 0, 10, 10)},
	};
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(c.what);
		ElementTree tree;
		LoggingElement *child = tree.add(tree.Root, 1, Rect(0, 0, 50, 50));
		child->setMinSize(c.minSize);
		child->setMaxSize(c.maxSize);
		child->setRelativePosition(c.desired);
		EXPECT_EQ(child->getRelativePosition(), c.relative);
	}
}

TEST(GUIElementLayout, AbsoluteAndClippingRectanglesFollowTheParents)
{
	ElementTree tree;
	LoggingElement *panel = tree.add(tree.Root, 1, Rect(20, 30, 60, 70));
	LoggingElement *inside = tree.add(panel, 2, Rect(5, 5, 15, 15));
	LoggingElement *straddling = tree.add(panel, 3, Rect(30, 30, 60, 60));
	LoggingElement *outside = tree.add(panel, 4, Rect(50, 10, 70, 20));
	LoggingElement *unclipped = tree.add(panel, 5, Rect(30, 30, 60, 60));
	unclipped->setNotClipped(true);

	EXPECT_EQ(inside->getAbsolutePosition(), Rect(25, 35, 35, 45));
	EXPECT_EQ(inside->getAbsoluteClippingRect(), Rect(25, 35, 35, 45));
	EXPECT_EQ(straddling->getAbsoluteClippingRect(), Rect(50, 60, 60, 70));
	// Collapsed onto the panel's right edge.
	EXPECT_EQ(outside->getAbsolutePosition(), Rect(70, 40, 90, 50));
	EXPECT_EQ(outside->getAbsoluteClippingRect(), Rect(60, 40, 60, 50));
	// Clipped by the root only.
	EXPECT_EQ(unclipped->getAbsoluteClippingRect(), Rect(50, 60, 80, 90));

	// Never hit: not in its own rectangle, nor on the edge it collapsed onto.
	for (const core::vector2d<s32> p : {core::vector2d<s32>(75, 45), core::vector2d<s32>(60, 45)})
		EXPECT_NE(tree.Root->getElementFromPoint(p), outside) << p.X << "," << p.Y;
	// Moving the panel carries the whole subtree.
	panel->move(core::vector2d<s32>(-10, 5));
	EXPECT_EQ(inside->getAbsolutePosition(), Rect(15, 40, 25, 50));
}

TEST(GUIElementTree, HitTestsFollowChildOrderAndVisibility)
{
	ElementTree tree;
	LoggingElement *lower = tree.add(tree.Root, 1, Rect(10, 10, 60, 60));
	LoggingElement *upper = tree.add(tree.Root, 2, Rect(40, 40, 90, 90));
	LoggingElement *leaf = tree.add(upper, 3, Rect(5, 5, 10, 10));
	const core::vector2d<s32> overlap(55, 55);

	EXPECT_EQ(tree.Root->getElementFromPoint(overlap), upper);
	EXPECT_TRUE(tree.Root->sendToBack(upper));
	EXPECT_EQ(tree.Root->getElementFromPoint(overlap), lower);
	EXPECT_TRUE(tree.Root->bringToFront(upper));
	EXPECT_EQ(tree.Root->getElementFromPoint(overlap), upper);
	EXPECT_EQ(tree.Root->getElementFromPoint({47, 47}), leaf);
	// Edges count on every side.
	EXPECT_EQ(tree.Root->getElementFromPoint({100, 100}), tree.Root);
	EXPECT_EQ(tree.Root->getElementFromPoint({101, 50}), nullptr);
	// Only children of the asked element.
	EXPECT_FALSE(tree.Root->bringToFront(leaf));
	EXPECT_FALSE(upper->sendToBack(lower));

	upper->setVisible(false);
	EXPECT_EQ(tree.Root->getElementFromPoint({47, 47}), lower);
	EXPECT_TRUE(leaf->isVisible());
	EXPECT_FALSE(leaf->isTrulyVisible());
	tree.Log.clear();
	tree.Root->draw();
	EXPECT_EQ(tree.Log, (std::vector<std::string>{"draw 0", "draw 1"}));
}

TEST(GUIElementTree, ReferencesReparentingAndRemoval)
{
	ElementTree tree;
	LoggingElement *a = tree.add(tree.Root, 1, Rect(0, 0, 10, 10));
	LoggingElement *b = tree.add(tree.Root, 2, Rect(10, 0, 20, 10));
	LoggingElement *c = tree.add(a, 3, Rect(0, 0, 5, 5));
	EXPECT_EQ(c->getReferenceCount(), 1);

	// Moved to another parent: one parent's reference, laid out anew.
	b->addChild(c);
	EXPECT_EQ(c->getParent(), b);
	EXPECT_TRUE(a->getChildren().empty());
	EXPECT_EQ(c->getReferenceCount(), 1);
	EXPECT_EQ(c->getAbsolutePosition(), Rect(10, 0, 15, 5));
	b->addChild(nullptr);
	b->addChild(b);
	EXPECT_EQ(b->getParent(), tree.Root);

	EXPECT_EQ(tree.Root->getElementFromId(3), nullptr);
	EXPECT_EQ(tree.Root->getElementFromId(3, true), c);
	EXPECT_EQ(tree.Root->getElementFromId(0, true), nullptr);

	tree.Log.clear();
	tree.Root->removeAllChildren();
	// Last child first, each subtree with its owner.
	EXPECT_EQ(tree.Log, (std::vector<std::string>{"gone 2", "gone 3", "gone 1"}));
	EXPECT_TRUE(tree.Root->getChildren().empty());
}

TEST(GUIElementTree, DisabledParentsDisableOnlyTheirSubElements)
{
	ElementTree tree;
	LoggingElement *widget = tree.add(tree.Root, 1, Rect(0, 0, 50, 50));
	LoggingElement *part = tree.add(widget, 2, Rect(0, 0, 10, 10));
	LoggingElement *other = tree.add(widget, 3, Rect(10, 0, 20, 10));
	part->setSubElement(true);
	widget->setEnabled(false);
	EXPECT_FALSE(part->isEnabled());
	EXPECT_TRUE(other->isEnabled());
	widget->setEnabled(true);
	EXPECT_TRUE(part->isEnabled());
}

TEST(GUIElementTabs, NewTabStopsNumberUpWithinTheirGroup)
{
	ElementTree tree;
	LoggingElement *loose = tree.add(tree.Root, 9, Rect(0, 0, 10, 10));
	loose->setTabStop(true);
	loose->setTabOrder(-1);
	EXPECT_EQ(loose->getTabOrder(), 0); // no group above it

	tree.Root->setTabGroup(true);
	std::vector<LoggingElement *> stops;
	for (s32 i = 1; i <= 3; ++i) {
		LoggingElement *e = tree.add(tree.Root, i, Rect(0, 0, 10, 10));
		e->setTabStop(true);
		e->setTabOrder(-1);
		stops.push_back(e);
	}
	EXPECT_EQ(stops[0]->getTabOrder(), 1);
	EXPECT_EQ(stops[1]->getTabOrder(), 2);
	EXPECT_EQ(stops[2]->getTabOrder(), 3);

	// Groups number among groups, from the top of the tree.
	LoggingElement *dialog = tree.add(tree.Root, 10, Rect(0, 0, 10, 10));
	dialog->setTabStop(true);
	dialog->setTabGroup(true);
	dialog->setTabOrder(-1);
	EXPECT_EQ(dialog->getTabOrder(), 1);
	LoggingElement *inDialog = tree.add(dialog, 11, Rect(0, 0, 5, 5));
	inDialog->setTabStop(true);
	inDialog->setTabOrder(-1);
	EXPECT_EQ(inDialog->getTabOrder(), 1);
}

namespace
{
// Counts how often anything asks whether it is enabled: the walk over a
// tab group asks every member.
class CountingElement : public IGUIElement
{
public:
	CountingElement(IGUIElement *parent, u64 *asked) :
		IGUIElement(EGUIET_ELEMENT, nullptr, parent, -1, Rect(0, 0, 5, 5)), Asked(asked)
	{
		drop();
	}
	bool isEnabled() const override
	{
		++*Asked;
		return IGUIElement::isEnabled();
	}
	u64 *Asked;
};
} // namespace

// A new tab stop's number comes without walking its group: a form of
// 30,000 buttons took minutes when each walked all before it. Explicit
// numbers move the next one past them; groups keep counting their own.
TEST(GUIElementTabs, NumberingANewStopDoesNotWalkTheGroup)
{
	ElementTree tree;
	tree.Root->setTabGroup(true);
	u64 asked = 0;
	constexpr int n = 2000;
	for (int i = 0; i < n; ++i) {
		auto *e = new CountingElement(tree.Root, &asked);
		e->setTabStop(true);
		e->setTabOrder(-1);
		ASSERT_EQ(e->getTabOrder(), i + 1);
	}
	EXPECT_LT(asked, (u64)n) << "each new stop walked the group";

	LoggingElement *placed = tree.add(tree.Root, 1, Rect(0, 0, 5, 5));
	placed->setTabStop(true);
	placed->setTabOrder(5000);
	LoggingElement *after = tree.add(tree.Root, 2, Rect(0, 0, 5, 5));
	after->setTabStop(true);
	after->setTabOrder(-1);
	EXPECT_EQ(after->getTabOrder(), 5001);
}

struct TabSearchCase
{
	const char *what;
	s32 start;
	bool reverse;
	bool found;
	s32 closest, first; // ids, 0 for none
};

TEST(GUIElementTabs, SearchFindsTheNextOrderOrTheClosest)
{
	// id = order, except the hidden one (id 7, order 7) and the disabled
	// one (id 4, order 4).
	const TabSearchCase cases[] = {
		{"an order nobody has, forward", 6, false, false, 9, 2},
		{"an order nobody has (a hidden one), backward", 8, true, false, 5, 9},
		{"the next order exists", 2, false, true, 0 /*unused*/, 0},
		{"from nothing forward", -1, false, false, 2, 2},
		{"from nothing backward finds no order -2", -1, true, false, 0, 9},
		{"beyond the last", 9, false, false, 0, 2},
	};
	for (const TabSearchCase &c : cases) {
		SCOPED_TRACE(c.what);
		ElementTree tree;
		tree.Root->setTabGroup(true);
		LoggingElement *box = tree.add(tree.Root, 100, Rect(0, 0, 50, 50));
		for (s32 order : {5, 2, 9, 7, 4, 3}) {
			LoggingElement *e = tree.add(order % 2 ? tree.Root : box, order, Rect(0, 0, 5, 5));
			e->setTabStop(true);
			e->setTabOrder(order);
			if (order == 7)
				e->setVisible(false);
			if (order == 4)
				e->setEnabled(false);
		}
		IGUIElement *first = nullptr, *closest = nullptr;
		const bool found = tree.Root->getNextElement(c.start, c.reverse, false, first, closest);
		EXPECT_EQ(found, c.found);
		if (found) {
			ASSERT_NE(closest, nullptr);
			EXPECT_EQ(closest->getTabOrder(), c.start + (c.reverse ? -1 : 1));
			continue;
		}
		EXPECT_EQ(closest ? closest->getID() : 0, c.closest);
		EXPECT_EQ(first ? first->getID() : 0, c.first);
	}
}

TEST(GUIElementTabs, HiddenAndDisabledStopsAreFoundOnlyWhenAskedFor)
{
	ElementTree tree;
	LoggingElement *hidden = tree.add(tree.Root, 1, Rect(0, 0, 5, 5));
	LoggingElement *off = tree.add(tree.Root, 2, Rect(0, 0, 5, 5));
	for (LoggingElement *e : {hidden, off})
		e->setTabStop(true);
	hidden->setTabOrder(1);
	off->setTabOrder(2);
	hidden->setVisible(false);
	off->setEnabled(false);

	IGUIElement *first = nullptr, *closest = nullptr;
	EXPECT_FALSE(tree.Root->getNextElement(0, false, false, first, closest));
	EXPECT_EQ(first, nullptr);
	EXPECT_TRUE(tree.Root->getNextElement(0, false, false, first, closest, true, false));
	EXPECT_EQ(closest, hidden);
	first = closest = nullptr;
	EXPECT_TRUE(tree.Root->getNextElement(1, false, false, first, closest, false, true));
	EXPECT_EQ(closest, off);
}

} // namespace

namespace
{

TEST(GUIElementTree, TenThousandLevelsAreWalkedAndFreed)
{
	std::vector<std::string> log;
	auto *root = new LoggingElement(nullptr, 0, Rect(0, 0, 100, 100), &log);
	IGUIElement *leaf = root;
	for (s32 level = 1; level <= 10000; ++level)
		leaf = new LoggingElement(leaf, level, Rect(0, 0, 100, 100));
	EXPECT_EQ(root->getElementFromPoint({50, 50}), leaf);
	EXPECT_EQ(root->getElementFromId(10000, true), leaf);
	EXPECT_TRUE(leaf->isTrulyVisible());
	root->draw();
	root->OnPostRender(0);
	root->move({1, 1});
	EXPECT_EQ(leaf->getAbsolutePosition(), Rect(1, 1, 101, 101));
	root->drop();
	EXPECT_EQ(log.back(), "gone 0");
}

} // namespace
