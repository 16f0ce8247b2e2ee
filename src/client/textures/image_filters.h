// Filters that prepare images for display: transparent pixels given their
// visible neighbours' colours (so filtering and mip-maps show no dark
// fringes), the average colour, scaling by area averaging, masking and the
// eight flips and quarter turns.
#pragma once

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/video/SColor.h"

namespace engine::video
{
class IImage;
}

// Pixels with alpha at or below threshold take the alpha-weighted colour of
// their visible neighbours, spreading outwards a few pixels (fewer for
// large images); alphas stay as they are.
void imageCleanTransparent(video::IImage *image, u32 threshold);

// The average of up to 16 x 16 samples of the visible pixels, in linear
// light; opaque black when nothing is visible.
video::SColor imageAverageColor(const video::IImage *image);
// The least alpha of all pixels; 0 for an image without pixels.
u8 imageMinAlpha(const video::IImage *image);

// Fills all of dest from the rectangle of src by area averaging.
void imageScaleNNAA(video::IImage *src, const core::rect<s32> &srcrect, video::IImage *dest);

// ANDs every byte of image with mask's; both must share format and size
// (BaseException otherwise).
void imageApplyMask(video::IImage *image, const video::IImage *mask);

// Transform numbers: 0 identity, 1 a quarter turn counter-clockwise, 2 a
// half turn, 3 a quarter turn clockwise, 4 flip in X, 5 flip in X then a
// quarter turn, 6 flip in Y, 7 flip in Y then a quarter turn.
core::dimension2d<u32> imageTransformDimension(u32 transform, core::dimension2d<u32> size);

// Fills dst, made with imageTransformDimension's size and src's format,
// with src transformed; BaseException on mismatched formats or pixels of a
// size other than 1, 2 or 4 bytes.
void imageTransform(u32 transform, const video::IImage *src, video::IImage *dst);
