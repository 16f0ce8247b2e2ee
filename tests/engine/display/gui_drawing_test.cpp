// The GUI toolkit drawn by the OpenGL 3 driver on llvmpipe and read back
// through the driver's screenshot: the skin's raised and sunken panes, the
// button's images and sprite frames per state, a new skin showing on
// every widget at the next frame, and the caption's override colour.
// Probes at named pixels, within 2 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/os/timer.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/engine/display/gl3_device_parameters.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::SColor;
using GuiRect = core::rect<s32>;

constexpr int k_gui_probe_tolerance = 2;
const SColor k_gui_clear_colour(255, 0, 0, 0);

// Opaque skin colours, each unlike the others, so that a probe names the
// one slot that painted its pixel.
const SColor k_gui_dark(255, 10, 20, 30);
const SColor k_gui_shadow(255, 60, 70, 80);
const SColor k_gui_face(255, 120, 130, 140);
const SColor k_gui_high_light(255, 240, 230, 220);
const SColor k_gui_light(255, 200, 180, 160);

std::string guiColourText(SColor c)
{
	return "(" + std::to_string(c.getRed()) + "," + std::to_string(c.getGreen()) + "," +
			std::to_string(c.getBlue()) + ")";
}

void setOpaquePaneColours(gui::IGUISkin *skin)
{
	skin->setColor(gui::EGDC_3D_DARK_SHADOW, k_gui_dark);
	skin->setColor(gui::EGDC_3D_SHADOW, k_gui_shadow);
	skin->setColor(gui::EGDC_3D_FACE, k_gui_face);
	skin->setColor(gui::EGDC_3D_HIGH_LIGHT, k_gui_high_light);
	skin->setColor(gui::EGDC_3D_LIGHT, k_gui_light);
}

struct GuiProbe
{
	s32 x, y;
	SColor expected;
	const char *what;
};

class GuiDrawing : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SEngineCreationParameters p = gl3DeviceParameters(&log);
		p.WindowSize.set(128, 96);
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr) << log.joined();
		driver = device->getVideoDriver();
		env = device->getGUIEnvironment();
		ASSERT_NE(env, nullptr);
		ASSERT_EQ(driver->getScreenSize(), core::dimension2d<u32>(128, 96));
		os::Timer::stopTimer();
		os::Timer::setTime(5000);
	}
	void TearDown() override
	{
		os::Timer::startTimer();
		if (frame)
			frame->drop();
		if (device)
			device->drop();
	}

	// One frame: cleared, drawn by what is given (the whole GUI when
	// nothing is), read back.
	void drawFrame(const std::function<void()> &draw = {})
	{
		driver->beginScene(video::ECBF_ALL, k_gui_clear_colour, 1.f, 0, video::SExposedVideoData());
		if (draw)
			draw();
		else
			env->drawAll();
		if (frame)
			frame->drop();
		frame = driver->createScreenShot();
		ASSERT_NE(frame, nullptr) << log.joined();
		driver->endScene();
	}
	void expectProbes(std::initializer_list<GuiProbe> probes)
	{
		for (const GuiProbe &p : probes) {
			const SColor got = frame->getPixel(p.x, p.y);
			const bool near = std::abs(int(got.getRed()) - int(p.expected.getRed())) <= k_gui_probe_tolerance &&
					std::abs(int(got.getGreen()) - int(p.expected.getGreen())) <= k_gui_probe_tolerance &&
					std::abs(int(got.getBlue()) - int(p.expected.getBlue())) <= k_gui_probe_tolerance;
			EXPECT_TRUE(near) << p.what << " at " << p.x << "," << p.y << ": got " << guiColourText(got)
							  << ", expected " << guiColourText(p.expected);
		}
	}
	// A texture of one colour with a marker texel at its upper left.
	video::ITexture *markedTexture(const char *name, u32 side, SColor body, SColor marker)
	{
		video::IImage *img = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(side, side));
		img->fill(body);
		img->setPixel(0, 0, marker);
		video::ITexture *texture = driver->addTexture(name, img);
		img->drop();
		return texture;
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	video::IVideoDriver *driver = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	video::IImage *frame = nullptr;
};

