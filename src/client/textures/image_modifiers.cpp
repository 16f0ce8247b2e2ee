#include "client/textures/image_modifiers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/textures/image_filters.h"
#include "client/textures/image_helpers.h"
#include "client/textures/image_operations.h"
#include "engine/video/IImage.h"
#include "engine/video/image.h"

namespace
{

constexpr u32 k_max_new_image_side = 23000;

std::string quoted_part(std::string_view text)
{
	return "\"" + std::string(text) + "\"";
}

thread_local bool t_allowance_active = false;
thread_local u64 t_allowance_used = 0;
thread_local u64 t_work_used = 0;
thread_local u64 t_work_limit = k_max_image_work_per_string;
thread_local bool t_work_refused = false;
// The outermost allowance's area cap: smaller than the fixed one when the
// driver cannot hold textures that large.
thread_local u64 t_allowance_area_limit = k_max_generated_image_area;

// The rectangle of old from corner, as a new A8R8G8B8 base of size.
bool cut_base(video::IImage *&base, v2s32 corner, core::dimension2d<u32> size, std::string_view part)
{
	video::IImage *cut = createGeneratedImage(video::ECF_A8R8G8B8, size, part);
	if (!cut)
		return false;
	cut->fill(video::SColor(0));
	const core::dimension2d<u32> old_size = base->getDimension();
	forEachPixelAt(cut, size, [&](u32 x, u32 y, video::SColor &c) {
		const s64 sx = s64(corner.X) + x, sy = s64(corner.Y) + y;
		if (sx < s64(old_size.Width) && sy < s64(old_size.Height))
			c = base->getPixel(static_cast<u32>(sx), static_cast<u32>(sy));
	});
	base->drop();
	base = cut;
	return true;
}

void replace_base(video::IImage *&base, video::IImage *replacement)
{
	base->drop();
	base = replacement;
}

bool read_colour(const std::string &text, video::SColor &colour, bool log = true)
{
	return parseColorString(text, colour, !log, 0xff);
}

bool only_digits(const std::string &text)
{
	return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool checkNewImageSide(int value, const char *what, std::string_view part, bool log)
{
	if (value >= 1 && static_cast<u32>(value) <= k_max_new_image_side)
		return true;
	if (log)
		errorstream << "generateImagePart(): invalid " << what << " for part_of_name="
				<< quoted_part(part) << ", cancelling." << std::endl;
	return false;
}

Strfnd modifierArguments(std::string_view part)
{
	Strfnd sf{std::string(part)};
	sf.next(":");
	return sf;
}

GeneratedImageAllowance::GeneratedImageAllowance(u32 max_texture_side, u64 work_limit) :
	m_outermost(!t_allowance_active)
{
	if (m_outermost) {
		t_allowance_active = true;
		t_allowance_used = 0;
		t_work_used = 0;
		t_work_limit = work_limit;
		t_work_refused = false;
		const u64 side_area = u64(max_texture_side) * max_texture_side;
		t_allowance_area_limit = max_texture_side != 0 && side_area < k_max_generated_image_area
				? side_area : k_max_generated_image_area;
	}
}

GeneratedImageAllowance::~GeneratedImageAllowance()
{
	if (m_outermost) {
		t_allowance_active = false;
		t_allowance_area_limit = k_max_generated_image_area;
	}
}

bool chargeImageWork(u64 pixels)
{
	if (!t_allowance_active)
		return true;
	if (t_work_refused)
		return false;
	if (pixels > t_work_limit - t_work_used) {
		t_work_refused = true;
		return false;
	}
	t_work_used += pixels;
	return true;
}

bool imageAllowanceActive()
{
	return t_allowance_active;
}

bool imageWorkRefused()
{
	return t_allowance_active && t_work_refused;
}

u64 imageWorkUsed()
{
	return t_work_used;
}

namespace
{

enum class NewImageRefusal
{
	None,
	Work,
	Area,
	Bytes,
};

// Whether the allowance admits a new image of the format and size: its
// pixels count as work, its bytes against the string's images.
NewImageRefusal admit_new_image(video::ECOLOR_FORMAT format, core::dimension2d<u32> size)
{
	const u64 area = u64(size.Width) * size.Height;
	const u64 bytes = area * video::getBytesPerPixelOfFormat(format);
	if (area > t_allowance_area_limit)
		return NewImageRefusal::Area;
	if (!chargeImageWork(area))
		return NewImageRefusal::Work;
	if (t_allowance_active && t_allowance_used + bytes > k_max_generated_bytes_per_string)
		return NewImageRefusal::Bytes;
	return NewImageRefusal::None;
}

void count_new_image_bytes(video::ECOLOR_FORMAT format, core::dimension2d<u32> size)
{
	if (t_allowance_active)
		t_allowance_used += u64(size.Width) * size.Height * video::getBytesPerPixelOfFormat(format);
}

} // namespace

video::IImage *createGeneratedImage(video::ECOLOR_FORMAT format, core::dimension2d<u32> size,
		std::string_view part)
{
	switch (admit_new_image(format, size)) {
	case NewImageRefusal::None:
		break;
	case NewImageRefusal::Work:
		// The string's refusal is logged once, by the image source.
		return nullptr;
	case NewImageRefusal::Area:
		errorstream << "generateImagePart(): an image of " << size.Width << "x" << size.Height
				<< " is larger than allowed for part_of_name=" << quoted_part(part) << ", cancelling."
				<< std::endl;
		return nullptr;
	case NewImageRefusal::Bytes:
		errorstream << "generateImagePart(): the texture makes more than " << (k_max_generated_bytes_per_string >> 20)
				<< " MiB of images at part_of_name=" << quoted_part(part) << ", cancelling." << std::endl;
		return nullptr;
	}
	video::IImage *image = video::createImageChecked(format, size);
	if (!image) {
		errorstream << "generateImagePart(): no image of " << size.Width << "x" << size.Height
				<< " could be made for part_of_name=" << quoted_part(part) << ", cancelling." << std::endl;
		return nullptr;
	}
	count_new_image_bytes(format, size);
	return image;
}

bool countGeneratedImage(core::dimension2d<u32> size)
{
	if (admit_new_image(video::ECF_A8R8G8B8, size) != NewImageRefusal::None)
		return false;
	count_new_image_bytes(video::ECF_A8R8G8B8, size);
	return true;
}

int readTextureNumber(const std::string &text)
{
	errno = 0;
	const long value = std::strtol(text.c_str(), nullptr, 10);
	return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

u32 parseImageTransform(std::string_view text)
{
	static const struct
	{
		const char *name;
		u32 number;
	} elements[] = {{"r180", 2}, {"r270", 3}, {"r90", 1}, {"fx", 4}, {"fy", 6}, {"0", 0}, {"1", 1},
		{"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"i", 0}};
	u32 transform = 0;
	size_t pos = 0;
	while (pos < text.size()) {
		bool matched = false;
		for (const auto &element : elements) {
			const std::string_view name(element.name);
			if (text.size() - pos < name.size())
				continue;
			bool same = true;
			for (size_t i = 0; i < name.size(); ++i)
				same = same && std::tolower(static_cast<unsigned char>(text[pos + i])) == name[i];
			if (!same)
				continue;
			const u32 e = element.number;
			// Flip bits add; a flip turns the rotation so far the other way.
			const int rotation = (e < 4 ? int(transform) : -int(transform)) + int(e);
			u32 composed = static_cast<u32>(((rotation % 4) + 4) % 4);
			if ((transform >= 4) != (e >= 4))
				composed += 4;
			transform = composed;
			pos += name.size();
			matched = true;
			break;
		}
		if (!matched)
			break;
	}
	return transform;
}

FrameCut verticalFrameCut(std::string_view part, core::dimension2d<u32> base, bool log)
{
	Strfnd sf = modifierArguments(part);
	u32 frame_count = static_cast<u32>(readTextureNumber(sf.next(":")));
	u32 frame_index = static_cast<u32>(readTextureNumber(sf.next(":")));
	if (frame_count == 0) {
		if (log)
			errorstream << "generateImagePart(): invalid frame_count for part_of_name=" << quoted_part(part)
					<< ", using frame_count = 1 instead." << std::endl;
		frame_count = 1;
	}
	const u32 frame_height = base.Height < frame_count ? 1 : base.Height / frame_count;
	frame_index = std::min(frame_index, frame_count - 1);
	return {v2s32(0, static_cast<s32>(std::min<u64>(u64(frame_index) * frame_height, INT_MAX))),
		core::dimension2d<u32>(base.Width, frame_height)};
}

bool sheetTileCut(std::string_view part, core::dimension2d<u32> base, FrameCut &cut, bool log)
{
	Strfnd sf = modifierArguments(part);
	const int w = readTextureNumber(sf.next("x"));
	const int h = readTextureNumber(sf.next(":"));
	const int x = readTextureNumber(sf.next(","));
	const int y = readTextureNumber(sf.next(":"));
	if (!checkNewImageSide(w, "width", part, log) || !checkNewImageSide(h, "height", part, log))
		return false;
	if (static_cast<u32>(x) >= static_cast<u32>(w) || static_cast<u32>(y) >= static_cast<u32>(h)) {
		if (log)
			errorstream << "generateImagePart(): invalid tile position (X,Y) for part_of_name="
					<< quoted_part(part) << ", cancelling." << std::endl;
		return false;
	}
	cut.size = core::dimension2d<u32>(base.Width < u32(w) ? 1 : base.Width / w,
			base.Height < u32(h) ? 1 : base.Height / h);
	cut.corner = v2s32(x * static_cast<s32>(cut.size.Width), y * static_cast<s32>(cut.size.Height));
	return true;
}

bool resizedSize(std::string_view part, core::dimension2d<u32> &size, bool log)
{
	Strfnd sf = modifierArguments(part);
	const int w = readTextureNumber(sf.next("x"));
	const int h = readTextureNumber(sf.next(""));
	if (!checkNewImageSide(w, "width", part, log) || !checkNewImageSide(h, "height", part, log))
		return false;
	size = core::dimension2d<u32>(static_cast<u32>(w), static_cast<u32>(h));
	return true;
}

bool modifyVerticalFrame(std::string_view part, video::IImage *&base)
{
	const FrameCut cut = verticalFrameCut(part, base->getDimension(), true);
	return cut_base(base, cut.corner, cut.size, part);
}

bool modifySheet(std::string_view part, video::IImage *&base)
{
	FrameCut cut;
	if (!sheetTileCut(part, base->getDimension(), cut, true))
		return false;
	return cut_base(base, cut.corner, cut.size, part);
}

bool modifyResize(std::string_view part, video::IImage *&base)
{
	core::dimension2d<u32> size;
	if (!resizedSize(part, size, true))
		return false;
	video::IImage *resized = createGeneratedImage(video::ECF_A8R8G8B8, size, part);
	if (!resized)
		return false;
	resized->fill(video::SColor(0));
	base->copyToScaling(resized);
	replace_base(base, resized);
	return true;
}

bool modifyTransform(std::string_view part, video::IImage *&base)
{
	const u32 transform = parseImageTransform(part.substr(std::string_view("[transform").size()));
	const core::dimension2d<u32> size = imageTransformDimension(transform, base->getDimension());
	video::IImage *turned = createGeneratedImage(base->getColorFormat(), size, part);
	if (!turned)
		return false;
	imageTransform(transform, base, turned);
	replace_base(base, turned);
	return true;
}

bool modifyBrighten(std::string_view, video::IImage *&base)
{
	auto brighten = [](u32 v) { return static_cast<u32>(static_cast<f32>(v) * 0.5f + 127.5f); };
	forEachPixel(base, base->getDimension(), [&](video::SColor &c) {
		c.set(c.getAlpha(), brighten(c.getRed()), brighten(c.getGreen()), brighten(c.getBlue()));
	});
	return true;
}

bool modifyNoAlpha(std::string_view, video::IImage *&base)
{
	forEachPixel(base, base->getDimension(), [](video::SColor &c) { c.setAlpha(255); });
	return true;
}

bool modifyMakeAlpha(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	const int r = readTextureNumber(sf.next(","));
	const int g = readTextureNumber(sf.next(","));
	const int b = readTextureNumber(sf.next(""));
	forEachPixel(base, base->getDimension(), [&](video::SColor &c) {
		if (int(c.getRed()) == r && int(c.getGreen()) == g && int(c.getBlue()) == b)
			c.setAlpha(0);
	});
	return true;
}

bool modifyMultiplyOrScreen(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	video::SColor colour;
	if (!read_colour(sf.next(":"), colour))
		return false;
	if (part.substr(0, 9) == "[multiply")
		apply_multiplication(base, base->getDimension(), colour);
	else
		apply_screen(base, base->getDimension(), colour);
	return true;
}

bool modifyColorize(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	video::SColor colour;
	if (!read_colour(sf.next(":"), colour))
		return false;
	const std::string ratio_text = sf.next(":");
	int ratio = -1;
	bool keep_alpha = false;
	if (only_digits(ratio_text))
		ratio = std::clamp(readTextureNumber(ratio_text), 0, 255);
	else
		keep_alpha = ratio_text == "alpha";
	apply_colorize(base, base->getDimension(), colour, ratio, keep_alpha);
	return true;
}

bool modifyHsl(std::string_view part, video::IImage *&base)
{
	const bool colorize = part.substr(0, 13) == "[colorizehsl:";
	Strfnd sf = modifierArguments(part);
	const s32 hue = std::clamp(readTextureNumber(sf.next(":")), -180, 360);
	const s32 saturation = sf.at_end() ? (colorize ? 50 : 0) :
			std::clamp(readTextureNumber(sf.next(":")), -100, 1000);
	const s32 lightness = sf.at_end() ? 0 : std::clamp(readTextureNumber(sf.next(":")), -100, 100);
	apply_hue_saturation(base, base->getDimension(), hue, saturation, lightness, colorize);
	return true;
}

bool modifyContrast(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	const s32 contrast = std::clamp(readTextureNumber(sf.next(":")), -127, 127);
	const s32 brightness = sf.at_end() ? 0 : std::clamp(readTextureNumber(sf.next(":")), -127, 127);
	apply_brightness_contrast(base, base->getDimension(), brightness, contrast);
	return true;
}

bool modifyOpacity(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	const u32 ratio = static_cast<u32>(std::clamp(readTextureNumber(sf.next("")), 0, 255));
	forEachPixel(base, base->getDimension(), [ratio](video::SColor &c) { c.setAlpha(c.getAlpha() * ratio / 255); });
	return true;
}

bool modifyInvert(std::string_view part, video::IImage *&base)
{
	Strfnd sf = modifierArguments(part);
	const std::string letters = sf.next("");
	u32 mask = 0;
	if (letters.find('r') != std::string::npos)
		mask |= 0x00ff0000u;
	if (letters.find('g') != std::string::npos)
		mask |= 0x0000ff00u;
	if (letters.find('b') != std::string::npos)
		mask |= 0x000000ffu;
	if (letters.find('a') != std::string::npos)
		mask |= 0xff000000u;
	forEachPixel(base, base->getDimension(), [mask](video::SColor &c) { c.color ^= mask; });
	return true;
}

core::dimension2d<u32> meshFilterSize(core::dimension2d<u32> size, const MeshFilterFlags &flags)
{
	if (!flags.trilinear && !flags.bilinear)
		return size;
	u16 setting = 192;
	if (g_settings)
		g_settings->getU16NoEx("texture_min_size", setting);
	const u32 minimum = std::clamp<u32>(setting, 192, 16384);
	const u32 scale = static_cast<u32>(std::max(
			std::ceil(static_cast<f32>(minimum) / static_cast<f32>(size.Width)),
			std::ceil(static_cast<f32>(minimum) / static_cast<f32>(size.Height))));
	if (scale < 2 || u64(size.Width) * scale > k_max_new_image_side ||
			u64(size.Height) * scale > k_max_new_image_side)
		return size;
	return core::dimension2d<u32>(size.Width * scale, size.Height * scale);
}

bool modifyFiltersForMesh(std::string_view part, video::IImage *&base, const MeshFilterFlags &flags)
{
	if (!flags.mipmap && !flags.trilinear && !flags.bilinear && !flags.anisotropic)
		return true;
	imageCleanTransparent(base, 0);
	const core::dimension2d<u32> scaled_size = meshFilterSize(base->getDimension(), flags);
	if (scaled_size == base->getDimension())
		return true;
	video::IImage *scaled = createGeneratedImage(base->getColorFormat(), scaled_size, part);
	if (!scaled)
		return false;
	base->copyToScaling(scaled);
	replace_base(base, scaled);
	return true;
}

bool sizeUnchanged(std::string_view, core::dimension2d<u32> &)
{
	return true;
}

bool sizeTransformed(std::string_view part, core::dimension2d<u32> &base)
{
	const core::dimension2d<u32> size = imageTransformDimension(
			parseImageTransform(part.substr(std::string_view("[transform").size())), base);
	if (!countGeneratedImage(size))
		return false;
	base = size;
	return true;
}

bool sizeVerticalFrame(std::string_view part, core::dimension2d<u32> &base)
{
	const FrameCut cut = verticalFrameCut(part, base, false);
	if (!countGeneratedImage(cut.size))
		return false;
	base = cut.size;
	return true;
}

bool sizeSheetTile(std::string_view part, core::dimension2d<u32> &base)
{
	FrameCut cut;
	if (!sheetTileCut(part, base, cut, false) || !countGeneratedImage(cut.size))
		return false;
	base = cut.size;
	return true;
}

bool sizeResized(std::string_view part, core::dimension2d<u32> &base)
{
	core::dimension2d<u32> size;
	if (!resizedSize(part, size, false) || !countGeneratedImage(size))
		return false;
	base = size;
	return true;
}

bool sizeAfterColour(std::string_view part, core::dimension2d<u32> &)
{
	Strfnd sf = modifierArguments(part);
	video::SColor colour;
	return read_colour(sf.next(":"), colour, false);
}

bool sizeAfterMeshFilters(core::dimension2d<u32> &base, const MeshFilterFlags &flags)
{
	if (!flags.mipmap && !flags.trilinear && !flags.bilinear && !flags.anisotropic)
		return true;
	const core::dimension2d<u32> scaled = meshFilterSize(base, flags);
	if (scaled == base)
		return true;
	if (!countGeneratedImage(scaled))
		return false;
	base = scaled;
	return true;
}
