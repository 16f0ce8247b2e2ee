// The pixel operations under texture strings: the alpha blit, its overlay
// form for crack overlays, bringing two images to one size, and the colour
// operations (multiply, screen, colorize, hue-saturation-lightness, overlay
// and hard light, brightness and contrast). A8R8G8B8 images are worked on
// through their rows; other formats pixel by pixel with the same results.
//
// Failures throw BaseException, which the image generation catches to fail
// the one part it was making: a destination that is not A8R8G8B8, or a
// working copy that cannot be made (sizes come from remote texture strings).
#pragma once

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/video/SColor.h"

namespace engine::video
{
class IImage;
}

// Alpha-blends the size-sized rectangle of src at src_pos onto dst at
// dst_pos, clipped to both images.
void blit_with_alpha2(video::IImage *src, video::IImage *dst, v2s32 src_pos, v2s32 dst_pos,
		core::dimension2d<u32> size);

// blit_with_alpha2 from the source's corner. With overlay set only opaque
// destination pixels are touched, and they stay opaque.
void blit_with_alpha(video::IImage *src, video::IImage *dst, v2s32 dst_pos,
		core::dimension2d<u32> size, bool overlay = false);

// Replaces the image of smaller area (b when the areas are equal) by a new
// A8R8G8B8 image of the other's size, scaled by nearest neighbour; the old
// image is dropped. Equal sizes change nothing.
void upscaleImagesToMatchLargest(video::IImage *&a, video::IImage *&b);

// Brings both to one size, then blits all of src onto dst at (0, 0).
void blitBaseImage(video::IImage *&src, video::IImage *&dst);

// Each colour operation works on the rectangle from (0, 0) to the smaller of
// size and the image's size.

// Red, green and blue multiplied by the colour's (alpha untouched).
void apply_multiplication(video::IImage *image, core::dimension2d<u32> size, video::SColor color);

// Red, green and blue screened with the colour's (alpha untouched).
void apply_screen(video::IImage *image, core::dimension2d<u32> size, video::SColor color);

// Visible pixels become the colour (ratio 255, or ratio -1 with an opaque
// colour; keep_alpha scales their own alpha by the colour's instead) or are
// mixed with it by ratio / 255 (the colour's alpha when ratio is -1).
void apply_colorize(video::IImage *image, core::dimension2d<u32> size, video::SColor color,
		int ratio, bool keep_alpha);

// Shifts hue (degrees) and scales saturation and lightness (percent, -100 to
// 100); in colorize mode every pixel gets the hue and saturation, keeping
// its luma as lightness.
void apply_hue_saturation(video::IImage *image, core::dimension2d<u32> size, s32 hue,
		s32 saturation, s32 lightness, bool colorize);

// Overlay (conditioned on dst) or hard light (conditioned on blend); the
// result, with dst's alpha, or blend's for hard light, goes into dst.
void apply_overlay(video::IImage *blend, video::IImage *dst, core::dimension2d<u32> size,
		bool hardlight);

// Brightness and contrast, each -127 to 127; alpha untouched.
void apply_brightness_contrast(video::IImage *image, core::dimension2d<u32> size,
		s32 brightness, s32 contrast);
