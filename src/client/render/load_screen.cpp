#include "client/render/load_screen.h"

#include <algorithm>
#include <cmath>

LoadScreenRange loadScreenRange(int percent, f32 *indef_pos, f32 dtime)
{
	LoadScreenRange r;
	if (indef_pos) {
		f32 pos = *indef_pos + (std::isfinite(dtime) ? dtime : 0.0f) * 50.0f;
		pos = std::fmod(pos, 140.0f);
		if (!(pos >= 0.0f))
			pos = 0.0f;
		*indef_pos = pos;
		const s32 p = (s32)pos;
		r.from = std::max(p - 40, 0);
		r.to = std::min(p, 100);
		r.drawn = true;
		return r;
	}
	if (percent > 100)
		return r;
	r.from = 0;
	r.to = std::max(percent, 0);
	r.drawn = true;
	return r;
}

f32 loadScreenGuiScaling(f32 gui_scaling)
{
	if (!(gui_scaling == gui_scaling))
		return 1.0f;
	return std::clamp(gui_scaling, 0.5f, 20.0f);
}

LoadScreenBar loadScreenBar(u32 window_w, u32 window_h, u32 image_w, u32 image_h,
		f32 density, f32 gui_scaling, const LoadScreenRange &range)
{
	LoadScreenBar bar;
	if (!range.drawn || image_w == 0 || image_h == 0)
		return bar;
	const f32 w = std::clamp<f32>(image_w, 200.0f, 600.0f);
	const f32 h = std::clamp<f32>(image_h, 24.0f, 72.0f);
	const f32 scale = (std::isfinite(density) && density > 0 ? density : 1.0f) *
			loadScreenGuiScaling(gui_scaling);
	const u32 bw = (u32)(w * scale), bh = (u32)(h * scale);
	const u32 x0 = (window_w - bw) / 2, y0 = (window_h - bh) / 2;
	bar.drawn = true;
	bar.width = bw;
	bar.height = bh;
	bar.frame_dest = core::rect<s32>(x0, y0, x0 + bw, y0 + bh);
	const u32 from = (u32)range.from, to = (u32)range.to;
	bar.fill_source = core::rect<s32>(from * image_w / 100, 0, to * image_w / 100, image_h);
	bar.fill_dest = core::rect<s32>(x0 + from * bw / 100, y0, x0 + to * bw / 100, y0 + bh);
	return bar;
}

v2s32 loadScreenSubTextPos(u32 window_w, u32 window_h, const LoadScreenBar &bar, u32 line_height,
		u32 sub_width)
{
	const s32 cx = window_w / 2, cy = window_h / 2;
	const f32 m = (s32)(line_height * 0.5f);
	const f32 bw = bar.drawn ? bar.width : 0, bh = bar.drawn ? bar.height : 0;
	const s32 x = cx + (s32)(bw > 0 ? (m - bw * 0.5f) : (-(f32)sub_width * 0.5f));
	const s32 y = cy + (s32)(std::max<f32>(bh, line_height) * 0.5f + m);
	return v2s32(x, y);
}
