// Span and row conversions between colour layouts. Pixels are read and
// written through memcpy so that buffers of any alignment are fine; the
// compiler turns these into plain loads and stores.
#include "engine/video/color_converter.h"

#include <cstring>

namespace engine
{
namespace video
{
namespace
{

inline u16 cc_load16(const u8 *p)
{
	u16 v;
	std::memcpy(&v, p, 2);
	return v;
}
inline u32 cc_load32(const u8 *p)
{
	u32 v;
	std::memcpy(&v, p, 4);
	return v;
}
inline void cc_store16(u8 *p, u16 v) { std::memcpy(p, &v, 2); }
inline void cc_store32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }

// Runs a per-pixel rule over a span: SB and DB are the bytes per pixel.
template <int SB, int DB, class Rule>
inline void cc_span(const void *sP, s32 sN, void *dP, Rule rule)
{
	if (sN <= 0)
		return;
	const u8 *s = static_cast<const u8 *>(sP);
	u8 *d = static_cast<u8 *>(dP);
	for (s32 i = 0; i < sN; ++i, s += SB, d += DB)
		rule(s, d);
}

inline void cc_copy_span(const void *sP, s32 sN, void *dP, size_t bytes)
{
	if (sN > 0)
		std::memcpy(dP, sP, static_cast<size_t>(sN) * bytes);
}

// Where destination row y of a row conversion starts.
inline size_t cc_row_index(s32 y, s32 height, bool flip)
{
	return static_cast<size_t>(flip ? height - 1 - y : y);
}

} // namespace

void CColorConverter::convert8BitTo24Bit(const u8 *in, u8 *out, s32 width, s32 height,
		const u8 *palette, s32 linepad, bool flip)
{
	if (!in || !out || width <= 0 || height <= 0)
		return;
	const size_t row = static_cast<size_t>(width) * 3;
	for (s32 y = 0; y < height; ++y) {
		u8 *d = out + cc_row_index(y, height, flip) * row;
		for (s32 x = 0; x < width; ++x, d += 3) {
			const u8 i = *in++;
			if (palette) {
				d[0] = palette[i * 4 + 2];
				d[1] = palette[i * 4 + 1];
				d[2] = palette[i * 4 + 0];
			} else {
				d[0] = d[1] = d[2] = i;
			}
		}
		in += linepad;
	}
}

void CColorConverter::convert8BitTo32Bit(const u8 *in, u8 *out, s32 width, s32 height,
		const u8 *palette, s32 linepad, bool flip)
{
	if (!in || !out || width <= 0 || height <= 0)
		return;
	const size_t row = static_cast<size_t>(width) * 4;
	for (s32 y = 0; y < height; ++y) {
		u8 *d = out + cc_row_index(y, height, flip) * row;
		for (s32 x = 0; x < width; ++x, d += 4) {
			const u8 i = *in++;
			if (palette)
				std::memcpy(d, palette + i * 4, 4);
			else
				cc_store32(d, 0xFF000000u | i * 0x010101u);
		}
		in += linepad;
	}
}

namespace
{
// A plain row copy with padding and flip; sizes in bytes.
void cc_copy_rows(const u8 *in, u8 *out, s32 width, s32 height, size_t unit, size_t pad,
		bool flip)
{
	if (!in || !out || width <= 0 || height <= 0)
		return;
	const size_t row = static_cast<size_t>(width) * unit;
	for (s32 y = 0; y < height; ++y) {
		std::memcpy(out + cc_row_index(y, height, flip) * row, in, row);
		in += row + pad;
	}
}
} // namespace

void CColorConverter::convert16BitTo16Bit(const s16 *in, s16 *out, s32 width, s32 height,
		s32 linepad, bool flip)
{
	cc_copy_rows(reinterpret_cast<const u8 *>(in), reinterpret_cast<u8 *>(out), width,
			height, 2, static_cast<size_t>(linepad) * 2, flip);
}

void CColorConverter::convert24BitTo24Bit(const u8 *in, u8 *out, s32 width, s32 height,
		s32 linepad, bool flip, bool bgr)
{
	if (!bgr) {
		cc_copy_rows(in, out, width, height, 3, static_cast<size_t>(linepad), flip);
		return;
	}
	if (!in || !out || width <= 0 || height <= 0)
		return;
	const size_t row = static_cast<size_t>(width) * 3;
	for (s32 y = 0; y < height; ++y) {
		u8 *d = out + cc_row_index(y, height, flip) * row;
		for (s32 x = 0; x < width; ++x, d += 3, in += 3) {
			d[0] = in[2];
			d[1] = in[1];
			d[2] = in[0];
		}
		in += linepad;
	}
}

void CColorConverter::convert32BitTo32Bit(const s32 *in, s32 *out, s32 width, s32 height,
		s32 linepad, bool flip)
{
	cc_copy_rows(reinterpret_cast<const u8 *>(in), reinterpret_cast<u8 *>(out), width,
			height, 4, static_cast<size_t>(linepad) * 4, flip);
}

void CColorConverter::convert16bitToA8R8G8B8andResize(const s16 *in, s32 *out, s32 newWidth,
		s32 newHeight, s32 currentWidth, s32 currentHeight)
{
	if (!in || !out || newWidth <= 0 || newHeight <= 0)
		return;
	const f32 stepX = static_cast<f32>(currentWidth) / static_cast<f32>(newWidth);
	const f32 stepY = static_cast<f32>(currentHeight) / static_cast<f32>(newHeight);
	for (s32 x = 0; x < newWidth; ++x) {
		f32 sy = 0.0f;
		for (s32 y = 0; y < newHeight; ++y) {
			const s32 index = static_cast<s32>(static_cast<s32>(sy) * currentWidth + x * stepX);
			const u16 c = static_cast<u16>(in[index]);
			const u32 r5 = (c >> 10) & 0x1F, g5 = (c >> 5) & 0x1F, b5 = c & 0x1F;
			out[y * newWidth + x] = static_cast<s32>(((c & 0x8000) ? 0x80000000u : 0u) |
					r5 << 19 | g5 << 11 | b5 << 3);
			sy += stepY;
		}
	}
}

// A1R5G5B5 sources.
void CColorConverter::convert_A1R5G5B5toA1R5G5B5(const void *sP, s32 sN, void *dP)
{
	cc_copy_span(sP, sN, dP, 2);
}

void CColorConverter::convert_A1R5G5B5toR5G6B5(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		cc_store16(d, static_cast<u16>(((c & 0x7C00) << 1) | ((c & 0x03E0) << 1) | (c & 0x1F)));
	});
}

