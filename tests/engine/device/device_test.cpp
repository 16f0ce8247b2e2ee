// The device without a window: creation rules, SDL started once for the
// process and quit with the last device (the cursors released before),
// the shared logger, event routing, double and triple clicks, the window
// scale arithmetic, and SDL's quit event in the middle of a batch.
#include <gtest/gtest.h>

#include <SDL.h>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/os/logger.h"
#include "engine/os/timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "tests/engine/device/recording_gui.h"
#include "tests/engine/sdl_call_counts.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/scoped_env.h"

using namespace engine;

namespace
{

// The receiver also takes the shared logger's lines. The tests that use it
// set SDL_VIDEODRIVER to "dummy": the null driver opens no window, and no
// display is needed.
SEngineCreationParameters nullDeviceParameters(IEventReceiver *receiver = nullptr)
{
	SEngineCreationParameters p;
	p.EventReceiver = receiver;
	p.DriverType = video::EDT_NULL;
	p.WindowSize.set(320, 200);
	return p;
}

std::vector<std::string> g_shutdown_steps;
void recordShutdownStep(const char *step)
{
	g_shutdown_steps.push_back(step);
}

TEST(DeviceCreation, SupportedDrivers)
{
	const struct
	{
		s32 type;
		bool supported;
	} cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, true}, {5, false}, {-1, false}, {99, false}};
	for (const auto &c : cases)
		EXPECT_EQ(isDriverSupported(static_cast<video::E_DRIVER_TYPE>(c.type)), c.supported) << c.type;
}

TEST(DeviceCreation, NullDriverDevice)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	SEngineCreationParameters p = nullDeviceParameters();
	p.DeviceType = static_cast<E_DEVICE_TYPE>(0);
	EXPECT_EQ(createDeviceEx(p), nullptr);

	p = nullDeviceParameters();
	EngineDevice *device = createDeviceEx(p);
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(device->getType(), EIDT_SDL);
	ASSERT_NE(device->getVideoDriver(), nullptr);
	EXPECT_EQ(device->getVideoDriver()->getDriverType(), video::EDT_NULL);
	EXPECT_EQ(device->getVideoDriver()->getScreenSize(), core::dimension2d<u32>(320, 200));
	ASSERT_NE(device->getSceneManager(), nullptr);
	EXPECT_EQ(device->getSceneManager()->getVideoDriver(), device->getVideoDriver());
	EXPECT_NE(device->getCursorControl(), nullptr);
	EXPECT_NE(device->getFileSystem(), nullptr);
	EXPECT_NE(device->getOSOperator(), nullptr);
	ASSERT_NE(device->getGUIEnvironment(), nullptr);
	EXPECT_EQ(device->getGUIEnvironment()->getVideoDriver(), device->getVideoDriver());
	EXPECT_EQ(device->getGUIEnvironment()->getRootGUIElement()->getAbsolutePosition(),
			core::rect<s32>(0, 0, 320, 200));
	EXPECT_EQ(device->getWindowPosition(), core::vector2d<s32>(-1, -1));
	EXPECT_FALSE(device->isWindowFocused());
	EXPECT_FALSE(device->setFullscreen(true));
	EXPECT_TRUE(device->run());
	device->closeDevice();
	EXPECT_FALSE(device->run());
	device->drop();
}

// The second device sets no hints, logs no version line and leaves SDL
// running for the first; the cursors are released before SDL quits.
TEST(DeviceCreation, SDLStartsOnceAndQuitsWithTheLastDevice)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EngineLogLines log;
	g_shutdown_steps.clear();
	CEngineDeviceSDL::ShutdownStepObserver = recordShutdownStep;
	vxtest::SDLCallCounts &calls = vxtest::g_sdl_calls;
	const int inits = calls.init, hints = calls.set_hint, quits = calls.quit;
	EngineDevice *first = createDeviceEx(nullDeviceParameters(&log));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(calls.init - inits, 1);
	EXPECT_EQ(calls.set_hint - hints, 10);
	const auto versionLines = [&log] {
		int n = 0;
		for (const std::string &line : log.Lines)
			n += line.rfind("SDL ", 0) == 0;
		return n;
	};
	EXPECT_EQ(versionLines(), 1) << log.joined();
	EngineDevice *second = createDeviceEx(nullDeviceParameters(&log));
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(versionLines(), 1);
	EXPECT_EQ(calls.init - inits, 1);
	EXPECT_EQ(calls.set_hint - hints, 10);
	// One logger for both.
	EXPECT_EQ(first->getLogger(), second->getLogger());

	first->drop();
	EXPECT_EQ(calls.quit - quits, 0);
	EXPECT_EQ(g_shutdown_steps, (std::vector<std::string>{"video released", "cursors released"}));
	EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
	os::Printer::log("still logging", ELL_INFORMATION);
	ASSERT_FALSE(log.Lines.empty());
	EXPECT_EQ(log.Lines.back(), "still logging");
	second->drop();
	EXPECT_EQ(g_shutdown_steps, (std::vector<std::string>{"video released", "cursors released", "video released",
									  "cursors released", "SDL quit"}));
	EXPECT_EQ(calls.quit - quits, 1);
	EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
	CEngineDeviceSDL::ShutdownStepObserver = nullptr;
}

