#include "gui/menus/status_text_helper.h"

#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/widgets/static_text.h"

namespace
{
// Height of the main menu's band at the bottom of the window.
constexpr s32 k_status_band_height = 40;
// How far above the window's bottom a game message ends: clear of the hotbar.
constexpr s32 k_status_game_lift = 150;

video::SColor withAlphaScaled(video::SColor color, f32 factor)
{
	color.setAlpha(static_cast<u32>(color.getAlpha() * factor));
	return color;
}
} // namespace

StatusTextHelper::StatusTextHelper(gui::IGUIEnvironment *env, gui::IGUIElement *parent)
{
	if (!env)
		return;
	m_element = widgets::StaticText::add(env, L"", core::rect<s32>(0, 0, 0, 0), false, false, parent, -1, false);
	m_element->grab();
	m_element->setVisible(false);
	if (gui::IGUISkin *skin = env->getSkin())
		m_initial_color = skin->getColor(gui::EGDC_BUTTON_TEXT);
	else
		m_initial_color = video::SColor(0xff000000);
}

StatusTextHelper::~StatusTextHelper()
{
	if (m_element) {
		m_element->remove();
		m_element->drop();
	}
}

void StatusTextHelper::showStatusText(const std::wstring &text)
{
	m_text = text;
	m_time_shown = 0.0f;
	m_fade = 0.0f;
}

void StatusTextHelper::clearStatusText()
{
	m_text.clear();
	m_time_shown = 0.0f;
	m_fade = 0.0f;
	if (m_element)
		m_element->setVisible(false);
}

void StatusTextHelper::setVisible(bool visible)
{
	if (m_element)
		m_element->setVisible(visible);
}

void StatusTextHelper::setGameStyle()
{
	m_duration = 1.5f;
	m_draw_background = false;
	m_bottom_placement = false;
	m_vertical_alignment = gui::EGUIA_UPPERLEFT;
}

void StatusTextHelper::setMainMenuStyle()
{
	m_duration = 3.0f;
	m_background_color = video::SColor(0xdc000000);
	m_draw_background = true;
	m_bottom_placement = true;
	m_vertical_alignment = gui::EGUIA_CENTER;
}

void StatusTextHelper::update(f32 dtime)
{
	if (!m_element || m_text.empty())
		return;
	update(dtime, RenderingEngine::getWindowSize());
}

void StatusTextHelper::update(f32 dtime, v2u32 window_size)
{
	if (!m_element || m_text.empty())
		return;
	m_time_shown += dtime;
	if (m_time_shown >= m_duration) {
		clearStatusText();
		return;
	}
	m_fade = m_time_shown / m_duration;

	m_element->setText(m_text.c_str());
	m_element->setVisible(true);
	m_element->setTextAlignment(gui::EGUIA_CENTER, m_vertical_alignment);

	const s32 w = static_cast<s32>(window_size.X);
	const s32 h = static_cast<s32>(window_size.Y);
	if (m_bottom_placement) {
		m_element->setRelativePosition(core::rect<s32>(0, h - k_status_band_height, w, h));
	} else {
		const s32 tw = m_element->getTextWidth();
		const s32 th = m_element->getTextHeight();
		const s32 left = (w - tw) / 2;
		m_element->setRelativePosition(
				core::rect<s32>(left, h - k_status_game_lift - th, left + tw, h - k_status_game_lift));
	}
	m_element->updateAbsolutePosition();

	const f32 factor = 1.0f - m_fade * m_fade;
	if (m_draw_background)
		m_element->setBackgroundColor(withAlphaScaled(m_background_color, factor));
	m_element->setDrawBackground(m_draw_background);
	m_element->setOverrideColor(withAlphaScaled(m_initial_color, factor));
	m_element->enableOverrideColor(true);
}
