#include "gui/widgets/gui_button.h"

#include <gtest/gtest.h>

#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/IGUIStaticText.h"
#include "tests/gui/widgets/widget_fixture.h"

namespace
{
using widgettest::WidgetFixture;

// The button's parent: counts the clicks that reach it.
class ClickCounter : public gui::IGUIElement
{
public:
	ClickCounter(gui::IGUIEnvironment *env) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, core::rect<s32>(0, 0, 640, 480))
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED)
			++clicks;
		return false;
	}
	int clicks = 0;
};

class GUIButtonTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		gui::IGUISkin *skin = env->getSkin();
		skin->setColor(gui::EGDC_3D_DARK_SHADOW, video::SColor(255, 20, 20, 20));
		skin->setColor(gui::EGDC_3D_SHADOW, video::SColor(255, 60, 60, 60));
		skin->setColor(gui::EGDC_3D_FACE, video::SColor(255, 100, 100, 100));
		skin->setColor(gui::EGDC_3D_HIGH_LIGHT, video::SColor(255, 200, 200, 200));
		skin->setSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_X, 1);
		skin->setSize(gui::EGDS_BUTTON_PRESSED_IMAGE_OFFSET_Y, 2);
		parent = new ClickCounter(env);
		parent->drop();
		button = GUIButton::addButton(env, core::rect<s32>(100, 100, 200, 140), tsrc, parent, 7, L"OK");
	}

	void mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
	{
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		e.MouseInput.EventKind = kind;
		e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_PRESSED_DOWN ? 1 : 0;
		env->postEventFromUser(e);
	}
	void key(EKEY_CODE code, bool down)
	{
		SEvent e{};
		e.EventType = EET_KEY_INPUT_EVENT;
		e.KeyInput.Key = code;
		e.KeyInput.PressedDown = down;
		env->postEventFromUser(e);
	}
	void hover() { mouse(EMIE_MOUSE_MOVED, 150, 120); }
	void leave() { mouse(EMIE_MOUSE_MOVED, 10, 10); }
	// The face fill of the last pane the skin drew.
	video::SColor drawnFace()
	{
		driver->clearRecords();
		env->drawAll();
		for (size_t i = 0; i < driver->rects.size(); ++i) {
			if (driver->rects[i].first == core::rect<s32>(100, 100, 200, 140) && i + 3 < driver->rects.size())
				return driver->rects[i + 3].second;
		}
		ADD_FAILURE() << "no button pane drawn";
		return video::SColor(0);
	}
	core::rect<s32> captionRect() const { return button->getCaption()->getRelativePosition(); }

	ClickCounter *parent = nullptr;
	GUIButton *button = nullptr;
};

video::SColor scaledButtonTint(video::SColor c, float f)
{
	auto s = [f](u32 v) { return std::min<u32>(255, u32(v * f)); };
	return video::SColor(c.getAlpha(), s(c.getRed()), s(c.getGreen()), s(c.getBlue()));
}

TEST_F(GUIButtonTest, BackgroundTintFollowsHoverAndPress)
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGCOLOR, "#4080C0");
	styles[0].set(StyleSpec::BGIMG, "panel.png");
	button->setStyles(styles);

	const video::SColor bg(255, 0x40, 0x80, 0xC0);
	// Face 100 mixed with the background: floor(100 * 0.65 + b * 0.35 + 0.5).
	const video::SColor face(255, 87, 110, 132);
	EXPECT_EQ(drawnFace(), face);
	EXPECT_EQ(button->getBgColor(), bg);
	ASSERT_FALSE(driver->images.empty());
	EXPECT_EQ(driver->images.back().color, bg);
	EXPECT_EQ(driver->images.back().dest, core::rect<s32>(100, 100, 200, 140));

	hover();
	EXPECT_EQ(drawnFace(), scaledButtonTint(face, 1.25f));
	EXPECT_EQ(button->getBgColor(), scaledButtonTint(bg, 1.25f));
	EXPECT_EQ(driver->images.back().color, scaledButtonTint(bg, 1.25f));

	button->setPressed(true);
	EXPECT_EQ(button->getBgColor(), scaledButtonTint(bg, 0.85f));
	EXPECT_EQ(button->getPaneColors()[2], scaledButtonTint(face, 0.85f));

	// A colour the hovered style gives itself is used as it is.
	button->setPressed(false);
	styles[StyleSpec::STATE_HOVERED].set(StyleSpec::BGCOLOR, "#102030");
	button->setStyles(styles);
	drawnFace();
	EXPECT_EQ(button->getBgColor(), video::SColor(255, 0x10, 0x20, 0x30));
}

