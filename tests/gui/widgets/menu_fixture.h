// A small modal menu for the tests of the menu base: it lays one recording
// element out in a 200 x 200 box, counts its layouts and draws, closes on
// Escape, and every element writes down the mouse, touch and hover events
// that reach it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/gui/IGUIEnvironment.h"
#include "gui/widgets/modal_menu.h"

namespace menutest
{
using namespace engine;

// One line per event: "hovered", "left", "touch 1", or the mouse kind
// ("press", "release", "move", "double", "wheel", "other").
class EventLogElement : public gui::IGUIElement
{
public:
	EventLogElement(gui::IGUIEnvironment *env, gui::IGUIElement *parent, const core::rect<s32> &r,
			std::vector<std::string> *log) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, -1, r), m_log(log)
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		switch (event.EventType) {
		case EET_GUI_EVENT:
			if (event.GUIEvent.EventType == gui::EGET_ELEMENT_HOVERED)
				m_log->push_back("hovered");
			else if (event.GUIEvent.EventType == gui::EGET_ELEMENT_LEFT)
				m_log->push_back("left");
			return false;
		case EET_TOUCH_INPUT_EVENT:
			m_log->push_back("touch " + std::to_string(event.TouchInput.EventKind));
			if (on_touch)
				on_touch();
			return true;
		case EET_MOUSE_INPUT_EVENT:
			switch (event.MouseInput.EventKind) {
			case EMIE_LMOUSE_PRESSED_DOWN:
				m_log->push_back("press");
				break;
			case EMIE_LMOUSE_LEFT_UP:
				m_log->push_back("release");
				break;
			case EMIE_MOUSE_MOVED:
				m_log->push_back("move");
				break;
			case EMIE_LMOUSE_DOUBLE_CLICK:
				m_log->push_back("double");
				break;
			default:
				m_log->push_back("other");
				break;
			}
			return true;
		default:
			return false;
		}
	}
	std::function<void()> on_touch;

private:
	std::vector<std::string> *m_log;
};

class TestMenu : public GUIModalMenu
{
public:
	TestMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, bool remap, bool *destroyed = nullptr) :
			GUIModalMenu(env, env->getRootGUIElement(), -1, mgr, remap), m_destroyed(destroyed)
	{
	}
	~TestMenu() override
	{
		if (m_destroyed)
			*m_destroyed = true;
	}

	void regenerateGui(core::vector2d<u32> screensize) override
	{
		layouts.push_back(screensize);
		const ScalingInfo info = getScalingInfo(screensize, {200, 200});
		setRelativePosition(info.rect);
		removeAllChildren();
		const s32 side = info.rect.getWidth();
		element = new EventLogElement(Environment, this, core::rect<s32>(0, 0, side, side), &log);
		element->drop();
	}
	void drawMenu() override
	{
		++draws;
		gui::IGUIElement::draw();
	}
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.Key == KEY_ESCAPE &&
				event.KeyInput.PressedDown) {
			escapes.push_back(event.KeyInput.SystemKeyCode);
			if (close_on_escape) {
				quitMenu();
				return true;
			}
		}
		return GUIModalMenu::OnEvent(event);
	}

	std::vector<core::vector2d<u32>> layouts;
	int draws = 0;
	// The system key code of every Escape.
	std::vector<u32> escapes;
	bool close_on_escape = false;
	EventLogElement *element = nullptr;
	std::vector<std::string> log;

private:
	bool *m_destroyed;
};

} // namespace menutest
