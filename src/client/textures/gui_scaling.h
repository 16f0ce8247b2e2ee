// GUI images drawn at sizes other than their textures'. With the setting
// "gui_scaling_filter" on they are scaled once on the CPU by area averaging
// (transparent pixels first given their neighbours' colours, so no dark
// fringes appear) and the scaled textures are kept per source region and
// size; with it off the driver stretches them. Also nine-slice drawing:
// fixed corners, edges stretched one way and the centre both ways.
// Main thread only; the caches are process-wide.
#pragma once

#include "base/system/types.h"
#include "engine/core/rect.h"
#include "engine/io/path.h"
#include "engine/video/SColor.h"

class HeldBytesAccount;

namespace engine::video
{
class IImage;
class ITexture;
class IVideoDriver;
} // namespace engine::video

// The account (not owned; null: none) that the kept copies and the scaled
// textures are charged to from now on, beside what else the server made
// the game hold: a copy without room is not kept, and a scaled texture
// without room is not made (the texture is drawn unscaled). What was
// charged to the account before is given back to it.
void guiScalingChargeTo(HeldBytesAccount *account);

// Keeps a copy of a freshly made texture's image under its name, so that
// scaling never reads the texture back from the GPU.
void guiScalingCache(const io::path &key, video::IVideoDriver *driver, video::IImage *value);

// Forgets every kept image and removes the scaled textures from their
// driver.
void guiScalingCacheClear();

// The texture to draw src's srcrect into destrect with: a scaled copy, or
// src itself when scaling is off or not possible. Null for a null src.
video::ITexture *guiScalingResizeCached(video::IVideoDriver *driver, video::ITexture *src,
		const core::rect<s32> &srcrect, const core::rect<s32> &destrect);

// The whole texture scaled to width x height.
video::ITexture *guiScalingImageButton(video::IVideoDriver *driver, video::ITexture *src,
		s32 width, s32 height);

// As the driver's draw2DImage with a destination rectangle, through the
// scaling cache.
void draw2DImageFilterScaled(video::IVideoDriver *driver, video::ITexture *txr,
		const core::rect<s32> &destrect, const core::rect<s32> &srcrect,
		const core::rect<s32> *cliprect = nullptr, const video::SColor *const colors = nullptr,
		bool usealpha = false);

// Nine slices of srcrect into destrect. middle is in srcrect's own
// coordinates: its upper left corner gives the left and top borders; a
// right or bottom edge of 0 or more is measured from srcrect's left or top,
// a negative one is the border itself, negated.
void draw2DImage9Slice(video::IVideoDriver *driver, video::ITexture *texture,
		const core::rect<s32> &destrect, const core::rect<s32> &srcrect,
		const core::rect<s32> &middle, const core::rect<s32> *cliprect = nullptr,
		const video::SColor *const colors = nullptr);