void CColorConverter::convert_A1R5G5B5toR8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		d[0] = static_cast<u8>(((c >> 10) & 0x1F) << 3);
		d[1] = static_cast<u8>(((c >> 5) & 0x1F) << 3);
		d[2] = static_cast<u8>((c & 0x1F) << 3);
	});
}

void CColorConverter::convert_A1R5G5B5toB8G8R8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		d[0] = static_cast<u8>((c & 0x1F) << 3);
		d[1] = static_cast<u8>(((c >> 5) & 0x1F) << 3);
		d[2] = static_cast<u8>(((c >> 10) & 0x1F) << 3);
	});
}

void CColorConverter::convert_A1R5G5B5toA8R8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 4>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load16(s);
		const u32 r = (c >> 10) & 0x1F, g = (c >> 5) & 0x1F, b = c & 0x1F;
		cc_store32(d, ((c & 0x8000) ? 0xFF000000u : 0u) | ((r << 3) | (r >> 2)) << 16 |
				((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2)));
	});
}

void CColorConverter::convert_A1R5G5B5toR5G5B5A1(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		cc_store16(d, static_cast<u16>((c << 1) | (c >> 15)));
	});
}

// R5G6B5 sources.
void CColorConverter::convert_R5G6B5toR5G6B5(const void *sP, s32 sN, void *dP)
{
	cc_copy_span(sP, sN, dP, 2);
}

void CColorConverter::convert_R5G6B5toA1R5G5B5(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		const u32 r5 = c >> 11, g5 = (c >> 6) & 0x1F, b5 = c & 0x1F;
		cc_store16(d, static_cast<u16>(0x8000 | r5 << 10 | g5 << 5 | b5));
	});
}

void CColorConverter::convert_R5G6B5toR8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		d[0] = static_cast<u8>((c >> 11) << 3);
		d[1] = static_cast<u8>(((c >> 5) & 0x3F) << 2);
		d[2] = static_cast<u8>((c & 0x1F) << 3);
	});
}

void CColorConverter::convert_R5G6B5toB8G8R8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u16 c = cc_load16(s);
		d[0] = static_cast<u8>((c & 0x1F) << 3);
		d[1] = static_cast<u8>(((c >> 5) & 0x3F) << 2);
		d[2] = static_cast<u8>((c >> 11) << 3);
	});
}

void CColorConverter::convert_R5G6B5toA8R8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<2, 4>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load16(s);
		cc_store32(d, 0xFF000000u | (c >> 11) << 19 | ((c >> 5) & 0x3F) << 10 | (c & 0x1F) << 3);
	});
}

// R8G8B8 sources.
void CColorConverter::convert_R8G8B8toR8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_copy_span(sP, sN, dP, 3);
}

void CColorConverter::convert_R8G8B8toA8R8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<3, 4>(sP, sN, dP, [](const u8 *s, u8 *d) {
		cc_store32(d, 0xFF000000u | u32(s[0]) << 16 | u32(s[1]) << 8 | s[2]);
	});
}

