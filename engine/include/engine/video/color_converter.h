// Pixel conversions between colour layouts: spans of pixels between the
// working formats (and a few layouts that exist only as targets), rows with
// palettes, flips, padding and byte order. Stateless; allocates nothing.
#pragma once

#include "engine/types.h"
#include "engine/video/EColorFormat.h"

namespace engine
{
namespace video
{

class CColorConverter
{
public:
	// Rows: linepad extra units end each source row; flip writes the rows
	// bottom up. A null source or destination does nothing.
	static void convert8BitTo24Bit(const u8 *in, u8 *out, s32 width, s32 height,
			const u8 *palette, s32 linepad = 0, bool flip = false);
	static void convert8BitTo32Bit(const u8 *in, u8 *out, s32 width, s32 height,
			const u8 *palette, s32 linepad = 0, bool flip = false);
	static void convert16BitTo16Bit(const s16 *in, s16 *out, s32 width, s32 height,
			s32 linepad = 0, bool flip = false);
	static void convert24BitTo24Bit(const u8 *in, u8 *out, s32 width, s32 height,
			s32 linepad = 0, bool flip = false, bool bgr = false);
	static void convert32BitTo32Bit(const s32 *in, s32 *out, s32 width, s32 height,
			s32 linepad = 0, bool flip = false);
	static void convert16bitToA8R8G8B8andResize(const s16 *in, s32 *out, s32 newWidth,
			s32 newHeight, s32 currentWidth, s32 currentHeight);

	// Spans of count pixels (count <= 0 does nothing); no overlap.
	static void convert_A1R5G5B5toA1R5G5B5(const void *sP, s32 sN, void *dP);
	static void convert_A1R5G5B5toR5G6B5(const void *sP, s32 sN, void *dP);
	static void convert_A1R5G5B5toR8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_A1R5G5B5toB8G8R8(const void *sP, s32 sN, void *dP);
	static void convert_A1R5G5B5toA8R8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_A1R5G5B5toR5G5B5A1(const void *sP, s32 sN, void *dP);
	static void convert_R5G6B5toR5G6B5(const void *sP, s32 sN, void *dP);
	static void convert_R5G6B5toA1R5G5B5(const void *sP, s32 sN, void *dP);
	static void convert_R5G6B5toR8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_R5G6B5toB8G8R8(const void *sP, s32 sN, void *dP);
	static void convert_R5G6B5toA8R8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_R8G8B8toR8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_R8G8B8toA8R8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_R8G8B8toA1R5G5B5(const void *sP, s32 sN, void *dP);
	static void convert_R8G8B8toR5G6B5(const void *sP, s32 sN, void *dP);
	static void convert_R8G8B8toB8G8R8(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toA8R8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toR8G8B8(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toB8G8R8(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toA1R5G5B5(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toA1B5G5R5(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toR5G6B5(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toR3G3B2(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toR8G8B8A8(const void *sP, s32 sN, void *dP);
	static void convert_A8R8G8B8toA8B8G8R8(const void *sP, s32 sN, void *dP);

	// True for every pair of A1R5G5B5, R5G6B5, R8G8B8 and A8R8G8B8.
	static bool canConvertFormat(ECOLOR_FORMAT sourceFormat, ECOLOR_FORMAT destFormat);
	// The span converter of the pair; other pairs do nothing.
	static void convert_viaFormat(const void *sP, ECOLOR_FORMAT sF, s32 sN,
			void *dP, ECOLOR_FORMAT dF);
};

} // namespace video
} // namespace engine
