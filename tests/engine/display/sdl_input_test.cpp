// Real X input into the device's window under Xvfb, sent with xdotool:
// keys, typed text, clicks, pointer moves and the wheel arrive as engine
// events; the caption and a warped pointer read back through X.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/gl_driver_kept.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

using vxtest::xdotool;

namespace engine
{
namespace
{

class InputLog : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_LOG_TEXT_EVENT)
			return true;
		Events.push_back(event);
		return true;
	}
	std::vector<SEvent> of(EEVENT_TYPE type) const
	{
		std::vector<SEvent> out;
		for (const SEvent &e : Events)
			if (e.EventType == type)
				out.push_back(e);
		return out;
	}
	std::vector<SEvent> Events;
};

class XInputTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		vxtest::keepGlDriverLoaded();
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(320, 240);
		p.EventReceiver = &Log;
		Device = new CEngineDeviceSDL(p);
		ASSERT_NE(Device->getWindow(), nullptr);
		WindowId = vxtest::x11WindowId(Device->getWindow());
		ASSERT_FALSE(WindowId.empty());
		// No window manager: give the window the keyboard and the pointer.
		// A synchronous move waits until the pointer has moved, so it must
		// not start where the last test left it (the same window, centred
		// again): that wait only ended at xdotool's own time limit.
		ASSERT_TRUE(vxtest::focus_window(WindowId, Device->getWindow(), [this](auto &&holds) { return pump(holds); }));
		xdotool({"mousemove", "--window", WindowId, "0", "0"});
		xdotool({"mousemove", "--window", WindowId, "--sync", "100", "100"});
		pump([] { return true; });
		Log.Events.clear();
	}
	void TearDown() override
	{
		if (Device)
			Device->drop();
	}
	// Runs the device until the condition holds.
	template <typename Condition>
	bool pump(Condition &&holds)
	{
		return vxtest::wait_until([&] {
			Device->run();
			return holds();
		});
	}

	InputLog Log;
	CEngineDeviceSDL *Device = nullptr;
	std::string WindowId;
};

TEST_F(XInputTest, CaptionReadBackByX)
{
	Device->setWindowCaption(L"Voxara \u00e9t\u00e9 \u4e16\u754c");
	pump([] { return true; });
	std::string name = xdotool({"getwindowname", WindowId});
	while (!name.empty() && name.back() == '\n')
		name.pop_back();
	EXPECT_EQ(name, "Voxara \u00e9t\u00e9 \u4e16\u754c");
}

struct XKeyCase
{
	const char *keysym;
	EKEY_CODE key;
	wchar_t character;
};

TEST_F(XInputTest, KeysPressedAndReleased)
{
	const XKeyCase cases[] = {
			{"a", KEY_KEY_A, L'a'}, {"z", KEY_KEY_Z, L'z'}, {"Left", KEY_LEFT, 0}, {"F2", KEY_F2, 0},
			{"Return", KEY_RETURN, L'\r'},
	};
	for (const XKeyCase &c : cases) {
		SCOPED_TRACE(c.keysym);
		Log.Events.clear();
		xdotool({"key", c.keysym});
		ASSERT_TRUE(pump([this] { return Log.of(EET_KEY_INPUT_EVENT).size() >= 2; }));
		const std::vector<SEvent> keys = Log.of(EET_KEY_INPUT_EVENT);
		EXPECT_EQ(keys[0].KeyInput.Key, c.key);
		EXPECT_TRUE(keys[0].KeyInput.PressedDown);
		EXPECT_EQ(keys[0].KeyInput.Char, c.character);
		EXPECT_FALSE(keys[0].KeyInput.Shift);
		EXPECT_EQ(keys[1].KeyInput.Key, c.key);
		EXPECT_FALSE(keys[1].KeyInput.PressedDown);
	}
	// Shift held: the flag, and still the key's own character.
	Log.Events.clear();
	xdotool({"key", "shift+b"});
	ASSERT_TRUE(pump([this] {
		for (const SEvent &e : Log.of(EET_KEY_INPUT_EVENT))
			if (e.KeyInput.Key == KEY_KEY_B)
				return true;
		return false;
	}));
	for (const SEvent &e : Log.of(EET_KEY_INPUT_EVENT)) {
		if (e.KeyInput.Key == KEY_KEY_B && e.KeyInput.PressedDown) {
			EXPECT_TRUE(e.KeyInput.Shift);
			EXPECT_EQ(e.KeyInput.Char, L'b');
		}
	}
}

struct KeypadCase
{
	// The X key code of the keypad key (Xvfb's default keyboard). Given a
	// key name, xdotool reaches the name's meaning by pressing Num Lock
	// itself, which toggles the lock under the test: the digit name typed
	// with the lock off arrives with it on, and the lock stays changed.
	// A bare key code is sent as it is.
	const char *keycode;
	EKEY_CODE key;
	wchar_t digit;
};

