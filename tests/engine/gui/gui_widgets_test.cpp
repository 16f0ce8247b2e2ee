// The button, scroll bar, static text, image and check box through the
// environment's routing, with the built-in font and the default skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/gui/CGUIButton.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/CGUIImageAndCheckBox.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IFileSystem.h"
#include "engine/key_codes.h"
#include "engine/os/timer.h"
#include "engine/video/ITexture.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;
using guitest::RecordingDriver;

namespace
{

using Rect = core::rect<s32>;

// A parent that writes down the widget events it receives, as
// "<caller id> <event>", and can remove the caller from its own click.
class WidgetEventLog : public IGUIElement
{
public:
	WidgetEventLog(IGUIEnvironment *env, const Rect &r) : IGUIElement(EGUIET_ELEMENT, env, env->getRootGUIElement(), 99, r)
	{
		drop();
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT) {
			const EGUI_EVENT_TYPE t = event.GUIEvent.EventType;
			if (t == EGET_BUTTON_CLICKED || t == EGET_SCROLL_BAR_CHANGED || t == EGET_CHECKBOX_CHANGED) {
				const char *name = t == EGET_BUTTON_CLICKED ? "clicked"
						: t == EGET_SCROLL_BAR_CHANGED		? "changed"
															: "toggled";
				Events.push_back(std::to_string(event.GUIEvent.Caller->getID()) + " " + name);
				if (RemoveOnClick && t == EGET_BUTTON_CLICKED)
					Environment->addToDeletionQueue(event.GUIEvent.Caller);
				return true;
			}
		} else if (event.EventType == EET_KEY_INPUT_EVENT) {
			Events.push_back("key passed up");
		}
		return IGUIElement::OnEvent(event);
	}
	std::vector<std::string> Events;
	bool RemoveOnClick = false;
};

struct WidgetFixture : guitest::RecordingGui
{
	WidgetFixture() { Parent = new WidgetEventLog(Env, Rect(0, 0, 320, 200)); }
	bool mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y, bool shift = false, bool control = false, u32 buttons = 0)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.Shift = shift;
		e.MouseInput.Control = control;
		e.MouseInput.ButtonStates = buttons;
		return Env->postEventFromUser(e);
	}
	void press(s32 x, s32 y) { mouse(EMIE_LMOUSE_PRESSED_DOWN, x, y, false, false, 1); }
	void release(s32 x, s32 y, bool shift = false, bool control = false)
	{
		mouse(EMIE_LMOUSE_LEFT_UP, x, y, shift, control, 0);
	}
	bool key(EKEY_CODE code, bool down, bool shift = false, bool control = false)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.PressedDown = down;
		e.KeyInput.Shift = shift;
		e.KeyInput.Control = control;
		return Env->postEventFromUser(e);
	}
	s32 lineHeight() const { return static_cast<s32>(Env->getBuiltInFont()->getDimension(L"A").Height); }
	s32 charWidth() const { return static_cast<s32>(Env->getBuiltInFont()->getDimension(L"A").Width); }

	WidgetEventLog *Parent;
};

// A stopped engine clock that the test sets.
struct StoppedClock
{
	StoppedClock(u32 start)
	{
		os::Timer::stopTimer();
		os::Timer::setTime(start);
	}
	~StoppedClock() { os::Timer::startTimer(); }
	void at(u32 t) { os::Timer::setTime(t); }
};

// A button at (10, 10, 60, 40) with id 1; each step is one user input.
enum class WidgetInput
{
	PressInside,
	ReleaseInside,
	ReleaseOutside,
	ReleaseInsideShiftControl,
	SpaceDown,
	SpaceUp,
	EnterUp,
	EscapeDown,
	Focus,
	FocusLost,
};

void applyInput(WidgetFixture &f, IGUIElement *widget, WidgetInput input)
{
	switch (input) {
	case WidgetInput::PressInside:
		f.press(20, 20);
		break;
	case WidgetInput::ReleaseInside:
		f.release(20, 20);
		break;
	case WidgetInput::ReleaseOutside:
		f.release(200, 150);
		break;
	case WidgetInput::ReleaseInsideShiftControl:
		f.release(20, 20, true, true);
		break;
	case WidgetInput::SpaceDown:
		f.Env->setFocus(widget);
		f.key(KEY_SPACE, true);
		break;
	case WidgetInput::SpaceUp:
		f.key(KEY_SPACE, false);
		break;
	case WidgetInput::EnterUp:
		f.key(KEY_RETURN, false);
		break;
	case WidgetInput::EscapeDown:
		f.key(KEY_ESCAPE, true);
		break;
	case WidgetInput::Focus:
		f.Env->setFocus(widget);
		break;
	case WidgetInput::FocusLost:
		f.Env->setFocus(nullptr);
		break;
	}
}

struct ButtonCase
{
	const char *name;
	bool push;
	std::vector<WidgetInput> inputs;
	std::vector<std::string> events;
	bool pressedAfter;
};

