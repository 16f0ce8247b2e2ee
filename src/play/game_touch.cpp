#include "play/game_touch.h"

#include "client/game/hud.h"
#include "client/game/menu_manager.h"
#include "gui/touch/touch_controls.h"

TouchControls *game_touch_controls()
{
	return dynamic_cast<TouchControls *>(g_touchcontrols);
}

void connect_touch_hotbar(HudSources &sources)
{
	// Looked up at each call: the controls may be made or deleted between
	// frames while the HUD lives on.
	sources.hotbar_slot_drawn = [](s32 index, const core::rect<s32> &rect) {
		if (TouchControls *touch = game_touch_controls(); touch && index >= 0 && index <= 0xFFFF)
			touch->registerHotbarRect(static_cast<u16>(index), rect);
	};
	sources.hotbar_cleared = [] {
		if (TouchControls *touch = game_touch_controls())
			touch->resetHotbarRects();
	};
}

std::optional<core::line3d<f32>> touch_shoot_line()
{
	const TouchControls *touch = game_touch_controls();
	if (!touch || touch->getInteractionStyle() != TAP)
		return std::nullopt;
	return touch->m_shootline;
}

bool apply_touch_context(TouchInteractionMode mode)
{
	TouchControls *touch = game_touch_controls();
	if (!touch)
		return false;
	touch->applyContextControls(mode);
	return true;
}
