#include "gui/widgets/gui_button_key.h"

#include "base/text/gettext.h"
#include "base/text/string.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"

namespace
{
constexpr u32 k_escape = 0x1B;
constexpr u32 k_space = 0x20;
constexpr u32 k_return = 0x0D;

bool isActivationKey(EKEY_CODE key)
{
	return key == k_space || key == k_return;
}
} // namespace

GUIButtonKey *GUIButtonKey::addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
		ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
		const wchar_t *tooltiptext)
{
	GUIButtonKey *button = new GUIButtonKey(environment, parent ? parent : environment->getRootGUIElement(), id,
			rectangle, tsrc);
	// The parent's reference is the only one from here on: reading the key
	// text may throw (no engine device to name the key), and the button
	// must then go with its parent rather than be lost.
	button->drop();
	if (text)
		button->setText(text);
	if (tooltiptext)
		button->setToolTipText(tooltiptext);
	return button;
}

void GUIButtonKey::setCaption(const std::wstring &caption)
{
	GUIButton::setText(caption.c_str());
}

void GUIButtonKey::setKey(const KeyPress &key)
{
	m_key = key;
	m_keysym = utf8_to_wide(key.sym());
	// A setting text that names no key shows so, not a made-up name.
	setCaption(key ? utf8_to_wide(key.name()) : wstrgettext("Unknown Key"));
}

void GUIButtonKey::setText(const wchar_t *text)
{
	setKey(KeyPress(wide_to_utf8(text ? text : L"")));
}

void GUIButtonKey::startCapture()
{
	if (m_ignore_next_start) {
		m_ignore_next_start = false;
		return;
	}
	m_capturing = true;
	setCaption(wstrgettext("Press Button"));
}

void GUIButtonKey::cancelCapture(bool cancelled)
{
	m_capturing = false;
	if (cancelled)
		m_ignore_next_start = true;
	setKey(m_key);
}

bool GUIButtonKey::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

bool GUIButtonKey::sendClick()
{
	if (Parent) {
		SEvent click{};
		click.EventType = EET_GUI_EVENT;
		click.GUIEvent.Caller = this;
		click.GUIEvent.Element = nullptr;
		click.GUIEvent.EventType = gui::EGET_BUTTON_CLICKED;
		Parent->OnEvent(click);
	}
	return true;
}

bool GUIButtonKey::isInside(s32 x, s32 y) const
{
	const core::rect<s32> &r = AbsoluteClippingRect;
	return x >= r.UpperLeftCorner.X && x <= r.LowerRightCorner.X && y >= r.UpperLeftCorner.Y &&
			y <= r.LowerRightCorner.Y;
}

bool GUIButtonKey::OnEvent(const SEvent &event)
{
	switch (event.EventType) {
	case EET_GUI_EVENT:
		if (event.GUIEvent.EventType == gui::EGET_ELEMENT_FOCUS_LOST) {
			if (m_capturing)
				return true;
			m_ignore_next_start = false;
		}
		return passOn(event);

	case EET_MOUSE_INPUT_EVENT: {
		const SEvent::SMouseInput &mouse = event.MouseInput;
		const bool inside = isInside(mouse.X, mouse.Y);
		switch (mouse.EventKind) {
		case EMIE_LMOUSE_PRESSED_DOWN:
			if (m_capturing) {
				if (mouse.Simulated) {
					cancelCapture(true);
					return inside ? true : passOn(event);
				}
				setPressed(true);
				setKey(KeyPress(mouse));
				return true;
			}
			if (inside) {
				Environment->setFocus(this);
				setPressed(true);
				return true;
			}
			return passOn(event);
		case EMIE_RMOUSE_PRESSED_DOWN:
		case EMIE_MMOUSE_PRESSED_DOWN:
		case EMIE_XMOUSE_PRESSED_DOWN:
			if (m_capturing) {
				setPressed(true);
				setKey(KeyPress(mouse));
				return true;
			}
			return passOn(event);
		case EMIE_LMOUSE_LEFT_UP:
		case EMIE_RMOUSE_LEFT_UP:
		case EMIE_MMOUSE_LEFT_UP:
		case EMIE_XMOUSE_LEFT_UP:
			if (mouse.EventKind == EMIE_LMOUSE_LEFT_UP && inside && !m_capturing) {
				setPressed(false);
				startCapture();
				return true;
			}
			setPressed(false);
			if (m_capturing) {
				cancelCapture(false);
				return sendClick();
			}
			return passOn(event);
		default:
			return passOn(event);
		}
	}

	case EET_KEY_INPUT_EVENT: {
		const SEvent::SKeyInput &key = event.KeyInput;
		if (key.PressedDown) {
			if (m_capturing) {
				if (key.Key == k_escape)
					return true;
				setPressed(true);
				u32 scancode = key.SystemKeyCode;
				if (scancode == 0) {
					EngineDevice *device = getKeyDevice();
					if (device) {
						scancode = (key.Key >= 1 && key.Key <= 255)
								? device->getScancodeFromKey(Keycode::fromKey(key.Key))
								: device->getScancodeFromKey(Keycode::fromChar(key.Char));
					}
				}
				setKey(KeyPress(KeyPress::SCANCODE, scancode));
				return true;
			}
			if (isActivationKey(key.Key)) {
				setPressed(true);
				return true;
			}
			return passOn(event);
		}
		const bool was_pressed = isPressed();
		setPressed(false);
		if (m_capturing) {
			cancelCapture(false);
			if (key.Key == k_escape)
				return true;
			return sendClick();
		}
		if (was_pressed && isActivationKey(key.Key)) {
			if (m_ignore_next_start)
				m_ignore_next_start = false;
			else
				startCapture();
			return true;
		}
		return passOn(event);
	}

	default: {
		const KeyPressEvent press(event);
		if (!press.key)
			return passOn(event);
		if (press.value > 0.0f) {
			if (!m_capturing)
				return passOn(event);
			setPressed(true);
			setKey(press.key);
			return true;
		}
		if (isPressed() && press.key == m_key) {
			setPressed(false);
			cancelCapture(false);
			return sendClick();
		}
		return passOn(event);
	}
	}
}
