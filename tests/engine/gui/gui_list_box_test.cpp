// The list box through the environment's routing, with the built-in font
// and the default skin: keys, releases, hover and type-ahead on a stopped
// engine clock with the events the parent sees, removal, the scroll bar's
// numbers, heights of zero and hostile indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/CGUIListBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using ListRect = core::rect<s32>;

// Writes down "changed" and "again" for the list's events, and "key
// passed up" for keys the list left alone.
class ListEventLog : public IGUIElement
{
public:
	explicit ListEventLog(IGUIEnvironment *env) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 98, ListRect(0, 0, 320, 200))
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			if (event.GUIEvent.EventType == EGET_LISTBOX_CHANGED) {
				Events.push_back("changed");
				return true;
			}
			if (event.GUIEvent.EventType == EGET_LISTBOX_SELECTED_AGAIN) {
				Events.push_back("again");
				return true;
			}
		} else if (event.EventType == EET_KEY_INPUT_EVENT) {
			Events.push_back("key passed up");
		}
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
};

// The engine clock stopped at a time the test sets.
struct ListClock
{
	explicit ListClock(u32 start)
	{
		os::Timer::stopTimer();
		os::Timer::setTime(start);
	}
	~ListClock() { os::Timer::startTimer(); }
	void at(u32 t) { os::Timer::setTime(t); }
};

struct ListFixture : guitest::RecordingGui
{
	ListFixture() { Parent = new ListEventLog(Env); }
	// At (10, 10), 100 pixels high.
	CGUIListBox *addList(const std::vector<const wchar_t *> &items, s32 height = 100)
	{
		auto *list = static_cast<CGUIListBox *>(Env->addListBox(ListRect(10, 10, 150, 10 + height), Parent, 3));
		for (const wchar_t *item : items)
			list->addItem(item);
		Env->setFocus(list);
		return list;
	}
	bool typeChar(wchar_t ch) { return key(KEY_KEY_A, true, ch); }

	ListEventLog *Parent;
};

// One step of a list sequence.
struct ListStep
{
	enum Kind
	{
		Press,
		Release,
		Char,
		ReleaseAt,
		HoverAt,
		Wait,
	} kind;
	EKEY_CODE key = KEY_DOWN;
	wchar_t ch = 0;
	// The line index under the pointer, or milliseconds to wait.
	s32 value = 0;
};

ListStep pressKey(EKEY_CODE k)
{
	return {ListStep::Press, k};
}
ListStep releaseKey(EKEY_CODE k)
{
	return {ListStep::Release, k};
}
ListStep typeAhead(wchar_t c)
{
	return {ListStep::Char, KEY_KEY_A, c};
}
ListStep releaseOver(s32 line)
{
	return {ListStep::ReleaseAt, KEY_DOWN, 0, line};
}
ListStep hoverOver(s32 line)
{
	return {ListStep::HoverAt, KEY_DOWN, 0, line};
}
ListStep wait(s32 ms)
{
	return {ListStep::Wait, KEY_DOWN, 0, ms};
}

struct ListCase
{
	const char *name;
	std::vector<const wchar_t *> items;
	bool selectOnHover;
	s32 selectedBefore;
	std::vector<ListStep> steps;
	s32 selectedAfter;
	std::vector<std::string> events;
};

