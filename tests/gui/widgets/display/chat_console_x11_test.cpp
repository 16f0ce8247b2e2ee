// The chat console in a real SDL window under Xvfb over a real chat backend:
// keys (with Shift, Control and the console key), the wheel and clicks sent
// by xdotool; the X clipboard and primary selection read and filled by
// xclip; the engine clock, stopped and set by hand, times the animation;
// frames drawn by llvmpipe are probed and compared with a reference.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/text/string.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/ITimer.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/gui_chat_console.h"
#include "tests/support/background_process.h"
#include "tests/support/gl_frame.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

// Last: the X headers behind it define KeyPress and other short names.
#include <SDL_syswm.h>

using vxtest::xdotool;
#undef KeyPress

namespace
{
using namespace engine;

// The console on the engine clock's virtual time, which the test sets.
class EngineClockConsole : public GUIChatConsole
{
public:
	EngineClockConsole(gui::IGUIEnvironment *env, ChatBackend *backend, IMenuManager *menus, ITimer *timer) :
			GUIChatConsole(env, env->getRootGUIElement(), -1, backend, nullptr, menus), m_timer(timer)
	{
	}

protected:
	u64 currentTimeMs() const override { return m_timer->getTime(); }

private:
	ITimer *m_timer;
};

class QuietMenus : public IMenuManager
{
public:
	void createdMenu(gui::IGUIElement *) override {}
	void deletingMenu(gui::IGUIElement *) override {}
	void inhibitKeyPress(EKEY_CODE) override {}
};

class ChatConsoleX11 : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(gl.device, nullptr);
		sdl = dynamic_cast<CEngineDeviceSDL *>(gl.device);
		ASSERT_NE(sdl, nullptr);
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		g_settings->set("mono_font_size", "16");
		g_settings->set("display_density_factor", "1");
		g_settings->set("mono_font_path", dir + "DejaVuSansMono.ttf");
		g_settings->set("mono_font_path_bold", dir + "DejaVuSansMono-Bold.ttf");
		g_settings->set("mono_font_path_italic", dir + "DejaVuSansMono-Oblique.ttf");
		g_settings->set("mono_font_path_bold_italic", dir + "DejaVuSansMono-BoldOblique.ttf");
		g_settings->set("font_path", dir + "DejaVuSans.ttf");
		g_settings->set("fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");
		env = gl.device->getGUIEnvironment();
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		setKeyDevice(gl.device);
		clearKeyCache();
		timer = gl.device->getTimer();
		timer->stop();
		timer->setTime(100000);

		window_id = vxtest::x11WindowId(sdl->getWindow());
		ASSERT_FALSE(window_id.empty());
		ASSERT_TRUE(vxtest::focus_window(window_id, sdl->getWindow(), [this](auto &&holds) { return pump(holds); }));
	}
	void TearDown() override
	{
		if (console) {
			console->remove();
			console->drop();
		}
		g_gamecallback = nullptr;
		if (timer)
			timer->start();
		setKeyDevice(nullptr);
		clearKeyCache();
		if (env)
			env->clear();
		delete g_fontengine;
		g_fontengine = nullptr;
	}

	void makeConsole()
	{
		console = new EngineClockConsole(env, &backend, &menus, timer);
		env->setFocus(console);
	}
	// Opens and draws frames 40 virtual ms apart until fully open.
	void openFully(f32 fraction)
	{
		console->openConsole(fraction);
		env->setFocus(console);
		for (int i = 0; i < 20 && (i == 0 || console->getHeight() != (s32)console->getDesiredHeight()); ++i)
			frameAfter(40);
		ASSERT_EQ(console->getHeight(), (s32)console->getDesiredHeight());
	}
	void frameAfter(u32 ms)
	{
		timer->setTime(timer->getTime() + ms);
		gl.device->run();
		gl.begin(video::SColor(255, 40, 80, 40));
		env->drawAll();
		gl.driver->endScene();
	}
	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			gl.device->run();
			gl.begin(video::SColor(255, 40, 80, 40));
			env->drawAll();
			gl.driver->endScene();
			return holds();
		});
	}
	// xclip asks this process for the selection: SDL answers while it waits.
	std::string readSelection(const char *selection)
	{
		auto reading = std::async(std::launch::async, [selection] {
			return vxtest::run_process("xclip", {"-o", "-selection", selection}, {.timeout_s = 30});
		});
		while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
			gl.device->run();
		const vxtest::ProcessResult r = reading.get();
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return r.out;
	}
	std::wstring line() { return backend.getPrompt().getLine(); }
	void mouseAt(s32 x, s32 y)
	{
		xdotool({"mousemove", "--window", window_id, std::to_string(x), std::to_string(y)});
	}

	vxtest::GlobalSettings settings;
	vxtest::GlFrame gl{640, 480};
	CEngineDeviceSDL *sdl = nullptr;
	gui::IGUIEnvironment *env = nullptr;
	ITimer *timer = nullptr;
	ChatBackend backend;
	QuietMenus menus;
	EngineClockConsole *console = nullptr;
	std::string window_id;
};