TEST(GUIButton, EventSequencesGiveClicksAndPressedStates)
{
	using I = WidgetInput;
	const ButtonCase cases[] = {
			{"click", false, {I::PressInside, I::ReleaseInside}, {"1 clicked"}, false},
			{"press in, release out", false, {I::PressInside, I::ReleaseOutside}, {}, false},
			{"release without press", false, {I::ReleaseInside}, {}, false},
			{"focus lost mid-press", false, {I::PressInside, I::FocusLost, I::ReleaseInside}, {}, false},
			{"push toggles down", true, {I::PressInside, I::ReleaseInside}, {"1 clicked"}, true},
			{"push toggles up again", true, {I::PressInside, I::ReleaseInside, I::PressInside, I::ReleaseInside},
					{"1 clicked", "1 clicked"}, false},
			{"push press alone", true, {I::PressInside}, {}, false},
			{"push release without press", true, {I::ReleaseInside}, {}, false},
			{"push release outside", true, {I::PressInside, I::ReleaseOutside}, {}, false},
			{"space", false, {I::SpaceDown, I::SpaceUp}, {"1 clicked"}, false},
			// The release after the cancel is nobody's: it goes up.
			{"space then escape", false, {I::SpaceDown, I::EscapeDown, I::SpaceUp}, {"key passed up"}, false},
			{"key up without key down", false, {I::Focus, I::SpaceUp, I::EnterUp},
					{"key passed up", "key passed up"}, false},
			{"space on a push button", true, {I::SpaceDown, I::SpaceUp}, {"1 clicked"}, true},
			// Down after a click: a release of a key pressed elsewhere
			// clicks nothing.
			{"push: key up without key down", true, {I::PressInside, I::ReleaseInside, I::Focus, I::SpaceUp},
					{"1 clicked", "key passed up"}, true},
			{"push: a held key toggles once", true, {I::SpaceDown, I::SpaceDown, I::SpaceDown, I::SpaceUp},
					{"1 clicked"}, true},
	};
	for (const ButtonCase &c : cases) {
		WidgetFixture f;
		IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1, L"OK");
		button->setIsPushButton(c.push);
		for (WidgetInput input : c.inputs)
			applyInput(f, button, input);
		EXPECT_EQ(f.Parent->Events, c.events) << c.name;
		EXPECT_EQ(button->isPressed(), c.pressedAfter) << c.name;
	}
}

TEST(GUIButton, ClickCarriesShiftAndControlOfItsEvent)
{
	WidgetFixture f;
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1);
	applyInput(f, button, WidgetInput::PressInside);
	applyInput(f, button, WidgetInput::ReleaseInsideShiftControl);
	EXPECT_TRUE(button->getClickShiftState());
	EXPECT_TRUE(button->getClickControlState());
	applyInput(f, button, WidgetInput::PressInside);
	applyInput(f, button, WidgetInput::ReleaseInside);
	EXPECT_FALSE(button->getClickShiftState());
	f.key(KEY_RETURN, true);
	f.key(KEY_RETURN, false, false, true);
	EXPECT_FALSE(button->getClickShiftState());
	EXPECT_TRUE(button->getClickControlState());
	EXPECT_EQ(f.Parent->Events.size(), 3u);
}

TEST(GUIButton, DisabledAndParentlessButtonsSendNothing)
{
	WidgetFixture f;
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1);
	button->setEnabled(false);
	f.Env->setFocus(button);
	f.key(KEY_SPACE, true);
	f.key(KEY_SPACE, false);
	applyInput(f, button, WidgetInput::PressInside);
	applyInput(f, button, WidgetInput::ReleaseInside);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"key passed up", "key passed up"}));
	EXPECT_FALSE(button->isPressed());

	CGUIButton *orphan = new CGUIButton(f.Env, nullptr, 2, Rect(0, 0, 10, 10));
	SEvent press(EET_MOUSE_INPUT_EVENT);
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	EXPECT_TRUE(orphan->OnEvent(press));
	SEvent release = press;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	EXPECT_TRUE(orphan->OnEvent(release));
	EXPECT_FALSE(orphan->isPressed());
	orphan->drop();
}

// The image draw of a button: the recorded "scaled" line.
std::string imageDrawOf(const std::vector<std::string> &draws)
{
	for (const std::string &d : draws)
		if (d.rfind("scaled ", 0) == 0)
			return d;
	return "none";
}

