// The SDL device's window under Xvfb with Mesa: the request lowered until
// llvmpipe takes it, caption, icon, full-screen, the window state queries,
// the cursor control, and SDL quitting only after the cursors are freed.
// The device is built directly rather than through createDeviceEx, so that
// the lowered request can be read back.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/os/logger.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"
#include "tests/engine/device/recording_gui.h"
#include "tests/engine/sdl_call_counts.h"
#include "tests/support/gl_driver_kept.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

class WindowLogLines : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		Lines.push_back(event.LogEvent.Text);
		return true;
	}
	int count(const std::string &line) const
	{
		int n = 0;
		for (const std::string &l : Lines)
			n += l == line;
		return n;
	}
	std::string joined() const
	{
		std::string all;
		for (const std::string &l : Lines)
			all += l + "\n";
		return all;
	}
	std::vector<std::string> Lines;
};

// Reads the record the window creation lowered.
class ProbedDevice : public CEngineDeviceSDL
{
public:
	using CEngineDeviceSDL::CEngineDeviceSDL;
	const SEngineCreationParameters &parameters() const { return CreationParams; }
};

SEngineCreationParameters windowParameters(IEventReceiver *log)
{
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.ShaderPath = engineShaderFolder();
	p.WindowSize.set(320, 240);
	p.EventReceiver = log;
	return p;
}

class SDLWindowTest : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		vxtest::keepGlDriverLoaded();
	}
};

std::vector<int> g_anti_alias_attempts;
bool recordAntiAliasAttempt(const SEngineCreationParameters &p)
{
	g_anti_alias_attempts.push_back(p.AntiAlias);
	return true;
}

TEST_F(SDLWindowTest, AntiAliasLoweredUntilAccepted)
{
	WindowLogLines log;
	SEngineCreationParameters p = windowParameters(&log);
	p.AntiAlias = 16;
	g_anti_alias_attempts.clear();
	CEngineDeviceSDL::WindowAttempt = recordAntiAliasAttempt;
	ProbedDevice *device = new ProbedDevice(p);
	CEngineDeviceSDL::WindowAttempt = nullptr;
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	EXPECT_TRUE(device->run());
	// Counted down one by one to the first count the platform takes: on
	// Mesa 22's llvmpipe that is 4 samples, and the context has them.
	const int accepted = device->parameters().AntiAlias;
	EXPECT_EQ(accepted, 4);
	std::vector<int> countdown;
	for (int samples = 16; samples >= accepted; --samples)
		countdown.push_back(samples);
	EXPECT_EQ(g_anti_alias_attempts, countdown);
	int buffers = -1, samples = -1;
	EXPECT_EQ(SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers), 0);
	EXPECT_EQ(SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples), 0);
	EXPECT_EQ(buffers, 1);
	EXPECT_EQ(samples, accepted);
	EXPECT_EQ(log.count("AntiAlias reduced/disabled due to lack of support!"), 1) << log.joined();
	EXPECT_EQ(log.count("Could not create window and context!"), 0);
	// The rest of the request stood.
	EXPECT_EQ(device->parameters().ZBufferBits, 24);
	EXPECT_EQ(device->parameters().Bits, 32);
	// The lowered request still made the OpenGL 3 driver.
	ASSERT_NE(device->getVideoDriver(), nullptr) << log.joined();
	EXPECT_EQ(device->getVideoDriver()->getDriverType(), video::EDT_OPENGL3);
	device->drop();
}

TEST_F(SDLWindowTest, StereoRefusedAndDropped)
{
	WindowLogLines log;
	SEngineCreationParameters p = windowParameters(&log);
	p.Stereobuffer = true;
	ProbedDevice *device = new ProbedDevice(p);
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	// llvmpipe has no stereo visuals: every step before it was taken too,
	// depth and colour stepped down to 16 and no further.
	EXPECT_EQ(log.count("Stereobuffer disabled due to lack of support!"), 1) << log.joined();
	EXPECT_FALSE(device->parameters().Stereobuffer);
	EXPECT_FALSE(device->parameters().Stencilbuffer);
	EXPECT_EQ(device->parameters().ZBufferBits, 16);
	EXPECT_EQ(device->parameters().Bits, 16);
	EXPECT_TRUE(device->parameters().Doublebuffer);
	device->drop();
}

