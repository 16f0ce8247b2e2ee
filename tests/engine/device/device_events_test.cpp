// The event pump with SDL events pushed into the queue (no display): keys,
// text, mouse buttons with double and triple clicks, wheel, touch, user
// and reset events, game controllers on SDL's virtual joysticks, and a
// flood of events in one frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/os/timer.h"
#include "tests/support/scoped_env.h"

using namespace engine;

namespace
{

// Every event the device posts, and every log line.
class EventLog : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_LOG_TEXT_EVENT) {
			Lines.push_back(event.LogEvent.Text);
			Levels.push_back(event.LogEvent.Level);
			return true;
		}
		Events.push_back(event);
		if (event.EventType == EET_STRING_INPUT_EVENT)
			Texts.push_back(*event.StringInput.Str);
		return true;
	}
	int lines(const std::string &text) const
	{
		int n = 0;
		for (const std::string &l : Lines)
			n += l == text;
		return n;
	}
	std::vector<SEvent> Events;
	std::vector<core::stringw> Texts;
	std::vector<std::string> Lines;
	std::vector<ELOG_LEVEL> Levels;
};

struct PumpFixture
{
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "dummy"};
	PumpFixture()
	{
		SEngineCreationParameters p;
		p.DriverType = video::EDT_NULL;
		p.EventReceiver = &Log;
		p.LoggingLevel = ELL_DEBUG;
		Device = createDeviceEx(p);
		SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
		Log.Events.clear();
	}
	~PumpFixture() { Device->drop(); }
	void push(SDL_Event e) { SDL_PushEvent(&e); }
	EventLog Log;
	EngineDevice *Device;
};

SDL_Event keyEvent(bool down, SDL_Keycode sym, SDL_Scancode scancode, u16 mod = KMOD_NONE)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.keysym.sym = sym;
	e.key.keysym.scancode = scancode;
	e.key.keysym.mod = mod;
	return e;
}

TEST(DevicePump, Keys)
{
	PumpFixture f;
	f.push(keyEvent(true, SDLK_a, SDL_SCANCODE_A));
	f.push(keyEvent(false, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT | KMOD_RCTRL));
	f.push(keyEvent(true, SDLK_AC_BACK, SDL_SCANCODE_AC_BACK));
	f.push(keyEvent(true, 0x12345, static_cast<SDL_Scancode>(500)));
	f.push(keyEvent(true, SDLK_F5, SDL_SCANCODE_F5));
	EXPECT_TRUE(f.Device->run());
	ASSERT_EQ(f.Log.Events.size(), 5u);
	const SEvent::SKeyInput &a = f.Log.Events[0].KeyInput;
	EXPECT_EQ(f.Log.Events[0].EventType, EET_KEY_INPUT_EVENT);
	EXPECT_EQ(a.Key, KEY_KEY_A);
	EXPECT_EQ(a.Char, L'a');
	EXPECT_TRUE(a.PressedDown);
	EXPECT_FALSE(a.Shift);
	EXPECT_EQ(a.SystemKeyCode, static_cast<u32>(SDL_SCANCODE_A));
	const SEvent::SKeyInput &released = f.Log.Events[1].KeyInput;
	EXPECT_FALSE(released.PressedDown);
	EXPECT_TRUE(released.Shift);
	EXPECT_TRUE(released.Control);
	// The touch back key is Escape.
	EXPECT_EQ(f.Log.Events[2].KeyInput.Key, KEY_ESCAPE);
	EXPECT_EQ(f.Log.Events[2].KeyInput.SystemKeyCode, 41u);
	// Unmapped: key 0, said at debug level.
	EXPECT_EQ(f.Log.Events[3].KeyInput.Key, 0);
	EXPECT_EQ(f.Log.Events[3].KeyInput.SystemKeyCode, 500u);
	EXPECT_EQ(f.Log.lines("keycode not mapped: 74565"), 1);
	EXPECT_EQ(f.Log.Events[4].KeyInput.Key, KEY_F5);
	EXPECT_EQ(f.Log.Events[4].KeyInput.Char, 0);
}

struct KeyTableCase
{
	const char *what;
	SDL_Keycode sym;
	SDL_Scancode scancode;
	u16 mod;
	EKEY_CODE key;
	wchar_t character;
	bool shift, control;
};