TEST(GUIButton, ImagesPerStateWithThePressedOffset)
{
	WidgetFixture f;
	video::ITexture *up = f.Driver->addTexture(core::dimension2d<u32>(10, 10), "up");
	video::ITexture *down = f.Driver->addTexture(core::dimension2d<u32>(10, 10), "down");
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1);
	button->setImage(up);
	// Centred: (35, 25) - (5, 5).
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(imageDrawOf(f.Driver->Draws), "scaled up into 30,20,40,30 from 0,0,10,10");
	// Only an up image: it shows while pressed too, moved by (1, 1).
	button->setPressed(true);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(imageDrawOf(f.Driver->Draws), "scaled up into 31,21,41,31 from 0,0,10,10");
	// A down image of its own is drawn without the offset.
	button->setPressedImage(down);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(imageDrawOf(f.Driver->Draws), "scaled down into 30,20,40,30 from 0,0,10,10");
	// Disabled and pressed, with no disabled image: the down image.
	button->setIsPushButton(true);
	button->setEnabled(false);
	EXPECT_EQ(static_cast<CGUIButton *>(button)->getImageState(true), EGBIS_IMAGE_DOWN);
	EXPECT_EQ(static_cast<CGUIButton *>(button)->getImageState(false), EGBIS_IMAGE_UP);
	// Scaled images fill the button; a state past the last is ignored.
	button->setEnabled(true);
	button->setPressed(false);
	button->setScaleImage(true);
	button->setImage(EGUI_BUTTON_IMAGE_STATE(9), down);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(imageDrawOf(f.Driver->Draws), "scaled up into 10,10,60,40 from 0,0,10,10");
}

TEST(GUIButton, SpritesPerStateFollowTheClock)
{
	WidgetFixture f;
	StoppedClock clock(5000);
	video::ITexture *sheet = f.Driver->addTexture(core::dimension2d<u32>(64, 8), "sheet");
	IGUISpriteBank *bank = f.Env->addEmptySpriteBank("button sprites");
	bank->addTexture(sheet);
	SGUISprite sprite;
	sprite.frameTime = 100;
	for (u32 i = 0; i < 4; ++i) {
		bank->getPositions().push_back(Rect(8 * i, 0, 8 * i + 8, 8));
		sprite.Frames.push_back(SGUISpriteFrame{0, i});
	}
	bank->getSprites().push_back(sprite);
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1);
	button->setSpriteBank(bank);
	button->setSprite(EGBS_BUTTON_DOWN, 0, video::SColor(0xFFFFFFFF), false);
	button->setSprite(EGBS_BUTTON_UP, 7, video::SColor(0xFFFFFFFF), false); // no such sprite
	button->setPressed(true);							  // at 5000
	struct SpriteFrameCase
	{
		u32 time;
		const char *source;
	};
	for (const SpriteFrameCase &c : {SpriteFrameCase{5050, "0,0,8,8"}, SpriteFrameCase{5250, "16,0,24,8"},
				 SpriteFrameCase{6000, "24,0,32,8"}}) {
		clock.at(c.time);
		f.Driver->Draws.clear();
		f.Env->drawAll();
		// Centred on the button's centre (35, 25).
		EXPECT_EQ(imageDrawOf(f.Driver->Draws), std::string("scaled sheet into 31,21,39,29 from ") + c.source) << c.time;
	}
	button->setPressed(false);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(imageDrawOf(f.Driver->Draws), "none");
}

TEST(GUIScrollBar, DefaultsStepsAndRangeRepairs)
{
	WidgetFixture f;
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(true, Rect(0, 0, 200, 20), f.Parent, 5));
	EXPECT_EQ(bar->getPos(), 0);
	EXPECT_EQ(bar->getMin(), 0);
	EXPECT_EQ(bar->getMax(), 100);
	EXPECT_EQ(bar->getSmallStep(), 10);
	EXPECT_EQ(bar->getLargeStep(), 50);
	EXPECT_EQ(bar->getButtonSize(), 20);
	EXPECT_TRUE(bar->getUpButton()->isVisible());
	EXPECT_TRUE(bar->getUpButton()->isSubElement());
	EXPECT_FALSE(bar->getUpButton()->isTabStop());

	struct StepCase
	{
		s32 given, small, large;
	};
	for (const StepCase &c : {StepCase{0, 10, 50}, StepCase{-5, 10, 50}, StepCase{3, 3, 3}}) {
		bar->setSmallStep(c.given);
		bar->setLargeStep(c.given);
		EXPECT_EQ(bar->getSmallStep(), c.small) << c.given;
		EXPECT_EQ(bar->getLargeStep(), c.large) << c.given;
	}

	bar->setPos(1000000);
	EXPECT_EQ(bar->getPos(), 100);
	bar->setPos(INT32_MIN);
	EXPECT_EQ(bar->getPos(), 0);
	bar->setMin(50);
	bar->setMax(20);
	EXPECT_EQ(bar->getMin(), 20);
	EXPECT_EQ(bar->getMax(), 20);
	EXPECT_EQ(bar->getPos(), 20);
	EXPECT_FALSE(bar->getUpButton()->isEnabled());
	// An empty range draws the tray and no thumb.
	f.Driver->Draws.clear();
	bar->draw();
	EXPECT_EQ(std::count_if(f.Driver->Draws.begin(), f.Driver->Draws.end(),
					  [](const std::string &d) { return d.find("#B9555555") != std::string::npos; }),
			2) << "only the two arrow buttons' faces";
	bar->setMin(INT32_MIN);
	bar->setMax(INT32_MAX);
	bar->setPos(0);
	EXPECT_EQ(bar->getPos(), 0);
	EXPECT_TRUE(bar->getUpButton()->isEnabled());
	// No event from any setter.
	EXPECT_TRUE(f.Parent->Events.empty());
}

