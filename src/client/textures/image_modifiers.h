// The modifiers of texture strings that change the base image in place or
// replace it: frames and sheet tiles, resizing and transforms, and the
// per-pixel colour changes. Each returns false when its part failed (after
// logging why); the image source dispatches to them by the part's prefix.
#pragma once

#include <string>
#include <string_view>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/video/EColorFormat.h"

namespace engine::video
{
class IImage;
}

// The image source's filter flags, read once when it was made.
struct MeshFilterFlags
{
	bool mipmap = false;
	bool trilinear = false;
	bool bilinear = false;
	bool anisotropic = false;
};

// No image that a modifier makes may hold more pixels than this; sizes come
// from remote texture strings.
constexpr u64 k_max_generated_image_area = u64(4096) * 4096;

// Bytes of images that modifiers may make for one texture string, groups
// and file-name arguments included: nested groups each holding a capped
// image must not add up to gigabytes.
constexpr u64 k_max_generated_bytes_per_string = u64(256) << 20;

// The work of one texture string is counted in pixels touched, each
// weighted by what touching it costs: a pixel set or flipped counts 1, a
// pixel blended, scaled, moved or colourised in integers 16, one worked in
// floating point (hue and lightness, overlay blends) 36; the weights follow
// the measured costs (bench_texture_strings, BM_ModifierPerPixel), so that
// one unit is about a nanosecond of the main thread.
constexpr u64 k_pixel_work_set = 1;
constexpr u64 k_pixel_work_arithmetic = 2;
constexpr u64 k_pixel_work_blend = 16;
constexpr u64 k_pixel_work_float = 36;

// The work one string may ask for, its groups and file-name arguments
// included: about a quarter of a second. A modifier chained a thousand
// times on a 4096 x 4096 image would hold the main thread for seconds; a
// game's strings (16 to 128 pixels a side with a few overlays, [combine of
// some images, [resize, [colorize, the mesh filters' 256 x 256) ask for
// well under a million, a long one of 40 such parts for some 7 million.
constexpr u64 k_max_image_work_per_string = u64(1) << 28;

// While it lives, the images modifiers make on this thread are charged
// against one string's allowance, and so is the work of its parts; the
// outermost one counts. Its area cap is the smaller of the fixed one and
// max_texture_side squared (0: no driver limit known).
class GeneratedImageAllowance
{
public:
	explicit GeneratedImageAllowance(u32 max_texture_side = 0);
	~GeneratedImageAllowance();
	GeneratedImageAllowance(const GeneratedImageAllowance &) = delete;
	GeneratedImageAllowance &operator=(const GeneratedImageAllowance &) = delete;

	bool outermost() const { return m_outermost; }

private:
	bool m_outermost;
};

// Counts pixels of work against the string's allowance: false once the
// string has asked for more than it may, from then on until the outermost
// allowance ends (the string is refused; nothing more is done for it).
// Without an allowance nothing is counted.
bool chargeImageWork(u64 pixels);
// Whether the string being made has passed its allowance of work.
bool imageWorkRefused();
// The pixels of work counted so far for the string being made.
u64 imageWorkUsed();

// A new image of the format and size for a modifier, charged against the
// allowance, or null after a message naming the part when it is above the
// area cap, beyond the string's allowance or refused by memory.
video::IImage *createGeneratedImage(video::ECOLOR_FORMAT format, core::dimension2d<u32> size,
		std::string_view part);

// Numbers in texture strings: leading blanks, a sign and digits, like C's
// atoi, but saturated at the int range instead of undefined.
int readTextureNumber(const std::string &text);

// The transform number 0..7 that a "[transform" text composes to.
u32 parseImageTransform(std::string_view text);

bool modifyVerticalFrame(std::string_view part, video::IImage *&base);
bool modifySheet(std::string_view part, video::IImage *&base);
bool modifyResize(std::string_view part, video::IImage *&base);
bool modifyTransform(std::string_view part, video::IImage *&base);
bool modifyBrighten(std::string_view part, video::IImage *&base);
bool modifyNoAlpha(std::string_view part, video::IImage *&base);
bool modifyMakeAlpha(std::string_view part, video::IImage *&base);
bool modifyMultiplyOrScreen(std::string_view part, video::IImage *&base);
bool modifyColorize(std::string_view part, video::IImage *&base);
bool modifyHsl(std::string_view part, video::IImage *&base);
bool modifyContrast(std::string_view part, video::IImage *&base);
bool modifyOpacity(std::string_view part, video::IImage *&base);
bool modifyInvert(std::string_view part, video::IImage *&base);
bool modifyFiltersForMesh(std::string_view part, video::IImage *&base, const MeshFilterFlags &flags);
