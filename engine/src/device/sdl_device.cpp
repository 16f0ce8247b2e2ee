// The SDL device: start-up, window and context with their fallbacks, the
// driver, window operations, the cursor control and the event pump.
#include "engine/device/CEngineDeviceSDL.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "engine/core/string.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/os/logger.h"
#include "engine/os/os_operator.h"
#include "engine/os/timer.h"
#include "engine/video/IImage.h"
#include "engine/video/null_driver.h"
// Before the OpenGL 3 header: GL/gl.h must come before the core-profile one.
#include "engine/video/opengl_driver.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/sdl_manager.h"

namespace engine
{

namespace
{
// Living SDL devices: SDL starts with the first and quits with the last.
s32 s_sdl_device_instances = 0;

void reportShutdownStep(const char *step)
{
	if (CEngineDeviceSDL::ShutdownStepObserver)
		CEngineDeviceSDL::ShutdownStepObserver(step);
}
} // namespace

CEngineDeviceSDL::ShutdownObserver CEngineDeviceSDL::ShutdownStepObserver = nullptr;
CEngineDeviceSDL::WindowAttemptFilter CEngineDeviceSDL::WindowAttempt = nullptr;

SWindowScale computeWindowScale(s32 windowWidth, s32 windowHeight, s32 drawableWidth, s32 drawableHeight)
{
	SWindowScale s;
	// A window SDL reports as empty keeps the scale of 1 rather than
	// dividing by zero.
	s.ScaleX = windowWidth > 0 ? static_cast<f32>(drawableWidth) / static_cast<f32>(windowWidth) : 1.0f;
	s.ScaleY = windowHeight > 0 ? static_cast<f32>(drawableHeight) / static_cast<f32>(windowHeight) : 1.0f;
	s.Width = static_cast<u32>(drawableWidth > 0 ? drawableWidth : 0);
	s.Height = static_cast<u32>(drawableHeight > 0 ? drawableHeight : 0);
	return s;
}

core::dimension2d<s32> windowSizeForDrawable(const core::dimension2d<u32> &requested, f32 scaleX, f32 scaleY)
{
	return core::dimension2d<s32>(static_cast<s32>(static_cast<f32>(requested.Width) / scaleX),
			static_cast<s32>(static_cast<f32>(requested.Height) / scaleY));
}

std::string formatSDLVersion(int major, int minor, int patch)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%d.%d.%d%s", major, minor, patch, patch >= 50 ? " (compat)" : "");
	return text;
}

CEngineDeviceSDL::CEngineDeviceSDL(const SEngineCreationParameters &params) :
	CEngineDeviceStub(params),
	Window(static_cast<SDL_Window *>(params.WindowId)), Width(params.WindowSize.Width),
	Height(params.WindowSize.Height), Resizable(params.WindowResizable == 1)
{
	if (s_sdl_device_instances++ == 0) {
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
		SDL_SetHint(SDL_HINT_ACCELEROMETER_AS_JOYSTICK, "0");
		SDL_SetHint(SDL_HINT_TV_REMOTE_AS_JOYSTICK, "0");
		SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
		SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
		SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
		SDL_SetHint("SDL_APP_NAME", "Voxara");
		SDL_SetHint("SDL_IME_INTERNAL_EDITING", "1");
		SDL_SetHint("SDL_IME_SHOW_UI", "1");
		Uint32 flags = SDL_INIT_TIMER | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
		if (CreationParams.DriverType != video::EDT_NULL)
			flags |= SDL_INIT_VIDEO;
		if (SDL_Init(flags) < 0) {
			os::Printer::log("Unable to initialize SDL", SDL_GetError(), ELL_ERROR);
			Close = true;
		}
	}

	if (CreationParams.DriverType == video::EDT_NULL || createWindow()) {
		std::string line = "SDL " + getVersionString();
		if (const char *platform = SDL_GetPlatform(); platform && *platform)
			line += std::string(" on ") + platform;
		OSOperator = new COSOperator();
		if (s_sdl_device_instances == 1)
			os::Printer::log(line.c_str(), ELL_INFORMATION);
		CursorControl = new CCursorControl(this);
		createDriver();
		if (VideoDriver) {
			createGUIAndScene();
			VideoDriver->OnResize(core::dimension2d<u32>(Width, Height));
		}
	} else {
		Close = true;
	}
}