TEST_F(SDLWindowTest, WindowOperations)
{
	WindowLogLines log;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	device->setWindowCaption(L"Ostravelund \u00e9t\u00e9 \u4e16\u754c \U0001F600");
	EXPECT_STREQ(SDL_GetWindowTitle(device->getWindow()), "Ostravelund \u00e9t\u00e9 \u4e16\u754c \U0001F600");
	EXPECT_EQ(device->getWindowPosition(), core::vector2d<s32>(-1, -1));

	// Not resizable as asked (2); setting the same state changes nothing.
	EXPECT_EQ(SDL_GetWindowFlags(device->getWindow()) & SDL_WINDOW_RESIZABLE, 0u);
	device->setResizable(false);
	EXPECT_EQ(SDL_GetWindowFlags(device->getWindow()) & SDL_WINDOW_RESIZABLE, 0u);
	device->setResizable(true);
	EXPECT_NE(SDL_GetWindowFlags(device->getWindow()) & SDL_WINDOW_RESIZABLE, 0u);

	EXPECT_TRUE(device->setFullscreen(true));
	EXPECT_TRUE(device->isFullscreen());
	EXPECT_TRUE(device->setFullscreen(false));
	EXPECT_FALSE(device->isFullscreen());
	EXPECT_EQ(device->getDisplayDensity(), 96.0f);

	video::IImage *icon = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
	EXPECT_TRUE(device->setWindowIcon(icon));
	icon->drop();
	video::IImage *wrong = new video::CImage(video::ECF_R8G8B8, core::dimension2d<u32>(16, 16));
	EXPECT_FALSE(device->setWindowIcon(wrong));
	EXPECT_EQ(log.Lines.back(), "Could not copy icon image. Is the format not ECF_A8R8G8B8?");
	wrong->drop();
	device->drop();
}

TEST_F(SDLWindowTest, CursorControl)
{
	WindowLogLines log;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	gui::ICursorControl *cursor = device->getCursorControl();
	ASSERT_NE(cursor, nullptr);
	cursor->setVisible(false);
	EXPECT_FALSE(cursor->isVisible());
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
	cursor->setVisible(true);
	EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

	cursor->setActiveIcon(gui::ECI_NORMAL);
	SDL_Cursor *arrow = SDL_GetCursor();
	cursor->setActiveIcon(gui::ECI_HAND);
	EXPECT_NE(SDL_GetCursor(), arrow);
	for (u32 noShape : {3u, 12u, 13u, 200u}) {
		cursor->setActiveIcon(static_cast<gui::ECURSOR_ICON>(noShape));
		EXPECT_EQ(SDL_GetCursor(), arrow) << noShape;
		EXPECT_EQ(cursor->getActiveIcon(), static_cast<gui::ECURSOR_ICON>(noShape));
	}

	// In relative mode a warp moves the tracked position at once. SDL is
	// asked only when the mode changes.
	const int switches = vxtest::g_sdl_calls.set_relative_mouse_mode;
	cursor->setRelativeMode(true);
	EXPECT_TRUE(SDL_GetRelativeMouseMode());
	if (SDL_GetRelativeMouseMode()) {
		cursor->setRelativeMode(true);
		EXPECT_EQ(vxtest::g_sdl_calls.set_relative_mouse_mode - switches, 1);
		cursor->setPosition(100, 50);
		EXPECT_EQ(cursor->getPosition(true), core::vector2d<s32>(100, 50));
		cursor->setPosition(0.5f, 0.5f);
		EXPECT_EQ(cursor->getPosition(false), core::vector2d<s32>(100, 50));
		EXPECT_EQ(cursor->getPosition(true), core::vector2d<s32>(160, 120));
		const core::vector2d<f32> relative = cursor->getRelativePosition(false);
		EXPECT_EQ(relative.X, 0.5f);
		cursor->setRelativeMode(false);
		cursor->setRelativeMode(false);
		EXPECT_FALSE(SDL_GetRelativeMouseMode());
		EXPECT_EQ(vxtest::g_sdl_calls.set_relative_mouse_mode - switches, 2);
	}
	device->drop();
}

