// The game's side of the touch controls: the HUD tells them where the
// hotbar slots are, the interaction step takes their shoot line and lets
// them turn taps into the dig and place keys for what is pointed at.
// Every function is a no-op while the player has no touch controls.
// Main thread only.
#pragma once

#include <optional>

#include "engine/core/line3d.h"
#include "world/items/itemdef.h"

class TouchControls;
struct HudSources;

// The game's touch controls, or null while the player has none.
TouchControls *game_touch_controls();

// Lets the HUD report each hotbar slot it draws to the touch controls
// present at that moment (they come and go with the setting).
void connect_touch_hotbar(HudSources &sources);

// The touch controls' ray from the last tap when they replace the
// crosshair ("tap" style); nothing otherwise.
std::optional<core::line3d<f32>> touch_shoot_line();

// Presses and releases dig and place as the taps ask for the mode;
// false when there are no touch controls.
bool apply_touch_context(TouchInteractionMode mode);