CEngineDeviceSDL::~CEngineDeviceSDL()
{
	for (auto &[instance, controller] : GameControllers)
		SDL_GameControllerClose(controller);
	GameControllers.clear();
	// The driver's destructor and its textures' free GL names: they need
	// the context current, so they go before it does.
	if (Window && Context)
		SDL_GL_MakeCurrent(Window, Context);
	releaseVideoUsers();
	reportShutdownStep("video released");
	if (Window) {
		if (Context) {
			SDL_GL_MakeCurrent(Window, nullptr);
			SDL_GL_DeleteContext(Context);
			Context = nullptr;
			reportShutdownStep("GL context deleted");
		}
		SDL_DestroyWindow(Window);
		Window = nullptr;
	}
	// The cursors are SDL's: free them while SDL still runs. The control
	// itself is dropped later by the device base.
	if (CursorControl)
		static_cast<CCursorControl *>(CursorControl)->releaseCursors();
	reportShutdownStep("cursors released");
	if (--s_sdl_device_instances == 0) {
		SDL_Quit();
		reportShutdownStep("SDL quit");
		os::Printer::log("Quit SDL", ELL_INFORMATION);
	}
}

bool CEngineDeviceSDL::createWindow()
{
	if (Close)
		return false;
	if (createWindowWithContext())
		return true;
	SEngineCreationParameters &p = CreationParams;
	const auto succeeded = [](const char *message) {
		os::Printer::log(message, ELL_INFORMATION);
		return true;
	};
	if (p.DriverDebug) {
		p.DriverDebug = false;
		if (createWindowWithContext()) {
			os::Printer::log("DriverDebug reduced due to lack of support!", ELL_INFORMATION);
			// The driver still sees the request.
			p.DriverDebug = true;
			return true;
		}
	}
	while (p.AntiAlias > 0) {
		--p.AntiAlias;
		if (createWindowWithContext())
			return succeeded("AntiAlias reduced/disabled due to lack of support!");
	}
	if (p.WithAlphaChannel) {
		p.WithAlphaChannel = false;
		if (createWindowWithContext())
			return succeeded("WithAlphaChannel disabled due to lack of support!");
	}
	if (p.Stencilbuffer) {
		p.Stencilbuffer = false;
		if (createWindowWithContext())
			return succeeded("Stencilbuffer disabled due to lack of support!");
	}
	while (p.ZBufferBits > 16) {
		p.ZBufferBits = static_cast<u8>(p.ZBufferBits - 8);
		if (createWindowWithContext())
			return succeeded("ZBufferBits reduced due to lack of support!");
	}
	while (p.Bits > 16) {
		p.Bits = static_cast<u8>(p.Bits - 8);
		if (createWindowWithContext())
			return succeeded("Bits reduced due to lack of support!");
	}
	if (p.Stereobuffer) {
		p.Stereobuffer = false;
		if (createWindowWithContext())
			return succeeded("Stereobuffer disabled due to lack of support!");
	}
	if (p.Doublebuffer) {
		p.Doublebuffer = false;
		if (createWindowWithContext())
			return succeeded("Doublebuffer disabled due to lack of support!");
	}
	os::Printer::log("Could not create window and context!", ELL_ERROR);
	return false;
}

