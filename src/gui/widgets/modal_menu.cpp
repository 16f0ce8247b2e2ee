#include "gui/widgets/modal_menu.h"

#include <algorithm>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/porting.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/os/ITimer.h"
#include "engine/video/IVideoDriver.h"

u64 PointerAction::now()
{
	// The engine clock, so tests and paused frames can steer the timings.
	if (RenderingEngine::exists()) {
		EngineDevice *device = RenderingEngine::get_raw_device();
		if (ITimer *timer = device->getTimer())
			return timer->getTime();
	}
	return porting::getTimeMs();
}

PointerAction PointerAction::fromEvent(const SEvent &event)
{
	switch (event.EventType) {
	case EET_MOUSE_INPUT_EVENT:
		return {core::vector2d<s32>(event.MouseInput.X, event.MouseInput.Y), now()};
	case EET_TOUCH_INPUT_EVENT:
		return {core::vector2d<s32>(event.TouchInput.X, event.TouchInput.Y), now()};
	default:
		FATAL_ERROR("SEvent given to PointerAction::fromEvent has wrong EventType");
	}
}

bool PointerAction::isRelated(const PointerAction &other) const
{
	const u64 dt = time > other.time ? time - other.time : other.time - time;
	// In floats from the integer differences; 64-bit differences keep
	// positions at the ends of s32 from wrapping first.
	const f32 dx = static_cast<f32>(s64(pos.X) - other.pos.X);
	const f32 dy = static_cast<f32>(s64(pos.Y) - other.pos.Y);
	return dt < 400 && dx * dx + dy * dy < 900.0f;
}

f32 GUIModalMenu::scaleFactorFor(const std::string &gui_scaling, f32 density)
{
	f32 value = static_cast<f32>(std::atof(gui_scaling.c_str()));
	// NaN fails both tests below; the smallest scale is the safe reading.
	if (!(value >= 0.5f))
		value = 0.5f;
	if (value > 20.0f)
		value = 20.0f;
	return value * density;
}

GUIModalMenu::GUIModalMenu(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, IMenuManager *menumgr,
		bool remap_click_outside) :
		gui::IGUIElement(gui::EGUIET_ELEMENT, env, parent, id, core::rect<s32>(0, 0, 100, 100)),
		m_menumgr(menumgr), m_remap_click_outside(remap_click_outside)
{
	m_gui_scale = scaleFactorFor(g_settings->get("gui_scaling"), RenderingEngine::getDisplayDensity());
	setVisible(true);
	m_menumgr->createdMenu(this);
}

GUIModalMenu::~GUIModalMenu()
{
	m_menumgr->deletingMenu(this);
	if (m_touch_hovered)
		m_touch_hovered->drop();
}

void GUIModalMenu::draw()
{
	if (!IsVisible)
		return;
	EngineDevice *device = RenderingEngine::get_raw_device();
	m_window_has_focus = device->isWindowFocused();

	const core::dimension2d<u32> size = Environment->getVideoDriver()->getScreenSize();
	const core::vector2d<u32> screensize(size.Width, size.Height);
	if (screensize != m_screensize_old) {
		m_screensize_old = screensize;
		regenerateGui(screensize);
	}
	drawMenu();
}

void GUIModalMenu::quitMenu()
{
	m_allow_focus_removal = true;
	m_menumgr->deletingMenu(this);
	remove();
}

bool GUIModalMenu::isThisOrBelow(const gui::IGUIElement *e) const
{
	for (; e; e = e->getParent()) {
		if (e == this)
			return true;
	}
	return false;
}

bool GUIModalMenu::canTakeFocus(gui::IGUIElement *e)
{
	return isThisOrBelow(e) || m_allow_focus_removal;
}

ScalingInfo GUIModalMenu::getScalingInfo(core::vector2d<u32> screensize, core::vector2d<u32> base_size) const
{
	// A zero base size would divide by zero: nothing to lay out.
	if (base_size.X == 0 || base_size.Y == 0)
		return {m_gui_scale, core::rect<s32>()};
	f32 scale = std::min(static_cast<f32>(screensize.X) / base_size.X, m_gui_scale);
	scale = std::min(scale, static_cast<f32>(screensize.Y) / base_size.Y);
	const core::vector2d<s32> size(static_cast<s32>(base_size.X * scale), static_cast<s32>(base_size.Y * scale));
	const core::vector2d<s32> half(size.X / 2, size.Y / 2);
	const core::vector2d<s32> centre(static_cast<s32>(screensize.X / 2), static_cast<s32>(screensize.Y / 2));
	return {scale, core::rect<s32>(centre.X - half.X, centre.Y - half.Y, centre.X + half.X, centre.Y + half.Y)};
}

void GUIModalMenu::sendHoverEvent(gui::IGUIElement *element, gui::EGUI_EVENT_TYPE type)
{
	SEvent event{};
	event.EventType = EET_GUI_EVENT;
	event.GUIEvent.Caller = element;
	event.GUIEvent.Element = type == gui::EGET_ELEMENT_HOVERED ? element : nullptr;
	event.GUIEvent.EventType = type;
	element->OnEvent(event);
}