TEST(GUIScrollBar, ShortBarsAndArrowModes)
{
	WidgetFixture f;
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(false, Rect(0, 0, 20, 70), f.Parent));
	EXPECT_EQ(bar->getButtonSize(), 0);
	EXPECT_FALSE(bar->getUpButton()->isVisible());
	EXPECT_EQ(bar->getDrawHeight(), 20);
	bar->setArrowsVisible(CGUIScrollBar::SHOW);
	bar->setPos(0);
	EXPECT_EQ(bar->getButtonSize(), 20);
	EXPECT_EQ(bar->getDrawHeight(), 20);
	EXPECT_EQ(bar->getDrawPos(), 30);
	bar->setPos(100);
	EXPECT_EQ(bar->getDrawPos(), 40) << "the thumb ends where the lower arrow starts";
	bar->setArrowsVisible(CGUIScrollBar::HIDE);
	bar->setPos(100);
	EXPECT_EQ(bar->getButtonSize(), 0);
	EXPECT_FALSE(bar->getDownButton()->isVisible());
	EXPECT_EQ(bar->getDrawPos(), 60);
	// A page size: the thumb follows the share of the range in view.
	bar->setPageSize(140);
	EXPECT_EQ(bar->getDrawHeight(), 35);
	bar->setPageSize(0);
	bar->setPageSize(1);
	EXPECT_EQ(bar->getDrawHeight(), 70);
}

// A bar far longer than any screen (a form's table can ask for one) over a
// page of one pixel: the thumb's share passes an s32, and the thumb is the
// whole usable bar.
TEST(GUIScrollBar, AHugeBarOverATinyPageHasAThumbOfTheWholeBar)
{
	WidgetFixture f;
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(
			f.Env->addScrollBar(false, Rect(0, 0, 20, 50000000), f.Parent));
	bar->setMax(100);
	bar->setPageSize(1);
	EXPECT_EQ(bar->getDrawHeight(), 50000000 - 2 * bar->getButtonSize());
}

TEST(GUIScrollBar, SmoothScrollingHalvesTheDistancePerFrame)
{
	WidgetFixture f;
	StoppedClock clock(1000);
	f.Env->getSkin()->setBehavior(EGDB_SCROLL_BAR_SMOOTH, 1);
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(true, Rect(0, 0, 200, 20), f.Parent, 5));
	bar->setMax(1000);
	f.Env->drawAll();
	f.Env->setFocus(bar);
	f.key(KEY_NEXT, true);
	f.key(KEY_NEXT, true);
	EXPECT_EQ(bar->getTargetPos(), 100) << "the second press starts from the target";
	EXPECT_EQ(bar->getPos(), 0);
	std::vector<s32> positions;
	for (u32 frame = 1; frame <= 12 && bar->getPos() != 100; ++frame) {
		clock.at(1000 + frame * 1000 / 60);
		f.Env->drawAll();
		positions.push_back(bar->getPos());
	}
	ASSERT_GE(positions.size(), 3u);
	EXPECT_EQ(positions.back(), 100);
	// Each frame covers about half of what was left.
	EXPECT_NEAR(positions[0], 50, 2);
	EXPECT_NEAR(positions[1], 75, 2);
	EXPECT_EQ(f.Parent->Events.size(), positions.size()) << "one change event per frame that moved";
	EXPECT_EQ(bar->getTargetPos(), 100);
	// setPos stops it without an event.
	f.Parent->Events.clear();
	f.key(KEY_HOME, true);
	bar->setPos(40);
	clock.at(3000);
	f.Env->drawAll();
	EXPECT_EQ(bar->getPos(), 40);
	EXPECT_TRUE(f.Parent->Events.empty());
}

TEST(GUIScrollBar, HeldArrowRepeatsOnTheClock)
{
	WidgetFixture f;
	StoppedClock clock(1000);
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(true, Rect(0, 0, 200, 20), f.Parent, 5));
	f.Env->drawAll();
	// The right arrow is (180, 0, 200, 20).
	f.press(190, 10);
	ASSERT_TRUE(bar->getDownButton()->isPressed());
	std::vector<u32> moves;
	for (u32 t = 1010; t <= 1700; t += 10) {
		clock.at(t);
		const s32 before = bar->getPos();
		f.Env->drawAll();
		if (bar->getPos() != before)
			moves.push_back(t);
	}
	EXPECT_EQ(moves, (std::vector<u32>{1010, 1300, 1450, 1600}));
	EXPECT_EQ(bar->getPos(), 40);
	f.release(190, 10);
	clock.at(2000);
	f.Env->drawAll();
	EXPECT_EQ(bar->getPos(), 40);
	// The arrow's own click does not move the bar.
	EXPECT_EQ(f.Parent->Events, std::vector<std::string>(4, "5 changed"));
}

