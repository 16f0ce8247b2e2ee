// The device base: subsystem ownership, event routing, click counting.
#include "engine/device/CEngineDeviceStub.h"

#include <cstdlib>

#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/logger.h"
#include "engine/os/timer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{

u32 EngineDevice::getScancodeFromKey(const Keycode &key) const
{
	if (key.holdsKey())
		return key.key();
	if (key.character())
		return 256 + static_cast<u32>(key.character());
	return 0;
}

Keycode EngineDevice::getKeyFromScancode(u32) const
{
	return Keycode::fromChar(static_cast<wchar_t>(0xFFFF));
}

CEngineDeviceStub::CEngineDeviceStub(const SEngineCreationParameters &params) :
	Timer(new CTimer()), EventReceiver(params.EventReceiver),
	DeviceLogger(os::Printer::acquireLogger(params.EventReceiver, params.LoggingLevel)),
	FileSystem(io::createFileSystem()), CreationParams(params)
{
}

CEngineDeviceStub::~CEngineDeviceStub()
{
	releaseVideoUsers();
	FileSystem->drop();
	if (CursorControl)
		CursorControl->drop();
	if (OSOperator)
		OSOperator->drop();
	CursorControl = nullptr;
	Timer->drop();
	// The last device's drop ends the shared logger and with it logging.
	DeviceLogger->drop();
}

void CEngineDeviceStub::releaseVideoUsers()
{
	const auto release = [](auto *&part) {
		if (part)
			part->drop();
		part = nullptr;
	};
	release(GUIEnvironment);
	// A scene manager holds the driver: both go before it.
	release(InputReceivingSceneManager);
	release(SceneManager);
	release(VideoDriver);
	release(ContextManager);
}

void CEngineDeviceStub::createGUIAndScene()
{
	GUIEnvironment = gui::createGUIEnvironment(FileSystem, VideoDriver, OSOperator);
	SceneManager = scene::createSceneManager(VideoDriver, CursorControl);
	setEventReceiver(EventReceiver);
}

void CEngineDeviceStub::setEventReceiver(IEventReceiver *receiver)
{
	EventReceiver = receiver;
	if (os::Printer::Logger)
		os::Printer::Logger->setReceiver(receiver);
	if (GUIEnvironment)
		GUIEnvironment->setUserEventReceiver(receiver);
}

bool CEngineDeviceStub::acceptsIME() const
{
	if (!GUIEnvironment)
		return false;
	gui::IGUIElement *focus = GUIEnvironment->getFocus();
	return focus && focus->acceptsIME();
}

bool CEngineDeviceStub::postEventFromUser(const SEvent &event)
{
	if (EventReceiver && EventReceiver->OnEvent(event))
		return true;
	bool absorbed = false;
	if (GUIEnvironment)
		absorbed = GUIEnvironment->postEventFromUser(event);
	scene::ISceneManager *scene = InputReceivingSceneManager ? InputReceivingSceneManager : SceneManager;
	if (scene && !absorbed)
		absorbed = scene->postEventFromUser(event);
	return absorbed;
}

void CEngineDeviceStub::setInputReceivingSceneManager(scene::ISceneManager *sceneManager)
{
	if (sceneManager)
		sceneManager->grab();
	if (InputReceivingSceneManager)
		InputReceivingSceneManager->drop();
	InputReceivingSceneManager = sceneManager;
}

u32 CEngineDeviceStub::checkSuccessiveClicks(s32 mouseX, s32 mouseY, EMOUSE_INPUT_EVENT inputEvent)
{
	constexpr s32 k_click_slack_pixels = 3;
	const u32 now = Timer->getRealTime();
	const bool continues = now - LastClickTime < DoubleClickTime &&
			std::abs(LastClickPosition.X - mouseX) <= k_click_slack_pixels &&
			std::abs(LastClickPosition.Y - mouseY) <= k_click_slack_pixels &&
			SuccessiveClickCount <= 2 && inputEvent == LastClickEvent;
	SuccessiveClickCount = continues ? SuccessiveClickCount + 1 : 1;
	LastClickEvent = inputEvent;
	LastClickTime = now;
	LastClickPosition.set(mouseX, mouseY);
	return SuccessiveClickCount;
}

} // namespace engine