TEST_F(ChatConsoleX11, TypedKeysSelectionAndPrimarySelection)
{
	makeConsole();
	openFully(0.5f);
	xdotool({"type", "--delay", "20", "hello big world"});
	ASSERT_TRUE(pump([&] { return line() == L"hello big world"; })) << ::wide_to_utf8(line());

	xdotool({"key", "Home"});
	xdotool({"key", "ctrl+shift+Right"});
	ASSERT_TRUE(pump([&] { return backend.getPrompt().getSelectionLength() == 6; }));
	EXPECT_EQ(backend.getPrompt().getCursorPos(), 0);
	EXPECT_EQ(readSelection("primary"), "hello ");

	// Control+C copies the selection; Control+X cuts it.
	xdotool({"key", "ctrl+c"});
	pump([&] { return true; });
	EXPECT_EQ(readSelection("clipboard"), "hello ");
	xdotool({"key", "ctrl+x"});
	ASSERT_TRUE(pump([&] { return line() == L"big world"; }));

	// Word-wise deletion and the line ends.
	xdotool({"key", "End"});
	xdotool({"key", "ctrl+BackSpace"});
	ASSERT_TRUE(pump([&] { return line() == L"big "; })) << ::wide_to_utf8(line());
	xdotool({"key", "ctrl+a"});
	ASSERT_TRUE(pump([&] { return backend.getPrompt().getSelectionLength() == 4; }));
	EXPECT_EQ(readSelection("primary"), "big ");
}

TEST_F(ChatConsoleX11, PastesValidTextAndRefusesInvalidUtf8)
{
	makeConsole();
	openFully(0.5f);
	IOSOperator *op = env->getOSOperator();
	ASSERT_NE(op, nullptr);
	vxtest::TempDir dir;
	const std::string good = "pasted \xc3\xa9t\xc3\xa9";
	dir.write("good.txt", good);
	dir.write("bad.txt", std::string("bad \xff\xfe\xc0\xaf", 8));
	{
		vxtest::BackgroundProcess xclip("xclip", {"-quiet", "-i", "-selection", "clipboard", dir.file("good.txt")});
		ASSERT_TRUE(vxtest::wait_until([&] {
			const c8 *text = op->getTextFromClipboard();
			return text && std::string(text) == good;
		}));
		xdotool({"key", "ctrl+v"});
		ASSERT_TRUE(pump([&] { return line() == L"pasted \u00e9t\u00e9"; })) << ::wide_to_utf8(line());
	}
	{
		vxtest::BackgroundProcess xclip("xclip", {"-quiet", "-i", "-selection", "clipboard", dir.file("bad.txt")});
		ASSERT_TRUE(vxtest::wait_until([&] {
			const c8 *text = op->getTextFromClipboard();
			return text && std::string(text).rfind("bad", 0) == 0;
		}));
		xdotool({"key", "ctrl+v"});
		// A key typed after it shows that the paste was handled, as nothing.
		xdotool({"key", "z"});
		ASSERT_TRUE(pump([&] { return line() != L"pasted \u00e9t\u00e9"; }));
		EXPECT_EQ(line(), L"pasted \u00e9t\u00e9z");
	}
}