// Records the key events the device posts.
class WindowKeyLog : public WindowLogLines
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_KEY_INPUT_EVENT)
			Keys.push_back(event.KeyInput.Key);
		return WindowLogLines::OnEvent(event);
	}
	std::vector<EKEY_CODE> Keys;
};

// SDL switches text input on with its video; a key pressed before any
// other event must still arrive as a key, not be taken for typed text.
TEST_F(SDLWindowTest, FirstKeyAfterStartIsAKey)
{
	WindowKeyLog log;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	SDL_StartTextInput();
	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	SDL_Event key{};
	key.type = SDL_KEYDOWN;
	key.key.keysym.sym = SDLK_w;
	key.key.keysym.scancode = SDL_SCANCODE_W;
	SDL_PushEvent(&key);
	device->run();
	EXPECT_EQ(log.Keys, std::vector<EKEY_CODE>{KEY_KEY_W});
	EXPECT_FALSE(SDL_IsTextInputActive());
	device->drop();
}

SDL_Event pushedKey(SDL_Keycode sym, SDL_Scancode scancode, u16 mod = KMOD_NONE)
{
	SDL_Event e{};
	e.type = SDL_KEYDOWN;
	e.key.keysym.sym = sym;
	e.key.keysym.scancode = scancode;
	e.key.keysym.mod = mod;
	return e;
}

// While a text field has the focus, typed letters come as text only;
// Return, Escape, arrows, F-keys and Control combinations still come as
// keys. Text input follows the focus, with the field's rectangle.
TEST_F(SDLWindowTest, TextFieldFocusSuppressesLetterKeys)
{
	WindowKeyLog log;
	auto *device = new guitest::GUIDevice(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	auto *gui = new guitest::RecordingGUIEnvironment();
	gui->Focused = true;
	gui->Element->place(10, 20, 110, 40);
	device->attachGUI(gui);
	device->run();
	EXPECT_TRUE(SDL_IsTextInputActive());

	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	const SDL_Event keys[] = {pushedKey(SDLK_a, SDL_SCANCODE_A), pushedKey(SDLK_RETURN, SDL_SCANCODE_RETURN),
			pushedKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), pushedKey(SDLK_LEFT, SDL_SCANCODE_LEFT),
			pushedKey(SDLK_F3, SDL_SCANCODE_F3), pushedKey(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL),
			pushedKey(SDLK_b, SDL_SCANCODE_B)};
	for (SDL_Event e : keys)
		SDL_PushEvent(&e);
	SDL_Event text{};
	text.type = SDL_TEXTINPUT;
	std::snprintf(text.text.text, sizeof(text.text.text), "%s", "ab");
	SDL_PushEvent(&text);
	device->run();
	EXPECT_EQ(log.Keys, (std::vector<EKEY_CODE>{KEY_RETURN, KEY_ESCAPE, KEY_LEFT, KEY_F3, KEY_KEY_C}));
	int strings = 0;
	for (const SEvent &e : gui->Events)
		strings += e.EventType == EET_STRING_INPUT_EVENT;
	EXPECT_EQ(strings, 1);

	// Focus gone: text input off, letters are keys again.
	gui->Focused = false;
	SDL_Event a = pushedKey(SDLK_a, SDL_SCANCODE_A);
	SDL_PushEvent(&a);
	device->run();
	EXPECT_FALSE(SDL_IsTextInputActive());
	EXPECT_EQ(log.Keys.back(), KEY_KEY_A);
	gui->drop();
	device->drop();
}