TEST(DevicePump, KeyTable)
{
	const KeyTableCase cases[] = {
			{"letter", SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, KEY_KEY_Q, L'q', false, false},
			{"shifted letter keeps its unshifted character", SDLK_q, SDL_SCANCODE_Q, KMOD_RSHIFT, KEY_KEY_Q, L'q',
					true, false},
			{"control letter", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, KEY_KEY_C, L'c', false, true},
			{"keypad 1, Num Lock on", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM, KEY_NUMPAD1, L'1', false, false},
			{"keypad 1, Num Lock off", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NONE, KEY_NUMPAD1, 0, false, false},
			{"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, KEY_LEFT, 0, false, false},
			{"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, KEY_F1, 0, false, false},
	};
	PumpFixture f;
	for (const KeyTableCase &c : cases)
		f.push(keyEvent(true, c.sym, c.scancode, c.mod));
	f.Device->run();
	ASSERT_EQ(f.Log.Events.size(), std::size(cases));
	for (size_t i = 0; i < std::size(cases); ++i) {
		SCOPED_TRACE(cases[i].what);
		const SEvent::SKeyInput &k = f.Log.Events[i].KeyInput;
		EXPECT_EQ(k.Key, cases[i].key);
		EXPECT_EQ(k.Char, cases[i].character);
		EXPECT_EQ(k.Shift, cases[i].shift);
		EXPECT_EQ(k.Control, cases[i].control);
		EXPECT_TRUE(k.PressedDown);
		EXPECT_EQ(k.SystemKeyCode, static_cast<u32>(cases[i].scancode));
	}
}

// Without a display no box can be shown: the text goes to the log, under
// "Engine" for a missing title.
TEST(DevicePump, ErrorBoxFallsBackToTheLog)
{
	PumpFixture f;
	{
		const vxtest::ScopedEnv no_display("DISPLAY", nullptr);
		showErrorMessageBox(f.Device, nullptr, "the world could not be loaded");
		showErrorMessageBox(nullptr, "Voxara", "no device");
	}
	EXPECT_EQ(f.Log.lines("Engine: the world could not be loaded"), 1);
	EXPECT_EQ(f.Log.lines("Voxara: no device"), 1);
}

TEST(DevicePump, TextArrivesAsString)
{
	PumpFixture f;
	SDL_Event e{};
	e.type = SDL_TEXTINPUT;
	std::snprintf(e.text.text, sizeof(e.text.text), "%s", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
	f.push(e);
	f.Device->run();
	ASSERT_EQ(f.Log.Texts.size(), 1u);
	EXPECT_EQ(f.Log.Texts[0], core::stringw(L"\u00e9t\u00e9 \U0001F600"));
}

u32 g_pump_clock = 50000;
u32 pumpClock()
{
	return g_pump_clock;
}

SDL_Event buttonEvent(bool down, u8 button, s32 x, s32 y)
{
	SDL_Event e{};
	e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
	e.button.button = button;
	e.button.x = x;
	e.button.y = y;
	return e;
}

TEST(DevicePump, ClicksDoubleAndTriple)
{
	os::Timer::setRealTimeSource(pumpClock);
	PumpFixture f;
	for (int click = 0; click < 4; ++click) {
		f.push(buttonEvent(true, SDL_BUTTON_LEFT, 10, 20));
		f.push(buttonEvent(false, SDL_BUTTON_LEFT, 10, 20));
	}
	for (int click = 0; click < 2; ++click) {
		f.push(buttonEvent(true, 4, 10, 20));
		f.push(buttonEvent(false, 4, 10, 20));
	}
	f.Device->run();
	std::vector<s32> kinds;
	for (const SEvent &e : f.Log.Events)
		kinds.push_back(e.MouseInput.EventKind);
	EXPECT_EQ(kinds, (std::vector<s32>{EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_LEFT_UP,
				  EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_DOUBLE_CLICK, EMIE_LMOUSE_LEFT_UP,
				  EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_TRIPLE_CLICK, EMIE_LMOUSE_LEFT_UP,
				  EMIE_LMOUSE_PRESSED_DOWN, EMIE_LMOUSE_LEFT_UP, EMIE_XMOUSE_PRESSED_DOWN,
				  EMIE_XMOUSE_LEFT_UP, EMIE_XMOUSE_PRESSED_DOWN, EMIE_XMOUSE_LEFT_UP}));
	EXPECT_EQ(f.Log.Events[0].MouseInput.Button, 1u);
	EXPECT_EQ(f.Log.Events[0].MouseInput.ButtonStates, 1u);
	EXPECT_EQ(f.Log.Events[1].MouseInput.ButtonStates, 0u);
	EXPECT_EQ(f.Log.Events[10].MouseInput.ButtonStates, 8u);
	os::Timer::setRealTimeSource(nullptr);
}

TEST(DevicePump, MotionAndWheel)
{
	PumpFixture f;
	SDL_Event motion{};
	motion.type = SDL_MOUSEMOTION;
	motion.motion.x = 30;
	motion.motion.y = 40;
	motion.motion.xrel = 3;
	motion.motion.yrel = -4;
	f.push(motion);
	f.push(buttonEvent(true, SDL_BUTTON_RIGHT, 99, 99));
	SDL_Event wheel{};
	wheel.type = SDL_MOUSEWHEEL;
	wheel.wheel.preciseY = 0;
	f.push(wheel);
	wheel.wheel.preciseY = 1.5f;
	f.push(wheel);
	f.Device->run();
	ASSERT_EQ(f.Log.Events.size(), 3u); // the zero wheel is dropped
	EXPECT_EQ(f.Log.Events[0].MouseInput.EventKind, EMIE_MOUSE_MOVED);
	EXPECT_EQ(f.Log.Events[0].MouseInput.X, 30);
	EXPECT_EQ(f.Log.Events[0].MouseInput.RelY, -4);
	EXPECT_EQ(f.Log.Events[1].MouseInput.X, 99);
	// The wheel reports the position of the last motion, not the press.
	EXPECT_EQ(f.Log.Events[2].MouseInput.EventKind, EMIE_MOUSE_WHEEL);
	EXPECT_EQ(f.Log.Events[2].MouseInput.Wheel, 1.5f);
	EXPECT_EQ(f.Log.Events[2].MouseInput.X, 30);
	EXPECT_EQ(f.Log.Events[2].MouseInput.Y, 40);
	EXPECT_EQ(f.Log.Events[2].MouseInput.ButtonStates, 4u);
	EXPECT_EQ(f.Device->getCursorControl()->getPosition(true), core::vector2d<s32>(30, 40));
}

TEST(DevicePump, TouchUserAndResets)
{
	PumpFixture f;
	SDL_Event finger{};
	finger.tfinger.fingerId = 7;
	finger.tfinger.x = 0.5f;
	finger.tfinger.y = 0.25f;
	finger.type = SDL_FINGERUP; // at count 0
	f.push(finger);
	finger.type = SDL_FINGERDOWN;
	f.push(finger);
	finger.type = SDL_FINGERMOTION;
	f.push(finger);
	finger.type = SDL_FINGERUP;
	f.push(finger);
	SDL_Event user{};
	user.type = SDL_USEREVENT;
	user.user.data1 = reinterpret_cast<void *>(uintptr_t(11));
	user.user.data2 = reinterpret_cast<void *>(uintptr_t(22));
	f.push(user);
	SDL_Event reset{};
	reset.type = SDL_RENDER_TARGETS_RESET;
	f.push(reset);
	reset.type = SDL_RENDER_DEVICE_RESET;
	f.push(reset);
	// No controller of that instance: nothing.
	SDL_Event removed{};
	removed.type = SDL_CONTROLLERDEVICEREMOVED;
	removed.cdevice.which = 1234;
	f.push(removed);
	f.Device->run();
	ASSERT_EQ(f.Log.Events.size(), 5u);
	const s32 counts[4] = {0, 1, 1, 1};
	const ETOUCH_INPUT_EVENT kinds[4] = {ETIE_LEFT_UP, ETIE_PRESSED_DOWN, ETIE_MOVED, ETIE_LEFT_UP};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(f.Log.Events[i].TouchInput.touchedCount, counts[i]) << i;
		EXPECT_EQ(f.Log.Events[i].TouchInput.EventKind, kinds[i]) << i;
		EXPECT_EQ(f.Log.Events[i].TouchInput.ID, 7u);
		EXPECT_EQ(f.Log.Events[i].TouchInput.X, 400);
		EXPECT_EQ(f.Log.Events[i].TouchInput.Y, 150);
	}
	EXPECT_EQ(f.Log.Events[4].EventType, EET_USER_EVENT);
	EXPECT_EQ(f.Log.Events[4].UserEvent.UserData1, 11u);
	EXPECT_EQ(f.Log.Events[4].UserEvent.UserData2, 22u);
	EXPECT_EQ(f.Log.lines("Received SDL_RENDER_TARGETS_RESET. Rendering is probably broken."), 1);
	EXPECT_EQ(f.Log.lines("Received SDL_RENDER_DEVICE_RESET. Rendering is probably broken."), 1);
}

int attachPad()
{
	return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
			SDL_CONTROLLER_BUTTON_MAX, 0);
}

// Attach, detach, attach two and detach the first: each logged, the right
// controller closed, nothing left open.
TEST(DevicePump, VirtualGameControllers)
{
	PumpFixture f;
	const int first = attachPad();
	ASSERT_GE(first, 0) << SDL_GetError();
	f.Device->run();
	std::string all;
	for (const std::string &l : f.Log.Lines)
		all += l + "\n";
	EXPECT_EQ(f.Log.lines("Gamepad connected: Virtual Controller"), 1) << all;
	SDL_Joystick *stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
	ASSERT_NE(stick, nullptr);
	SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
	SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 12000);
	f.Log.Events.clear();
	f.Device->run();
	bool sawButton = false, sawAxis = false;
	for (const SEvent &e : f.Log.Events) {
		sawButton = sawButton || (e.EventType == EET_GAMEPAD_BUTTON_EVENT && e.GamepadButtonEvent.Pressed &&
										 e.GamepadButtonEvent.Button == SDL_CONTROLLER_BUTTON_A);
		sawAxis = sawAxis || (e.EventType == EET_GAMEPAD_AXIS_EVENT && e.GamepadAxisEvent.Value == 12000);
	}
	EXPECT_TRUE(sawButton);
	EXPECT_TRUE(sawAxis);

	ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
	f.Device->run();
	EXPECT_EQ(f.Log.lines("Gamepad disconnected: Virtual Controller"), 1);

	const int a = attachPad();
	f.Device->run();
	const int b = attachPad();
	f.Device->run();
	EXPECT_EQ(f.Log.lines("Gamepad connected: Virtual Controller"), 3);
	ASSERT_EQ(SDL_JoystickDetachVirtual(a), 0);
	f.Device->run();
	EXPECT_EQ(f.Log.lines("Gamepad disconnected: Virtual Controller"), 2);
	(void)b;
	// The second pad is still open and answers.
	EXPECT_EQ(SDL_NumJoysticks(), 1);
	ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
	f.Device->run();
	EXPECT_EQ(f.Log.lines("Gamepad disconnected: Virtual Controller"), 3);
}