TEST(GUIScrollBar, TrayPressRepeatsLargeStepsUpToThePressedPoint)
{
	WidgetFixture f;
	StoppedClock clock(1000);
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(true, Rect(0, 0, 200, 20), f.Parent, 5));
	bar->setLargeStep(30);
	f.Env->drawAll();
	// 140 maps to 100 * (140 - 30) / 140 = 78.
	f.press(140, 10);
	EXPECT_EQ(f.Env->getFocus(), bar);
	std::vector<std::pair<u32, s32>> moves;
	for (u32 t = 1000; t <= 2000; t += 50) {
		clock.at(t);
		const s32 before = bar->getPos();
		f.Env->drawAll();
		if (bar->getPos() != before)
			moves.push_back({t, bar->getPos()});
	}
	EXPECT_EQ(moves, (std::vector<std::pair<u32, s32>>{{1000, 30}, {1250, 60}, {1500, 78}}));
	EXPECT_EQ(f.Parent->Events.size(), 3u);
	f.release(140, 10);
}

TEST(GUIScrollBar, DraggingTheThumbAndTheWheelOnlyWhenFocused)
{
	WidgetFixture f;
	CGUIScrollBar *bar = static_cast<CGUIScrollBar *>(f.Env->addScrollBar(true, Rect(0, 0, 200, 20), f.Parent, 5));
	f.Env->drawAll();
	// Not focused: the wheel passes by.
	f.mouse(EMIE_MOUSE_WHEEL, 100, 10);
	EXPECT_EQ(bar->getPos(), 0);
	// The thumb is (20, 0, 40, 20) at position 0: grab it in its middle.
	f.press(30, 10);
	f.mouse(EMIE_MOUSE_MOVED, 100, 10, false, false, 1);
	EXPECT_EQ(bar->getPos(), 50);
	f.release(200, 10);
	EXPECT_EQ(bar->getPos(), 100);
	f.mouse(EMIE_MOUSE_MOVED, 30, 10, false, false, 0);
	EXPECT_EQ(bar->getPos(), 100) << "the drag ended with the release";
	SEvent wheel(EET_MOUSE_INPUT_EVENT);
	wheel.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
	wheel.MouseInput.X = 100;
	wheel.MouseInput.Y = 10;
	wheel.MouseInput.Wheel = -1.f;
	f.Env->postEventFromUser(wheel);
	EXPECT_EQ(bar->getPos(), 90);
	// Keys move it; a released key goes to the parent.
	f.key(KEY_HOME, true);
	EXPECT_EQ(bar->getPos(), 0);
	f.key(KEY_END, true);
	EXPECT_EQ(bar->getPos(), 100);
	f.key(KEY_END, false);
	EXPECT_EQ(f.Parent->Events.back(), "key passed up");

	// A drag that starts outside the bar moves nothing on it.
	f.Parent->Events.clear();
	f.press(250, 150);
	f.mouse(EMIE_MOUSE_MOVED, 30, 10, false, false, 1);
	f.release(30, 10);
	EXPECT_EQ(bar->getPos(), 100);
	EXPECT_TRUE(f.Parent->Events.empty());
	// Events of kinds the bar does not know go to the parent unused.
	SEvent user(EET_USER_EVENT);
	EXPECT_FALSE(bar->OnEvent(user));

	// A bar without a parent moves and tells nobody.
	CGUIScrollBar *orphan = new CGUIScrollBar(f.Env, nullptr, 6, Rect(0, 0, 100, 20), true);
	SEvent next(EET_KEY_INPUT_EVENT);
	next.KeyInput.Key = KEY_NEXT;
	next.KeyInput.PressedDown = true;
	EXPECT_TRUE(orphan->OnEvent(next));
	EXPECT_EQ(orphan->getPos(), 50);
	orphan->drop();
}

std::vector<std::string> brokenLines(IGUIStaticText *text)
{
	std::vector<std::string> lines;
	for (const core::string<wchar_t> &line : static_cast<CGUIStaticText *>(text)->getBrokenText())
		lines.push_back(core::wide_to_utf8(line.c_str()));
	return lines;
}

struct WrapCase
{
	const char *name;
	const wchar_t *text;
	s32 widthInChars;
	bool rightToLeft;
	std::vector<std::string> lines;
};