// In relative mode motion adds up, even past the window's edge.
TEST_F(SDLWindowTest, RelativeMotionAccumulates)
{
	WindowLogLines log;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	device->getCursorControl()->setRelativeMode(true);
	if (!SDL_GetRelativeMouseMode()) {
		device->drop();
		GTEST_SKIP() << "relative mouse mode refused by this X server";
	}
	device->getCursorControl()->setPosition(300, 100);
	SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
	for (int i = 0; i < 5; ++i) {
		SDL_Event motion{};
		motion.type = SDL_MOUSEMOTION;
		motion.motion.xrel = 20;
		motion.motion.yrel = -30;
		SDL_PushEvent(&motion);
	}
	device->run();
	EXPECT_EQ(device->getCursorControl()->getPosition(true), core::vector2d<s32>(400, -50));
	device->getCursorControl()->setRelativeMode(false);
	device->drop();
}

// Window sizes of 0 and 65535: a window or the logged refusal, no crash.
TEST_F(SDLWindowTest, ExtremeWindowSizes)
{
	for (u32 side : {0u, 65535u}) {
		WindowLogLines log;
		SEngineCreationParameters p = windowParameters(&log);
		p.WindowSize.set(side, side);
		CEngineDeviceSDL *device = new CEngineDeviceSDL(p);
		if (!device->getWindow())
			EXPECT_EQ(log.count("Could not create window and context!"), 1) << side;
		device->run();
		device->drop();
	}
}

std::vector<std::string> g_window_shutdown_steps;
void recordWindowShutdownStep(const char *step)
{
	g_window_shutdown_steps.push_back(step);
}

// The device with its window, context and cursors goes; no SDL call after
// SDL quit (AddressSanitizer sees the cursors freed once).
TEST_F(SDLWindowTest, ShutdownFreesCursorsBeforeSDLQuits)
{
	g_window_shutdown_steps.clear();
	CEngineDeviceSDL::ShutdownStepObserver = recordWindowShutdownStep;
	WindowLogLines log;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(windowParameters(&log));
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	device->getCursorControl()->setActiveIcon(gui::ECI_IBEAM);
	device->drop();
	EXPECT_EQ(g_window_shutdown_steps,
			(std::vector<std::string>{"video released", "GL context deleted", "cursors released", "SDL quit"}));
	EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
	CEngineDeviceSDL::ShutdownStepObserver = nullptr;
}

// Debug contexts refused, and with them multisampling when asked for.
bool refuseDebugAndMultisampling(const SEngineCreationParameters &p)
{
	return !p.DriverDebug && p.AntiAlias < 2;
}
bool refuseDebug(const SEngineCreationParameters &p)
{
	return !p.DriverDebug;
}

TEST_F(SDLWindowTest, DebugFlagRestoredOnlyWhenItsStepAloneSucceeded)
{
	{
		WindowLogLines log;
		SEngineCreationParameters p = windowParameters(&log);
		p.DriverDebug = true;
		CEngineDeviceSDL::WindowAttempt = refuseDebug;
		ProbedDevice *device = new ProbedDevice(p);
		CEngineDeviceSDL::WindowAttempt = nullptr;
		ASSERT_NE(device->getWindow(), nullptr) << log.joined();
		EXPECT_EQ(log.count("DriverDebug reduced due to lack of support!"), 1) << log.joined();
		EXPECT_TRUE(device->parameters().DriverDebug);
		device->drop();
	}
	WindowLogLines log;
	SEngineCreationParameters p = windowParameters(&log);
	p.DriverDebug = true;
	p.AntiAlias = 4;
	CEngineDeviceSDL::WindowAttempt = refuseDebugAndMultisampling;
	ProbedDevice *device = new ProbedDevice(p);
	CEngineDeviceSDL::WindowAttempt = nullptr;
	ASSERT_NE(device->getWindow(), nullptr) << log.joined();
	EXPECT_EQ(log.count("DriverDebug reduced due to lack of support!"), 0);
	EXPECT_EQ(log.count("AntiAlias reduced/disabled due to lack of support!"), 1);
	EXPECT_FALSE(device->parameters().DriverDebug);
	EXPECT_EQ(device->parameters().AntiAlias, 1);
	device->drop();
}

} // namespace
} // namespace engine