TEST(GUIListBox, KeyMouseAndTypeAheadSequences)
{
	const std::vector<const wchar_t *> five = {L"one", L"two", L"three", L"four", L"five"};
	const std::vector<const wchar_t *> fruit = {L"apple", L"Banana", L"berry", L"brown", L"cherry", L"blue"};
	const ListCase cases[] = {
			{"Down on an empty list", {}, false, -1, {pressKey(KEY_DOWN)}, -1, {}},
			{"release inside an empty list", {}, false, -1, {releaseOver(0), wait(100), releaseOver(0)}, -1,
					{"changed", "again"}},
			{"type-ahead on an empty list", {}, false, -1, {typeAhead(L'a')}, -1, {}},
			{"Up on the first item", five, false, 0, {pressKey(KEY_UP)}, 0, {}},
			{"End on five items", five, false, 0, {pressKey(KEY_END)}, 4, {"changed"}},
			{"Down from no selection", five, false, -1, {pressKey(KEY_DOWN)}, 0, {"changed"}},
			{"Page down stops at the last", five, false, 0, {pressKey(KEY_NEXT), pressKey(KEY_NEXT)}, 4, {"changed"}},
			{"Enter and Space released", five, false, 1, {releaseKey(KEY_RETURN), releaseKey(KEY_SPACE)}, 1,
					{"again", "again"}},
			{"Tab is neither taken nor passed up", five, false, 1, {pressKey(KEY_TAB)}, 1, {}},
			{"b b b steps through the b items and wraps", fruit, false, 0,
					{typeAhead(L'b'), wait(100), typeAhead(L'b'), wait(100), typeAhead(L'b'), wait(100),
							typeAhead(L'b'), wait(100), typeAhead(L'b')},
					1, {"changed", "changed", "changed", "changed", "changed"}},
			{"br goes to the first item after that begins with br", fruit, false, 0,
					{typeAhead(L'b'), wait(100), typeAhead(L'r')}, 3, {"changed", "changed"}},
			{"br keeps an item that begins with br", fruit, false, 2,
					{typeAhead(L'b'), wait(100), typeAhead(L'r')}, 3, {"changed"}},
			{"a pause starts a new search", fruit, false, 0, {typeAhead(L'b'), wait(500), typeAhead(L'c')}, 4,
					{"changed", "changed"}},
			{"no match changes nothing", fruit, false, 2, {typeAhead(L'z')}, 2, {}},
			{"two releases within the interval", five, false, -1, {releaseOver(2), wait(499), releaseOver(2)}, 2,
					{"changed", "again"}},
			{"two releases with a pause", five, false, -1, {releaseOver(2), wait(500), releaseOver(2)}, 2,
					{"changed", "changed"}},
			{"hover selects without events, the release is again", five, true, -1,
					{hoverOver(1), hoverOver(3), wait(100), releaseOver(3)}, 3, {"again"}},
			{"hover keys send nothing", five, true, 0, {pressKey(KEY_DOWN)}, 1, {}},
	};
	for (const ListCase &c : cases) {
		SCOPED_TRACE(c.name);
		ListFixture f;
		ListClock clock(10000);
		u32 now = 10000;
		CGUIListBox *list = new CGUIListBox(f.Env, f.Parent, 3, ListRect(10, 10, 150, 110), true, false,
				c.selectOnHover);
		list->drop();
		for (const wchar_t *item : c.items)
			list->addItem(item);
		f.Env->setFocus(list);
		list->setSelected(c.selectedBefore);
		// Far from the selection just made.
		now += 5000;
		clock.at(now);
		const s32 lineHeight = list->getItemHeight();
		ASSERT_GT(lineHeight, 0);
		for (const ListStep &s : c.steps) {
			const s32 y = 10 + 1 + s.value * lineHeight + lineHeight / 2;
			switch (s.kind) {
			case ListStep::Press:
				f.key(s.key, true);
				break;
			case ListStep::Release:
				f.key(s.key, false);
				break;
			case ListStep::Char:
				EXPECT_TRUE(f.typeChar(s.ch));
				break;
			case ListStep::ReleaseAt:
				f.mouse(EMIE_LMOUSE_LEFT_UP, 20, y);
				break;
			case ListStep::HoverAt:
				f.mouse(EMIE_MOUSE_MOVED, 20, y);
				break;
			case ListStep::Wait:
				now += static_cast<u32>(s.value);
				clock.at(now);
				break;
			}
		}
		EXPECT_EQ(list->getSelected(), c.selectedAfter);
		EXPECT_EQ(f.Parent->Events, c.events);
	}
}