// Leaves this process unable to start another thread: as an ordinary
// user (root is not held to the limit) allowed no processes beyond those
// it has.
void forbidNewThreads()
{
	if (geteuid() == 0) {
		const gid_t nogroup = 65534;
		const uid_t nobody = 65534;
		if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)
			std::_Exit(90);
	}
	const rlimit none{0, 0};
	if (setrlimit(RLIMIT_NPROC, &none) != 0)
		std::_Exit(91);
}

// SDL cannot start without its timer thread. The null driver needs none of
// SDL, so a device still results, closed, with the reason in the log. Runs
// in a child process, which the thread limit would spoil for later tests.
TEST(DeviceWithoutSDL, NullDriverDeviceWhenSDLFailsToStart)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EXPECT_EXIT(
			{
				forbidNewThreads();
				int faults = 0;
				{
					EngineLogLines log;
					EngineDevice *device = createDeviceEx(nullDeviceParameters(&log));
					if (!device) {
						faults |= 1;
					} else {
						if (!device->getVideoDriver() ||
								device->getVideoDriver()->getDriverType() != video::EDT_NULL)
							faults |= 2;
						if (device->run())
							faults |= 4;
						device->drop();
					}
					std::fputs(log.joined().c_str(), stderr);
				}
				std::fflush(stderr);
				std::_Exit(faults);
			},
			::testing::ExitedWithCode(0), "Unable to initialize SDL: ");
}

struct MissingDisplayCase
{
	const char *what;
	const char *video_driver;
	const char *display;
};

// A window needs SDL's video: without a display to reach, SDL does not
// start, the reason is logged once and an OpenGL device is not made.
TEST(DeviceCreation, OpenGLDeviceWithoutADisplay)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	const MissingDisplayCase cases[] = {
			{"X display pointing nowhere", "x11", ":4093"},
			{"unknown video driver", "no-such-video-driver", ":4093"},
	};
	const vxtest::ScopedEnv display("DISPLAY");
	for (const MissingDisplayCase &c : cases) {
		SCOPED_TRACE(c.what);
		EngineLogLines log;
		SEngineCreationParameters p = nullDeviceParameters(&log);
		p.DriverType = video::EDT_OPENGL3;
		video_driver.set(c.video_driver);
		display.set(c.display);
		EXPECT_EQ(createDeviceEx(p), nullptr);
		int unableLines = 0, giveUpLines = 0;
		for (const std::string &line : log.Lines) {
			unableLines += line.rfind("Unable to initialize SDL: ", 0) == 0;
			giveUpLines += line == "Could not create window and context!";
		}
		EXPECT_EQ(unableLines, 1) << log.joined();
		// Nothing was tried: a window cannot exist without SDL's video.
		EXPECT_EQ(giveUpLines, 0) << log.joined();
		EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
	}
}

TEST(DeviceCreation, VersionString)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EXPECT_EQ(formatSDLVersion(2, 26, 5), "2.26.5");
	EXPECT_EQ(formatSDLVersion(2, 30, 49), "2.30.49");
	EXPECT_EQ(formatSDLVersion(2, 30, 50), "2.30.50 (compat)");
	EngineDevice *device = createDeviceEx(nullDeviceParameters());
	SDL_version v;
	SDL_GetVersion(&v);
	EXPECT_EQ(device->getVersionString(), formatSDLVersion(v.major, v.minor, v.patch));
	device->drop();
}

TEST(DeviceWindow, ScaleArithmetic)
{
	const SWindowScale doubled = computeWindowScale(400, 300, 800, 600);
	EXPECT_EQ(doubled.ScaleX, 2.0f);
	EXPECT_EQ(doubled.ScaleY, 2.0f);
	EXPECT_EQ(doubled.Width, 800u);
	EXPECT_EQ(doubled.Height, 600u);
	EXPECT_EQ(std::max(doubled.ScaleX * 96, doubled.ScaleY * 96), 192.0f);
	EXPECT_EQ(windowSizeForDrawable(core::dimension2d<u32>(800, 600), 2.0f, 2.0f), core::dimension2d<s32>(400, 300));
	EXPECT_EQ(windowSizeForDrawable(core::dimension2d<u32>(801, 601), 2.0f, 2.0f), core::dimension2d<s32>(400, 300));
	const SWindowScale empty = computeWindowScale(0, 0, 0, 0);
	EXPECT_EQ(empty.ScaleX, 1.0f);
	EXPECT_EQ(empty.Width, 0u);
	const SWindowScale huge = computeWindowScale(65535, 65535, 65535, 65535);
	EXPECT_EQ(huge.ScaleX, 1.0f);
	EXPECT_EQ(huge.Width, 65535u);
}

