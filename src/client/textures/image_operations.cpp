#include "client/textures/image_operations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/system/exceptions.h"
#include "client/textures/image_helpers.h"
#include "engine/video/IImage.h"
#include "engine/video/image.h"

namespace
{

// The clipped overlap of a blit: source and destination starts and the
// number of columns and rows; empty when there is nothing to draw.
struct BlitSpan
{
	s64 src_x = 0, src_y = 0, dst_x = 0, dst_y = 0;
	s64 cols = 0, rows = 0;
};

// Clips one axis: parts of the rectangle before either image's start are
// skipped on both sides alike, then the run is cut to what both images and
// the requested length hold.
void clip_blit_axis(s64 src, s64 dst, s64 length, s64 src_extent, s64 dst_extent,
		s64 &src_start, s64 &dst_start, s64 &count)
{
	if (dst < 0) {
		src -= dst;
		length += dst;
		dst = 0;
	}
	if (src < 0) {
		dst -= src;
		length += src;
		src = 0;
	}
	count = std::min({length, src_extent - src, dst_extent - dst});
	if (count < 0)
		count = 0;
	src_start = src;
	dst_start = dst;
}

BlitSpan clip_blit(const video::IImage *src, const video::IImage *dst, v2s32 src_pos,
		v2s32 dst_pos, core::dimension2d<u32> size)
{
	BlitSpan span;
	const core::dimension2d<u32> ss = src->getDimension(), ds = dst->getDimension();
	clip_blit_axis(src_pos.X, dst_pos.X, size.Width, ss.Width, ds.Width, span.src_x, span.dst_x,
			span.cols);
	clip_blit_axis(src_pos.Y, dst_pos.Y, size.Height, ss.Height, ds.Height, span.src_y, span.dst_y,
			span.rows);
	if (span.rows == 0)
		span.cols = 0;
	return span;
}

// The source as A8R8G8B8: itself, or a converted copy that the holder drops.
class ArgbSource
{
public:
	explicit ArgbSource(video::IImage *src)
	{
		if (src->getColorFormat() == video::ECF_A8R8G8B8) {
			m_image = src;
			return;
		}
		m_copy = convertedImage(src, video::ECF_A8R8G8B8);
		if (!m_copy)
			throw BaseException("blit_with_alpha(): the source image could not be converted "
					"to ECF_A8R8G8B8");
		m_image = m_copy;
	}
	~ArgbSource()
	{
		if (m_copy)
			m_copy->drop();
	}
	ArgbSource(const ArgbSource &) = delete;
	ArgbSource &operator=(const ArgbSource &) = delete;

	video::IImage *get() const { return m_image; }

private:
	video::IImage *m_image = nullptr;
	video::IImage *m_copy = nullptr;
};

void require_argb_destination(const video::IImage *dst)
{
	if (dst->getColorFormat() != video::ECF_A8R8G8B8)
		throw BaseException("blit_with_alpha() supports only ECF_A8R8G8B8 destination images.");
}

inline u32 mix_channel(u32 d, u32 s, u32 sa)
{
	return (d * (255 - sa) + s * sa) / 255;
}

// Runs blend(source word, destination word&) over the clipped overlap.
template <typename Blend>
void blit_rows(video::IImage *src, video::IImage *dst, v2s32 src_pos, v2s32 dst_pos,
		core::dimension2d<u32> size, Blend blend)
{
	require_argb_destination(dst);
	if (size.Width == 0 || size.Height == 0)
		return;
	const BlitSpan span = clip_blit(src, dst, src_pos, dst_pos, size);
	if (span.cols == 0)
		return;
	ArgbSource source(src);
	const video::IImage *s = source.get();
	for (s64 row = 0; row < span.rows; ++row) {
		const u32 *srow = argbRow(s, static_cast<u32>(span.src_y + row)) + span.src_x;
		u32 *drow = argbRow(dst, static_cast<u32>(span.dst_y + row)) + span.dst_x;
		for (s64 col = 0; col < span.cols; ++col)
			blend(srow[col], drow[col]);
	}
}

void replace_by_scaled(video::IImage *&image, core::dimension2d<u32> size)
{
	video::IImage *scaled = video::createImageChecked(video::ECF_A8R8G8B8, size);
	if (!scaled)
		throw BaseException("upscaleImagesToMatchLargest(): no image of " +
				std::to_string(size.Width) + "x" + std::to_string(size.Height) + " could be made");
	scaled->fill(video::SColor(0));
	image->copyToScaling(scaled);
	image->drop();
	image = scaled;
}

inline u32 clamp_byte(s64 v)
{
	return static_cast<u32>(std::clamp<s64>(v, 0, 255));
}

// Truncates towards zero into 0..255; NaN (a degenerate slope) gives 0.
inline u32 truncate_to_byte(f32 v)
{
	if (!(v > 0.0f))
		return 0;
	return v >= 255.0f ? 255 : static_cast<u32>(v);
}

} // namespace

