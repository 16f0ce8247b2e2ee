// The device: the first engine object and the owner of all others. The
// client makes it with createDeviceEx, reaches driver, scene manager, file
// system, timer, logger, clipboard, cursor and GL context through it, and
// calls run once per frame to pump window and input events.
#pragma once

#include <string>

#include "engine/IReferenceCounted.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"
#include "engine/event.h"
#include "engine/key_codes.h"

namespace engine
{
namespace io
{
class IFileSystem;
}
namespace video
{
class IVideoDriver;
class IContextManager;
class IImage;
}
namespace scene
{
class ISceneManager;
}
namespace gui
{
class ICursorControl;
class IGUIEnvironment;
}
class ILogger;
class IOSOperator;
class ITimer;

class EngineDevice : public virtual IReferenceCounted
{
public:
	// Pumps the events of one frame; false once the device is closed.
	virtual bool run() = 0;
	virtual void yield() = 0;
	virtual void sleep(u32 timeMs, bool pauseTimer = false) = 0;

	virtual video::IVideoDriver *getVideoDriver() = 0;
	virtual io::IFileSystem *getFileSystem() = 0;
	// Null until the GUI toolkit is part of the engine.
	virtual gui::IGUIEnvironment *getGUIEnvironment() = 0;
	virtual scene::ISceneManager *getSceneManager() = 0;
	virtual gui::ICursorControl *getCursorControl() = 0;
	virtual ILogger *getLogger() = 0;
	virtual video::IContextManager *getContextManager() = 0;
	virtual IOSOperator *getOSOperator() = 0;
	virtual ITimer *getTimer() = 0;

	virtual void setWindowCaption(const wchar_t *text) = 0;
	virtual bool setWindowIcon(video::IImage *image) = 0;
	virtual bool isWindowActive() const = 0;
	virtual bool isWindowFocused() const = 0;
	virtual bool isWindowMinimized() const = 0;
	virtual bool isWindowMaximized() const = 0;
	virtual bool isFullscreen() const = 0;
	virtual bool setFullscreen(bool fullscreen) { return false; }
	virtual bool isWindowVisible() const { return true; }
	virtual bool supportsTouchEvents() const { return false; }
	virtual void closeDevice() = 0;
	virtual void setEventReceiver(IEventReceiver *receiver) = 0;
	virtual IEventReceiver *getEventReceiver() = 0;
	// Receiver first, then the GUI, then the scene manager; true when one
	// absorbed the event.
	virtual bool postEventFromUser(const SEvent &event) = 0;
	virtual void setInputReceivingSceneManager(scene::ISceneManager *sceneManager) = 0;
	virtual void setResizable(bool resize = false) = 0;
	virtual void setWindowSize(const core::dimension2d<u32> &size) = 0;
	virtual void minimizeWindow() = 0;
	virtual void maximizeWindow() = 0;
	virtual void restoreWindow() = 0;
	virtual core::vector2d<s32> getWindowPosition() = 0;
	virtual void setDoubleClickTime(u32 timeMs) = 0;
	virtual u32 getDoubleClickTime() const = 0;
	virtual void clearSystemMessages() = 0;
	virtual E_DEVICE_TYPE getType() const = 0;
	virtual std::string getVersionString() const { return ""; }
	// The window system the window is on, as SDL names its video backends
	// ("x11", "wayland", "offscreen", "dummy", ...); empty without one.
	virtual std::string getWindowSystemName() const { return ""; }
	virtual f32 getDisplayDensity() const = 0;
	virtual u32 getScancodeFromKey(const Keycode &key) const;
	virtual Keycode getKeyFromScancode(u32 scancode) const;
};

// An owned device, or null: for device types other than 3 and 4, or when
// a driver other than the null driver could not be made.
EngineDevice *createDeviceEx(const SEngineCreationParameters &parameters);

// The null driver, the legacy OpenGL driver and the OpenGL 3 driver.
bool isDriverSupported(video::E_DRIVER_TYPE driver);

// An error box over the device's window (null: none); written to the log
// when no box can be shown. A null title reads "Engine".
void showErrorMessageBox(EngineDevice *device, const char *title, const char *text);

} // namespace engine