// Keypad digits carry their characters with Num Lock on and none with it
// off; the key code is the same either way.
TEST_F(XInputTest, KeypadFollowsNumLock)
{
	const auto numLockOn = [] { return (SDL_GetModState() & KMOD_NUM) != 0; };
	const auto setNumLock = [&](bool on) {
		if (numLockOn() == on)
			return;
		xdotool({"key", "Num_Lock"});
		ASSERT_TRUE(pump([&] { return numLockOn() == on; }));
	};
	const bool numLockAtStart = numLockOn();
	const KeypadCase cases[] = {
			{"87", KEY_NUMPAD1, L'1'}, {"90", KEY_NUMPAD0, L'0'}, {"80", KEY_NUMPAD8, L'8'}};
	for (bool numLock : {true, false}) {
		setNumLock(numLock);
		for (const KeypadCase &c : cases) {
			SCOPED_TRACE(std::string("key code ") + c.keycode + (numLock ? " with Num Lock" : " without Num Lock"));
			Log.Events.clear();
			xdotool({"key", c.keycode});
			ASSERT_TRUE(pump([this] { return Log.of(EET_KEY_INPUT_EVENT).size() >= 2; }));
			const std::vector<SEvent> keys = Log.of(EET_KEY_INPUT_EVENT);
			EXPECT_EQ(keys[0].KeyInput.Key, c.key);
			EXPECT_TRUE(keys[0].KeyInput.PressedDown);
			EXPECT_EQ(keys[0].KeyInput.Char, numLock ? c.digit : 0);
			EXPECT_EQ(keys[1].KeyInput.Key, c.key);
			EXPECT_FALSE(keys[1].KeyInput.PressedDown);
		}
	}
	// The lock belongs to the whole display: leave it as it was found.
	setNumLock(numLockAtStart);
}

TEST_F(XInputTest, ClicksMovesAndWheel)
{
	xdotool({"mousemove", "--window", WindowId, "--sync", "40", "50"});
	ASSERT_TRUE(pump([this] {
		for (const SEvent &e : Log.of(EET_MOUSE_INPUT_EVENT))
			if (e.MouseInput.EventKind == EMIE_MOUSE_MOVED && e.MouseInput.X == 40 && e.MouseInput.Y == 50)
				return true;
		return false;
	}));
	Log.Events.clear();
	xdotool({"click", "--repeat", "3", "--delay", "50", "1"});
	ASSERT_TRUE(pump([this] { return Log.of(EET_MOUSE_INPUT_EVENT).size() >= 8; }));
	std::vector<s32> kinds;
	for (const SEvent &e : Log.of(EET_MOUSE_INPUT_EVENT))
		if (e.MouseInput.EventKind != EMIE_MOUSE_MOVED)
			kinds.push_back(e.MouseInput.EventKind);
	EXPECT_EQ(kinds, (std::vector<s32>{EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_LEFT_UP, EMIE_LMOUSE_PRESSED_DOWN,
				  EMIE_LMOUSE_DOUBLE_CLICK, EMIE_LMOUSE_LEFT_UP, EMIE_LMOUSE_PRESSED_DOWN,
				  EMIE_LMOUSE_TRIPLE_CLICK, EMIE_LMOUSE_LEFT_UP}));
	EXPECT_EQ(Log.of(EET_MOUSE_INPUT_EVENT)[0].MouseInput.X, 40);

	// The wheel: button 4 is one step away from the user.
	Log.Events.clear();
	xdotool({"click", "4"});
	ASSERT_TRUE(pump([this] {
		for (const SEvent &e : Log.of(EET_MOUSE_INPUT_EVENT))
			if (e.MouseInput.EventKind == EMIE_MOUSE_WHEEL)
				return true;
		return false;
	}));
	for (const SEvent &e : Log.of(EET_MOUSE_INPUT_EVENT)) {
		if (e.MouseInput.EventKind == EMIE_MOUSE_WHEEL) {
			EXPECT_GT(e.MouseInput.Wheel, 0.0f);
			EXPECT_EQ(e.MouseInput.X, 40);
		}
	}
}

TEST_F(XInputTest, WarpedPointerSeenByX)
{
	Device->getCursorControl()->setPosition(70, 80);
	pump([] { return true; });
	const std::string where = xdotool({"getmouselocation", "--shell"});
	int x = -1, y = -1;
	for (size_t at = 0; at < where.size();) {
		const size_t end = where.find('\n', at);
		const std::string line = where.substr(at, end - at);
		if (line.rfind("X=", 0) == 0)
			x = std::stoi(line.substr(2));
		if (line.rfind("Y=", 0) == 0)
			y = std::stoi(line.substr(2));
		at = end == std::string::npos ? where.size() : end + 1;
	}
	int wx = 0, wy = 0;
	SDL_GetWindowPosition(Device->getWindow(), &wx, &wy);
	EXPECT_EQ(x, wx + 70);
	EXPECT_EQ(y, wy + 80);
}

} // namespace
} // namespace engine