void blit_with_alpha2(video::IImage *src, video::IImage *dst, v2s32 src_pos, v2s32 dst_pos,
		core::dimension2d<u32> size)
{
	blit_rows(src, dst, src_pos, dst_pos, size, [](u32 s, u32 &d) {
		const u32 sa = s >> 24;
		if (sa == 0)
			return;
		const u32 da = d >> 24;
		if (sa == 255 || da == 0) {
			d = s;
			return;
		}
		const u32 r = mix_channel((d >> 16) & 0xff, (s >> 16) & 0xff, sa);
		const u32 g = mix_channel((d >> 8) & 0xff, (s >> 8) & 0xff, sa);
		const u32 b = mix_channel(d & 0xff, s & 0xff, sa);
		const u32 a = da + (255 - da) * sa * sa / 65025;
		d = a << 24 | r << 16 | g << 8 | b;
	});
}

void blit_with_alpha(video::IImage *src, video::IImage *dst, v2s32 dst_pos,
		core::dimension2d<u32> size, bool overlay)
{
	if (!overlay) {
		blit_with_alpha2(src, dst, v2s32(0, 0), dst_pos, size);
		return;
	}
	blit_rows(src, dst, v2s32(0, 0), dst_pos, size, [](u32 s, u32 &d) {
		const u32 sa = s >> 24;
		if ((d >> 24) != 255 || sa == 0)
			return;
		if (sa == 255) {
			d = s;
			return;
		}
		const u32 r = mix_channel((d >> 16) & 0xff, (s >> 16) & 0xff, sa);
		const u32 g = mix_channel((d >> 8) & 0xff, (s >> 8) & 0xff, sa);
		const u32 b = mix_channel(d & 0xff, s & 0xff, sa);
		d = 0xff000000u | r << 16 | g << 8 | b;
	});
}

void upscaleImagesToMatchLargest(video::IImage *&a, video::IImage *&b)
{
	const core::dimension2d<u32> as = a->getDimension(), bs = b->getDimension();
	if (as == bs)
		return;
	if (u64(as.Width) * as.Height < u64(bs.Width) * bs.Height)
		replace_by_scaled(a, bs);
	else
		replace_by_scaled(b, as);
}

void blitBaseImage(video::IImage *&src, video::IImage *&dst)
{
	upscaleImagesToMatchLargest(dst, src);
	blit_with_alpha2(src, dst, v2s32(0, 0), v2s32(0, 0), dst->getDimension());
}

void apply_multiplication(video::IImage *image, core::dimension2d<u32> size, video::SColor color)
{
	const u32 cr = color.getRed(), cg = color.getGreen(), cb = color.getBlue();
	forEachPixel(image, size, [=](video::SColor &p) {
		p.set(p.getAlpha(), p.getRed() * cr / 255, p.getGreen() * cg / 255, p.getBlue() * cb / 255);
	});
}

void apply_screen(video::IImage *image, core::dimension2d<u32> size, video::SColor color)
{
	const u32 cr = color.getRed(), cg = color.getGreen(), cb = color.getBlue();
	auto screen = [](u32 v, u32 c) { return 255 - (255 - v) * (255 - c) / 255; };
	forEachPixel(image, size, [=](video::SColor &p) {
		p.set(p.getAlpha(), screen(p.getRed(), cr), screen(p.getGreen(), cg),
				screen(p.getBlue(), cb));
	});
}

void apply_colorize(video::IImage *image, core::dimension2d<u32> size, video::SColor color,
		int ratio, bool keep_alpha)
{
	const u32 ca = color.getAlpha();
	if (ratio == 255 || (ratio == -1 && ca == 255)) {
		forEachPixel(image, size, [=](video::SColor &p) {
			const u32 a = p.getAlpha();
			if (a == 0)
				return;
			p = color;
			if (keep_alpha)
				p.setAlpha(a * ca / 255);
		});
		return;
	}
	const f32 r = std::min(static_cast<f32>(ratio == -1 ? ca : static_cast<u32>(ratio)) / 255.0f, 1.0f);
	auto mix = [r](u32 v, u32 c) {
		return static_cast<u32>(std::floor(static_cast<f32>(v) * (1.0f - r) +
				static_cast<f32>(c) * r + 0.5f));
	};
	forEachPixel(image, size, [=](video::SColor &p) {
		if (p.getAlpha() == 0)
			return;
		p.set(mix(p.getAlpha(), ca), mix(p.getRed(), color.getRed()),
				mix(p.getGreen(), color.getGreen()), mix(p.getBlue(), color.getBlue()));
	});
}

namespace
{

constexpr f32 k_hsl_epsilon = 0.000001f;

f32 hsl_channel(f32 p, f32 q, f32 t)
{
	if (t < 0.0f)
		t += 1.0f;
	else if (t > 1.0f)
		t -= 1.0f;
	if (t < 1.0f / 6.0f)
		return p + (q - p) * 6.0f * t;
	if (t < 0.5f)
		return q;
	if (t < 2.0f / 3.0f)
		return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
	return p;
}

u32 store_unit(f32 v)
{
	return truncate_to_byte(std::floor(v * 255.0f + 0.5f));
}

} // namespace

