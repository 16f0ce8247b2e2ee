// Where the main menu draws its four image layers on a screen: the
// background (tiled, or scaled to cover the screen), the overlay over the
// clouds, the footer along the bottom and the header above the form. Pure
// geometry, so the drawing code and its tests share one answer.
#pragma once

#include <optional>
#include <vector>

#include "base/system/types.h"
#include "engine/core/rect.h"

enum texture_layer
{
	TEX_LAYER_BACKGROUND = 0,
	TEX_LAYER_OVERLAY,
	TEX_LAYER_HEADER,
	TEX_LAYER_FOOTER,
	TEX_LAYER_MAX
};

namespace menu_layers
{

// The overlay: the whole screen, none on a screen without pixels.
std::optional<core::rect<s32>> overlayRect(v2u32 screen);
// Tiles of max(texture, min_size) from (0, 0) until the screen is covered;
// the last row and column run past the edges.
std::vector<core::rect<s32>> backgroundTiles(v2u32 screen, v2u32 texture, u32 min_size);
// The texture scaled to cover the screen with its aspect kept, centred: it
// runs past the screen on one axis.
core::rect<s32> backgroundCover(v2u32 screen, v2u32 texture);
// Full width at the bottom; none when it would reach into the form's area.
std::optional<core::rect<s32>> footerRect(v2u32 screen, v2u32 texture);
// Half the screen wide, shrunk and moved to fit above the form whose top
// edge is menu_top; none when there is no room.
std::optional<core::rect<s32>> headerRect(v2u32 screen, v2u32 texture, s32 menu_top);

} // namespace menu_layers
