#include "client/textures/image_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/system/exceptions.h"
#include "client/textures/image_helpers.h"
#include "engine/video/IImage.h"

namespace
{

// sRGB byte to linear light, filled before main.
const std::array<f32, 256> srgb_to_linear_lut = [] {
	std::array<f32, 256> lut{};
	for (int i = 0; i < 256; ++i) {
		const f32 c = static_cast<f32>(i) / 255.0f;
		lut[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
	}
	return lut;
}();

f32 linear_to_srgb(f32 v)
{
	return v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}

// Reads and writes pixels of one image: rows of words for A8R8G8B8, the
// image's own accessors otherwise.
class PixelAccess
{
public:
	explicit PixelAccess(video::IImage *image) :
		m_image(image),
		m_argb(image->getColorFormat() == video::ECF_A8R8G8B8 && image->getData())
	{}
	video::SColor get(u32 x, u32 y) const
	{
		return m_argb ? video::SColor(argbRow(m_image, y)[x]) : m_image->getPixel(x, y);
	}
	void set(u32 x, u32 y, video::SColor c)
	{
		if (m_argb)
			argbRow(m_image, y)[x] = c.color;
		else
			m_image->setPixel(x, y, c, false);
	}

private:
	video::IImage *m_image;
	bool m_argb;
};

struct PixelBox
{
	u32 min_x, min_y, max_x, max_y;
	void include(u32 x, u32 y)
	{
		min_x = std::min(min_x, x);
		min_y = std::min(min_y, y);
		max_x = std::max(max_x, x);
		max_y = std::max(max_y, y);
	}
};

} // namespace

void imageCleanTransparent(video::IImage *image, u32 threshold)
{
	const core::dimension2d<u32> dim = image->getDimension();
	const u32 w = dim.Width, h = dim.Height;
	if (w == 0 || h == 0)
		return;
	PixelAccess pixels(image);
	const size_t count = size_t(w) * h;

	std::vector<bool> visible(count, false);
	PixelBox box{w, h, 0, 0};
	size_t visible_count = 0;
	for (u32 y = 0; y < h; ++y) {
		for (u32 x = 0; x < w; ++x) {
			if (pixels.get(x, y).getAlpha() > threshold) {
				visible[size_t(y) * w + x] = true;
				box.include(x, y);
				++visible_count;
			}
		}
	}
	if (visible_count == 0 || visible_count == count)
		return;

	// Large images need few passes: their edges are far apart in texels
	// and their fringes small on screen.
	int passes = 11 - static_cast<int>(std::max(w, h) / 16);
	if (passes < 3)
		passes = 2;

	std::vector<bool> next = visible;
	for (int pass = 0; pass < passes; ++pass) {
		const u32 x0 = box.min_x > 0 ? box.min_x - 1 : 0;
		const u32 y0 = box.min_y > 0 ? box.min_y - 1 : 0;
		const u32 x1 = std::min(box.max_x + 1, w - 1);
		const u32 y1 = std::min(box.max_y + 1, h - 1);
		for (u32 y = y0; y <= y1; ++y) {
			for (u32 x = x0; x <= x1; ++x) {
				if (visible[size_t(y) * w + x])
					continue;
				u32 sum_r = 0, sum_g = 0, sum_b = 0, sum_w = 0;
				const u32 ny0 = y > 0 ? y - 1 : 0, ny1 = std::min(y + 1, h - 1);
				const u32 nx0 = x > 0 ? x - 1 : 0, nx1 = std::min(x + 1, w - 1);
				for (u32 ny = ny0; ny <= ny1; ++ny) {
					for (u32 nx = nx0; nx <= nx1; ++nx) {
						if (!visible[size_t(ny) * w + nx])
							continue;
						const video::SColor c = pixels.get(nx, ny);
						// A pixel filled by an earlier pass has its own alpha
						// still at or below the threshold: it counts fully.
						const u32 weight = c.getAlpha() > threshold ? c.getAlpha() : 255;
						sum_r += c.getRed() * weight;
						sum_g += c.getGreen() * weight;
						sum_b += c.getBlue() * weight;
						sum_w += weight;
					}
				}
				if (sum_w == 0)
					continue;
				const video::SColor old = pixels.get(x, y);
				pixels.set(x, y, video::SColor(old.getAlpha(), sum_r / sum_w, sum_g / sum_w,
						sum_b / sum_w));
				next[size_t(y) * w + x] = true;
				box.include(x, y);
				++visible_count;
			}
		}
		if (visible_count == count)
			return;
		visible = next;
	}
}

u8 imageMinAlpha(const video::IImage *image)
{
	const core::dimension2d<u32> dim = image->getDimension();
	if (dim.Width == 0 || dim.Height == 0)
		return 0;
	u32 least = 255;
	for (u32 y = 0; y < dim.Height && least > 0; y++)
		for (u32 x = 0; x < dim.Width; x++)
			least = std::min(least, image->getPixel(x, y).getAlpha());
	return (u8)least;
}

video::SColor imageAverageColor(const video::IImage *image)
{
	const video::SColor opaque_black(0xff000000u);
	const core::dimension2d<u32> dim = image->getDimension();
	if (dim.Width == 0 || dim.Height == 0)
		return opaque_black;
	const u32 step_x = dim.Width < 16 ? 1 : dim.Width / 16;
	const u32 step_y = dim.Height < 16 ? 1 : dim.Height / 16;
	f32 sum[3] = {0.0f, 0.0f, 0.0f};
	u32 samples = 0;
	for (u32 y = 0; y < dim.Height; y += step_y) {
		for (u32 x = 0; x < dim.Width; x += step_x) {
			const video::SColor c = image->getPixel(x, y);
			if (c.getAlpha() == 0)
				continue;
			sum[0] += srgb_to_linear_lut[c.getRed()];
			sum[1] += srgb_to_linear_lut[c.getGreen()];
			sum[2] += srgb_to_linear_lut[c.getBlue()];
			++samples;
		}
	}
	if (samples == 0)
		return opaque_black;
	u32 out[3];
	for (int i = 0; i < 3; ++i) {
		const f32 v = std::clamp(linear_to_srgb(sum[i] / static_cast<f32>(samples)) * 255.0f, 0.0f, 255.0f);
		out[i] = static_cast<u32>(v + 0.5f);
	}
	return video::SColor(255, out[0], out[1], out[2]);
}

void imageScaleNNAA(video::IImage *src, const core::rect<s32> &srcrect, video::IImage *dest)
{
	const core::dimension2d<u32> dim = dest->getDimension();
	const core::dimension2d<u32> sdim = src->getDimension();
	if (dim.Width == 0 || dim.Height == 0)
		return;
	const f32 sw = static_cast<f32>(srcrect.getWidth());
	const f32 sh = static_cast<f32>(srcrect.getHeight());
	const f32 step_x = sw / static_cast<f32>(dim.Width);
	const f32 step_y = sh / static_cast<f32>(dim.Height);
	const f32 right = static_cast<f32>(srcrect.LowerRightCorner.X);
	const f32 bottom = static_cast<f32>(srcrect.LowerRightCorner.Y);
	auto clamp_to = [](f32 v, f32 hi) { return std::max(0.0f, std::min(v, hi)); };

	for (u32 dy = 0; dy < dim.Height; ++dy) {
		const f32 ya = clamp_to(static_cast<f32>(srcrect.UpperLeftCorner.Y) +
				static_cast<f32>(dy) * step_y, bottom);
		const f32 yb = clamp_to(ya + step_y, bottom);
		const f32 ymin = std::min(ya, yb), ymax = std::max(ya, yb);
		const bool empty_row = ymax <= std::floor(ymin);
		for (u32 dx = 0; dx < dim.Width; ++dx) {
			const f32 xa = clamp_to(static_cast<f32>(srcrect.UpperLeftCorner.X) +
					static_cast<f32>(dx) * step_x, right);
			const f32 xb = clamp_to(xa + step_x, right);
			const f32 xmin = std::min(xa, xb), xmax = std::max(xa, xb);
			if (empty_row || xmax <= std::floor(xmin)) {
				dest->setPixel(dx, dy, video::SColor(0), false);
				continue;
			}
			f32 sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
			f32 weights = 0.0f;
			for (f32 y = std::floor(ymin); y < ymax; y += 1.0f) {
				const f32 wy = std::min(y + 1.0f, ymax) - std::max(y, ymin);
				for (f32 x = std::floor(xmin); x < xmax; x += 1.0f) {
					const f32 weight = (std::min(x + 1.0f, xmax) - std::max(x, xmin)) * wy;
					// Cells past the source's edge (a rectangle larger than
					// the image) count as transparent black.
					video::SColor c(0);
					if (x < static_cast<f32>(sdim.Width) && y < static_cast<f32>(sdim.Height))
						c = src->getPixel(static_cast<u32>(x), static_cast<u32>(y));
					sum[0] += static_cast<f32>(c.getAlpha()) * weight;
					sum[1] += static_cast<f32>(c.getRed()) * weight;
					sum[2] += static_cast<f32>(c.getGreen()) * weight;
					sum[3] += static_cast<f32>(c.getBlue()) * weight;
					weights += weight;
				}
			}
			video::SColor out(0);
			if (weights > 0.0f) {
				u32 ch[4];
				for (int i = 0; i < 4; ++i)
					ch[i] = static_cast<u32>(std::min(sum[i] / weights + 0.5f, 255.0f));
				out = video::SColor(ch[0], ch[1], ch[2], ch[3]);
			}
			dest->setPixel(dx, dy, out, false);
		}
	}
}

void imageApplyMask(video::IImage *image, const video::IImage *mask)
{
	if (image->getColorFormat() != mask->getColorFormat())
		throw BaseException("imageApplyMask: color formats do not match");
	if (image->getDimension() != mask->getDimension())
		throw BaseException("imageApplyMask: dimensions do not match");
	u8 *data = static_cast<u8 *>(image->getData());
	const u8 *bits = static_cast<const u8 *>(mask->getData());
	if (!data || !bits)
		return;
	const size_t bytes = std::min(image->getImageDataSizeInBytes(), mask->getImageDataSizeInBytes());
	for (size_t i = 0; i < bytes; ++i)
		data[i] &= bits[i];
}

core::dimension2d<u32> imageTransformDimension(u32 transform, core::dimension2d<u32> size)
{
	if (transform % 2 == 1)
		return core::dimension2d<u32>(size.Height, size.Width);
	return size;
}

void imageTransform(u32 transform, const video::IImage *src, video::IImage *dst)
{
	if (!src || !dst)
		return;
	if (src->getColorFormat() != dst->getColorFormat())
		throw BaseException("imageTransform: color formats do not match");
	const u32 bpp = src->getBytesPerPixel();
	if (bpp != 4 && bpp != 2 && bpp != 1)
		throw BaseException("imageTransform: unsupported BPP");
	const core::dimension2d<u32> sdim = src->getDimension(), ddim = dst->getDimension();
	const u8 *sdata = static_cast<const u8 *>(src->getData());
	u8 *ddata = static_cast<u8 *>(dst->getData());
	if (!sdata || !ddata)
		return;
	const s64 W = ddim.Width, H = ddim.Height;
	for (s64 y = 0; y < H; ++y) {
		for (s64 x = 0; x < W; ++x) {
			s64 sx = x, sy = y;
			switch (transform) {
			case 1: sx = H - 1 - y; sy = x; break;
			case 2: sx = W - 1 - x; sy = H - 1 - y; break;
			case 3: sx = y; sy = W - 1 - x; break;
			case 4: sx = W - 1 - x; sy = y; break;
			case 5: sx = y; sy = x; break;
			case 6: sx = x; sy = H - 1 - y; break;
			case 7: sx = H - 1 - y; sy = W - 1 - x; break;
			default: break;
			}
			// A destination not made with imageTransformDimension's size
			// must not read past the source.
			if (sx < 0 || sy < 0 || sx >= s64(sdim.Width) || sy >= s64(sdim.Height))
				continue;
			std::memcpy(ddata + size_t(y) * dst->getPitch() + size_t(x) * bpp,
					sdata + size_t(sy) * src->getPitch() + size_t(sx) * bpp, bpp);
		}
	}
}