bool CEngineDeviceSDL::createWindowWithContext()
{
	const SEngineCreationParameters &p = CreationParams;
	if (WindowAttempt && !WindowAttempt(p))
		return false;
	SDL_GL_ResetAttributes();
	switch (p.DriverType) {
	case video::EDT_OGLES2:
	case video::EDT_WEBGL1:
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
		break;
	case video::EDT_OPENGL3:
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
		break;
	case video::EDT_OPENGL:
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
		break;
	default:
		break;
	}
	if (p.DriverDebug)
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG | SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
	const int channel = p.Bits == 16 ? 5 : 8;
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
	SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, p.WithAlphaChannel ? (p.Bits == 16 ? 1 : 8) : 0);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, p.ZBufferBits);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, p.Doublebuffer ? 1 : 0);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, p.Stencilbuffer ? 8 : 0);
	SDL_GL_SetAttribute(SDL_GL_STEREO, p.Stereobuffer ? 1 : 0);
	SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, p.AntiAlias < 2 ? 0 : 1);
	SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, p.AntiAlias < 2 ? 0 : p.AntiAlias);

	Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
	if (p.Fullscreen)
		flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
	if (Resizable)
		flags |= SDL_WINDOW_RESIZABLE;
	if (p.WindowMaximized)
		flags |= SDL_WINDOW_MAXIMIZED;
	Window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(Width),
			static_cast<int>(Height), flags);
	if (!Window) {
		os::Printer::log("Could not create window", SDL_GetError(), ELL_WARNING);
		return false;
	}
	Context = SDL_GL_CreateContext(Window);
	if (!Context) {
		os::Printer::log("Could not create context", SDL_GetError(), ELL_WARNING);
		SDL_DestroyWindow(Window);
		Window = nullptr;
		return false;
	}
	updateSizeAndScale();
	if (ScaleX == 1.0f && ScaleY == 1.0f)
		return true;
	// The requested size means drawable pixels on high-density displays.
	const core::dimension2d<s32> size = windowSizeForDrawable(p.WindowSize, ScaleX, ScaleY);
	SDL_SetWindowSize(Window, size.Width, size.Height);
	SDL_SetWindowPosition(Window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
	updateSizeAndScale();
	return true;
}

void CEngineDeviceSDL::updateSizeAndScale()
{
	int windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
	SDL_GetWindowSize(Window, &windowWidth, &windowHeight);
	SDL_GL_GetDrawableSize(Window, &drawableWidth, &drawableHeight);
	const SWindowScale s = computeWindowScale(windowWidth, windowHeight, drawableWidth, drawableHeight);
	ScaleX = s.ScaleX;
	ScaleY = s.ScaleY;
	Width = s.Width;
	Height = s.Height;
}

void CEngineDeviceSDL::createDriver()
{
	if (CreationParams.DriverType == video::EDT_NULL) {
		VideoDriver = video::createNullDriver(FileSystem, CreationParams.WindowSize);
		return;
	}
	auto *manager = new video::CSDLManager(Window);
	ContextManager = manager;
	ContextManager->initialize(CreationParams, video::SExposedVideoData());
	switch (CreationParams.DriverType) {
	case video::EDT_OPENGL:
		VideoDriver = video::createOpenGLDriver(CreationParams, FileSystem, ContextManager);
		break;
	case video::EDT_OPENGL3:
		VideoDriver = video::createOpenGL3Driver(CreationParams, FileSystem, ContextManager);
		break;
	case video::EDT_OGLES2:
		VideoDriver = video::createOGLES2Driver(CreationParams, FileSystem, ContextManager);
		break;
	case video::EDT_WEBGL1:
		VideoDriver = video::createWebGL1Driver(CreationParams, FileSystem, ContextManager);
		break;
	default:
		break;
	}
	if (!VideoDriver)
		os::Printer::log("Could not create video driver", ELL_ERROR);
}

bool CEngineDeviceSDL::run()
{
	Timer->tick();
	if (Close)
		return false;
	// SDL starts with text input on; without a focused text field it is
	// switched off before the first event is read, so that a key pressed
	// first still arrives as a key.
	resetReceiveTextInputEvents();
	SDL_Event event;
	for (;;) {
		const u32 before = Timer->getRealTime();
		const int pending = SDL_PollEvent(&event);
		const u32 took = Timer->getRealTime() - before;
		if (took > 4) {
			const std::string text = "SDL_PollEvent took too long: " + std::to_string(took) + "ms";
			os::Printer::log(text.c_str(), took >= 50 ? ELL_WARNING : ELL_INFORMATION);
		}
		if (!pending)
			return !Close;
		handleEvent(event);
		resetReceiveTextInputEvents();
		if (Close)
			return false;
	}
}

