// What a form window does with input: shortcuts and closing before the
// elements see an event, the element events that submit, the focus kept
// inside the window, and pointer input handed to inventory handling.
#include <exception>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "client/sound/sound_manager.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUITabControl.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "gui/widgets/gui_table.h"
#include "world/common/sound_spec.h"

namespace
{
bool belongsTo(const gui::IGUIElement *element, const gui::IGUIElement *menu)
{
	for (; element; element = element->getParent()) {
		if (element == menu)
			return true;
	}
	return false;
}

bool isKey(const SEvent &event, EKEY_CODE key)
{
	return event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.Key == key;
}
} // namespace

bool GUIFormSpecMenu::keyBoundTo(const SEvent &event, const char *setting)
{
	if (event.EventType != EET_KEY_INPUT_EVENT)
		return false;
	// Identifying a key asks the device for its scan code; without one
	// (a headless test, a menu before the window) nothing is bound.
	try {
		const KeyPress key(event.KeyInput);
		if (!key)
			return false;
		for (const KeyPress &bound : getKeySetting(setting)) {
			if (bound == key)
				return true;
		}
	} catch (const std::exception &) {
	}
	return false;
}

bool GUIFormSpecMenu::remapClickOutside(const SEvent &event)
{
	// Dropping a held item outside the window is no request to close it.
	if (holdsItem())
		return false;
	return GUIModalMenu::remapClickOutside(event);
}

bool GUIFormSpecMenu::preprocessEvent(const SEvent &event)
{
	if (GUIModalMenu::preprocessEvent(event))
		return true;

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const EMOUSE_INPUT_EVENT kind = event.MouseInput.EventKind;
		if (kind == EMIE_LMOUSE_PRESSED_DOWN || kind == EMIE_RMOUSE_PRESSED_DOWN ||
				kind == EMIE_MMOUSE_PRESSED_DOWN) {
			m_tab_navigation = false;
			m_last_focus_scrolled = nullptr;
			if (!event.MouseInput.Simulated)
				m_last_pointer_touch = false;
		}
	} else if (event.EventType == EET_TOUCH_INPUT_EVENT) {
		m_last_pointer_touch = true;
		if (event.TouchInput.EventKind == ETIE_PRESSED_DOWN) {
			m_tab_navigation = false;
			m_last_focus_scrolled = nullptr;
		}
	} else if (isKey(event, KEY_TAB) && event.KeyInput.PressedDown && !event.KeyInput.Control) {
		m_tab_navigation = true;
		m_last_focus_scrolled = nullptr;
	}

	gui::IGUIElement *root = Environment->getRootGUIElement();
	if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.EventKind == EMIE_LMOUSE_LEFT_UP) {
		// A tab control under the pointer gets the release itself, with
		// this window's font for measuring its tabs.
		gui::IGUIElement *hovered = root->getElementFromPoint(m_pointer);
		if (hovered && belongsTo(hovered, this) && hovered->getType() == gui::EGUIET_TAB_CONTROL) {
			gui::IGUISkin *skin = Environment->getSkin();
			FATAL_ERROR_IF(!skin, "skin != 0");
			gui::IGUIFont *old_font = skin->getFont();
			skin->setFont(m_font);
			const bool consumed = hovered->OnEvent(event);
			skin->setFont(old_font);
			m_held_mouse_button = k_no_pointer_button;
			return consumed;
		}
	}

	if (event.EventType == EET_KEY_INPUT_EVENT) {
		const bool keys_for_menu = isKey(event, KEY_ESCAPE) || isKey(event, KEY_RETURN) ||
				keyBoundTo(event, "keymap_inventory");
		gui::IGUIElement *focused = Environment->getFocus();
		if (keys_for_menu && focused && belongsTo(focused, this) &&
				(focused->getType() == gui::EGUIET_LIST_BOX || focused->getType() == gui::EGUIET_CHECK_BOX)) {
			// An open drop-down's item list takes its own Enter.
			const bool in_dropdown = focused->getParent() &&
					focused->getParent()->getType() == gui::EGUIET_COMBO_BOX;
			if (!(isKey(event, KEY_RETURN) && in_dropdown)) {
				OnEvent(event);
				return true;
			}
		}
	}

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const EMOUSE_INPUT_EVENT kind = event.MouseInput.EventKind;
		const bool wheel = kind == EMIE_MOUSE_WHEEL;
		if (wheel || (kind == EMIE_MOUSE_MOVED && (event.MouseInput.ButtonStates & 7) == 0)) {
			gui::IGUIElement *hovered = root->getElementFromPoint(m_pointer);
			if (hovered && belongsTo(hovered, this))
				hovered->OnEvent(event);
			return wheel;
		}
	}
	return false;
}