TEST_F(GuiDrawing, RaisedAndSunkenPanesShowTheSkinColours)
{
	gui::IGUISkin *skin = env->getSkin();
	setOpaquePaneColours(skin);
	const SColor well(255, 0, 0, 200);
	drawFrame([&] {
		skin->draw3DButtonPaneStandard(nullptr, GuiRect(10, 10, 30, 30));
		skin->draw3DSunkenPane(nullptr, well, false, true, GuiRect(40, 10, 60, 30));
	});
	expectProbes({
			{10, 10, k_gui_high_light, "raised: upper left corner"},
			{20, 10, k_gui_high_light, "raised: top edge"},
			{10, 20, k_gui_high_light, "raised: left edge"},
			{29, 20, k_gui_dark, "raised: right edge"},
			{20, 29, k_gui_dark, "raised: bottom edge"},
			{29, 29, k_gui_dark, "raised: lower right corner"},
			{28, 20, k_gui_shadow, "raised: inner right edge"},
			{20, 28, k_gui_shadow, "raised: inner bottom edge"},
			{11, 11, k_gui_face, "raised: face's first pixel"},
			{20, 20, k_gui_face, "raised: face"},
			{27, 27, k_gui_face, "raised: face's last pixel"},
			{30, 20, k_gui_clear_colour, "raised: right of the pane"},
			{20, 30, k_gui_clear_colour, "raised: below the pane"},
			{50, 10, k_gui_shadow, "sunken: top edge"},
			{50, 11, k_gui_dark, "sunken: inner top edge"},
			{40, 20, k_gui_shadow, "sunken: left edge"},
			{41, 20, k_gui_dark, "sunken: inner left edge"},
			{59, 20, k_gui_high_light, "sunken: right edge"},
			{58, 20, k_gui_light, "sunken: inner right edge"},
			{50, 29, k_gui_high_light, "sunken: bottom edge"},
			{50, 28, k_gui_light, "sunken: inner bottom edge"},
			{50, 20, well, "sunken: background"},
			{60, 20, k_gui_clear_colour, "sunken: right of the pane"},
	});
}

TEST_F(GuiDrawing, ButtonImagesPerStateAndThePressedOffset)
{
	setOpaquePaneColours(env->getSkin());
	const SColor green(255, 0, 200, 0), red(255, 255, 0, 0), yellow(255, 250, 250, 0), blue(255, 0, 0, 255);
	video::ITexture *up = markedTexture("button up", 10, green, red);
	video::ITexture *down = markedTexture("button down", 10, yellow, blue);
	ASSERT_NE(up, nullptr);
	ASSERT_NE(down, nullptr);
	// Centred in the button: the image covers (30, 20) to (40, 30).
	gui::IGUIButton *button = env->addButton(GuiRect(10, 10, 60, 40), nullptr, 1);
	button->setImage(up);

	struct ButtonStateCase
	{
		const char *state;
		std::function<void()> enter;
		s32 markerX, markerY;
	};
	const ButtonStateCase upImageOnly[] = {
			{"up", [] {}, 30, 20},
			{"focused", [&] { env->setFocus(button); }, 30, 20},
			{"disabled", [&] { button->setEnabled(false); }, 30, 20},
			{"pressed: the up image moved by the skin's offset", [&] {
				 button->setEnabled(true);
				 button->setPressed(true);
			 },
					31, 21},
			{"disabled pressed push button", [&] {
				 button->setIsPushButton(true);
				 button->setEnabled(false);
			 },
					31, 21},
	};
	for (const ButtonStateCase &c : upImageOnly) {
		SCOPED_TRACE(c.state);
		c.enter();
		drawFrame();
		expectProbes({{c.markerX, c.markerY, red, "the up image's marker"},
				{c.markerX + 5, c.markerY + 5, green, "the up image"},
				{c.markerX + 10, c.markerY + 5, k_gui_face, "the face right of the image"}});
	}

	// A down image of its own shows without the offset, also when the
	// pressed push button is disabled.
	button->setPressedImage(down);
	drawFrame();
	expectProbes({{30, 20, blue, "the down image's marker"}, {35, 25, yellow, "the down image"},
			{40, 25, k_gui_face, "the face right of the image"}});
	button->setEnabled(true);
	button->setPressed(false);
	drawFrame();
	expectProbes({{30, 20, red, "released: the up image's marker"}, {35, 25, green, "released: the up image"}});
}

TEST_F(GuiDrawing, ButtonSpriteFramesFollowTheClockPerState)
{
	// Four 8x8 frames side by side, one colour each.
	const SColor frameColours[4] = {SColor(255, 255, 0, 0), SColor(255, 0, 255, 0), SColor(255, 0, 0, 255),
			SColor(255, 255, 255, 0)};
	video::IImage *sheetImage = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(32, 8));
	for (u32 y = 0; y < 8; ++y)
		for (u32 x = 0; x < 32; ++x)
			sheetImage->setPixel(x, y, frameColours[x / 8]);
	video::ITexture *sheet = driver->addTexture("sprite sheet", sheetImage);
	sheetImage->drop();
	ASSERT_NE(sheet, nullptr);
	gui::IGUISpriteBank *bank = env->addEmptySpriteBank("button sprites");
	bank->addTexture(sheet);
	gui::SGUISprite sprite;
	sprite.frameTime = 100;
	for (u32 i = 0; i < 4; ++i) {
		bank->getPositions().push_back(GuiRect(8 * i, 0, 8 * i + 8, 8));
		sprite.Frames.push_back(gui::SGUISpriteFrame{0, i});
	}
	bank->getSprites().push_back(sprite);

	gui::IGUIButton *button = env->addButton(GuiRect(10, 10, 60, 40), nullptr, 1);
	button->setDrawBorder(false);
	button->setSpriteBank(bank);
	button->setSprite(gui::EGBS_BUTTON_UP, 0, SColor(255, 255, 255, 255), true);
	button->setSprite(gui::EGBS_BUTTON_DOWN, 0, SColor(255, 255, 255, 255), false);

	// The sprite is centred on (35, 25): (31, 21) to (39, 29).
	struct SpriteFrameCase
	{
		const char *what;
		bool pressed;
		u32 time;
		u32 frame;
	};
	const SpriteFrameCase cases[] = {
			{"pressed at 5000, first frame", true, 5050, 0},
			{"third frame", true, 5250, 2},
			{"not looping: stays on the last frame", true, 6000, 3},
			{"released at 6000, looping from the first frame", false, 6000, 0},
			{"looping: frame 13 is frame 1", false, 7350, 1},
	};
	for (const SpriteFrameCase &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.pressed != button->isPressed())
			button->setPressed(c.pressed);
		os::Timer::setTime(c.time);
		drawFrame();
		expectProbes({{35, 25, frameColours[c.frame], "the sprite's centre"},
				{31, 21, frameColours[c.frame], "the sprite's first pixel"},
				{38, 28, frameColours[c.frame], "the sprite's last pixel"},
				{30, 25, k_gui_clear_colour, "left of the sprite"},
				{39, 25, k_gui_clear_colour, "right of the sprite"}});
	}
	button->setEnabled(false);
	drawFrame();
	expectProbes({{35, 25, k_gui_clear_colour, "disabled without a disabled sprite: nothing"}});
}

