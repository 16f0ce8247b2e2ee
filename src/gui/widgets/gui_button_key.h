// A styled button that binds a key: a click starts capturing ("Press
// Button"), and the next keyboard key, mouse button or gamepad input
// becomes its key, shown by its readable name. The key's setting text is
// what getText gives back and setText takes.
#pragma once

#include <string>

#include "client/game/key_press.h"
#include "gui/widgets/gui_button.h"

class GUIButtonKey : public GUIButton
{
public:
	using GUIButton::GUIButton;

	// Under the root when parent is null; the parent holds the only
	// reference when this returns. text is a key setting text; text and
	// tooltiptext may be null.
	static GUIButtonKey *addButton(gui::IGUIEnvironment *environment, const core::rect<s32> &rectangle,
			ISimpleTextureSource *tsrc, gui::IGUIElement *parent, s32 id, const wchar_t *text,
			const wchar_t *tooltiptext = nullptr);

	bool OnEvent(const SEvent &event) override;
	// text: a key setting text; the caption becomes the key's name.
	void setText(const wchar_t *text) override;
	// The key setting text, not the caption.
	const wchar_t *getText() const override { return m_keysym.c_str(); }

	void setKey(const KeyPress &key);
	const KeyPress &getKey() const { return m_key; }
	bool isCapturing() const { return m_capturing; }

private:
	void startCapture();
	void cancelCapture(bool cancelled);
	void setCaption(const std::wstring &caption);
	bool passOn(const SEvent &event);
	bool sendClick();
	bool isInside(s32 x, s32 y) const;

	bool m_capturing = false;
	// A touch tap that cancelled the capture must not start it again when
	// its release arrives.
	bool m_ignore_next_start = false;
	KeyPress m_key;
	std::wstring m_keysym;
};
