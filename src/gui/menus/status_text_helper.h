// One short message shown for a while and faded out (a saved screenshot, a
// menu notice). The game keeps its message above the hotbar without a
// background; the main menu puts it in a dark band at the bottom.
#pragma once

#include <string>

#include "base/system/types.h"
#include "engine/gui/gui_element_types.h"
#include "engine/video/SColor.h"

namespace engine::gui
{
class IGUIEnvironment;
class IGUIElement;
class IGUIStaticText;
} // namespace engine::gui

class StatusTextHelper
{
public:
	// Without an environment nothing is ever made and every call is
	// harmless.
	StatusTextHelper(engine::gui::IGUIEnvironment *env, engine::gui::IGUIElement *parent);
	~StatusTextHelper();
	StatusTextHelper(const StatusTextHelper &) = delete;
	StatusTextHelper &operator=(const StatusTextHelper &) = delete;

	// Restarts the timer at full opacity; shown from the next update.
	void showStatusText(const std::wstring &text);
	void clearStatusText();
	void setVisible(bool visible);

	void setGameStyle();
	void setMainMenuStyle();

	// Advances the timer and lays the text out on the current window.
	void update(f32 dtime);
	// The same on a window of the given size.
	void update(f32 dtime, v2u32 window_size);

	const std::wstring &getText() const { return m_text; }
	f32 getFade() const { return m_fade; }
	f32 getDuration() const { return m_duration; }
	engine::gui::IGUIStaticText *getElement() const { return m_element; }

private:
	engine::gui::IGUIStaticText *m_element = nullptr;
	std::wstring m_text;
	f32 m_time_shown = 0.0f;
	f32 m_duration = 1.5f;
	f32 m_fade = 0.0f;
	engine::video::SColor m_initial_color{0xff000000};
	engine::video::SColor m_background_color{0};
	bool m_draw_background = false;
	bool m_bottom_placement = false;
	engine::gui::EGUI_ALIGNMENT m_vertical_alignment = engine::gui::EGUIA_UPPERLEFT;
};