TEST(GUIStaticText, WordWrapTable)
{
	const WrapCase cases[] = {
			{"two words fit", L"ab cd", 5, false, {"ab cd"}},
			{"two words do not fit", L"ab cd", 4, false, {"ab", "cd"}},
			{"soft hyphen", L"abc\u00ADdefgh", 5, false, {"abc-", "\u00ADdefgh"}},
			{"soft hyphen at the start", L"\u00ADabcdefgh", 5, false, {"-", "\u00ADabcdefgh"}},
			{"long word alone", L"a abcdefgh b", 5, false, {"a", "abcdefgh", "b"}},
			{"CR LF is one break", L"ab\r\ncd", 10, false, {"ab", "cd"}},
			{"CR only", L"ab\rcd", 10, false, {"ab", "cd"}},
			{"LF only", L"ab\ncd\n", 10, false, {"ab", "cd", ""}},
			{"three lines", L"aa bb cc", 2, false, {"aa", "bb", "cc"}},
			{"left to right fills the first line", L"aa bb cc", 5, false, {"aa bb", "cc"}},
			{"right to left fills the last line", L"aa bb cc", 5, true, {"aa", "bb cc"}},
			{"right to left with a break", L"ab\r\ncd ef", 5, true, {"ab", "cd ef"}},
			{"empty", L"", 5, false, {""}},
	};
	for (const WrapCase &c : cases) {
		WidgetFixture f;
		const s32 w = f.charWidth();
		IGUIStaticText *text = f.Env->addStaticText(c.text, Rect(0, 0, c.widthInChars * w, 10), false, true, f.Parent);
		text->setRightToLeft(c.rightToLeft);
		EXPECT_EQ(brokenLines(text), c.lines) << c.name;
	}
}

TEST(GUIStaticText, TextHeightWidthAndHostileTexts)
{
	WidgetFixture f;
	const s32 w = f.charWidth();
	IGUIStaticText *text = f.Env->addStaticText(L"aa bb cc", Rect(0, 0, 2 * w, 5), false, true, f.Parent);
	EXPECT_EQ(text->getTextHeight(), 3 * f.lineHeight()) << "independent of the element's height";
	EXPECT_EQ(text->getTextWidth(), 2 * w);
	text->setText(L"ab\r\ncd");
	EXPECT_EQ(std::wstring(text->getText()), L"ab\rcd") << "the LF of CR LF leaves the text";
	text->setWordWrap(false);
	EXPECT_EQ(text->getTextHeight(), 2 * f.lineHeight());

	// 100,000 characters of one word, of short words, of line breaks and
	// of code points the font lacks: broken in one pass, never stuck.
	std::wstring word(100000, L'x');
	std::wstring words;
	for (s32 i = 0; i < 20000; ++i)
		words += L"abcd ";
	std::wstring breaks;
	for (s32 i = 0; i < 50000; ++i)
		breaks += L"\r\n";
	std::wstring odd(100000, wchar_t(0x10FFFF));
	text->setWordWrap(true);
	text->setRelativePosition(Rect(0, 0, 60, 20));
	text->setText(word.c_str());
	EXPECT_EQ(brokenLines(text).size(), 1u);
	text->setText(words.c_str());
	EXPECT_EQ(brokenLines(text).size(), 10000u);
	text->setText(breaks.c_str());
	EXPECT_EQ(brokenLines(text).size(), 50001u);
	text->setRightToLeft(true);
	text->setText(words.c_str());
	EXPECT_EQ(brokenLines(text).size(), 10000u);
	text->setText(odd.c_str());
	EXPECT_EQ(brokenLines(text).size(), 1u);
	f.Env->drawAll();
}

TEST(GUIStaticText, DrawingClipsUnlessToldNotTo)
{
	WidgetFixture f;
	IGUIStaticText *text = f.Env->addStaticText(L"a long text", Rect(10, 10, 30, 30), false, false, f.Parent);
	f.Driver->Draws.clear();
	f.Driver->Clips.clear();
	f.Env->drawAll();
	ASSERT_EQ(f.Driver->Draws.size(), 1u);
	EXPECT_EQ(f.Driver->Clips[0], "10,10,30,30");
	text->setTextRestrainedInside(false);
	f.Driver->Draws.clear();
	f.Driver->Clips.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Clips[0], "none") << "drawn beyond the element";
	// A background colour switches the background on, under the text.
	text->setBackgroundColor(video::SColor(0xFF102030));
	f.Driver->Draws.clear();
	f.Env->drawAll();
	ASSERT_EQ(f.Driver->Draws.size(), 2u);
	EXPECT_EQ(f.Driver->Draws[0], "rect 10,10,30,30 #FF102030");
	// Right alignment starts the text at the right edge minus its width.
	text->setText(L"ab");
	text->setTextAlignment(EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Draws[1], "batch #DefaultFont " + std::to_string(30 - 2 * f.charWidth()) + ",10 " +
										  std::to_string(30 - f.charWidth()) + ",10");
}

TEST(GUIStaticText, WrappedLinesFollowTheVerticalAlignment)
{
	struct AlignCase
	{
		EGUI_ALIGNMENT vertical;
		s32 firstTop;
	};
	WidgetFixture f;
	const s32 w = f.charWidth();
	const s32 h = f.lineHeight();
	// Two lines of two letters in a box 60 high.
	IGUIStaticText *text = f.Env->addStaticText(L"aa bb", Rect(0, 0, 2 * w, 60), false, true, f.Parent);
	for (const AlignCase &c : {AlignCase{EGUIA_UPPERLEFT, 0}, AlignCase{EGUIA_LOWERRIGHT, 60 - 2 * h},
				 AlignCase{EGUIA_CENTER, 30 - 2 * h / 2}}) {
		text->setTextAlignment(EGUIA_UPPERLEFT, c.vertical);
		f.Driver->Draws.clear();
		f.Env->drawAll();
		EXPECT_EQ(f.Driver->Draws,
				(std::vector<std::string>{"batch #DefaultFont 0," + std::to_string(c.firstTop) + " " +
								std::to_string(w) + "," + std::to_string(c.firstTop),
						"batch #DefaultFont 0," + std::to_string(c.firstTop + h) + " " + std::to_string(w) + "," +
								std::to_string(c.firstTop + h)}))
				<< c.vertical;
	}
}

