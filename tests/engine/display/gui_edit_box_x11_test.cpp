// The edit box on the SDL device under Xvfb: copy, cut and paste through
// the real X11 clipboard and primary selection (read and filled from
// outside with xclip), the password box that gives neither anything, and
// text typed into the window with xdotool.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/key_codes.h"
#include "engine/os/IOSOperator.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

using vxtest::xdotool;

namespace engine
{
namespace
{

// Lets input through to the GUI; keeps the log quiet.
class EditBoxInputPass : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override { return event.EventType == EET_LOG_TEXT_EVENT; }
};

class EditBoxX11Test : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		std::setlocale(LC_CTYPE, "C.UTF-8");
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(320, 240);
		p.EventReceiver = &Receiver;
		Device = new CEngineDeviceSDL(p);
		ASSERT_NE(Device->getWindow(), nullptr);
		Env = Device->getGUIEnvironment();
		ASSERT_NE(Env, nullptr);
		ASSERT_NE(Env->getOSOperator(), nullptr);
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}

	gui::CGUIEditBox *addBox(const wchar_t *text)
	{
		auto *box = static_cast<gui::CGUIEditBox *>(Env->addEditBox(text, core::rect<s32>(10, 10, 310, 40)));
		Env->setFocus(box);
		return box;
	}
	void key(EKEY_CODE code, bool shift = false, bool control = false)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.PressedDown = true;
		e.KeyInput.Shift = shift;
		e.KeyInput.Control = control;
		Env->postEventFromUser(e);
	}
	void mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		Env->postEventFromUser(e);
	}
	// xclip asks this process for a selection it owns, so the device must
	// answer while xclip waits. SDL claims a selection in its queue of X
	// requests: the device's run sends them first, or xclip may ask before
	// the X server knows an owner (half the runs on a loaded machine).
	std::string readSelection(const char *selection)
	{
		Device->run();
		auto reading = std::async(std::launch::async, [selection] {
			return vxtest::run_process("xclip", {"-o", "-selection", selection}, {.timeout_s = 30});
		});
		while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
			Device->run();
		const vxtest::ProcessResult r = reading.get();
		EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
		return r.out;
	}
	// xclip serves the file's bytes as the selection until it is stopped;
	// returns once the operator sees them.
	std::unique_ptr<vxtest::BackgroundProcess> offer(const char *selection, const std::string &bytes,
			bool primary)
	{
		const std::string name = std::string(selection) + ".txt";
		Dir.write(name, bytes);
		auto xclip = std::make_unique<vxtest::BackgroundProcess>(
				"xclip", std::vector<std::string>{"-quiet", "-i", "-selection", selection, Dir.file(name)});
		IOSOperator *op = Env->getOSOperator();
		EXPECT_TRUE(vxtest::wait_until([&] {
			Device->run();
			const c8 *text = primary ? op->getTextFromPrimarySelection() : op->getTextFromClipboard();
			return text && std::string(text) == bytes;
		})) << selection;
		return xclip;
	}

	EditBoxInputPass Receiver;
	CEngineDeviceSDL *Device = nullptr;
	gui::IGUIEnvironment *Env = nullptr;
	vxtest::TempDir Dir;
};

TEST_F(EditBoxX11Test, CopyCutAndPasteThroughTheClipboard)
{
	gui::CGUIEditBox *box = addBox(L"hello w\u00F6rld");
	key(KEY_KEY_A, false, true);
	key(KEY_KEY_C, false, true);
	EXPECT_EQ(readSelection("clipboard"), "hello w\xC3\xB6rld");
	// Selecting by keys sets the primary selection too.
	EXPECT_EQ(readSelection("primary"), "hello w\xC3\xB6rld");

	key(KEY_END, false, true);
	for (int i = 0; i < 5; ++i)
		key(KEY_LEFT, true);
	key(KEY_KEY_X, false, true);
	EXPECT_EQ(std::wstring(box->getText()), L"hello ");
	EXPECT_EQ(readSelection("clipboard"), "w\xC3\xB6rld");

	{
		auto xclip = offer("clipboard", "pasted \xE2\x82\xAC", false);
		key(KEY_KEY_V, false, true);
		EXPECT_EQ(std::wstring(box->getText()), L"hello pasted \u20AC");
	}
	// Bytes that are no UTF-8 arrive as replacement characters.
	{
		auto xclip = offer("clipboard", "a\xFF\xFE"
										"b",
				false);
		box->setText(L"");
		key(KEY_KEY_V, false, true);
		EXPECT_EQ(std::wstring(box->getText()), L"a\uFFFD\uFFFDb");
		// Longer than the maximum: nothing is pasted.
		box->setMax(5);
		key(KEY_KEY_V, false, true);
		EXPECT_EQ(std::wstring(box->getText()), L"a\uFFFD\uFFFDb");
	}
}

