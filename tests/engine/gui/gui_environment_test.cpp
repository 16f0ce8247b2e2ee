// The environment's input routing: focus and hover with their events, tab
// navigation, events for the program, and the deletion queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/CGUIEnvironment.h"
#include "engine/key_codes.h"
#include "engine/video/null_driver.h"

using namespace engine;
using namespace engine::gui;

namespace
{

using Rect = core::rect<s32>;
using EventLog = std::vector<std::string>;

std::string guiEventName(EGUI_EVENT_TYPE type)
{
	switch (type) {
	case EGET_ELEMENT_FOCUS_LOST:
		return "focus-lost";
	case EGET_ELEMENT_FOCUSED:
		return "focused";
	case EGET_ELEMENT_HOVERED:
		return "hovered";
	case EGET_ELEMENT_LEFT:
		return "left";
	default:
		return "gui " + std::to_string(type);
	}
}

// Logs what it receives, as "<name> <event>", and passes it up unless told
// to absorb it.
class EventLoggingElement : public IGUIElement
{
public:
	EventLoggingElement(IGUIEnvironment *env, const char *name, const Rect &r, EventLog &log,
			s32 tabOrder = -1) :
		IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 0, r), Log(log)
	{
		setName(name);
		if (tabOrder >= 0) {
			setTabStop(true);
			setTabOrder(tabOrder);
		}
		drop();
	}
	~EventLoggingElement() override { Log.push_back(std::string(getName()) + " deleted"); }

	bool OnEvent(const SEvent &event) override
	{
		std::string what;
		if (event.EventType == EET_GUI_EVENT)
			what = guiEventName(event.GUIEvent.EventType);
		else if (event.EventType == EET_MOUSE_INPUT_EVENT)
			what = "mouse";
		else if (event.EventType == EET_KEY_INPUT_EVENT)
			what = "key";
		else
			what = "other";
		Log.push_back(std::string(getName()) + " " + what);
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGET_ELEMENT_FOCUS_LOST &&
				KeepFocus)
			return true;
		if (event.EventType == EET_MOUSE_INPUT_EVENT && RemoveOnClick &&
				event.MouseInput.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			Environment->addToDeletionQueue(this);
			return true;
		}
		if (event.EventType == EET_KEY_INPUT_EVENT && AbsorbKeys)
			return true;
		return IGUIElement::OnEvent(event);
	}

	EventLog &Log;
	bool KeepFocus = false;
	bool RemoveOnClick = false;
	bool AbsorbKeys = false;
};

// Sees what reaches the program: the GUI events elements pass up.
struct ProgramReceiver : IEventReceiver
{
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			const char *caller = event.GUIEvent.Caller ? event.GUIEvent.Caller->getName() : "null";
			Log->push_back(std::string("program ") + caller + " " + guiEventName(event.GUIEvent.EventType));
		}
		return false;
	}
	EventLog *Log;
};

SEvent mouseEvent(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
{
	SEvent e(EET_MOUSE_INPUT_EVENT);
	e.MouseInput.EventKind = kind;
	e.MouseInput.X = x;
	e.MouseInput.Y = y;
	return e;
}

SEvent keyPress(EKEY_CODE key, bool shift = false, bool control = false)
{
	SEvent e(EET_KEY_INPUT_EVENT);
	e.KeyInput.Key = key;
	e.KeyInput.PressedDown = true;
	e.KeyInput.Shift = shift;
	e.KeyInput.Control = control;
	return e;
}

// Three elements side by side on a 300 x 100 screen: a (tab order 1),
// b (tab order 2), c (tab order 3), each 100 wide.
struct RoutingFixture
{
	RoutingFixture()
	{
		Driver = video::createNullDriver(nullptr, core::dimension2d<u32>(300, 100));
		Env = createGUIEnvironment(nullptr, Driver, nullptr);
		A = new EventLoggingElement(Env, "a", Rect(0, 0, 99, 99), Log, 1);
		B = new EventLoggingElement(Env, "b", Rect(100, 0, 199, 99), Log, 2);
		C = new EventLoggingElement(Env, "c", Rect(200, 0, 299, 99), Log, 3);
		Program.Log = &Log;
		Env->setUserEventReceiver(&Program);
	}
	~RoutingFixture()
	{
		Env->drop();
		Driver->drop();
	}
	void click(s32 x) { Env->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, x, 50)); }
	EventLoggingElement *named(const std::string &name) const
	{
		return name == "a" ? A : name == "b" ? B : C;
	}
	const char *focusName() const { return Env->getFocus() ? Env->getFocus()->getName() : "none"; }

	video::IVideoDriver *Driver;
	IGUIEnvironment *Env;
	EventLoggingElement *A, *B, *C;
	ProgramReceiver Program;
	EventLog Log;
};