TEST(GUIImage, DrawBoundsScalingAndBackground)
{
	WidgetFixture f;
	video::ITexture *tex = f.Driver->addTexture(core::dimension2d<u32>(32, 32), "tex");
	IGUIImage *image = f.Env->addImage(tex, core::vector2d<s32>(10, 10), true, f.Parent);
	EXPECT_EQ(image->getAbsolutePosition(), Rect(10, 10, 42, 42));
	image->setDrawBounds(core::rect<f32>(0.f, 0.f, 0.5f, 1.f));
	f.Driver->Draws.clear();
	f.Driver->Clips.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Draws, (std::vector<std::string>{"image tex at 10,10 from 0,0,32,32"}));
	EXPECT_EQ(f.Driver->Clips[0], "10,10,26,42") << "the left half";
	image->setRelativePosition(Rect(10, 10, 74, 42));
	image->setScaleImage(true);
	f.Driver->Draws.clear();
	f.Driver->Clips.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Draws, (std::vector<std::string>{"scaled tex into 10,10,74,42 from 0,0,32,32"}));
	EXPECT_EQ(f.Driver->Clips[0], "10,10,42,42") << "the left half of the element";

	image->setDrawBounds(core::rect<f32>(0.8f, -1.f, 0.2f, 2.f));
	const core::rect<f32> stored = image->getDrawBounds();
	EXPECT_FLOAT_EQ(stored.UpperLeftCorner.X, 0.2f);
	EXPECT_FLOAT_EQ(stored.UpperLeftCorner.Y, 0.f);
	EXPECT_FLOAT_EQ(stored.LowerRightCorner.X, 0.2f);
	EXPECT_FLOAT_EQ(stored.LowerRightCorner.Y, 1.f);

	IGUIImage *empty = f.Env->addImage(Rect(100, 100, 120, 110), f.Parent);
	image->setVisible(false);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Draws, (std::vector<std::string>{"rect 100,100,120,110 #65323232"}));
	empty->setDrawBackground(false);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_TRUE(f.Driver->Draws.empty());
}

TEST(GUICheckBox, TogglesByClickAndSpaceOnly)
{
	using I = WidgetInput;
	struct CheckCase
	{
		const char *name;
		std::vector<WidgetInput> inputs;
		std::vector<std::string> events;
		bool checkedAfter;
	};
	const CheckCase cases[] = {
			{"click", {I::PressInside, I::ReleaseInside}, {"3 toggled"}, true},
			{"two clicks", {I::PressInside, I::ReleaseInside, I::PressInside, I::ReleaseInside},
					{"3 toggled", "3 toggled"}, false},
			{"released outside", {I::PressInside, I::ReleaseOutside}, {}, false},
			{"release without press", {I::ReleaseInside}, {}, false},
			{"space", {I::SpaceDown, I::SpaceUp}, {"3 toggled"}, true},
			{"space then escape", {I::SpaceDown, I::EscapeDown, I::SpaceUp}, {"key passed up"}, false},
			{"focus lost mid-press", {I::PressInside, I::FocusLost, I::ReleaseInside}, {}, false},
	};
	for (const CheckCase &c : cases) {
		WidgetFixture f;
		IGUICheckBox *box = f.Env->addCheckBox(false, Rect(10, 10, 60, 40), f.Parent, 3, L"Check");
		for (WidgetInput input : c.inputs)
			applyInput(f, box, input);
		EXPECT_EQ(f.Parent->Events, c.events) << c.name;
		EXPECT_EQ(box->isChecked(), c.checkedAfter) << c.name;
	}
	WidgetFixture f;
	IGUICheckBox *box = f.Env->addCheckBox(false, Rect(10, 10, 60, 40), f.Parent, 3);
	box->setChecked(true);
	EXPECT_TRUE(box->isChecked());
	EXPECT_TRUE(f.Parent->Events.empty()) << "setChecked is silent";
	CGUICheckBox *orphan = new CGUICheckBox(false, f.Env, nullptr, 4, Rect(0, 0, 10, 10));
	SEvent press(EET_MOUSE_INPUT_EVENT);
	press.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
	orphan->OnEvent(press);
	SEvent release = press;
	release.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
	orphan->OnEvent(release);
	EXPECT_FALSE(orphan->isChecked()) << "no parent, no toggle";
	orphan->drop();
}