TEST_F(GUIButtonTest, WithoutBackgroundColourTheSkinColoursShowTheState)
{
	button->setStyles({});
	EXPECT_EQ(drawnFace(), video::SColor(255, 100, 100, 100));
	EXPECT_EQ(button->getBgColor(), video::SColor(0xFFFFFFFF));
	hover();
	EXPECT_EQ(drawnFace(), video::SColor(255, 125, 125, 125));
	EXPECT_EQ(button->getPaneColors()[3], video::SColor(255, 250, 250, 250));
	button->setPressed(true);
	EXPECT_EQ(button->getPaneColors()[2], video::SColor(255, 85, 85, 85));
	EXPECT_EQ(button->getBgColor(), video::SColor(0xFFFFFFFF));
}

TEST_F(GUIButtonTest, MiddleFromHoveredStyleStaysAndPaddingAddsIt)
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::PADDING, "4");
	button->setStyles(styles);
	EXPECT_EQ(captionRect(), core::rect<s32>(4, 4, 96, 36));

	styles[StyleSpec::STATE_HOVERED].set(StyleSpec::BGIMG_MIDDLE, "8");
	button->setStyles(styles);
	hover();
	env->drawAll();
	EXPECT_EQ(button->getBgMiddle(), core::rect<s32>(8, 8, -8, -8));
	EXPECT_EQ(captionRect(), core::rect<s32>(12, 12, 88, 28));

	leave();
	env->drawAll();
	EXPECT_EQ(button->getBgMiddle(), core::rect<s32>(8, 8, -8, -8));
	EXPECT_EQ(button->getPadding(), core::rect<s32>(12, 12, -12, -12));
}

TEST_F(GUIButtonTest, PressedCaptionMovesByTheSkinOffsetUnlessStyled)
{
	StyleSpec::StateStyles styles;
	button->setStyles(styles);
	button->setPressed(true);
	EXPECT_EQ(captionRect(), core::rect<s32>(1, 2, 101, 42));

	styles[0].set(StyleSpec::CONTENT_OFFSET, "0");
	button->setStyles(styles);
	EXPECT_EQ(captionRect(), core::rect<s32>(0, 0, 100, 40));
}

TEST_F(GUIButtonTest, ClicksByMouseKeysAndPushMode)
{
	button->setStyles({});
	// Pressed inside, dragged out, released: no click.
	mouse(EMIE_LMOUSE_PRESSED_DOWN, 150, 120);
	EXPECT_TRUE(button->isPressed());
	mouse(EMIE_MOUSE_MOVED, 300, 300);
	mouse(EMIE_LMOUSE_LEFT_UP, 300, 300);
	EXPECT_FALSE(button->isPressed());
	EXPECT_EQ(parent->clicks, 0);

	mouse(EMIE_LMOUSE_PRESSED_DOWN, 150, 120);
	mouse(EMIE_LMOUSE_LEFT_UP, 150, 120);
	EXPECT_EQ(parent->clicks, 1);

	// Escape while Space holds it: released, no click, also on Space up.
	key(KEY_SPACE, true);
	EXPECT_TRUE(button->isPressed());
	key(KEY_ESCAPE, true);
	EXPECT_FALSE(button->isPressed());
	key(KEY_SPACE, false);
	EXPECT_EQ(parent->clicks, 1);
	key(KEY_RETURN, true);
	key(KEY_RETURN, false);
	EXPECT_EQ(parent->clicks, 2);

	button->setIsPushButton(true);
	for (int i = 0; i < 3; ++i) {
		mouse(EMIE_LMOUSE_PRESSED_DOWN, 150, 120);
		mouse(EMIE_LMOUSE_LEFT_UP, 150, 120);
		EXPECT_EQ(button->isPressed(), i % 2 == 0);
		EXPECT_EQ(parent->clicks, 3 + i);
	}
}