void CEngineDeviceSDL::handleEvent(const SDL_Event &sdl)
{
	SEvent event;
	switch (sdl.type) {
	case SDL_QUIT:
		Close = true;
		break;
	case SDL_APP_WILLENTERBACKGROUND:
		IsInBackground = true;
		break;
	case SDL_APP_DIDENTERFOREGROUND:
		IsInBackground = false;
		break;
	case SDL_WINDOWEVENT: {
		const Uint8 kind = sdl.window.event;
		if (kind != SDL_WINDOWEVENT_RESIZED && kind != SDL_WINDOWEVENT_SIZE_CHANGED &&
				kind != SDL_WINDOWEVENT_DISPLAY_CHANGED)
			break;
		const u32 oldWidth = Width, oldHeight = Height;
		const f32 oldScaleX = ScaleX, oldScaleY = ScaleY;
		if (Window)
			updateSizeAndScale();
		if ((Width != oldWidth || Height != oldHeight) && VideoDriver)
			VideoDriver->OnResize(core::dimension2d<u32>(Width, Height));
		if (!(ScaleX == oldScaleX) || !(ScaleY == oldScaleY)) {
			event.EventType = EET_APPLICATION_EVENT;
			event.ApplicationEvent.Type = EAET_DPI_CHANGED;
			postEventFromUser(event);
		}
		break;
	}
	case SDL_KEYDOWN:
	case SDL_KEYUP: {
		s32 keycode = sdl.key.keysym.sym;
		u32 scancode = sdl.key.keysym.scancode;
		if (scancode == SDL_SCANCODE_AC_BACK) {
			keycode = SDLK_ESCAPE;
			scancode = SDL_SCANCODE_ESCAPE;
		}
		const EKEY_CODE key = Keys.lookup(keycode);
		if (key <= 0 || key > 255)
			os::Printer::log("keycode not mapped", std::to_string(keycode).c_str(), ELL_DEBUG);
		const u16 modifiers = sdl.key.keysym.mod;
		const bool control = (modifiers & KMOD_CTRL) != 0;
		if (SDL_IsTextInputActive() && !KeyMap::keyIsKnownSpecial(key) && !control)
			break; // the text comes as SDL_TEXTINPUT
		event.EventType = EET_KEY_INPUT_EVENT;
		event.KeyInput.Key = key;
		event.KeyInput.PressedDown = sdl.type == SDL_KEYDOWN;
		event.KeyInput.Shift = (modifiers & KMOD_SHIFT) != 0;
		event.KeyInput.Control = control;
		event.KeyInput.Char = KeyMap::findCharToPassToEngine(static_cast<u32>(keycode), key, modifiers);
		event.KeyInput.SystemKeyCode = scancode;
		postEventFromUser(event);
		break;
	}
	case SDL_TEXTINPUT: {
		core::stringw text;
		core::utf8ToWString(text, sdl.text.text);
		event.EventType = EET_STRING_INPUT_EVENT;
		event.StringInput.Str = &text;
		postEventFromUser(event);
		break;
	}
	case SDL_MOUSEMOTION: {
		MouseXRel = static_cast<s32>(sdl.motion.xrel * ScaleX);
		MouseYRel = static_cast<s32>(sdl.motion.yrel * ScaleY);
		if (SDL_GetRelativeMouseMode()) {
			MouseX += MouseXRel;
			MouseY += MouseYRel;
		} else {
			MouseX = static_cast<s32>(sdl.motion.x * ScaleX);
			MouseY = static_cast<s32>(sdl.motion.y * ScaleY);
		}
		const SDL_Keymod mods = SDL_GetModState();
		event.EventType = EET_MOUSE_INPUT_EVENT;
		event.MouseInput.X = MouseX;
		event.MouseInput.Y = MouseY;
		event.MouseInput.RelX = MouseXRel;
		event.MouseInput.RelY = MouseYRel;
		event.MouseInput.Shift = (mods & KMOD_SHIFT) != 0;
		event.MouseInput.Control = (mods & KMOD_CTRL) != 0;
		event.MouseInput.ButtonStates = MouseButtonStates;
		event.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		postEventFromUser(event);
		break;
	}
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP: {
		const u32 button = sdl.button.button;
		const bool pressed = sdl.type == SDL_MOUSEBUTTONDOWN;
		if (button >= 1 && button <= 32) {
			if (pressed)
				MouseButtonStates |= 1u << (button - 1);
			else
				MouseButtonStates &= ~(1u << (button - 1));
		}
		s32 kind;
		switch (button) {
		case SDL_BUTTON_LEFT:
			kind = pressed ? EMIE_LMOUSE_PRESSED_DOWN : EMIE_LMOUSE_LEFT_UP;
			break;
		case SDL_BUTTON_RIGHT:
			kind = pressed ? EMIE_RMOUSE_PRESSED_DOWN : EMIE_RMOUSE_LEFT_UP;
			break;
		case SDL_BUTTON_MIDDLE:
			kind = pressed ? EMIE_MMOUSE_PRESSED_DOWN : EMIE_MMOUSE_LEFT_UP;
			break;
		default:
			kind = pressed ? EMIE_XMOUSE_PRESSED_DOWN : EMIE_XMOUSE_LEFT_UP;
			break;
		}
		const SDL_Keymod mods = SDL_GetModState();
		event.EventType = EET_MOUSE_INPUT_EVENT;
		event.MouseInput.X = static_cast<s32>(sdl.button.x * ScaleX);
		event.MouseInput.Y = static_cast<s32>(sdl.button.y * ScaleY);
		event.MouseInput.Button = button;
		event.MouseInput.Shift = (mods & KMOD_SHIFT) != 0;
		event.MouseInput.Control = (mods & KMOD_CTRL) != 0;
		event.MouseInput.ButtonStates = MouseButtonStates;
		event.MouseInput.EventKind = static_cast<EMOUSE_INPUT_EVENT>(kind);
		postEventFromUser(event);
		if (kind <= EMIE_MMOUSE_PRESSED_DOWN) {
			const u32 clicks = checkSuccessiveClicks(event.MouseInput.X, event.MouseInput.Y,
					event.MouseInput.EventKind);
			if (clicks == 2 || clicks == 3) {
				event.MouseInput.EventKind = static_cast<EMOUSE_INPUT_EVENT>(kind + (clicks == 2 ? 10 : 13));
				postEventFromUser(event);
			}
		}
		break;
	}
	case SDL_MOUSEWHEEL: {
		const f32 amount = sdl.wheel.preciseY;
		if (amount == 0)
			break;
		const SDL_Keymod mods = SDL_GetModState();
		event.EventType = EET_MOUSE_INPUT_EVENT;
		event.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
		event.MouseInput.Wheel = amount;
		event.MouseInput.X = MouseX;
		event.MouseInput.Y = MouseY;
		event.MouseInput.ButtonStates = MouseButtonStates;
		event.MouseInput.Shift = (mods & KMOD_SHIFT) != 0;
		event.MouseInput.Control = (mods & KMOD_CTRL) != 0;
		postEventFromUser(event);
		break;
	}
	case SDL_CONTROLLERAXISMOTION:
		event.EventType = EET_GAMEPAD_AXIS_EVENT;
		event.GamepadAxisEvent.Joystick = sdl.caxis.which;
		event.GamepadAxisEvent.Axis = sdl.caxis.axis;
		event.GamepadAxisEvent.Value = sdl.caxis.value;
		postEventFromUser(event);
		break;
	case SDL_CONTROLLERBUTTONDOWN:
	case SDL_CONTROLLERBUTTONUP:
		event.EventType = EET_GAMEPAD_BUTTON_EVENT;
		event.GamepadButtonEvent.Joystick = sdl.cbutton.which;
		event.GamepadButtonEvent.Button = sdl.cbutton.button;
		event.GamepadButtonEvent.Pressed = sdl.type == SDL_CONTROLLERBUTTONDOWN;
		postEventFromUser(event);
		break;
	case SDL_CONTROLLERDEVICEADDED: {
		SDL_GameController *controller = SDL_GameControllerOpen(sdl.cdevice.which);
		if (!controller) {
			os::Printer::log("Unable to open gamepad", SDL_GetError(), ELL_ERROR);
			break;
		}
		// Removal, buttons and axes name the controller by its instance,
		// not by the device index of this event: keep it under that.
		const s32 instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
		if (!GameControllers.emplace(instance, controller).second) {
			// Already open: SDL counts opens, so give this one back.
			SDL_GameControllerClose(controller);
			break;
		}
		const char *name = SDL_GameControllerName(controller);
		os::Printer::log("Gamepad connected", name ? name : "", ELL_INFORMATION);
		os::Printer::log("Gamepad type", "", ELL_INFORMATION);
		if (char *mapping = SDL_GameControllerMapping(controller)) {
			os::Printer::log("Gamepad mapping", mapping, ELL_INFORMATION);
			SDL_free(mapping);
		}
		break;
	}
	case SDL_CONTROLLERDEVICEREMOVED: {
		auto it = GameControllers.find(sdl.cdevice.which);
		if (it == GameControllers.end())
			break;
		const char *name = SDL_GameControllerName(it->second);
		os::Printer::log("Gamepad disconnected", name ? name : "", ELL_INFORMATION);
		SDL_GameControllerClose(it->second);
		GameControllers.erase(it);
		break;
	}
	case SDL_FINGERDOWN:
	case SDL_FINGERUP:
	case SDL_FINGERMOTION:
		event.EventType = EET_TOUCH_INPUT_EVENT;
		event.TouchInput.ID = static_cast<u64>(sdl.tfinger.fingerId);
		event.TouchInput.X = static_cast<s32>(sdl.tfinger.x * Width);
		event.TouchInput.Y = static_cast<s32>(sdl.tfinger.y * Height);
		if (sdl.type == SDL_FINGERDOWN) {
			++CurrentTouchCount;
			event.TouchInput.EventKind = ETIE_PRESSED_DOWN;
			event.TouchInput.touchedCount = CurrentTouchCount;
		} else if (sdl.type == SDL_FINGERUP) {
			event.TouchInput.EventKind = ETIE_LEFT_UP;
			event.TouchInput.touchedCount = CurrentTouchCount;
			if (CurrentTouchCount > 0)
				--CurrentTouchCount;
		} else {
			event.TouchInput.EventKind = ETIE_MOVED;
			event.TouchInput.touchedCount = CurrentTouchCount;
		}
		postEventFromUser(event);
		break;
	case SDL_RENDER_TARGETS_RESET:
		os::Printer::log("Received SDL_RENDER_TARGETS_RESET. Rendering is probably broken.", ELL_ERROR);
		break;
	case SDL_RENDER_DEVICE_RESET:
		os::Printer::log("Received SDL_RENDER_DEVICE_RESET. Rendering is probably broken.", ELL_ERROR);
		break;
	case SDL_USEREVENT:
		event.EventType = EET_USER_EVENT;
		event.UserEvent.Code = 0;
		event.UserEvent.UserData1 = reinterpret_cast<uintptr_t>(sdl.user.data1);
		event.UserEvent.UserData2 = reinterpret_cast<uintptr_t>(sdl.user.data2);
		postEventFromUser(event);
		break;
	default:
		break;
	}
}

