// A GUI environment that records what the device offers it, with one
// element that may have the focus and take text through an input method;
// and a device that takes such an environment in place of its own.
#pragma once

#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/CGUIEnvironment.h"

namespace guitest
{
using namespace engine;

class RecordingElement : public gui::IGUIElement
{
public:
	RecordingElement() : gui::IGUIElement(gui::EGUIET_ELEMENT, nullptr, nullptr, -1, {}) {}
	bool acceptsIME() override { return TakesText; }
	void place(s32 left, s32 top, s32 right, s32 bottom) { AbsoluteRect = core::rect<s32>(left, top, right, bottom); }
	bool TakesText = true;
};

class RecordingGUIEnvironment : public gui::CGUIEnvironment
{
public:
	RecordingGUIEnvironment() : gui::CGUIEnvironment(nullptr, nullptr, nullptr) {}
	~RecordingGUIEnvironment() override { Element->drop(); }
	bool postEventFromUser(const SEvent &event) override
	{
		Events.push_back(event);
		return Absorb;
	}
	void setUserEventReceiver(IEventReceiver *receiver) override { UserReceiver = receiver; }
	gui::IGUIElement *getFocus() const override { return Focused ? Element : nullptr; }

	RecordingElement *Element = new RecordingElement();
	bool Focused = false;
	bool Absorb = false;
	IEventReceiver *UserReceiver = nullptr;
	std::vector<SEvent> Events;
};

class GUIDevice : public CEngineDeviceSDL
{
public:
	using CEngineDeviceSDL::CEngineDeviceSDL;
	void attachGUI(gui::IGUIEnvironment *environment)
	{
		environment->grab();
		if (GUIEnvironment)
			GUIEnvironment->drop();
		GUIEnvironment = environment;
		setEventReceiver(EventReceiver);
	}
};

} // namespace guitest
