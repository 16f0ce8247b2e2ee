// The program's look of the engine's GUI skin: colours, sizes for the GUI
// scale, scroll-bar behaviour and a check-box icon sharp at large scales.
#pragma once

#include <string>

namespace engine::gui
{
class IGUIEnvironment;
}
namespace engine::video
{
class IVideoDriver;
}

// The skin scale: the setting "gui_scaling" kept within 0.5..20 (1 when it
// is not a number), times the display density.
float gui_skin_scale(float display_density);

// Applies the settings to the environment's skin. The skin's own check-box
// icon is remembered on the first call and restored at scales up to 1.5;
// each larger check-box image under share_path is loaded once per process.
void apply_gui_skin_settings(engine::gui::IGUIEnvironment *env, engine::video::IVideoDriver *driver,
		float display_density, const std::string &share_path);
