// The image, item image and key buttons: foreground images kept or dropped
// as styles change, the item button's white caption, and key capture from
// mouse buttons, touch taps and gamepads (keyboard keys are pressed for
// real in the X11 test).
#include <gtest/gtest.h>

#include <string>

#include "gui/widgets/gui_animated_image.h"
#include "gui/widgets/gui_button_image.h"
#include "gui/widgets/gui_button_item_image.h"
#include "gui/widgets/gui_button_key.h"
#include "gui/widgets/gui_item_image.h"
#include "tests/gui/widgets/item_widget_fixture.h"

using namespace itemwidgettest;

namespace
{

// Receives what the buttons pass on and counts their clicks.
class KeyButtonParent : public gui::IGUIElement
{
public:
	explicit KeyButtonParent(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 640, 480))
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED)
			++clicks;
		else
			++passed;
		return false;
	}
	int clicks = 0;
	int passed = 0;
};

class ImageButtonsTest : public ItemWidgetFixture
{
protected:
	void SetUp() override
	{
		ItemWidgetFixture::SetUp();
		parent = new KeyButtonParent(env);
		parent->drop();
	}
	SEvent mouse(EMOUSE_INPUT_EVENT kind, s32 x = 50, s32 y = 30, bool simulated = false)
	{
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.Simulated = simulated;
		e.MouseInput.Button = kind == EMIE_RMOUSE_PRESSED_DOWN || kind == EMIE_RMOUSE_LEFT_UP ? 3
				: kind == EMIE_MMOUSE_PRESSED_DOWN || kind == EMIE_MMOUSE_LEFT_UP              ? 2
																							   : 1;
		return e;
	}
	SEvent gamepadButton(s32 button, bool pressed)
	{
		SEvent e{};
		e.EventType = EET_GAMEPAD_BUTTON_EVENT;
		e.GamepadButtonEvent.Button = button;
		e.GamepadButtonEvent.Pressed = pressed;
		return e;
	}
	GUIButtonKey *keyButton(const wchar_t *text)
	{
		return GUIButtonKey::addButton(env, core::rect<s32>(10, 10, 110, 50), tsrc, parent, -1, text);
	}
	std::wstring caption(GUIButtonKey *b) const { return b->getCaption()->getText(); }

	KeyButtonParent *parent = nullptr;
};

TEST_F(ImageButtonsTest, ForegroundImageFollowsTheStyle)
{
	GUIButtonImage *b = GUIButtonImage::addButton(env, core::rect<s32>(10, 10, 74, 74), tsrc, nullptr, -1, L"Go");
	// The image lies under the caption.
	ASSERT_EQ(b->getChildren().front(), b->getImage());

	StyleSpec normal;
	normal.set(StyleSpec::FGIMG, "fg.png");
	normal.set(StyleSpec::FGIMG_MIDDLE, "2");
	b->setFromStyle(normal);
	video::ITexture *fg = tsrc->getTexture("fg.png");
	EXPECT_EQ(b->getImage()->getTexture(), fg);
	EXPECT_EQ(b->getImage()->getMiddleRect(), core::rect<s32>(2, 2, -2, -2));

	// Only the middle changes: the same texture keeps the first middle.
	StyleSpec hovered = normal;
	hovered.set(StyleSpec::FGIMG_MIDDLE, "4");
	b->setFromStyle(hovered);
	EXPECT_EQ(b->getImage()->getTexture(), fg);
	EXPECT_EQ(b->getImage()->getMiddleRect(), core::rect<s32>(2, 2, -2, -2));

	StyleSpec other = normal;
	other.set(StyleSpec::FGIMG, "fg2.png");
	other.set(StyleSpec::FGIMG_MIDDLE, "4");
	b->setFromStyle(other);
	EXPECT_EQ(b->getImage()->getTexture(), tsrc->getTexture("fg2.png"));
	EXPECT_EQ(b->getImage()->getMiddleRect(), core::rect<s32>(4, 4, -4, -4));

	// No "fgimg": no image at all.
	b->setFromStyle(StyleSpec());
	EXPECT_EQ(b->getForegroundTexture(), nullptr);
	EXPECT_EQ(b->getImage()->getTexture(), nullptr);
	EXPECT_EQ(b->getImage()->getMiddleRect(), core::rect<s32>(0, 0, 0, 0));
	driver->clearAll();
	env->drawAll();
	EXPECT_TRUE(driver->image_draws.empty());

	// A texture that cannot be had is no image either.
	StyleSpec missing;
	missing.set(StyleSpec::FGIMG, "missing.png");
	b->setFromStyle(missing);
	EXPECT_EQ(b->getImage()->getTexture(), nullptr);
}

