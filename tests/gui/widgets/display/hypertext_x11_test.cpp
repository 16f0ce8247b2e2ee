// The hypertext element in the program's real window under Xvfb, its input
// sent by xdotool through the device and the program's event receiver:
// clicks on action links, the link's URL handed to a recording game
// callback, the hand cursor and the hover colour while the pointer is over
// a link, and wheel notches scrolling a tenth of the element's height.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/text/string.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_hypertext.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/modal_menu.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/x11_gui_test.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

// A menu over the whole window standing in for the form that will hold
// hypertext elements: while a menu is open the program's receiver hands
// mouse input to the GUI. Counts the button-clicked events it receives.
class ClickCounter : public GUIModalMenu
{
public:
	explicit ClickCounter(gui::IGUIEnvironment *env) :
			GUIModalMenu(env, env->getRootGUIElement(), -1, &g_menumgr, false)
	{
		setRelativePosition(core::rect<s32>(0, 0, 320, 240));
	}
	void regenerateGui(core::vector2d<u32> screensize) override
	{
		setRelativePosition(core::rect<s32>(0, 0, screensize.X, screensize.Y));
	}
	void drawMenu() override { gui::IGUIElement::draw(); }
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == gui::EGET_BUTTON_CLICKED)
			++clicks;
		return GUIModalMenu::OnEvent(event);
	}
	int clicks = 0;
};

class HypertextX11Test : public vxtest::X11GuiTest
{
protected:
	void SetUp() override
	{
		widgettest::useDejaVuFonts();
		ASSERT_NO_FATAL_FAILURE(openWindow(&receiver, 320, 240, true));
		g_gamecallback = &callback;
		moveTo(315, 235);
		ASSERT_TRUE(focused());
		form = new ClickCounter(env);
		form->drop();
	}
	void TearDown() override
	{
		g_gamecallback = nullptr;
		if (form && g_menumgr.topMenu() == form)
			form->quitMenu();
		closeWindow();
	}
	GUIHyperText *make(const std::wstring &markup, const core::rect<s32> &rect)
	{
		auto *h = new GUIHyperText(markup, env, form, -1, rect, nullptr, nullptr, video::SColor(255, 0, 0, 0),
				video::SColor(255, 255, 255, 255));
		h->drop();
		// As a form focuses the element under the pointer: the focused
		// element is the one the GUI hands mouse moves and wheel turns.
		env->setFocus(h);
		frame();
		return h;
	}
	// The on-screen rectangle of the first element with this text.
	core::rect<s32> rectOf(GUIHyperText *h, const std::wstring &text)
	{
		const core::vector2d<s32> origin = h->getAbsolutePosition().UpperLeftCorner + h->getTextScrollPos() +
						   core::vector2d<s32>(0, h->getDrawer().getVoffset());
		for (const auto &p : h->getDrawer().getText().m_paragraphs)
			for (const auto &e : p.elements)
				if (e.text == text)
					return core::rect<s32>(origin + e.pos, core::dimension2d<s32>(e.dim.Width, e.dim.Height));
		ADD_FAILURE() << "no element " << wide_to_utf8(text);
		return {};
	}
	void moveInto(const core::rect<s32> &r)
	{
		moveTo((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2, (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
	}
	gui::ECURSOR_ICON cursorIcon() const { return device->getCursorControl()->getActiveIcon(); }
	// Pixels within the rectangle near the colour.
	int pixelsNear(const core::rect<s32> &r, video::SColor colour)
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.0f, 0,
				video::SExposedVideoData());
		env->drawAll();
		video::IImage *shot = driver->createScreenShot();
		driver->endScene();
		if (!shot)
			return -1;
		int n = 0;
		for (s32 y = r.UpperLeftCorner.Y; y < r.LowerRightCorner.Y; ++y)
			for (s32 x = r.UpperLeftCorner.X; x < r.LowerRightCorner.X; ++x) {
				const video::SColor c = shot->getPixel(x, y);
				n += std::abs((int)c.getRed() - (int)colour.getRed()) < 24 &&
				     std::abs((int)c.getGreen() - (int)colour.getGreen()) < 24 &&
				     std::abs((int)c.getBlue() - (int)colour.getBlue()) < 24;
			}
		shot->drop();
		return n;
	}

	vxtest::GlobalSettings settings;
	MyEventReceiver receiver;
	MainGameCallback callback;
	ClickCounter *form = nullptr;
};

TEST_F(HypertextX11Test, ClickingALinkSetsTheActionAndHandsOverItsUrl)
{
	GUIHyperText *h = make(L"Go <action name=go>there</action> or <action name=site "
			       L"url=https://example.org/docs>read</action>.",
			core::rect<s32>(10, 10, 310, 110));
	moveInto(rectOf(h, L"there"));
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return form->clicks == 1; }));
	EXPECT_EQ(wide_to_utf8(h->getText()), "action:go");
	EXPECT_EQ(callback.show_open_url_dialog, "");

	moveInto(rectOf(h, L"read"));
	xdotool({"click", "1"});
	ASSERT_TRUE(pump([&] { return form->clicks == 2; }));
	EXPECT_EQ(wide_to_utf8(h->getText()), "action:site");
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/docs");

	// Plain words send nothing.
	moveInto(rectOf(h, L"Go"));
	xdotool({"click", "1"});
	for (int i = 0; i < 10; ++i) {
		device->run();
		frame();
	}
	EXPECT_EQ(form->clicks, 2);
}

TEST_F(HypertextX11Test, HoveringALinkShowsTheHandAndTheHoverColour)
{
	GUIHyperText *h = make(L"Plain <action name=go>link</action>", core::rect<s32>(10, 10, 310, 110));
	const core::rect<s32> link = rectOf(h, L"link");
	const video::SColor red(255, 255, 0, 0), blue(255, 0, 0, 255);
	EXPECT_GT(pixelsNear(link, blue), 10);
	EXPECT_EQ(pixelsNear(link, red), 0);

	moveInto(link);
	ASSERT_TRUE(pump([&] { return cursorIcon() == gui::ECI_HAND; }));
	EXPECT_GT(pixelsNear(link, red), 10);
	EXPECT_EQ(pixelsNear(link, blue), 0);

	moveInto(rectOf(h, L"Plain"));
	ASSERT_TRUE(pump([&] { return cursorIcon() == gui::ECI_NORMAL; }));
	EXPECT_EQ(pixelsNear(link, red), 0);
}

TEST_F(HypertextX11Test, EachWheelNotchScrollsATenthOfTheHeight)
{
	std::wstring text;
	for (int i = 0; i < 60; ++i)
		text += L"line " + std::to_wstring(i) + L"\n";
	GUIHyperText *h = make(text, core::rect<s32>(10, 10, 310, 210));
	GUIScrollBar *bar = h->getScrollBar();
	ASSERT_TRUE(bar->isVisible());
	ASSERT_EQ(bar->getSmallStep(), 20);
	moveTo(100, 100);
	xdotool({"click", "5"});
	ASSERT_TRUE(pump([&] { return bar->getTargetPos() == 20; })) << bar->getTargetPos();
	xdotool({"click", "5"});
	ASSERT_TRUE(pump([&] { return bar->getTargetPos() == 40; })) << bar->getTargetPos();
	// The text follows the bar once it has moved there.
	ASSERT_TRUE(pump([&] { return bar->getPos() == 40; }));
	EXPECT_EQ(h->getTextScrollPos().Y, -40);
	xdotool({"click", "4"});
	ASSERT_TRUE(pump([&] { return bar->getTargetPos() == 20; })) << bar->getTargetPos();
}

} // namespace