// A device whose click counter runs on a clock the test sets.
u32 g_click_clock = 100000;
u32 clickClock()
{
	return g_click_clock;
}

struct ClickCase
{
	const char *what;
	u32 afterMs;
	s32 x, y;
	EMOUSE_INPUT_EVENT kind;
	u32 count;
};

TEST(DeviceEvents, DoubleAndTripleClicks)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	os::Timer::setRealTimeSource(clickClock);
	EngineDevice *device = createDeviceEx(nullDeviceParameters());
	auto *sdl = static_cast<CEngineDeviceSDL *>(device);
	const ClickCase cases[] = {
			{"first press", 0, 10, 10, EMIE_LMOUSE_PRESSED_DOWN, 1},
			{"second, quick", 100, 11, 12, EMIE_LMOUSE_PRESSED_DOWN, 2},
			{"third, quick", 100, 13, 13, EMIE_LMOUSE_PRESSED_DOWN, 3},
			{"fourth starts again", 100, 13, 13, EMIE_LMOUSE_PRESSED_DOWN, 1},
			{"four pixels away", 100, 17, 13, EMIE_LMOUSE_PRESSED_DOWN, 1},
			{"another button", 100, 17, 13, EMIE_RMOUSE_PRESSED_DOWN, 1},
			{"right again", 499, 17, 13, EMIE_RMOUSE_PRESSED_DOWN, 2},
			{"exactly the double-click time later", 500, 17, 13, EMIE_RMOUSE_PRESSED_DOWN, 1},
	};
	for (const ClickCase &c : cases) {
		g_click_clock += c.afterMs;
		EXPECT_EQ(sdl->checkSuccessiveClicks(c.x, c.y, c.kind), c.count) << c.what;
	}
	device->drop();
	os::Timer::setRealTimeSource(nullptr);
}

class AbsorbingReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_LOG_TEXT_EVENT)
			return false;
		++Seen;
		return Absorb;
	}
	bool Absorb = true;
	int Seen = 0;
};

class CountingSceneManager : public scene::CSceneManager
{
public:
	CountingSceneManager() : CSceneManager(nullptr, nullptr) {}
	bool postEventFromUser(const SEvent &) override
	{
		++Events;
		return true;
	}
	int Events = 0;
};

TEST(DeviceEvents, ReceiverThenSceneManager)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	AbsorbingReceiver receiver;
	SEngineCreationParameters p = nullDeviceParameters();
	p.EventReceiver = &receiver;
	EngineDevice *device = createDeviceEx(p);
	SEvent event{};
	event.EventType = EET_USER_EVENT;
	EXPECT_TRUE(device->postEventFromUser(event));
	EXPECT_EQ(receiver.Seen, 1);

	// Not absorbed: the scene manager in charge of input has it.
	receiver.Absorb = false;
	auto *input = new CountingSceneManager();
	device->setInputReceivingSceneManager(input);
	EXPECT_TRUE(device->postEventFromUser(event));
	EXPECT_EQ(input->Events, 1);
	device->setInputReceivingSceneManager(nullptr);
	EXPECT_FALSE(device->postEventFromUser(event)); // the main one: no camera
	EXPECT_EQ(input->Events, 1);
	input->drop();
	EXPECT_EQ(device->getEventReceiver(), &receiver);
	device->drop();
}

// Receiver, then GUI, then scene manager: the first that absorbs ends it.
TEST(DeviceEvents, ReceiverGUIThenScene)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	AbsorbingReceiver receiver;
	receiver.Absorb = false;
	auto *device = new guitest::GUIDevice(nullDeviceParameters(&receiver));
	auto *gui = new guitest::RecordingGUIEnvironment();
	device->attachGUI(gui);
	EXPECT_EQ(device->getGUIEnvironment(), gui);
	EXPECT_EQ(gui->UserReceiver, &receiver);
	auto *input = new CountingSceneManager();
	device->setInputReceivingSceneManager(input);
	SEvent event;
	event.EventType = EET_USER_EVENT;

	EXPECT_TRUE(device->postEventFromUser(event));
	EXPECT_EQ(gui->Events.size(), 1u);
	EXPECT_EQ(input->Events, 1);
	gui->Absorb = true;
	EXPECT_TRUE(device->postEventFromUser(event));
	EXPECT_EQ(gui->Events.size(), 2u);
	EXPECT_EQ(input->Events, 1);
	receiver.Absorb = true;
	EXPECT_TRUE(device->postEventFromUser(event));
	EXPECT_EQ(gui->Events.size(), 2u);

	EXPECT_FALSE(device->acceptsIME());
	gui->Focused = true;
	EXPECT_TRUE(device->acceptsIME());
	gui->Element->TakesText = false;
	EXPECT_FALSE(device->acceptsIME());
	gui->drop();
	input->drop();
	device->drop();
}