TEST_F(EditBoxX11Test, MouseSelectionSetsThePrimarySelectionAndMiddleClickPastesIt)
{
	gui::CGUIEditBox *box = addBox(L"hello world");
	const core::rect<s32> frame = box->getFrameRect();
	const s32 y = (frame.UpperLeftCorner.Y + frame.LowerRightCorner.Y) / 2;
	const s32 helloWidth = static_cast<s32>(box->getActiveFont()->getDimension(L"hello").Width);
	mouse(EMIE_LMOUSE_PRESSED_DOWN, frame.UpperLeftCorner.X, y);
	mouse(EMIE_MOUSE_MOVED, frame.UpperLeftCorner.X + helloWidth - 1, y);
	mouse(EMIE_LMOUSE_LEFT_UP, frame.UpperLeftCorner.X + helloWidth - 1, y);
	ASSERT_EQ(box->getMarkEnd(), 5);
	EXPECT_EQ(readSelection("primary"), "hello");

	auto xclip = offer("primary", "middle ", true);
	mouse(EMIE_MMOUSE_PRESSED_DOWN, frame.UpperLeftCorner.X, y);
	EXPECT_EQ(std::wstring(box->getText()), L"middle hello world");
	EXPECT_EQ(box->getCursorIndex(), 7);
}

TEST_F(EditBoxX11Test, PasswordBoxGivesNothingToEitherSelection)
{
	auto clipboard = offer("clipboard", "kept clipboard", false);
	auto primary = offer("primary", "kept primary", true);
	gui::CGUIEditBox *box = addBox(L"secret");
	box->setPasswordBox(true);
	key(KEY_KEY_A, false, true);
	ASSERT_EQ(box->getMarkEnd(), 6);
	key(KEY_KEY_C, false, true);
	key(KEY_KEY_X, false, true);
	EXPECT_EQ(std::wstring(box->getText()), L"secret");
	EXPECT_EQ(readSelection("clipboard"), "kept clipboard");
	EXPECT_EQ(readSelection("primary"), "kept primary");
}

// xdotool types characters missing from the layout by remapping a spare
// key for a moment, which SDL does not notice; a German layout holds the
// umlauts, the sharp s and the euro sign, so they arrive as typed keys.
// The layout belongs to the whole display and goes back to "us" after.
class EditBoxTypingTest : public EditBoxX11Test
{
protected:
	void SetUp() override
	{
		const vxtest::ProcessResult layout = vxtest::run_process("/usr/bin/setxkbmap", {"de"});
		ASSERT_TRUE(layout.exited && layout.exit_status == 0) << layout.err;
		EditBoxX11Test::SetUp();
	}
	void TearDown() override
	{
		EditBoxX11Test::TearDown();
		vxtest::run_process("/usr/bin/setxkbmap", {"us"});
	}
};

TEST_F(EditBoxTypingTest, TextTypedIntoTheWindowWithXdotool)
{
	const std::string windowId = vxtest::x11WindowId(Device->getWindow());
	ASSERT_FALSE(windowId.empty());
	xdotool({"windowfocus", "--sync", windowId});
	gui::CGUIEditBox *box = addBox(L"");
	const auto pumpUntil = [&](const std::wstring &expected) {
		return vxtest::wait_until([&] {
			Device->run();
			Env->drawAll();
			return std::wstring(box->getText()) == expected;
		});
	};
	// The device turns text input on for the focused box at its next run.
	ASSERT_TRUE(vxtest::wait_until([&] {
		Device->run();
		return SDL_IsTextInputActive() == SDL_TRUE;
	}));
	xdotool({"type", "--delay", "20", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"});
	EXPECT_TRUE(pumpUntil(L"Gr\u00FC\u00DFe \u20AC")) << std::string(core::wide_to_utf8(box->getText()));
	xdotool({"key", "BackSpace", "Left", "Left", "Delete"});
	EXPECT_TRUE(pumpUntil(L"Gr\u00FC\u00DF ")) << std::string(core::wide_to_utf8(box->getText()));
	xdotool({"key", "ctrl+a"});
	xdotool({"type", "x"});
	EXPECT_TRUE(pumpUntil(L"x")) << std::string(core::wide_to_utf8(box->getText()));
}

} // namespace
} // namespace engine