TEST_F(GuiDrawing, ANewSkinShowsOnEveryWidgetAtTheNextFrame)
{
	const SColor face1(255, 120, 130, 140), editable1(255, 220, 220, 220), tray1(255, 90, 90, 40);
	const SColor face2(255, 0, 160, 0), editable2(255, 200, 0, 200), tray2(255, 0, 90, 160);
	gui::IGUISkin *first = env->getSkin();
	setOpaquePaneColours(first);
	first->setColor(gui::EGDC_EDITABLE, editable1);
	first->setColor(gui::EGDC_SCROLLBAR, tray1);

	env->addButton(GuiRect(10, 10, 60, 40), nullptr, 1);
	env->addStaticText(L"", GuiRect(70, 10, 110, 40), false, false, nullptr, 2, true);
	// Box width 18: the box is (10, 56) to (28, 74).
	env->addCheckBox(false, GuiRect(10, 50, 110, 80), nullptr, 3);
	gui::IGUIScrollBar *bar = env->addScrollBar(true, GuiRect(10, 84, 118, 94), nullptr, 4);
	bar->setMax(0);

	drawFrame();
	expectProbes({{35, 25, face1, "button face"}, {90, 25, face1, "static text background"},
			{15, 65, editable1, "check box inside"}, {32, 65, k_gui_clear_colour, "right of the check box"},
			{64, 89, tray1, "scroll bar tray"}});

	gui::IGUISkin *second = env->createSkin();
	setOpaquePaneColours(second);
	second->setColor(gui::EGDC_3D_FACE, face2);
	second->setColor(gui::EGDC_EDITABLE, editable2);
	second->setColor(gui::EGDC_SCROLLBAR, tray2);
	// Box width 26: the box grows to (10, 52) to (36, 78).
	second->setSize(gui::EGDS_CHECK_BOX_WIDTH, 26);
	env->setSkin(second);
	second->drop();

	drawFrame();
	expectProbes({{35, 25, face2, "button face"}, {90, 25, face2, "static text background"},
			{15, 65, editable2, "check box inside"}, {32, 65, editable2, "the wider check box"},
			{64, 89, tray2, "scroll bar tray"}});
}

TEST_F(GuiDrawing, OverrideColourReplacesTheSkinsForTheCaption)
{
	setOpaquePaneColours(env->getSkin());
	const SColor skinText(255, 250, 250, 0), override(255, 0, 40, 250);
	env->getSkin()->setColor(gui::EGDC_BUTTON_TEXT, skinText);
	gui::IGUIButton *button = env->addButton(GuiRect(10, 10, 90, 40), nullptr, 1, L"OK");
	// Pixels of the button in a colour, within the probe tolerance.
	const auto pixelsIn = [this](SColor c) {
		u32 n = 0;
		for (u32 y = 10; y < 40; ++y)
			for (u32 x = 10; x < 90; ++x) {
				const SColor got = frame->getPixel(x, y);
				n += std::abs(int(got.getRed()) - int(c.getRed())) <= k_gui_probe_tolerance &&
						std::abs(int(got.getGreen()) - int(c.getGreen())) <= k_gui_probe_tolerance &&
						std::abs(int(got.getBlue()) - int(c.getBlue())) <= k_gui_probe_tolerance;
			}
		return n;
	};
	drawFrame();
	EXPECT_GT(pixelsIn(skinText), 10u) << "the caption in the skin's button text colour";
	EXPECT_EQ(pixelsIn(override), 0u);
	button->setOverrideColor(override);
	button->enableOverrideColor(true);
	drawFrame();
	EXPECT_EQ(pixelsIn(skinText), 0u);
	EXPECT_GT(pixelsIn(override), 10u) << "the caption in the override colour";
}

} // namespace
} // namespace engine
