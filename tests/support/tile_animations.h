// Tile animations for test cases, in one line each.
#pragma once

#include "world/common/tileanimation.h"

namespace vxtest
{

inline TileAnimationParams vertical_frames(int aspect_w, int aspect_h, f32 length)
{
	TileAnimationParams a;
	a.type = TAT_VERTICAL_FRAMES;
	a.vertical_frames.aspect_w = aspect_w;
	a.vertical_frames.aspect_h = aspect_h;
	a.vertical_frames.length = length;
	return a;
}

inline TileAnimationParams sheet_2d(int frames_w, int frames_h, f32 frame_length)
{
	TileAnimationParams a;
	a.type = TAT_SHEET_2D;
	a.sheet_2d.frames_w = frames_w;
	a.sheet_2d.frames_h = frames_h;
	a.sheet_2d.frame_length = frame_length;
	return a;
}

} // namespace vxtest
