// The SDL device: SDL start-up (for the first device of the process), one
// window with an OpenGL context lowered step by step until the platform
// accepts it, the video driver, the cursor control and the event pump.
#pragma once

#include <map>
#include <vector>

#include "engine/device/CEngineDeviceStub.h"
#include "engine/gui/ICursorControl.h"
#include "engine/key_map.h"

struct SDL_Window;
union SDL_Event;
struct SDL_Cursor;
struct _SDL_GameController;

namespace engine
{

// Drawable size and scale of a window: scale = drawable / window per axis.
struct SWindowScale
{
	u32 Width;
	u32 Height;
	f32 ScaleX;
	f32 ScaleY;
};
SWindowScale computeWindowScale(s32 windowWidth, s32 windowHeight, s32 drawableWidth, s32 drawableHeight);
// The window size in coordinates that gives the requested drawable size
// at that scale (truncated).
core::dimension2d<s32> windowSizeForDrawable(const core::dimension2d<u32> &requested, f32 scaleX, f32 scaleY);
// "major.minor.patch", with " (compat)" for a patch number of 50 or more.
std::string formatSDLVersion(int major, int minor, int patch);

class CEngineDeviceSDL : public CEngineDeviceStub
{
public:
	explicit CEngineDeviceSDL(const SEngineCreationParameters &params);
	~CEngineDeviceSDL() override;

	bool run() override;
	void yield() override;
	void sleep(u32 timeMs, bool pauseTimer) override;
	void setWindowCaption(const wchar_t *text) override;
	bool setWindowIcon(video::IImage *image) override;
	bool isWindowActive() const override;
	bool isWindowFocused() const override;
	bool isWindowMinimized() const override;
	bool isWindowMaximized() const override;
	bool isFullscreen() const override;
	bool setFullscreen(bool fullscreen) override;
	bool isWindowVisible() const override { return !IsInBackground; }
	bool supportsTouchEvents() const override { return true; }
	void closeDevice() override { Close = true; }
	void setResizable(bool resize = false) override;
	void minimizeWindow() override;
	void maximizeWindow() override;
	void restoreWindow() override;
	core::vector2d<s32> getWindowPosition() override { return core::vector2d<s32>(-1, -1); }
	E_DEVICE_TYPE getType() const override { return EIDT_SDL; }
	std::string getVersionString() const override;
	std::string getWindowSystemName() const override;
	f32 getDisplayDensity() const override;
	u32 getScancodeFromKey(const Keycode &key) const override { return Keys.getScancodeFromKey(key); }
	Keycode getKeyFromScancode(u32 scancode) const override { return Keys.getKeyFromScancode(scancode); }

	SDL_Window *getWindow() const { return Window; }
	void SwapWindow();
	static bool showErrorMessageBox(SDL_Window *window, const char *title, const char *text);

	// The steps of shutting down, for tests that check that nothing
	// reaches SDL after it quit or GL after its context went: called with
	// "video released", "GL context deleted" (with a window), "cursors
	// released" and "SDL quit".
	using ShutdownObserver = void (*)(const char *step);
	static ShutdownObserver ShutdownStepObserver;
	// Sees the request of every window attempt before SDL does; false
	// refuses it as a platform without that support would. For tests of
	// the fallback steps; null in the program.
	using WindowAttemptFilter = bool (*)(const SEngineCreationParameters &request);
	static WindowAttemptFilter WindowAttempt;

	class CCursorControl : public gui::ICursorControl
	{
	public:
		explicit CCursorControl(CEngineDeviceSDL *device);
		~CCursorControl() override;

		void setVisible(bool visible) override;
		bool isVisible() const override { return IsVisible; }
		void setPosition(const core::vector2d<f32> &pos) override { setPosition(pos.X, pos.Y); }
		void setPosition(f32 x, f32 y) override;
		void setPosition(const core::vector2d<s32> &pos) override { setPosition(pos.X, pos.Y); }
		void setPosition(s32 x, s32 y) override;
		const core::vector2d<s32> &getPosition(bool update = true) override;
		core::vector2d<f32> getRelativePosition(bool update = true) override;
		void setReferenceRect(core::rect<s32> *rect = nullptr) override {}
		void setRelativeMode(bool relative) override;
		void setActiveIcon(gui::ECURSOR_ICON iconId) override;
		gui::ECURSOR_ICON getActiveIcon() const override { return ActiveIcon; }

		// Frees the system cursors while SDL still runs; the device calls
		// it before SDL quits, as the control itself may outlive SDL.
		void releaseCursors();

	private:
		CEngineDeviceSDL *Device;
		core::vector2d<s32> CursorPos{0, 0};
		bool IsVisible = true;
		std::vector<SDL_Cursor *> Cursors;
		gui::ECURSOR_ICON ActiveIcon = gui::ECI_NORMAL;
	};

private:
	bool createWindow();
	bool createWindowWithContext();
	void createDriver();
	void updateSizeAndScale();
	void handleEvent(const SDL_Event &event);
	// Text input follows the focused element: on for one that takes text
	// through an input method, off otherwise.
	void resetReceiveTextInputEvents();

	void *Context = nullptr;
	SDL_Window *Window;
	std::map<s32, _SDL_GameController *> GameControllers;
	s32 MouseX = 0, MouseY = 0;
	s32 MouseXRel = 0, MouseYRel = 0;
	u32 MouseButtonStates = 0;
	u32 Width, Height;
	f32 ScaleX = 1.0f, ScaleY = 1.0f;
	bool Resizable;
	KeyMap Keys;
	core::rect<s32> LastIMERect{0, 0, 0, 0};
	s32 CurrentTouchCount = 0;
	bool IsInBackground = false;
};

} // namespace engine