TEST(GUICheckBox, DrawsTheBoxTheMarkAndTheCaption)
{
	WidgetFixture f;
	IGUICheckBox *box = f.Env->addCheckBox(true, Rect(10, 10, 110, 40), f.Parent, 3, L"Hi");
	f.Driver->Draws.clear();
	f.Env->drawAll();
	// The 18-pixel square, centred vertically: top = 10 + (40 - 18 - 10) / 2.
	EXPECT_EQ(f.Driver->Draws[0], "rect 10,16,28,34 #FFFFFFFF");
	bool mark = false, caption = false;
	for (const std::string &d : f.Driver->Draws) {
		mark |= d.rfind("image #DefaultFont", 0) == 0;
		caption |= d.rfind("batch #DefaultFont 33,", 0) == 0;
	}
	EXPECT_TRUE(mark);
	EXPECT_TRUE(caption);
	box->setEnabled(false);
	f.Driver->Draws.clear();
	f.Env->drawAll();
	EXPECT_EQ(f.Driver->Draws[0], "rect 10,16,28,34 #FF787878");
}

TEST(GUIWidgetFocus, TabMovesThroughTheWidgetsInTabOrder)
{
	WidgetFixture f;
	IGUIButton *button = f.Env->addButton(Rect(0, 0, 50, 20), f.Parent, 1);
	IGUICheckBox *box = f.Env->addCheckBox(false, Rect(0, 30, 50, 50), f.Parent, 3);
	f.Env->addStaticText(L"label", Rect(0, 60, 50, 80), false, false, f.Parent);
	IGUIScrollBar *bar = f.Env->addScrollBar(true, Rect(0, 90, 200, 110), f.Parent, 5);
	f.Env->addImage(Rect(0, 120, 50, 140), f.Parent);
	std::vector<IGUIElement *> visited;
	for (s32 i = 0; i < 4; ++i) {
		f.key(KEY_TAB, true);
		visited.push_back(f.Env->getFocus());
	}
	EXPECT_EQ(visited, (std::vector<IGUIElement *>{button, box, bar, button}));
	f.key(KEY_TAB, true, true);
	EXPECT_EQ(f.Env->getFocus(), bar);
	box->setEnabled(false);
	f.key(KEY_TAB, true, true);
	EXPECT_EQ(f.Env->getFocus(), button) << "a disabled widget is passed over";
}

TEST(GUIWidgetFocus, ButtonRemovedFromItsOwnClickGoesAfterTheNextDraw)
{
	WidgetFixture f;
	f.Parent->RemoveOnClick = true;
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1, L"Bye");
	applyInput(f, button, WidgetInput::PressInside);
	applyInput(f, button, WidgetInput::ReleaseInside);
	EXPECT_EQ(f.Parent->getChildren().size(), 1u) << "still there until the frame ends";
	f.Env->drawAll();
	EXPECT_TRUE(f.Parent->getChildren().empty());
	// Focus and hover still held it; the next events must not touch it.
	applyInput(f, nullptr, WidgetInput::ReleaseInside);
	f.key(KEY_SPACE, true);
	f.mouse(EMIE_MOUSE_MOVED, 300, 190);
	EXPECT_EQ(f.Parent->Events, (std::vector<std::string>{"1 clicked"}));
}

TEST(GUIWidgetSkin, ANewSkinShowsAtTheNextFrameAndOverridesWin)
{
	WidgetFixture f;
	IGUIButton *button = f.Env->addButton(Rect(10, 10, 60, 40), f.Parent, 1, L"OK");
	IGUIStaticText *text = f.Env->addStaticText(L"T", Rect(100, 10, 150, 40), false, false, f.Parent, -1, true);
	IGUISkin *skin = f.Env->createSkin();
	skin->setColor(EGDC_3D_FACE, video::SColor(0xFF00FF00));
	f.Env->setSkin(skin);
	skin->drop();
	f.Driver->Draws.clear();
	f.Env->drawAll();
	const auto has = [&f](const std::string &line) {
		return std::find(f.Driver->Draws.begin(), f.Driver->Draws.end(), line) != f.Driver->Draws.end();
	};
	EXPECT_TRUE(has("rect 11,11,58,38 #FF00FF00")) << "the button's face";
	EXPECT_TRUE(has("rect 100,10,150,40 #FF00FF00")) << "the text's background";

	// An override font replaces the skin's for the caption.
	f.Driver->Draws.clear();
	IGUIFont *builtIn = f.Env->getBuiltInFont();
	f.Env->getSkin()->setFont(nullptr, EGDF_BUTTON);
	button->setOverrideFont(builtIn);
	button->setOverrideColor(video::SColor(0xFF0000FF));
	EXPECT_EQ(button->getActiveFont(), builtIn);
	EXPECT_EQ(button->getActiveColor().color, 0xFF0000FFu);
	text->setOverrideColor(video::SColor(0xFFFF0000));
	EXPECT_EQ(text->getActiveColor().color, 0xFFFF0000u);
	text->enableOverrideColor(false);
	EXPECT_EQ(text->getActiveColor().color, 0xF00A0A0Au);
}

} // namespace