TEST_F(ChatConsoleX11, MiddleClickPastesThePrimarySelectionButNotOnThePromptRow)
{
	backend.addMessage(L"", L"no link here");
	makeConsole();
	openFully(0.5f);
	IOSOperator *op = env->getOSOperator();
	ASSERT_NE(op, nullptr);
	vxtest::TempDir dir;
	dir.write("primary.txt", "selected");
	vxtest::BackgroundProcess xclip("xclip", {"-quiet", "-i", "-selection", "primary", dir.file("primary.txt")});
	ASSERT_TRUE(vxtest::wait_until([&] {
		const c8 *text = op->getTextFromPrimarySelection();
		return text && std::string(text) == "selected";
	}));
	const s32 fh = (s32)console->getFontSize().Height;
	const s32 prompt_row = console->getHeight() / fh - 1;

	// On the prompt row: nothing; a typed key shows the click was handled.
	mouseAt(40, prompt_row * fh + fh / 2);
	xdotool({"click", "2"});
	xdotool({"key", "q"});
	ASSERT_TRUE(pump([&] { return !line().empty(); }));
	EXPECT_EQ(line(), L"q");

	// On a chat row without a link: the selection goes in at the cursor.
	timer->setTime(timer->getTime() + 1000);
	mouseAt(40, (prompt_row - 1) * fh + fh / 2);
	xdotool({"click", "2"});
	ASSERT_TRUE(pump([&] { return line() != L"q"; }));
	EXPECT_EQ(line(), L"qselected");
}

TEST_F(ChatConsoleX11, ConsoleKeyAnimatesEscapeClosesAtOnce)
{
	makeConsole();
	openFully(1.0f);
	EXPECT_EQ(console->getHeight(), 480);
	// F10 is scancode 67, the default console key.
	xdotool({"key", "F10"});
	ASSERT_TRUE(pump([&] { return !console->isOpen(); }));
	EXPECT_TRUE(console->isOpenInhibited());
	const s32 closing_from = console->getHeight();
	EXPECT_GT(closing_from, 0);
	frameAfter(40);
	EXPECT_EQ(console->getHeight(), std::max(closing_from - 96, 0));
	EXPECT_TRUE(console->isOpenInhibited());
	frameAfter(10);
	EXPECT_FALSE(console->isOpenInhibited());
	for (int i = 0; i < 6; ++i)
		frameAfter(40);
	EXPECT_EQ(console->getHeight(), 0);
	EXPECT_FALSE(console->isVisible());

	openFully(1.0f);
	xdotool({"key", "Escape"});
	ASSERT_TRUE(pump([&] { return !console->isOpen(); }));
	EXPECT_EQ(console->getHeight(), 0);
}

TEST_F(ChatConsoleX11, ConsoleColourOnScreen)
{
	g_settings->set("console_color", "(300,-5,127.5)");
	g_settings->set("console_alpha", "255");
	makeConsole();
	openFully(0.5f);
	gl.begin(video::SColor(255, 40, 80, 40));
	env->drawAll();
	gl.shoot();
	// Inside the console and below it.
	EXPECT_EQ(gl.probe(320, 8, video::SColor(255, 255, 0, 128)), "");
	EXPECT_EQ(gl.probe(320, 400, video::SColor(255, 40, 80, 40)), "");
}