TEST_F(GUIButtonTest, ImagesSpritesAndFonts)
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGIMG, "missing.png");
	styles[0].set(StyleSpec::TEXTCOLOR, "#00ff00");
	styles[0].set(StyleSpec::FONT, "mono");
	button->setStyles(styles);
	driver->clearRecords();
	env->drawAll();
	EXPECT_TRUE(driver->images.empty());
	EXPECT_EQ(button->getOverrideColor(), video::SColor(255, 0, 255, 0));
	EXPECT_TRUE(button->isOverrideColorEnabled());
	EXPECT_EQ(button->getActiveFont(), g_fontengine->getFont(FontSpec(FONT_SIZE_UNSPECIFIED, FM_Mono)));

	// Back to no styles: the skin's button font, the caption in white.
	button->setStyles({});
	EXPECT_EQ(button->getOverrideFont(), nullptr);
	EXPECT_EQ(button->getActiveFont(), env->getSkin()->getFont(gui::EGDF_BUTTON));
	EXPECT_FALSE(button->isOverrideColorEnabled());

	// An image state past the last is ignored; sprites read back.
	button->setImage(gui::EGUI_BUTTON_IMAGE_STATE(9), tsrc->getTexture("x.png"));
	button->setSprite(gui::EGBS_BUTTON_DOWN, 3, video::SColor(0xFF112233), true);
	EXPECT_EQ(button->getSpriteIndex(gui::EGBS_BUTTON_DOWN), 3);
	EXPECT_EQ(button->getSpriteColor(gui::EGBS_BUTTON_DOWN), video::SColor(0xFF112233));
	EXPECT_TRUE(button->getSpriteLoop(gui::EGBS_BUTTON_DOWN));
	EXPECT_EQ(button->getSpriteIndex(gui::EGBS_BUTTON_UP), -1);
}

TEST_F(GUIButtonTest, MiddleRectangleDrawsNineSlicesOverTheButton)
{
	StyleSpec::StateStyles styles;
	styles[0].set(StyleSpec::BGIMG, "frame.png");
	styles[0].set(StyleSpec::BGIMG_MIDDLE, "4");
	button->setStyles(styles);
	driver->clearRecords();
	env->drawAll();
	ASSERT_EQ(driver->images.size(), 9u);
	// Corners keep their 4 px; together the slices cover the button.
	EXPECT_EQ(driver->images.front().dest, core::rect<s32>(100, 100, 104, 104));
	EXPECT_EQ(driver->images.back().dest, core::rect<s32>(196, 136, 200, 140));
	for (const widgettest::ImageCall &call : driver->images)
		EXPECT_EQ(call.texture, "frame.png");
}

TEST_F(GUIButtonTest, SpritesAreDrawnCentredWhileEnabled)
{
	gui::IGUISpriteBank *bank = env->addEmptySpriteBank("button sprites");
	ASSERT_NE(bank, nullptr);
	const s32 sprite = bank->addTextureAsSprite(tsrc->getTexture("arrow.png"));
	ASSERT_GE(sprite, 0);
	button->setSpriteBank(bank);
	button->setSprite(gui::EGBS_BUTTON_UP, sprite, video::SColor(0xFF336699));
	driver->clearRecords();
	env->drawAll();
	// The 16 x 16 texture centred on the button's centre (150, 120).
	ASSERT_EQ(driver->images.size(), 1u);
	EXPECT_EQ(driver->images[0].dest, core::rect<s32>(142, 112, 158, 128));
	EXPECT_EQ(driver->images[0].color, video::SColor(0xFF336699));

	button->setPressed(true);
	driver->clearRecords();
	env->drawAll();
	EXPECT_TRUE(driver->images.empty());

	button->setPressed(false);
	button->setEnabled(false);
	driver->clearRecords();
	env->drawAll();
	EXPECT_TRUE(driver->images.empty());
}

// Server styles with numbers at the ends of every range: drawing goes on
// with defaults and the caption's rectangle stays a rectangle.
TEST_F(GUIButtonTest, HugeAndMalformedStylesDrawWithoutFaults)
{
	const char *values[] = {"2147483647", "-2147483648", "nan", "1e39,-1e39", "1,2,3", "", "abc"};
	const StyleSpec::Property props[] = {StyleSpec::PADDING, StyleSpec::BGIMG_MIDDLE, StyleSpec::CONTENT_OFFSET,
			StyleSpec::BGCOLOR, StyleSpec::TEXTCOLOR, StyleSpec::FONT_SIZE, StyleSpec::BORDER};
	for (const char *value : values) {
		StyleSpec::StateStyles styles;
		for (StyleSpec::Property p : props) {
			styles[0].set(p, value);
			styles[StyleSpec::STATE_PRESSED].set(p, value);
		}
		styles[0].set(StyleSpec::BGIMG, "panel.png");
		EXPECT_NO_THROW({
			button->setStyles(styles);
			button->setPressed(true);
			env->drawAll();
			button->setPressed(false);
			env->drawAll();
		}) << value;
		const core::rect<s32> caption = captionRect();
		for (s32 v : {caption.UpperLeftCorner.X, caption.UpperLeftCorner.Y, caption.LowerRightCorner.X,
				     caption.LowerRightCorner.Y})
			EXPECT_LE(std::abs(v), (1 << 20) + 1) << value;
	}
}

} // namespace