TEST(GUIListBox, RemovalKeepsTheSelectedText)
{
	ListFixture f;
	CGUIListBox *list = f.addList({L"a", L"b", L"c", L"d", L"e"});
	list->setSelected(3);
	list->removeItem(0);
	EXPECT_EQ(list->getSelected(), 2);
	EXPECT_EQ(std::wstring(list->getListItem(2)), L"d");
	list->removeItem(4);
	EXPECT_EQ(list->getSelected(), 2);
	list->removeItem(2);
	EXPECT_EQ(list->getSelected(), -1);
	list->removeItem(0);
	EXPECT_EQ(list->getSelected(), -1);
	EXPECT_EQ(list->getItemCount(), 2u);
	list->setSelected(L"e");
	EXPECT_EQ(list->getSelected(), 1);
	list->setSelected(L"E");
	EXPECT_EQ(list->getSelected(), -1);
	list->setSelected(static_cast<const wchar_t *>(nullptr));
	EXPECT_EQ(list->getSelected(), -1);
}

TEST(GUIListBox, TenItemsOfTwentyInAHundredPixels)
{
	ListFixture f;
	CGUIListBox *list = f.addList({});
	list->setItemHeight(20);
	for (int i = 0; i < 10; ++i)
		list->addItem(std::to_wstring(i).c_str());
	IGUIScrollBar *bar = list->getVerticalScrollBar();
	EXPECT_TRUE(bar->isVisible());
	EXPECT_EQ(bar->getMax(), 100);
	EXPECT_EQ(bar->getSmallStep(), 20);
	EXPECT_EQ(bar->getLargeStep(), 40);
	list->setSelected(9);
	EXPECT_EQ(bar->getPos(), 100);
	// Item under a point counts the scrolled lines; 1 pixel of border.
	EXPECT_EQ(list->getItemAt(20, 11), 5);
	EXPECT_EQ(list->getItemAt(20, 109), 9);
	EXPECT_EQ(list->getItemAt(20, 110), -1);
	EXPECT_EQ(list->getItemAt(150, 50), -1);
	list->setSelected(0);
	EXPECT_EQ(bar->getPos(), 0);
	// The wheel moves half a line.
	f.mouse(EMIE_MOUSE_WHEEL, 20, 50, -1.0f);
	EXPECT_EQ(bar->getPos(), 10);
	list->clear();
	EXPECT_FALSE(bar->isVisible());
	EXPECT_EQ(bar->getPos(), 0);
	EXPECT_EQ(list->getSelected(), -1);
}

// Measures with the built-in font under another identity.
class OtherFont : public IGUIFont
{
public:
	explicit OtherFont(IGUIFont *metrics) : Metrics(metrics) {}
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor, bool, bool,
			const core::rect<s32> *) override
	{
		Drawn.push_back(text.str());
		Places.push_back(position);
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		core::dimension2d<u32> d = Metrics->getDimension(text);
		d.Height += 7;
		return d;
	}
	s32 getCharacterFromPos(const wchar_t *text, s32 x) const override { return Metrics->getCharacterFromPos(text, x); }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}
	IGUIFont *Metrics;
	std::vector<std::wstring> Drawn;
	std::vector<core::rect<s32>> Places;
};

TEST(GUIListBox, ItemHeightFollowsTheSkinFontUnlessFixed)
{
	ListFixture f;
	CGUIListBox *list = f.addList({L"a", L"b"});
	const s32 builtIn = static_cast<s32>(f.Env->getBuiltInFont()->getDimension(L"A").Height) + 4;
	EXPECT_EQ(list->getItemHeight(), builtIn);
	OtherFont *other = new OtherFont(f.Env->getBuiltInFont());
	f.Env->getSkin()->setFont(other);
	f.Env->drawAll();
	EXPECT_EQ(list->getItemHeight(), builtIn + 7);
	// The skin's font draws the visible lines, in the scrolled place.
	EXPECT_EQ(other->Drawn, (std::vector<std::wstring>{L"a", L"b"}));

	list->setItemHeight(30);
	f.Env->getSkin()->setFont(f.Env->getBuiltInFont());
	f.Env->drawAll();
	EXPECT_EQ(list->getItemHeight(), 30);
	other->drop();
}