void apply_hue_saturation(video::IImage *image, core::dimension2d<u32> size, s32 hue,
		s32 saturation, s32 lightness, bool colorize)
{
	const f32 sf = static_cast<f32>(saturation) / 100.0f;
	const f32 lf = static_cast<f32>(lightness) / 100.0f;
	const f32 colorize_s = static_cast<f32>(std::clamp(saturation, 0, 100));
	auto scale_lightness = [lf](f32 l) { return lf < 0.0f ? l * (lf + 1.0f) : l + lf * (100.0f - l); };

	forEachPixel(image, size, [&](video::SColor &p) {
		const f32 red = static_cast<f32>(p.getRed()) / 255.0f;
		const f32 green = static_cast<f32>(p.getGreen()) / 255.0f;
		const f32 blue = static_cast<f32>(p.getBlue()) / 255.0f;
		f32 h = 0.0f, s = 0.0f, l = 0.0f;
		if (colorize) {
			const f32 y = 0.3f * red + 0.59f * green + 0.11f * blue;
			l = (lf < 0.0f ? y * (lf + 1.0f) : y * (1.0f - lf) + lf) * 100.0f;
			s = colorize_s;
		} else {
			const f32 mx = std::max({red, green, blue});
			const f32 mn = std::min({red, green, blue});
			const f32 chroma = mx - mn;
			l = 50.0f * (mx + mn);
			if (chroma > k_hsl_epsilon) {
				s = chroma / (l <= 50.0f ? mx + mn : 2.0f - mx - mn) * 100.0f;
				if (std::fabs(mx - red) <= k_hsl_epsilon)
					h = 60.0f * (green - blue) / chroma;
				else if (std::fabs(mx - green) <= k_hsl_epsilon)
					h = 60.0f * ((blue - red) / chroma + 2.0f);
				else
					h = 60.0f * ((red - green) / chroma + 4.0f);
				while (h < 0.0f)
					h += 360.0f;
			}
			l = scale_lightness(l);
			s = std::clamp(s * (sf + 1.0f), 0.0f, 100.0f);
		}
		h = std::fmod(h + static_cast<f32>(hue), 360.0f);
		if (h < 0.0f)
			h += 360.0f;

		const f32 unit_l = l / 100.0f;
		f32 r2 = unit_l, g2 = unit_l, b2 = unit_l;
		if (s > k_hsl_epsilon) {
			const f32 q = s / 100.0f * (l <= 50.0f ? unit_l : 1.0f - unit_l) + unit_l;
			const f32 pp = 2.0f * unit_l - q;
			const f32 t = h / 360.0f;
			r2 = hsl_channel(pp, q, t + 1.0f / 3.0f);
			g2 = hsl_channel(pp, q, t);
			b2 = hsl_channel(pp, q, t - 1.0f / 3.0f);
		}
		p.set(p.getAlpha(), store_unit(r2), store_unit(g2), store_unit(b2));
	});
}

void apply_overlay(video::IImage *blend, video::IImage *dst, core::dimension2d<u32> size,
		bool hardlight)
{
	const core::dimension2d<u32> bs = blend->getDimension();
	size.Width = std::min(size.Width, bs.Width);
	size.Height = std::min(size.Height, bs.Height);
	auto mix = [](u32 a, u32 b) {
		const f32 fa = static_cast<f32>(a) / 255.0f, fb = static_cast<f32>(b) / 255.0f;
		const f32 v = fa < 0.5f ? 2.0f * fa * fb : 1.0f - 2.0f * (1.0f - fa) * (1.0f - fb);
		return truncate_to_byte(v * 255.0f);
	};
	forEachPixelAt(dst, size, [&](u32 x, u32 y, video::SColor &d) {
		const video::SColor o = blend->getPixel(x, y);
		const video::SColor a = hardlight ? o : d, b = hardlight ? d : o;
		d.set(a.getAlpha(), mix(a.getRed(), b.getRed()), mix(a.getGreen(), b.getGreen()),
				mix(a.getBlue(), b.getBlue()));
	});
}

void apply_brightness_contrast(video::IImage *image, core::dimension2d<u32> size,
		s32 brightness, s32 contrast)
{
	const f32 angle = std::atan(1.0f - static_cast<f32>(std::abs(brightness)) / 127.0f);
	const f32 c = static_cast<f32>(contrast) / 128.0f;
	const f32 slope = c <= 0.0f ?
			std::tan(angle + c * angle) :
			static_cast<f32>(std::tan(static_cast<f64>(angle) +
					(std::numbers::pi / 2.0 - static_cast<f64>(angle)) * static_cast<f64>(c)));
	const f32 b = static_cast<f32>(brightness) * 127.5f / 127.0f;
	const f32 offset = slope <= 1.0f ? b + 127.5f - 127.5f * slope : 127.5f - slope * (127.5f - b);
	auto adjust = [=](u32 v) {
		return truncate_to_byte(static_cast<f32>(v) * slope + offset + 0.5f);
	};
	forEachPixel(image, size, [&](video::SColor &p) {
		p.set(p.getAlpha(), adjust(p.getRed()), adjust(p.getGreen()), adjust(p.getBlue()));
	});
}