void CEngineDeviceSDL::resetReceiveTextInputEvents()
{
	gui::IGUIElement *focus = GUIEnvironment ? GUIEnvironment->getFocus() : nullptr;
	if (focus && focus->acceptsIME()) {
		const core::rect<s32> &area = focus->getAbsolutePosition();
		if (SDL_IsTextInputActive() && area == LastIMERect)
			return;
		LastIMERect = area;
		SDL_Rect sdlArea{area.UpperLeftCorner.X, area.UpperLeftCorner.Y,
				area.LowerRightCorner.X - area.UpperLeftCorner.X,
				area.LowerRightCorner.Y - area.UpperLeftCorner.Y};
		SDL_SetTextInputRect(&sdlArea);
		SDL_StartTextInput();
	} else if (SDL_IsTextInputActive()) {
		SDL_StopTextInput();
	}
}

void CEngineDeviceSDL::yield()
{
	SDL_Delay(0);
}

void CEngineDeviceSDL::sleep(u32 timeMs, bool pauseTimer)
{
	const bool wasStopped = Timer ? Timer->isStopped() : true;
	if (pauseTimer && !wasStopped) {
		Timer->stop();
		SDL_Delay(timeMs);
		Timer->start();
	} else {
		SDL_Delay(timeMs);
	}
}