TEST(GUIListBox, HeightZeroWithoutDivisions)
{
	ListFixture f;
	CGUIListBox *list = f.addList({});
	list->setItemHeight(0);
	for (int i = 0; i < 20; ++i)
		list->addItem(L"x");
	f.Env->drawAll();
	EXPECT_EQ(list->getItemHeight(), 0);
	for (EKEY_CODE k : {KEY_NEXT, KEY_PRIOR, KEY_END, KEY_HOME})
		EXPECT_TRUE(f.key(k));
	f.mouse(EMIE_MOUSE_WHEEL, 20, 50, 1.0f);
	f.mouse(EMIE_LMOUSE_LEFT_UP, 20, 50);
	EXPECT_EQ(list->getSelected(), 0);
	EXPECT_EQ(list->getItemAt(20, 50), -1);
	f.Env->drawAll();
	// Without a skin there is no font either.
	f.Env->setSkin(nullptr);
	f.Env->drawAll();
	EXPECT_TRUE(f.key(KEY_NEXT));
	EXPECT_EQ(list->getSelected(), 19);
}

TEST(GUIListBox, IndicesOutOfRangeChangeNothing)
{
	ListFixture f;
	CGUIListBox *list = f.addList({L"a", L"b"});
	list->setItemOverrideColor(0, EGUI_LBC_TEXT, video::SColor(0xFF112233));
	const u32 bad = 0xFFFFFFFFu;
	EXPECT_EQ(list->getListItem(2), nullptr);
	EXPECT_EQ(list->getListItem(bad), nullptr);
	EXPECT_EQ(list->getIcon(2), -1);
	list->setItem(5, L"x", 1);
	list->removeItem(bad);
	list->swapItems(0, 2);
	list->setItemOverrideColor(7, video::SColor(1));
	list->setItemOverrideColor(0, EGUI_LBC_COUNT, video::SColor(1));
	list->clearItemOverrideColor(9);
	list->clearItemOverrideColor(0, static_cast<EGUI_LISTBOX_COLOR>(-1));
	EXPECT_FALSE(list->hasItemOverrideColor(5, EGUI_LBC_TEXT));
	EXPECT_FALSE(list->hasItemOverrideColor(0, EGUI_LBC_COUNT));
	EXPECT_EQ(list->getItemOverrideColor(5, EGUI_LBC_TEXT).color, 0u);
	EXPECT_EQ(list->getItemDefaultColor(EGUI_LBC_COUNT).color, 0u);
	list->setSelected(2);
	EXPECT_EQ(list->getSelected(), -1);
	list->setSelected(-5);
	EXPECT_EQ(list->getSelected(), -1);
	EXPECT_EQ(list->insertItem(50, L"end", -1), 2u);
	EXPECT_EQ(list->getItemCount(), 3u);
	EXPECT_EQ(std::wstring(list->getListItem(0)), L"a");
	EXPECT_TRUE(list->hasItemOverrideColor(0, EGUI_LBC_TEXT));
	EXPECT_EQ(list->getItemOverrideColor(0, EGUI_LBC_TEXT).color, 0xFF112233u);
	list->swapItems(0, 2);
	EXPECT_EQ(std::wstring(list->getListItem(2)), L"a");
	EXPECT_TRUE(list->hasItemOverrideColor(2, EGUI_LBC_TEXT));

	const char *useLabel = nullptr;
	const char *colorLabel = nullptr;
	EXPECT_TRUE(CGUIListBox::getSerializationLabels(EGUI_LBC_ICON_HIGHLIGHT, useLabel, colorLabel));
	EXPECT_STREQ(useLabel, "UseColIconHl");
	EXPECT_STREQ(colorLabel, "ColIconHl");
	EXPECT_FALSE(CGUIListBox::getSerializationLabels(EGUI_LBC_COUNT, useLabel, colorLabel));
}

TEST(GUIListBox, HundredThousandItemsAndLongCaptions)
{
	ListFixture f;
	CGUIListBox *list = f.addList({});
	const std::wstring caption(10000, L'q');
	for (int i = 0; i < 100000; ++i)
		list->addItem(i % 1000 == 999 ? caption.c_str() : (L"item " + std::to_wstring(i)).c_str());
	list->setSelected(99998);
	f.Env->drawAll();
	for (int i = 0; i < 20; ++i)
		f.typeChar(L'q');
	f.Env->drawAll();
	EXPECT_EQ(std::wstring(list->getListItem(static_cast<u32>(list->getSelected()))), caption);
}

} // namespace