void CColorConverter::convert_R8G8B8toA1R5G5B5(const void *sP, s32 sN, void *dP)
{
	cc_span<3, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		cc_store16(d, static_cast<u16>(0x8000 | (s[0] >> 3) << 10 | (s[1] >> 3) << 5 | s[2] >> 3));
	});
}

void CColorConverter::convert_R8G8B8toR5G6B5(const void *sP, s32 sN, void *dP)
{
	cc_span<3, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		cc_store16(d, static_cast<u16>((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | s[2] >> 3));
	});
}

void CColorConverter::convert_R8G8B8toB8G8R8(const void *sP, s32 sN, void *dP)
{
	cc_span<3, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		d[0] = s[2];
		d[1] = s[1];
		d[2] = s[0];
	});
}

// A8R8G8B8 sources.
void CColorConverter::convert_A8R8G8B8toA8R8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_copy_span(sP, sN, dP, 4);
}

void CColorConverter::convert_A8R8G8B8toR8G8B8(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		// In memory the word lies as blue, green, red, alpha.
		d[0] = s[2];
		d[1] = s[1];
		d[2] = s[0];
	});
}

void CColorConverter::convert_A8R8G8B8toB8G8R8(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 3>(sP, sN, dP, [](const u8 *s, u8 *d) {
		d[0] = s[0];
		d[1] = s[1];
		d[2] = s[2];
	});
}

void CColorConverter::convert_A8R8G8B8toA1R5G5B5(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load32(s);
		cc_store16(d, static_cast<u16>((c >> 31) << 15 | ((c >> 19) & 0x1F) << 10 |
				((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F)));
	});
}

void CColorConverter::convert_A8R8G8B8toA1B5G5R5(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load32(s);
		cc_store16(d, static_cast<u16>((c >> 31) << 15 | ((c >> 3) & 0x1F) << 10 |
				((c >> 11) & 0x1F) << 5 | ((c >> 19) & 0x1F)));
	});
}

void CColorConverter::convert_A8R8G8B8toR5G6B5(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 2>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load32(s);
		cc_store16(d, static_cast<u16>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 |
				((c >> 3) & 0x1F)));
	});
}

void CColorConverter::convert_A8R8G8B8toR3G3B2(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 1>(sP, sN, dP, [](const u8 *s, u8 *d) {
		// s[2] red, s[1] green, s[0] blue.
		d[0] = static_cast<u8>((s[2] & 0xE0) | (s[1] >> 5) << 2 | s[0] >> 6);
	});
}

void CColorConverter::convert_A8R8G8B8toR8G8B8A8(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 4>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load32(s);
		cc_store32(d, (c << 8) | (c >> 24));
	});
}

void CColorConverter::convert_A8R8G8B8toA8B8G8R8(const void *sP, s32 sN, void *dP)
{
	cc_span<4, 4>(sP, sN, dP, [](const u8 *s, u8 *d) {
		const u32 c = cc_load32(s);
		cc_store32(d, (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | (c & 0xFF) << 16);
	});
}

bool CColorConverter::canConvertFormat(ECOLOR_FORMAT sourceFormat, ECOLOR_FORMAT destFormat)
{
	auto working = [](ECOLOR_FORMAT f) { return f >= ECF_A1R5G5B5 && f <= ECF_A8R8G8B8; };
	return working(sourceFormat) && working(destFormat);
}

namespace
{
typedef void (*SpanConverter)(const void *, s32, void *);

// Indexed [source][destination] over the four working formats.
const SpanConverter k_working_format_converters[4][4] = {
	{CColorConverter::convert_A1R5G5B5toA1R5G5B5, CColorConverter::convert_A1R5G5B5toR5G6B5,
		CColorConverter::convert_A1R5G5B5toR8G8B8, CColorConverter::convert_A1R5G5B5toA8R8G8B8},
	{CColorConverter::convert_R5G6B5toA1R5G5B5, CColorConverter::convert_R5G6B5toR5G6B5,
		CColorConverter::convert_R5G6B5toR8G8B8, CColorConverter::convert_R5G6B5toA8R8G8B8},
	{CColorConverter::convert_R8G8B8toA1R5G5B5, CColorConverter::convert_R8G8B8toR5G6B5,
		CColorConverter::convert_R8G8B8toR8G8B8, CColorConverter::convert_R8G8B8toA8R8G8B8},
	{CColorConverter::convert_A8R8G8B8toA1R5G5B5, CColorConverter::convert_A8R8G8B8toR5G6B5,
		CColorConverter::convert_A8R8G8B8toR8G8B8, CColorConverter::convert_A8R8G8B8toA8R8G8B8},
};
} // namespace

void CColorConverter::convert_viaFormat(const void *sP, ECOLOR_FORMAT sF, s32 sN, void *dP,
		ECOLOR_FORMAT dF)
{
	if (!canConvertFormat(sF, dF))
		return;
	k_working_format_converters[sF][dF](sP, sN, dP);
}

} // namespace video
} // namespace engine