bool GUIFormSpecMenu::activateField(FieldSpec &spec)
{
	if (m_sound_manager && !spec.sound.empty())
		m_sound_manager->playSound(0, SoundSpec(spec.sound));
	if (!spec.url.empty()) {
		if (m_client) {
			// The player is asked first; the dialog shows the URL as text.
			if (g_gamecallback)
				g_gamecallback->showOpenURLDialog(spec.url);
		} else {
			porting::open_url(spec.url);
		}
	}
	spec.send = true;
	if (spec.is_exit) {
		// An exit button closes even where Escape may not.
		acceptInput(quit_mode_accept);
		quitMenu();
		return true;
	}
	acceptInput(quit_mode_no);
	spec.send = false;
	return false;
}

bool GUIFormSpecMenu::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.PressedDown) {
		if (event.KeyInput.Control && event.KeyInput.Key == KEY_TAB) {
			for (const FieldSpec &spec : m_fields) {
				if (spec.kind != FormspecFieldKind::TabHeader)
					continue;
				auto *tabs = dynamic_cast<gui::IGUITabControl *>(getElementFromId(spec.id, true));
				if (!tabs || tabs->getTabCount() < 2)
					continue;
				const s32 count = tabs->getTabCount();
				const s32 active = tabs->getActiveTab();
				tabs->setActiveTab(event.KeyInput.Shift ? (active + count - 1) % count : (active + 1) % count);
				return true;
			}
		}
		if (isKey(event, KEY_ESCAPE) || (m_client && keyBoundTo(event, "keymap_inventory"))) {
			closeWithCancel();
			return true;
		}
		if (keyBoundTo(event, "keymap_screenshot")) {
			if (m_client)
				m_client->makeScreenshot();
			else if (m_text_dst)
				m_text_dst->requestScreenshot();
		}
		if (keyBoundTo(event, "keymap_toggle_debug") && (!m_client || m_client->hasPrivilege("debug")))
			m_show_debug = !m_show_debug;
		if (isKey(event, KEY_DOWN) || isKey(event, KEY_UP)) {
			(isKey(event, KEY_DOWN) ? m_key_down : m_key_up) = true;
			if (m_key_enter)
				trySubmitClose();
			else
				acceptInput(quit_mode_no);
			return true;
		}
		if (isKey(event, KEY_RETURN)) {
			m_key_enter = true;
			trySubmitClose();
			return true;
		}
	}

	// The pause key may be any input: keyboard, mouse button or pad.
	if (event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.PressedDown &&
			keyBoundTo(event, "keymap_pause")) {
		closeWithCancel();
		return true;
	}

	if (event.EventType == EET_TOUCH_INPUT_EVENT ||
			(event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.EventKind != EMIE_MOUSE_MOVED) ||
			(event.EventType == EET_MOUSE_INPUT_EVENT && (event.MouseInput.ButtonStates & 7) != 0 &&
					slotIndexAt(m_pointer) != slotIndexAt(m_old_pointer))) {
		// Inventory handling restarts the tooltip wait at every press.
		m_old_tooltip_id = -1;
		if (handleInventoryPointer(event))
			return true;
	}

	if (event.EventType == EET_GUI_EVENT) {
		const s32 id = event.GUIEvent.Caller ? event.GUIEvent.Caller->getID() : -1;
		if (event.GUIEvent.EventType == GUITable::k_table_changed_event && id >= 258) {
			for (size_t i = 0; i < m_fields.size(); ++i) {
				if (m_fields[i].kind != FormspecFieldKind::Table || m_fields[i].id != id)
					continue;
				m_fields[i].send = true;
				acceptInput(quit_mode_no);
				m_fields[i].send = false;
			}
			return true;
		}
		switch (event.GUIEvent.EventType) {
		case gui::EGET_ELEMENT_FOCUS_LOST:
			if (isVisible() && !canTakeFocus(event.GUIEvent.Element)) {
				infostream << "GUIFormSpecMenu: Not allowing focus change." << std::endl;
				return true;
			}
			break;
		case gui::EGET_BUTTON_CLICKED:
		case gui::EGET_SCROLL_BAR_CHANGED:
		case gui::EGET_CHECKBOX_CHANGED:
		case gui::EGET_COMBO_BOX_CHANGED: {
			if (id == 257) {
				trySubmitClose();
				return true;
			}
			// Index loop: a submission may not add fields, but an exit
			// closes the window, after which nothing here may be touched.
			for (size_t i = 0; i < m_fields.size(); ++i) {
				FieldSpec &spec = m_fields[i];
				if (spec.id != id)
					continue;
				switch (spec.kind) {
				case FormspecFieldKind::Button:
				case FormspecFieldKind::CheckBox:
					activateField(spec);
					return true;
				case FormspecFieldKind::DropDown: {
					if (m_sound_manager && !spec.sound.empty())
						m_sound_manager->playSound(0, SoundSpec(spec.sound));
					// Only the changed drop-down goes with this one.
					for (FieldSpec &other : m_fields) {
						if (other.kind == FormspecFieldKind::DropDown)
							other.send = false;
					}
					m_fields[i].send = true;
					acceptInput(quit_mode_no);
					for (FieldSpec &other : m_fields) {
						if (other.kind == FormspecFieldKind::DropDown)
							other.send = true;
					}
					return true;
				}
				case FormspecFieldKind::ScrollBar:
					spec.default_text = L"Changed";
					acceptInput(quit_mode_no);
					m_fields[i].default_text.clear();
					break;
				case FormspecFieldKind::HyperText:
				case FormspecFieldKind::Unknown:
					activateField(spec);
					break;
				default:
					break;
				}
			}
			if (event.GUIEvent.EventType == gui::EGET_SCROLL_BAR_CHANGED) {
				// Containers know their bar by the bar's field name.
				for (const auto &[bar_spec, bar] : m_scrollbars) {
					if (bar != event.GUIEvent.Caller)
						continue;
					for (auto &[bar_name, container] : m_scroll_containers) {
						if (container && bar_name == bar_spec.name)
							container->updateScrolling();
					}
				}
			}
			break;
		}
		case gui::EGET_EDITBOX_ENTER: {
			if (id < 258)
				break;
			for (const FieldSpec &spec : m_fields) {
				if (spec.kind != FormspecFieldKind::Unknown || spec.id != id)
					continue;
				m_key_enter_field = spec.name;
				m_key_enter = true;
				auto it = m_field_close_on_enter.find(spec.name);
				if (it != m_field_close_on_enter.end() && !it->second)
					acceptInput(quit_mode_no);
				else
					trySubmitClose();
				return true;
			}
			m_key_enter = true;
			trySubmitClose();
			return true;
		}
		case gui::EGET_TAB_CHANGED:
			if (!isVisible())
				break;
			for (FieldSpec &spec : m_fields) {
				if (spec.kind == FormspecFieldKind::TabHeader && spec.id == id) {
					if (m_sound_manager && !spec.sound.empty())
						m_sound_manager->playSound(0, SoundSpec(spec.sound));
					spec.send = true;
					acceptInput(quit_mode_no);
					spec.send = false;
					return true;
				}
			}
			break;
		default:
			break;
		}
	}

	return Parent ? Parent->OnEvent(event) : false;
}