TEST_F(ChatConsoleX11, ColouredChatAndPromptMatchTheReference)
{
	if (!vxtest::GlFrame::haveCompare())
		GTEST_SKIP() << "ImageMagick compare is missing";
	backend.addMessage(L"alice", L"plain words");
	backend.addMessage(L"bob", L"\x1b(c@#ff4040)red \x1b(c@#40ff40)green \x1b(c@#6060ff)blue");
	backend.addUnparsedMessage(L"see https://example.org/docs");
	makeConsole();
	openFully(0.5f);
	backend.getPrompt().replace(L"typed line");
	backend.getPrompt().cursorOperation(
			ChatPrompt::CURSOROP_SELECT, ChatPrompt::CURSOROP_DIR_LEFT, ChatPrompt::CURSOROP_SCOPE_WORD);
	// Every frame is on the set clock, so the cursor's blink phase is the
	// same on each run: 250 ms on is in its visible half.
	timer->setTime(timer->getTime() + 250);
	gl.begin(video::SColor(255, 40, 80, 40));
	env->drawAll();
	gl.shoot();
	EXPECT_EQ(gl.compareWithReference("tests/gui/widgets/display/references/chat_console.png", "3%"), "");
}

TEST_F(ChatConsoleX11, WheelScrollsAndLinkClicksAskOnce)
{
	MainGameCallback callback;
	g_gamecallback = &callback;
	for (int i = 0; i < 60; ++i)
		backend.addMessage(L"", L"line " + std::to_wstring(i));
	backend.addMessage(L"", L"https://example.org/a");
	makeConsole();
	openFully(0.5f);
	ChatBuffer &buf = backend.getConsoleBuffer();
	const s32 bottom = buf.getBottomScrollPos();
	const core::dimension2d<u32> fs = console->getFontSize();

	// The link is on the last row of the view.
	const s32 link_row = (s32)buf.getRows() - 1;
	ASSERT_FALSE(buf.getFormattedLine(link_row).fragments.empty());
	ASSERT_EQ(buf.getFormattedLine(link_row).fragments[0].weblink, "https://example.org/a");
	mouseAt(3 * (s32)fs.Width, link_row * (s32)fs.Height + (s32)fs.Height / 2);
	// Two middle clicks within 600 virtual ms: one request.
	xdotool({"click", "2"});
	ASSERT_TRUE(pump([&] { return !callback.show_open_url_dialog.empty(); }));
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/a");
	callback.show_open_url_dialog.clear();
	const u32 lines = buf.getLineCount();
	timer->setTime(timer->getTime() + 300);
	xdotool({"click", "2"});
	// A wheel notch after it shows the second click was handled.
	const s32 before_wheel = buf.getScrollPos();
	xdotool({"click", "4"});
	ASSERT_TRUE(pump([&] { return buf.getScrollPos() == before_wheel - 3; }));
	EXPECT_EQ(callback.show_open_url_dialog, "");
	EXPECT_EQ(buf.getLineCount(), lines);
	xdotool({"click", "5"});
	ASSERT_TRUE(pump([&] { return buf.getScrollPos() == std::max(before_wheel, bottom); }));

	// Control and the left button, after the interval.
	timer->setTime(timer->getTime() + 1000);
	const s32 now_row = (s32)buf.getRows() - 1;
	std::string link;
	for (const ChatFormattedFragment &f : buf.getFormattedLine(now_row - 1).fragments)
		link += f.weblink;
	mouseAt(3 * (s32)fs.Width, (now_row - 1) * (s32)fs.Height + (s32)fs.Height / 2);
	xdotool({"keydown", "ctrl"});
	pump([&] { return true; });
	xdotool({"click", "1"});
	xdotool({"keyup", "ctrl"});
	ASSERT_TRUE(pump([&] { return !callback.show_open_url_dialog.empty(); }));
	EXPECT_EQ(callback.show_open_url_dialog, "https://example.org/a");
	EXPECT_EQ(link, "https://example.org/a");
}

} // namespace
