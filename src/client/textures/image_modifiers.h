// The modifiers of texture strings that change the base image in place or
// replace it: frames and sheet tiles, resizing and transforms, and the
// per-pixel colour changes. Each returns false when its part failed (after
// logging why); the image source dispatches to them by the part's prefix.
#pragma once

#include <string>
#include <string_view>

#include "base/system/types.h"
#include "base/text/string.h"
#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"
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
// well under a million, a long one of 40 such parts for some 7 million
// (under 3 % of the bound).
constexpr u64 k_max_image_work_per_string = u64(1) << 28;

// While it lives, the images modifiers make on this thread are charged
// against one string's allowance, and so is the work of its parts; the
// outermost one counts. Its area cap is the smaller of the fixed one and
// max_texture_side squared (0: no driver limit known); its work is at most
// work_limit.
class GeneratedImageAllowance
{
public:
	explicit GeneratedImageAllowance(u32 max_texture_side = 0,
			u64 work_limit = k_max_image_work_per_string);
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
// Whether a string is being made (or its cost found) on this thread.
bool imageAllowanceActive();
// Whether the string being made has passed its allowance of work.
bool imageWorkRefused();
// The pixels of work counted so far for the string being made, or, once
// it is done, for the last string made on this thread.
u64 imageWorkUsed();

// A new image of the format and size for a modifier, charged against the
// allowance, or null after a message naming the part when it is above the
// area cap, beyond the string's allowance or refused by memory.
video::IImage *createGeneratedImage(video::ECOLOR_FORMAT format, core::dimension2d<u32> size,
		std::string_view part);

// Counts what createGeneratedImage counts for an A8R8G8B8 image of the
// size without making it: false, silently, where that would give null.
// The cost of a string is so found before it is made.
bool countGeneratedImage(core::dimension2d<u32> size);

// The geometry of the modifiers that cut or scale the base, shared by
// making the image and by finding its cost first. With log, a part that
// fails (false) or is taken otherwise says why.
struct FrameCut
{
	core::vector2d<s32> corner;
	core::dimension2d<u32> size;
};
FrameCut verticalFrameCut(std::string_view part, core::dimension2d<u32> base, bool log);
bool sheetTileCut(std::string_view part, core::dimension2d<u32> base, FrameCut &cut, bool log);
bool resizedSize(std::string_view part, core::dimension2d<u32> &size, bool log);
// The base's size after the mesh filters: larger only with bilinear or
// trilinear filtering, up to "texture_min_size".
core::dimension2d<u32> meshFilterSize(core::dimension2d<u32> size, const MeshFilterFlags &flags);

// The argument text of a modifier: a tokenizer past its name and ":".
Strfnd modifierArguments(std::string_view part);

// A new image's side must lie in 1..23000; false otherwise, with log after
// the "invalid width" (or height) message.
bool checkNewImageSide(int value, const char *what, std::string_view part, bool log = true);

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

// What those modifiers do to the base's size (see texture_modifier_kinds.h).
bool sizeUnchanged(std::string_view part, core::dimension2d<u32> &base);
bool sizeTransformed(std::string_view part, core::dimension2d<u32> &base);
bool sizeVerticalFrame(std::string_view part, core::dimension2d<u32> &base);
bool sizeSheetTile(std::string_view part, core::dimension2d<u32> &base);
bool sizeResized(std::string_view part, core::dimension2d<u32> &base);
// The colour modifiers ([multiply, [screen, [colorize) fail on a bad colour.
bool sizeAfterColour(std::string_view part, core::dimension2d<u32> &base);
bool sizeAfterMeshFilters(core::dimension2d<u32> &base, const MeshFilterFlags &flags);
