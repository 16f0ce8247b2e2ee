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

// While it lives, the images modifiers make on this thread are charged
// against one string's allowance; the outermost one counts. Its area cap is
// the smaller of the fixed one and max_texture_side squared (0: no driver
// limit known).
class GeneratedImageAllowance
{
public:
	explicit GeneratedImageAllowance(u32 max_texture_side = 0);
	~GeneratedImageAllowance();
	GeneratedImageAllowance(const GeneratedImageAllowance &) = delete;
	GeneratedImageAllowance &operator=(const GeneratedImageAllowance &) = delete;

private:
	bool m_outermost;
};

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