TEST_F(ImageButtonsTest, ItemButtonCaptionIsWhiteOverAnyTextColour)
{
	GUIButtonItemImage *b = GUIButtonItemImage::addButton(env, core::rect<s32>(10, 10, 74, 74), tsrc, nullptr, -1,
			L"Buy", "t:apple 4", &client);
	StyleSpec red;
	red.set(StyleSpec::TEXTCOLOR, "#FF0000");
	b->setStyles({red, red, red, red, red, red, red, red});
	ASSERT_EQ(b->getChildren().front(), b->getItemImage());
	EXPECT_EQ(b->getItemImage()->getLabel(), L"Buy");
	EXPECT_EQ(std::wstring(b->getText()), L"Buy");

	driver->clearAll();
	env->drawAll();
	EXPECT_EQ(drawnItemImages(), std::vector<std::string>{"apple.png"});
	// Glyphs go through the font's batches: the count (with its shadow) and
	// the caption in white, nothing in the style's red.
	int white = 0;
	for (const auto &call : driver->calls) {
		EXPECT_NE(call.color, video::SColor(0xFFFF0000));
		white += call.color == video::SColor(0xFFFFFFFF);
	}
	EXPECT_GE(white, 2);
}

TEST_F(ImageButtonsTest, KeySettingTextShownByName)
{
	GUIButtonKey *b = keyButton(L"MOUSE_BUTTON_3");
	EXPECT_EQ(std::wstring(b->getText()), L"MOUSE_BUTTON_3");
	EXPECT_EQ(caption(b), L"Right Click");
	EXPECT_EQ(b->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 3));

	b->setText(L"GAMEPAD_BUTTON_0");
	EXPECT_EQ(std::wstring(b->getText()), L"GAMEPAD_BUTTON_0");
	EXPECT_NE(caption(b), L"");

	// Texts that name no key show as unknown.
	for (const std::wstring &text : {std::wstring(L""), std::wstring(L"MOUSE_BUTTON_"),
				 std::wstring(L"GAMEPAD_BUTTON_99999999999"), std::wstring(L"MOUSE_BUTTON_") + std::wstring(10000, L'9')}) {
		b->setText(text.c_str());
		EXPECT_EQ(caption(b), L"Unknown Key");
		EXPECT_FALSE(b->getKey());
	}
}

// Without an engine device a key cannot be named: the text is refused,
// and the button already made belongs to its parent alone, so it goes when
// the parent does instead of staying behind.
TEST_F(ImageButtonsTest, AKeyThatCannotBeNamedLeavesTheButtonToItsParent)
{
	setKeyDevice(nullptr);
	const size_t children_before = parent->getChildren().size();
	EXPECT_THROW(keyButton(L"KEY_KEY_B"), std::logic_error);
	ASSERT_EQ(parent->getChildren().size(), children_before + 1);
	EXPECT_EQ(parent->getChildren().back()->getReferenceCount(), 1);
}

