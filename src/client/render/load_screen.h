// The geometry of one load screen frame: where the progress bar, its
// filling and the second line go. Kept apart from the drawing so each rule
// can be checked without a window.
#pragma once

#include "base/system/types.h"
#include "engine/core/rect.h"

struct LoadScreenBar
{
	// False when nothing of the bar is drawn.
	bool drawn = false;
	// Whole frame image onto frame_dest.
	core::rect<s32> frame_dest;
	// The filling: fill_source of the filling image onto fill_dest; empty
	// when right <= left.
	core::rect<s32> fill_source;
	core::rect<s32> fill_dest;
	u32 width = 0;
	u32 height = 0;
};

// Progress in percent of the bar: [from, to]. With indef_pos the sliding
// segment moves by dtime (and *indef_pos with it); without, percent above
// 100 gives no bar.
struct LoadScreenRange
{
	bool drawn = false;
	s32 from = 0;
	s32 to = 0;
};
LoadScreenRange loadScreenRange(int percent, f32 *indef_pos, f32 dtime);

// gui_scaling kept to 0.5..20; a value that is no number is 1.
f32 loadScreenGuiScaling(f32 gui_scaling);

LoadScreenBar loadScreenBar(u32 window_w, u32 window_h, u32 image_w, u32 image_h,
		f32 density, f32 gui_scaling, const LoadScreenRange &range);

// The second line's top-left corner: half a line inside the bar's left end,
// or centred without a bar; below the centre by half the taller of bar and
// line plus half a line.
v2s32 loadScreenSubTextPos(u32 window_w, u32 window_h, const LoadScreenBar &bar, u32 line_height,
		u32 sub_width);