// A quit in the middle of a batch closes the device and leaves the events
// after it queued.
TEST(DeviceEvents, QuitMidBatch)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EngineDevice *device = createDeviceEx(nullDeviceParameters());
	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	SDL_Event e{};
	e.type = SDL_USEREVENT;
	SDL_PushEvent(&e);
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
	e.type = SDL_USEREVENT;
	SDL_PushEvent(&e);
	EXPECT_FALSE(device->run());
	SDL_Event rest[4];
	EXPECT_EQ(SDL_PeepEvents(rest, 4, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
	EXPECT_FALSE(device->run());
	device->drop();
}

// Without a display every window request fails: each step is tried and
// logged, then the device gives up without a driver.
TEST(DeviceCreation, NoWindowAnywhere)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EngineLogLines log;
	SEngineCreationParameters p = nullDeviceParameters(&log);
	p.LoggingLevel = ELL_DEBUG;
	p.DriverType = video::EDT_OPENGL3;
	p.AntiAlias = 2;
	EXPECT_EQ(createDeviceEx(p), nullptr);
	ASSERT_FALSE(log.Lines.empty());
	bool sawGiveUp = false;
	int windowWarnings = 0;
	for (size_t i = 0; i < log.Lines.size(); ++i) {
		sawGiveUp = sawGiveUp || log.Lines[i] == "Could not create window and context!";
		windowWarnings += log.Lines[i].rfind("Could not create window:", 0) == 0 ||
				log.Lines[i].rfind("Could not create context:", 0) == 0;
	}
	EXPECT_TRUE(sawGiveUp) << log.joined();
	// As asked, AntiAlias 1 and 0, no stencil, depth 16, colour 24 and 16,
	// single-buffered.
	EXPECT_EQ(windowWarnings, 8) << log.joined();
}

} // namespace

namespace
{

struct WindowAttempt
{
	bool debug;
	int antiAlias;
	bool alpha, stencil;
	int zBits, bits;
	bool stereo, doubleBuffer;
	bool operator==(const WindowAttempt &) const = default;
};
std::vector<WindowAttempt> g_window_attempts;
bool recordWindowAttempt(const SEngineCreationParameters &p)
{
	g_window_attempts.push_back({p.DriverDebug, p.AntiAlias, p.WithAlphaChannel, p.Stencilbuffer, p.ZBufferBits,
			p.Bits, p.Stereobuffer, p.Doublebuffer});
	return false;
}

// Every step of the fallback chain in its order, each lowering one request
// and keeping the earlier reductions; depth and colour never below 16.
TEST(DeviceCreation, FallbackStepsInOrder)
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "dummy");
	EngineLogLines log;
	SEngineCreationParameters p = nullDeviceParameters(&log);
	p.DriverType = video::EDT_OPENGL3;
	p.DriverDebug = true;
	p.AntiAlias = 2;
	p.WithAlphaChannel = true;
	p.Stereobuffer = true;
	g_window_attempts.clear();
	CEngineDeviceSDL::WindowAttempt = recordWindowAttempt;
	EXPECT_EQ(createDeviceEx(p), nullptr);
	CEngineDeviceSDL::WindowAttempt = nullptr;
	const std::vector<WindowAttempt> expected = {
			{true, 2, true, true, 24, 32, true, true},
			{false, 2, true, true, 24, 32, true, true},
			{false, 1, true, true, 24, 32, true, true},
			{false, 0, true, true, 24, 32, true, true},
			{false, 0, false, true, 24, 32, true, true},
			{false, 0, false, false, 24, 32, true, true},
			{false, 0, false, false, 16, 32, true, true},
			{false, 0, false, false, 16, 24, true, true},
			{false, 0, false, false, 16, 16, true, true},
			{false, 0, false, false, 16, 16, false, true},
			{false, 0, false, false, 16, 16, false, false},
	};
	EXPECT_EQ(g_window_attempts, expected);
	int giveUp = 0;
	for (const std::string &line : log.Lines)
		giveUp += line == "Could not create window and context!";
	EXPECT_EQ(giveUp, 1) << log.joined();
}

} // namespace