void GUIModalMenu::setTouchHovered(gui::IGUIElement *element)
{
	if (m_touch_hovered) {
		// Cleared before the event, so a handler that ends the hover again
		// finds nothing left to end.
		gui::IGUIElement *old = m_touch_hovered;
		m_touch_hovered = nullptr;
		sendHoverEvent(old, gui::EGET_ELEMENT_LEFT);
		old->drop();
	}
	if (element) {
		element->grab();
		m_touch_hovered = element;
		sendHoverEvent(element, gui::EGET_ELEMENT_HOVERED);
	}
}

bool GUIModalMenu::simulateMouseEvent(ETOUCH_INPUT_EVENT kind, bool second_try)
{
	gui::IGUIElement *focused = Environment->getFocus();

	SEvent event{};
	event.EventType = EET_MOUSE_INPUT_EVENT;
	event.MouseInput.X = m_pointer.X;
	event.MouseInput.Y = m_pointer.Y;
	event.MouseInput.Simulated = true;
	switch (static_cast<s32>(kind)) {
	case ETIE_PRESSED_DOWN:
		event.MouseInput.EventKind = EMIE_LMOUSE_PRESSED_DOWN;
		event.MouseInput.ButtonStates = 1;
		break;
	case ETIE_LEFT_UP:
		event.MouseInput.EventKind = EMIE_LMOUSE_LEFT_UP;
		event.MouseInput.ButtonStates = 0;
		break;
	case ETIE_MOVED:
		event.MouseInput.EventKind = EMIE_MOUSE_MOVED;
		event.MouseInput.ButtonStates = 1;
		break;
	case k_double_tap:
		event.MouseInput.EventKind = EMIE_LMOUSE_DOUBLE_CLICK;
		event.MouseInput.ButtonStates = 1;
		break;
	default:
		return false;
	}

	if (preprocessEvent(event))
		return true;
	if (!second_try) {
		if (focused && focused->OnEvent(event))
			return true;
		return simulateMouseEvent(kind, true);
	}
	return m_touch_hovered ? m_touch_hovered->OnEvent(event) : false;
}

bool GUIModalMenu::preprocessEvent(const SEvent &event)
{
	if (m_relaying_touch)
		return true;

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		if (!event.MouseInput.Simulated) {
			m_pointer = core::vector2d<s32>(event.MouseInput.X, event.MouseInput.Y);
			if (m_touch_hovered) {
				m_touch_hovered->drop();
				m_touch_hovered = nullptr;
			}
		}
		return remapClickOutside(event);
	}
	if (event.EventType != EET_TOUCH_INPUT_EVENT)
		return false;

	// A handler below may remove the menu from its parent.
	grab();
	bool result = true;
	const s32 fingers = event.TouchInput.touchedCount;
	const ETOUCH_INPUT_EVENT kind = event.TouchInput.EventKind;
	if (fingers == 1) {
		m_pointer = core::vector2d<s32>(event.TouchInput.X, event.TouchInput.Y);
		gui::IGUIElement *hovered = Environment->getRootGUIElement()->getElementFromPoint(m_pointer);
		if (kind == ETIE_PRESSED_DOWN)
			Environment->setFocus(hovered);
		if (hovered != m_touch_hovered)
			setTouchHovered(hovered);
		result = simulateMouseEvent(kind);
		if (kind == ETIE_LEFT_UP)
			setTouchHovered(nullptr);
		if (kind == ETIE_PRESSED_DOWN) {
			const PointerAction tap = PointerAction::fromEvent(event);
			if (m_last_touch && tap.isRelated(*m_last_touch))
				simulateMouseEvent(k_double_tap);
			m_last_touch = tap;
		}
	} else if (fingers == 2) {
		gui::IGUIElement *focused = Environment->getFocus();
		if (kind == ETIE_LEFT_UP && focused) {
			m_relaying_touch = true;
			focused->OnEvent(event);
			m_relaying_touch = false;
		}
	}
	drop();
	return result;
}

bool GUIModalMenu::remapClickOutside(const SEvent &event)
{
	if (!m_remap_click_outside || event.EventType != EET_MOUSE_INPUT_EVENT)
		return false;
	const EMOUSE_INPUT_EVENT kind = event.MouseInput.EventKind;
	if (kind != EMIE_LMOUSE_PRESSED_DOWN && kind != EMIE_LMOUSE_LEFT_UP)
		return false;

	const std::optional<PointerAction> last = m_last_click_outside;
	m_last_click_outside.reset();

	const PointerAction current = PointerAction::fromEvent(event);
	gui::IGUIElement *hovered = Environment->getRootGUIElement()->getElementFromPoint(current.pos);
	if (isThisOrBelow(hovered))
		return false;
	if (!m_window_has_focus)
		return false;

	if (kind == EMIE_LMOUSE_PRESSED_DOWN) {
		m_last_click_outside = current;
		return true;
	}
	if (!last || !last->isRelated(current))
		return false;

	SEvent escape{};
	escape.EventType = EET_KEY_INPUT_EVENT;
	escape.KeyInput.Char = 0;
	escape.KeyInput.Key = KEY_ESCAPE;
	const KeyPress key = KeyPress::getSpecialKey("KEY_ESCAPE");
	escape.KeyInput.SystemKeyCode = key.kind() == KeyPress::SCANCODE ? key.value() : 0;
	escape.KeyInput.PressedDown = true;
	escape.KeyInput.Shift = false;
	escape.KeyInput.Control = false;
	OnEvent(escape);
	return true;
}