TEST(GUIEnvironmentRouting, PressesMoveTheFocusWithTheirEvents)
{
	struct PressCase
	{
		const char *what;
		void (*prepare)(RoutingFixture &);
		s32 x;
		const char *focusAfter;
		EventLog log;
	};
	const PressCase cases[] = {
		{"a press focuses the element under it", nullptr, 50, "a",
				{"a hovered", "program a hovered", "a focused", "program a focused", "a mouse"}},
		{"a press on a disabled element removes the focus",
				[](RoutingFixture &f) {
					f.Env->setFocus(f.A);
					f.B->setEnabled(false);
				},
				150, "none",
				{"b hovered", "program b hovered", "a focus-lost", "program a focus-lost", "b mouse"}},
		{"an element that absorbs the focus loss keeps the focus",
				[](RoutingFixture &f) {
					f.Env->setFocus(f.A);
					f.A->KeepFocus = true;
				},
				250, "a", {"c hovered", "program c hovered", "a focus-lost", "a mouse"}},
		{"a press off the screen removes the focus too",
				[](RoutingFixture &f) { f.Env->setFocus(f.C); }, 305, "none",
				{"c focus-lost", "program c focus-lost"}},
	};
	for (const PressCase &c : cases) {
		SCOPED_TRACE(c.what);
		RoutingFixture f;
		if (c.prepare)
			c.prepare(f);
		f.Log.clear();
		f.click(c.x);
		EXPECT_STREQ(f.focusName(), c.focusAfter);
		EXPECT_EQ(f.Log, c.log);
	}
}

TEST(GUIEnvironmentRouting, PressOnTheRootRemovesTheFocus)
{
	RoutingFixture f;
	f.A->setRelativePosition(Rect(0, 0, 50, 50));
	f.Env->setFocus(f.A);
	f.Log.clear();
	f.Env->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 20, 80));
	EXPECT_STREQ(f.focusName(), "none");
	EXPECT_EQ(f.Env->getHovered(), f.Env->getRootGUIElement());
	EXPECT_EQ(f.Log, (EventLog{"a focus-lost", "program a focus-lost"}));
}

TEST(GUIEnvironmentRouting, HoverLeavesBeforeItEnters)
{
	RoutingFixture f;
	for (s32 x : {10, 20, 150, 250})
		f.Env->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, x, 10));
	EXPECT_EQ(f.Log, (EventLog{"a hovered", "program a hovered", "a mouse", "a mouse", "a left",
							 "program a left", "b hovered", "program b hovered", "b mouse", "b left",
							 "program b left", "c hovered", "program c hovered", "c mouse"}));
	// Moving does not focus with the default behaviour; with the hover flag
	// it does.
	EXPECT_EQ(f.Env->getFocus(), nullptr);
	f.Env->setFocusBehavior(EFF_SET_ON_MOUSE_OVER);
	f.Env->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, 40, 10));
	EXPECT_STREQ(f.focusName(), "a");
}

struct TabCase
{
	const char *what;
	const char *focusBefore; // nullptr for none
	bool shift, control;
	const char *focusAfter;
};

TEST(GUIEnvironmentRouting, TabMovesAlongTheTabOrder)
{
	const TabCase cases[] = {
		{"Tab with no focus takes the lowest", nullptr, false, false, "a"},
		{"Shift+Tab with no focus takes the highest", nullptr, true, false, "c"},
		{"Tab steps on", "a", false, false, "b"},
		{"Shift+Tab steps back", "b", true, false, "a"},
		{"Tab from the highest wraps", "c", false, false, "a"},
		{"Shift+Tab from the lowest wraps", "a", true, false, "c"},
		{"Ctrl+Tab without other groups goes to the root", "b", false, true, "none"},
	};
	for (const TabCase &c : cases) {
		SCOPED_TRACE(c.what);
		RoutingFixture f;
		if (c.focusBefore)
			f.Env->setFocus(f.named(c.focusBefore));
		f.Env->postEventFromUser(keyPress(KEY_TAB, c.shift, c.control));
		EXPECT_STREQ(f.focusName(), c.focusAfter);
	}
}

TEST(GUIEnvironmentRouting, TabSkipsHiddenAndDisabledElementsAndFocusedKeysComeFirst)
{
	RoutingFixture f;
	f.B->setEnabled(false);
	f.Env->setFocus(f.A);
	f.Env->postEventFromUser(keyPress(KEY_TAB));
	EXPECT_STREQ(f.focusName(), "c");
	f.C->setVisible(false);
	f.Env->setFocus(f.A);
	f.Env->postEventFromUser(keyPress(KEY_TAB));
	EXPECT_STREQ(f.focusName(), "a"); // nobody else to go to

	// A focused element that takes the key keeps the focus; without the
	// tab flag nothing moves.
	f.A->AbsorbKeys = true;
	f.B->setEnabled(true);
	EXPECT_TRUE(f.Env->postEventFromUser(keyPress(KEY_TAB)));
	EXPECT_STREQ(f.focusName(), "a");
	f.A->AbsorbKeys = false;
	f.Env->setFocusBehavior(EFF_SET_ON_LMOUSE_DOWN);
	EXPECT_FALSE(f.Env->postEventFromUser(keyPress(KEY_TAB)));
	EXPECT_STREQ(f.focusName(), "a");
}