// Each read of the clock moves it on, so every poll seems to take that
// long.
u32 g_slow_clock = 1000;
u32 g_slow_step = 0;
u32 slowClock()
{
	g_slow_clock += g_slow_step;
	return g_slow_clock;
}

TEST(DevicePump, SlowPollsAreReported)
{
	PumpFixture f;
	os::Timer::setRealTimeSource(slowClock);
	const struct
	{
		u32 step;
		const char *line;
	} cases[] = {{4, nullptr}, {5, "SDL_PollEvent took too long: 5ms"}, {49, "SDL_PollEvent took too long: 49ms"},
			{50, "SDL_PollEvent took too long: 50ms"}};
	for (const auto &c : cases) {
		f.Log.Lines.clear();
		g_slow_step = c.step;
		f.Device->run();
		if (!c.line) {
			EXPECT_TRUE(f.Log.Lines.empty()) << c.step;
			continue;
		}
		EXPECT_EQ(f.Log.lines(c.line), 1) << c.step;
		EXPECT_EQ(f.Log.Levels.back(), c.step >= 50 ? ELL_WARNING : ELL_INFORMATION);
	}
	g_slow_step = 0;
	os::Timer::setRealTimeSource(nullptr);
}

// A full queue drained in one run, in order and without losing any.
TEST(DevicePump, FloodOfEvents)
{
	PumpFixture f;
	SDL_Event user{};
	user.type = SDL_USEREVENT;
	int pushed = 0;
	for (int i = 0; i < 100000; ++i) {
		user.user.data1 = reinterpret_cast<void *>(uintptr_t(i));
		if (SDL_PushEvent(&user) != 1)
			break;
		++pushed;
	}
	EXPECT_GT(pushed, 60000);
	f.Log.Events.reserve(pushed);
	EXPECT_TRUE(f.Device->run());
	ASSERT_EQ(static_cast<int>(f.Log.Events.size()), pushed);
	EXPECT_EQ(f.Log.Events.back().UserEvent.UserData1, static_cast<u64>(pushed - 1));
}

} // namespace