TEST_F(ImageButtonsTest, RightMouseButtonBecomesTheKey)
{
	GUIButtonKey *b = keyButton(L"MOUSE_BUTTON_1");
	EXPECT_TRUE(b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN)));
	EXPECT_TRUE(b->isPressed());
	EXPECT_TRUE(b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP)));
	EXPECT_TRUE(b->isCapturing());
	EXPECT_EQ(caption(b), L"Press Button");

	EXPECT_TRUE(b->OnEvent(mouse(EMIE_RMOUSE_PRESSED_DOWN)));
	EXPECT_EQ(b->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 3));
	EXPECT_EQ(caption(b), L"Right Click");
	EXPECT_EQ(parent->clicks, 0);
	b->OnEvent(mouse(EMIE_RMOUSE_LEFT_UP));
	EXPECT_FALSE(b->isCapturing());
	EXPECT_FALSE(b->isPressed());
	EXPECT_EQ(parent->clicks, 1);
	EXPECT_EQ(std::wstring(b->getText()), L"MOUSE_BUTTON_3");
}

TEST_F(ImageButtonsTest, TouchTapCancelsTheCaptureWithoutRestartingIt)
{
	GUIButtonKey *b = keyButton(L"MOUSE_BUTTON_2");
	b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN));
	b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP));
	ASSERT_TRUE(b->isCapturing());

	EXPECT_TRUE(b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, 50, 30, true)));
	EXPECT_FALSE(b->isCapturing());
	EXPECT_EQ(caption(b), L"Middle Click");
	EXPECT_TRUE(b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP, 50, 30, true)));
	EXPECT_FALSE(b->isCapturing());
	EXPECT_EQ(b->getKey(), KeyPress(KeyPress::MOUSE_BUTTON, 2));
	EXPECT_EQ(parent->clicks, 0);

	// The next real click starts capturing again.
	b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN));
	b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP));
	EXPECT_TRUE(b->isCapturing());
}

TEST_F(ImageButtonsTest, GamepadButtonBecomesTheKeyAndItsReleaseClicks)
{
	GUIButtonKey *b = keyButton(L"MOUSE_BUTTON_1");
	// Not capturing: passed on.
	EXPECT_FALSE(b->OnEvent(gamepadButton(0, true)));
	EXPECT_EQ(parent->passed, 1);

	b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN));
	b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP));
	EXPECT_TRUE(b->OnEvent(gamepadButton(1, true)));
	EXPECT_EQ(b->getKey(), KeyPress(KeyPress::GAMEPAD_BUTTON, 1));
	// A different button's release is passed on; its own release clicks.
	EXPECT_FALSE(b->OnEvent(gamepadButton(2, false)));
	EXPECT_EQ(parent->clicks, 0);
	EXPECT_TRUE(b->OnEvent(gamepadButton(1, false)));
	EXPECT_EQ(parent->clicks, 1);
	EXPECT_FALSE(b->isCapturing());
	EXPECT_EQ(std::wstring(b->getText()), L"GAMEPAD_BUTTON_1");
	// A button number no gamepad has is not a key.
	b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN));
	b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP));
	EXPECT_FALSE(b->OnEvent(gamepadButton(400, true)));
	EXPECT_EQ(b->getKey(), KeyPress(KeyPress::GAMEPAD_BUTTON, 1));
}

TEST_F(ImageButtonsTest, FocusLossKeepsTheCaptureAndOutsideClicksPassOn)
{
	GUIButtonKey *b = keyButton(L"MOUSE_BUTTON_1");
	EXPECT_FALSE(b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN, 300, 300)));
	EXPECT_FALSE(b->isPressed());
	b->OnEvent(mouse(EMIE_LMOUSE_PRESSED_DOWN));
	b->OnEvent(mouse(EMIE_LMOUSE_LEFT_UP));
	SEvent lost{};
	lost.EventType = EET_GUI_EVENT;
	lost.GUIEvent.Caller = b;
	lost.GUIEvent.EventType = gui::EGET_ELEMENT_FOCUS_LOST;
	EXPECT_TRUE(b->OnEvent(lost));
	EXPECT_TRUE(b->isCapturing());
}

} // namespace