void CEngineDeviceSDL::setWindowCaption(const wchar_t *text)
{
	if (!Window || !text)
		return;
	core::stringc utf8;
	core::wStringToUTF8(utf8, text);
	SDL_SetWindowTitle(Window, utf8.c_str());
}

bool CEngineDeviceSDL::setWindowIcon(video::IImage *image)
{
	if (!Window || !image)
		return false;
	const core::dimension2d<u32> size = image->getDimension();
	SDL_Surface *surface = SDL_CreateRGBSurface(0, static_cast<int>(size.Width), static_cast<int>(size.Height), 32,
			0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
	if (!surface) {
		os::Printer::log("Failed to create SDL suface", ELL_ERROR);
		return false;
	}
	SDL_LockSurface(surface);
	const bool copied = image->copyToNoScaling(surface->pixels, size.Width, size.Height,
			video::ECF_A8R8G8B8, static_cast<u32>(surface->pitch));
	SDL_UnlockSurface(surface);
	if (!copied) {
		os::Printer::log("Could not copy icon image. Is the format not ECF_A8R8G8B8?", ELL_ERROR);
		SDL_FreeSurface(surface);
		return false;
	}
	SDL_SetWindowIcon(Window, surface);
	SDL_FreeSurface(surface);
	return true;
}

bool CEngineDeviceSDL::isWindowActive() const
{
	if (!Window)
		return false;
	const Uint32 flags = SDL_GetWindowFlags(Window);
	return (flags & SDL_WINDOW_SHOWN) && (flags & SDL_WINDOW_INPUT_FOCUS);
}

bool CEngineDeviceSDL::isWindowFocused() const
{
	return Window && (SDL_GetWindowFlags(Window) & SDL_WINDOW_INPUT_FOCUS);
}

bool CEngineDeviceSDL::isWindowMinimized() const
{
	return Window && (SDL_GetWindowFlags(Window) & SDL_WINDOW_MINIMIZED);
}

bool CEngineDeviceSDL::isWindowMaximized() const
{
	return Window && (SDL_GetWindowFlags(Window) & SDL_WINDOW_MAXIMIZED);
}

bool CEngineDeviceSDL::isFullscreen() const
{
	return Window && (SDL_GetWindowFlags(Window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
}

bool CEngineDeviceSDL::setFullscreen(bool fullscreen)
{
	if (!Window)
		return false;
	if (SDL_SetWindowFullscreen(Window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
		os::Printer::log("SDL_SetWindowFullscreen failed", SDL_GetError(), ELL_ERROR);
		return false;
	}
	return true;
}

void CEngineDeviceSDL::setResizable(bool resize)
{
	if (resize == Resizable)
		return;
	if (Window)
		SDL_SetWindowResizable(Window, resize ? SDL_TRUE : SDL_FALSE);
	Resizable = resize;
}

void CEngineDeviceSDL::minimizeWindow()
{
	if (Window)
		SDL_MinimizeWindow(Window);
}

void CEngineDeviceSDL::maximizeWindow()
{
	if (Window)
		SDL_MaximizeWindow(Window);
}

void CEngineDeviceSDL::restoreWindow()
{
	if (Window)
		SDL_RestoreWindow(Window);
}

std::string CEngineDeviceSDL::getVersionString() const
{
	SDL_version version;
	SDL_GetVersion(&version);
	return formatSDLVersion(version.major, version.minor, version.patch);
}

std::string CEngineDeviceSDL::getWindowSystemName() const
{
	const char *name = SDL_GetCurrentVideoDriver();
	return name ? name : "";
}

f32 CEngineDeviceSDL::getDisplayDensity() const
{
	return std::max(ScaleX * 96.0f, ScaleY * 96.0f);
}

void CEngineDeviceSDL::SwapWindow()
{
	SDL_GL_SwapWindow(Window);
}

bool CEngineDeviceSDL::showErrorMessageBox(SDL_Window *window, const char *title, const char *text)
{
	return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, window) == 0;
}

// ---- The cursor control ----

CEngineDeviceSDL::CCursorControl::CCursorControl(CEngineDeviceSDL *device) : Device(device)
{
	static const SDL_SystemCursor k_system_cursors[gui::ECI_COUNT] = {SDL_SYSTEM_CURSOR_ARROW,
			SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND, SDL_NUM_SYSTEM_CURSORS,
			SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_NO, SDL_SYSTEM_CURSOR_WAIT,
			SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENWSE,
			SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE, SDL_NUM_SYSTEM_CURSORS};
	Cursors.reserve(gui::ECI_COUNT);
	const bool haveVideo = SDL_WasInit(SDL_INIT_VIDEO) != 0;
	for (SDL_SystemCursor id : k_system_cursors)
		Cursors.push_back(haveVideo && id != SDL_NUM_SYSTEM_CURSORS ? SDL_CreateSystemCursor(id) : nullptr);
}

CEngineDeviceSDL::CCursorControl::~CCursorControl()
{
	releaseCursors();
}

void CEngineDeviceSDL::CCursorControl::releaseCursors()
{
	while (!Cursors.empty()) {
		if (Cursors.back())
			SDL_FreeCursor(Cursors.back());
		Cursors.pop_back();
	}
}

void CEngineDeviceSDL::CCursorControl::setVisible(bool visible)
{
	IsVisible = visible;
	SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void CEngineDeviceSDL::CCursorControl::setPosition(f32 x, f32 y)
{
	setPosition(static_cast<s32>(x * Device->Width), static_cast<s32>(y * Device->Height));
}

void CEngineDeviceSDL::CCursorControl::setPosition(s32 x, s32 y)
{
	if (Device->Window)
		SDL_WarpMouseInWindow(Device->Window, static_cast<int>(x / Device->ScaleX),
				static_cast<int>(y / Device->ScaleY));
	if (SDL_GetRelativeMouseMode()) {
		Device->MouseX = x;
		Device->MouseY = y;
	}
}

const core::vector2d<s32> &CEngineDeviceSDL::CCursorControl::getPosition(bool update)
{
	if (update)
		CursorPos.set(Device->MouseX, Device->MouseY);
	return CursorPos;
}

core::vector2d<f32> CEngineDeviceSDL::CCursorControl::getRelativePosition(bool update)
{
	if (update)
		CursorPos.set(Device->MouseX, Device->MouseY);
	return core::vector2d<f32>(static_cast<f32>(CursorPos.X) / static_cast<f32>(Device->Width),
			static_cast<f32>(CursorPos.Y) / static_cast<f32>(Device->Height));
}

void CEngineDeviceSDL::CCursorControl::setRelativeMode(bool relative)
{
	if (relative != (SDL_GetRelativeMouseMode() == SDL_TRUE))
		SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

void CEngineDeviceSDL::CCursorControl::setActiveIcon(gui::ECURSOR_ICON iconId)
{
	ActiveIcon = iconId;
	if (iconId < Cursors.size() && Cursors[iconId])
		SDL_SetCursor(Cursors[iconId]);
	else if (!Cursors.empty() && Cursors[0])
		SDL_SetCursor(Cursors[0]);
}

// ---- Creation ----

EngineDevice *createDeviceEx(const SEngineCreationParameters &parameters)
{
	if (parameters.DeviceType != EIDT_SDL && parameters.DeviceType != EIDT_BEST)
		return nullptr;
	CEngineDeviceSDL *device = new CEngineDeviceSDL(parameters);
	if (!device->getVideoDriver() && parameters.DriverType != video::EDT_NULL) {
		device->closeDevice();
		device->run();
		device->drop();
		return nullptr;
	}
	return device;
}

bool isDriverSupported(video::E_DRIVER_TYPE driver)
{
	return driver == video::EDT_NULL || driver == video::EDT_OPENGL || driver == video::EDT_OPENGL3;
}

void showErrorMessageBox(EngineDevice *device, const char *title, const char *text)
{
	SDL_Window *window = nullptr;
	if (device && device->getType() == EIDT_SDL)
		window = static_cast<CEngineDeviceSDL *>(device)->getWindow();
	if (!title)
		title = "Engine";
	if (!CEngineDeviceSDL::showErrorMessageBox(window, title, text ? text : ""))
		os::Printer::log(title, text ? text : "", ELL_ERROR);
}

} // namespace engine