TEST(GUIEnvironmentRouting, RemoveFocusAndUnknownEvents)
{
	RoutingFixture f;
	f.Env->setFocus(f.A);
	f.Log.clear();
	// Another element: the focus goes anyway, without an event.
	EXPECT_TRUE(f.Env->removeFocus(f.B));
	EXPECT_EQ(f.Env->getFocus(), nullptr);
	EXPECT_TRUE(f.Log.empty());

	f.Env->setFocus(f.A);
	f.A->KeepFocus = true;
	EXPECT_FALSE(f.Env->removeFocus(f.A));
	EXPECT_EQ(f.Env->getFocus(), f.A);
	EXPECT_FALSE(f.Env->setFocus(f.A));

	for (EEVENT_TYPE type : {EET_LOG_TEXT_EVENT, EET_USER_EVENT, EET_TOUCH_INPUT_EVENT, EEVENT_TYPE(77)})
		EXPECT_FALSE(f.Env->postEventFromUser(SEvent(type))) << type;
	// Text goes to the focus only.
	f.Log.clear();
	EXPECT_FALSE(f.Env->postEventFromUser(SEvent(EET_STRING_INPUT_EVENT)));
	EXPECT_EQ(f.Log, (EventLog{"a other"}));
	// Unknown key codes reach the focus and are not absorbed.
	EXPECT_FALSE(f.Env->postEventFromUser(keyPress(EKEY_CODE(0x3ff))));
}

TEST(GUIEnvironmentRouting, HasFocusSeesSubElements)
{
	RoutingFixture f;
	auto *part = new EventLoggingElement(f.Env, "part", Rect(0, 0, 5, 5), f.Log);
	f.A->addChild(part);
	part->setSubElement(true);
	f.Env->setFocus(part);
	EXPECT_TRUE(f.Env->hasFocus(part));
	EXPECT_FALSE(f.Env->hasFocus(f.A));
	EXPECT_TRUE(f.Env->hasFocus(f.A, true));
	EXPECT_FALSE(f.Env->hasFocus(f.B, true));
	EXPECT_FALSE(f.Env->hasFocus(nullptr, true));
}

TEST(GUIEnvironmentDeletion, AnElementRemovedByItsOwnClickGoesAfterTheNextDraw)
{
	RoutingFixture f;
	f.B->RemoveOnClick = true;
	f.click(150);
	EXPECT_EQ(f.B->getParent(), f.Env->getRootGUIElement());
	EXPECT_EQ(std::count(f.Log.begin(), f.Log.end(), "b deleted"), 0);
	f.Env->drawAll();
	// Focus and hover still hold it; it leaves the tree now and dies when
	// they let go.
	EXPECT_EQ(f.Env->getRootGUIElement()->getChildren().size(), 2u);
	f.Log.clear();
	f.click(50);
	EXPECT_EQ(std::count(f.Log.begin(), f.Log.end(), "b deleted"), 1);
	EXPECT_STREQ(f.focusName(), "a");
}

TEST(GUIEnvironmentDrawing, TheRootFollowsTheScreenSize)
{
	RoutingFixture f;
	EXPECT_EQ(f.Env->getRootGUIElement()->getAbsolutePosition(), Rect(0, 0, 300, 100));
	f.C->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
	static_cast<video::CNullDriver *>(f.Driver)->OnResize(core::dimension2d<u32>(400, 100));
	f.Env->drawAll();
	EXPECT_EQ(f.Env->getRootGUIElement()->getAbsolutePosition(), Rect(0, 0, 400, 100));
	EXPECT_EQ(f.C->getAbsolutePosition(), Rect(300, 0, 399, 99));
	f.Env->drawAll(false);
	EXPECT_EQ(f.C->getAbsolutePosition(), Rect(300, 0, 399, 99));
}

TEST(GUIEnvironmentDrawing, ClearRemovesEveryElement)
{
	RoutingFixture f;
	f.click(50);
	f.Env->clear();
	EXPECT_EQ(f.Env->getFocus(), nullptr);
	EXPECT_TRUE(f.Env->getRootGUIElement()->getChildren().empty());
	EXPECT_EQ(std::count(f.Log.begin(), f.Log.end(), "a deleted"), 1);
}

} // namespace
