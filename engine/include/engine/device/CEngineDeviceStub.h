// What every device shares: it owns the subsystems, routes events to the
// user's receiver and the scene manager, and counts double and triple
// clicks.
#pragma once

#include "engine/device/EngineDevice.h"

namespace engine
{

class CEngineDeviceStub : public EngineDevice
{
public:
	explicit CEngineDeviceStub(const SEngineCreationParameters &params);
	// Drops the subsystems: GUI, both scene managers, driver, context
	// manager, file system, cursor control, OS operator, timer, and the
	// logger last.
	~CEngineDeviceStub() override;

	video::IVideoDriver *getVideoDriver() override { return VideoDriver; }
	io::IFileSystem *getFileSystem() override { return FileSystem; }
	gui::IGUIEnvironment *getGUIEnvironment() override { return GUIEnvironment; }
	scene::ISceneManager *getSceneManager() override { return SceneManager; }
	gui::ICursorControl *getCursorControl() override { return CursorControl; }
	ILogger *getLogger() override { return DeviceLogger; }
	video::IContextManager *getContextManager() override { return ContextManager; }
	IOSOperator *getOSOperator() override { return OSOperator; }
	ITimer *getTimer() override { return Timer; }
	bool isWindowMaximized() const override { return false; }
	bool isFullscreen() const override { return CreationParams.Fullscreen; }
	bool setWindowIcon(video::IImage *image) override { return false; }
	void setEventReceiver(IEventReceiver *receiver) override;
	IEventReceiver *getEventReceiver() override { return EventReceiver; }
	bool postEventFromUser(const SEvent &event) override;
	void setInputReceivingSceneManager(scene::ISceneManager *sceneManager) override;
	void setWindowSize(const core::dimension2d<u32> &size) override {}
	void setDoubleClickTime(u32 timeMs) override { DoubleClickTime = timeMs; }
	u32 getDoubleClickTime() const override { return DoubleClickTime; }
	void clearSystemMessages() override {}
	f32 getDisplayDensity() const override { return 0.0f; }

	// 1, 2 or 3: presses of one button within the double-click time and 3
	// pixels continue a sequence of at most three.
	virtual u32 checkSuccessiveClicks(s32 mouseX, s32 mouseY, EMOUSE_INPUT_EVENT inputEvent);

	// The GUI's focused element takes text through an input method.
	bool acceptsIME() const;

protected:
	// The GUI environment and the scene manager for the driver the
	// concrete device made.
	void createGUIAndScene();
	// Drops everything that may hold GPU objects: the GUI, both scene
	// managers, the driver and its context manager. A device that owns the
	// GL context calls it before deleting the context, because textures and
	// buffers free their GL names as they go. Safe to call twice.
	void releaseVideoUsers();

	video::IVideoDriver *VideoDriver = nullptr;
	gui::IGUIEnvironment *GUIEnvironment = nullptr;
	scene::ISceneManager *SceneManager = nullptr;
	ITimer *Timer;
	gui::ICursorControl *CursorControl = nullptr;
	IEventReceiver *EventReceiver;
	ILogger *DeviceLogger;
	IOSOperator *OSOperator = nullptr;
	io::IFileSystem *FileSystem;
	scene::ISceneManager *InputReceivingSceneManager = nullptr;

	u32 DoubleClickTime = 500;
	u32 SuccessiveClickCount = 0;
	u32 LastClickTime = 0;
	core::vector2d<s32> LastClickPosition{0, 0};
	// One past the last kind, so the first press never continues.
	EMOUSE_INPUT_EVENT LastClickEvent = static_cast<EMOUSE_INPUT_EVENT>(16);

	video::IContextManager *ContextManager = nullptr;
	SEngineCreationParameters CreationParams;
	bool Close = false;
};

} // namespace engine
