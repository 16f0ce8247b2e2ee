// The texture string modifiers that bring other images into the base:
// crack overlays, combining, filling, lower parts, masks, overlay blends,
// inline PNG data and inventory cubes.
#include <algorithm>

#include "base/encoding/base64.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/textures/image_filters.h"
#include "client/textures/image_helpers.h"
#include "client/textures/image_modifiers.h"
#include "client/textures/image_operations.h"
#include "client/textures/image_source.h"
#include "engine/io/read_files.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"

namespace
{

std::string in_quotes(std::string_view text)
{
	return "\"" + std::string(text) + "\"";
}

// A new A8R8G8B8 image filled with one colour, or null after a message
// when it is above the area cap or cannot be made.
video::IImage *filled_new_image(core::dimension2d<u32> size, video::SColor colour, std::string_view part)
{
	video::IImage *image = createGeneratedImage(video::ECF_A8R8G8B8, size, part);
	if (image)
		image->fill(colour);
	return image;
}

// One "x,y=file" entry of a [combine. File-name arguments, here and in
// the other modifiers, lose one level of backslashes (unescape_string):
// each one is dropped and the byte after it taken as it is.
struct CombineEntry
{
	int x;
	int y;
	std::string filename;

	// An entry to the right of or below the image draws nothing.
	bool outside(core::dimension2d<u32> size) const
	{
		return s64(x) > s64(size.Width) || s64(y) > s64(size.Height);
	}
};

CombineEntry next_combine_entry(Strfnd &sf)
{
	const int x = readTextureNumber(sf.next(","));
	const int y = readTextureNumber(sf.next("="));
	return {x, y, unescape_string(sf.next_esc(":"))};
}

// "[fill:WxH:colour" or "[fill:WxH:X,Y:colour"; false when the colour does
// not read (with log, said so).
struct FillArguments
{
	int w = 0;
	int h = 0;
	int x = 0;
	int y = 0;
	video::SColor colour;
};

bool read_fill_arguments(std::string_view part, FillArguments &out, bool log)
{
	Strfnd sf = modifierArguments(part);
	out.w = readTextureNumber(sf.next("x"));
	out.h = readTextureNumber(sf.next(":"));
	const std::string field = sf.next(",");
	if (parseColorString(field, out.colour, true, 0xff))
		return true;
	out.x = readTextureNumber(field);
	out.y = readTextureNumber(sf.next(":"));
	return parseColorString(sf.next(":"), out.colour, !log, 0xff);
}

bool offset_inside(const FillArguments &fill, core::dimension2d<u32> base)
{
	return static_cast<u32>(fill.x) < base.Width && static_cast<u32>(fill.y) < base.Height;
}

// The larger of two images by area, as upscaleImagesToMatchLargest makes
// them both; the first when they are as large.
core::dimension2d<u32> larger_of(core::dimension2d<u32> a, core::dimension2d<u32> b)
{
	return u64(a.Width) * a.Height < u64(b.Width) * b.Height ? b : a;
}

// The face side of an inventory cube: the faces' largest side raised to a
// power of two within 4..64.
u64 inventory_cube_side(u32 largest)
{
	u64 side = 4;
	while (side < largest && side < 64)
		side *= 2;
	return side;
}

// The square of the crack image for a stage, scaled to the tile size.
video::IImage *crack_tile(video::IImage *crack, u32 stage, core::dimension2d<u32> tile)
{
	const u32 side = crack->getDimension().Width;
	video::IImage *square = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(side, side));
	if (!square)
		return nullptr;
	forEachPixelAt(square, square->getDimension(), [&](u32 x, u32 y, video::SColor &c) {
		c = crack->getPixel(x, stage * side + y);
	});
	if (tile == square->getDimension())
		return square;
	video::IImage *scaled = video::createImageChecked(video::ECF_A8R8G8B8, tile);
	if (scaled) {
		scaled->fill(video::SColor(0));
		square->copyToScaling(scaled);
	}
	square->drop();
	return scaled;
}

} // namespace

bool ImageSource::modifyCrack(std::string_view part, video::IImage *&base)
{
	const bool overlay = part.size() > 6 && part[6] == 'o';
	Strfnd sf = modifierArguments(part);
	const std::string first = sf.next(":"), second = sf.next(":"), third = sf.next(":");
	u8 tiles = 1;
	int frames = 0, stage = 0;
	if (!third.empty()) {
		tiles = static_cast<u8>(readTextureNumber(first));
		frames = readTextureNumber(second);
		stage = readTextureNumber(third);
	} else {
		frames = readTextureNumber(first);
		stage = readTextureNumber(second);
	}
	if (stage < 0)
		return true;
	video::IImage *crack = m_sourcecache.getOrLoad("crack_anylength.png");
	if (!crack)
		return true;
	const core::dimension2d<u32> base_size = base->getDimension();
	const u32 frame_count = static_cast<u32>(std::clamp<s64>(frames, 1, std::max<u32>(base_size.Height, 1)));
	const u32 frame_height = base_size.Height / frame_count;
	const core::dimension2d<u32> crack_size = crack->getDimension();
	if (tiles == 0 || crack_size.Width == 0 || crack_size.Height == 0 || crack_size.Height < crack_size.Width) {
		crack->drop();
		return true;
	}
	const u32 last_stage = crack_size.Height / crack_size.Width - 1;
	const u32 crack_stage = std::min(static_cast<u32>(stage), last_stage);
	const core::dimension2d<u32> tile(base_size.Width / tiles, frame_height / tiles);
	const core::dimension2d<u32> frame(base_size.Width, frame_height);
	video::IImage *overlay_image = tile.Width && tile.Height ? crack_tile(crack, crack_stage, tile) : nullptr;
	if (overlay_image && tiles > 1) {
		video::IImage *tiled = video::createImageChecked(video::ECF_A8R8G8B8, frame);
		if (tiled) {
			tiled->fill(video::SColor(0));
			forEachPixelAt(tiled, frame, [&](u32 x, u32 y, video::SColor &c) {
				if (x < tile.Width * tiles && y < tile.Height * tiles)
					c = overlay_image->getPixel(x % tile.Width, y % tile.Height);
			});
		}
		overlay_image->drop();
		overlay_image = tiled;
	}
	if (overlay_image) {
		for (u32 i = 0; i < frame_count; ++i)
			blit_with_alpha(overlay_image, base, v2s32(0, static_cast<s32>(i * frame_height)), frame, overlay);
		overlay_image->drop();
	}
	crack->drop();
	return true;
}

bool ImageSource::modifyCombine(std::string_view part, video::IImage *&base, std::set<std::string> &names)
{
	Strfnd sf = modifierArguments(part);
	const int w = readTextureNumber(sf.next("x"));
	const int h = readTextureNumber(sf.next(":"));
	if (!base) {
		if (!checkNewImageSide(w, "width", part) || !checkNewImageSide(h, "height", part))
			return false;
		base = filled_new_image(core::dimension2d<u32>(w, h), video::SColor(0), part);
		if (!base)
			return false;
	}
	const core::dimension2d<u32> size = base->getDimension();
	while (!sf.at_end()) {
		// Entries that draw nothing count too.
		if (!chargeImageWork(1))
			return false;
		const CombineEntry entry = next_combine_entry(sf);
		const std::string &filename = entry.filename;
		const int x = entry.x, y = entry.y;
		auto skip = [&] {
			warningstream << "generateImagePart(): Skipping " << in_quotes(filename) << " as it's out-of-bounds ("
					<< x << "," << y << ") for [combine" << std::endl;
		};
		if (entry.outside(size)) {
			skip();
			continue;
		}
		tracestream << "Adding " << in_quotes(filename) << " to combined (" << x << "," << y << ")" << std::endl;
		video::IImage *image = generateImage(filename, names);
		if (!image) {
			if (imageWorkRefused())
				return false;
			errorstream << "generateImagePart(): Failed to load image " << in_quotes(filename)
					<< " for [combine" << std::endl;
			continue;
		}
		if (!chargeImageWork(image_area(image) * k_pixel_work_blend)) {
			image->drop();
			return false;
		}
		const core::dimension2d<u32> image_size = image->getDimension();
		if (s64(x) + image_size.Width <= 0 || s64(y) + image_size.Height <= 0)
			skip();
		else
			blit_with_alpha(image, base, v2s32(x, y), image_size);
		image->drop();
	}
	return true;
}

bool ImageSource::estimateCombine(std::string_view part, ImageSize &base)
{
	Strfnd sf = modifierArguments(part);
	const int w = readTextureNumber(sf.next("x"));
	const int h = readTextureNumber(sf.next(":"));
	if (!base) {
		if (!checkNewImageSide(w, "width", part, false) || !checkNewImageSide(h, "height", part, false))
			return false;
		const core::dimension2d<u32> size(w, h);
		if (!countGeneratedImage(size))
			return false;
		base = size;
	}
	while (!sf.at_end()) {
		if (!chargeImageWork(1))
			return false;
		const CombineEntry entry = next_combine_entry(sf);
		if (entry.outside(*base))
			continue;
		const ImageSize image = estimateGroup(entry.filename);
		if (!image) {
			if (imageWorkRefused())
				return false;
			continue;
		}
		if (!chargeImageWork(u64(image->Width) * image->Height * k_pixel_work_blend))
			return false;
	}
	return true;
}

bool ImageSource::modifyFill(std::string_view part, video::IImage *&base)
{
	FillArguments fill;
	if (!read_fill_arguments(part, fill, true))
		return false;
	if (!checkNewImageSide(fill.w, "width", part) || !checkNewImageSide(fill.h, "height", part))
		return false;
	if (base && !offset_inside(fill, base->getDimension())) {
		errorstream << "generateImagePart(): invalid X or Y offset for part_of_name=" << in_quotes(part)
				<< ", cancelling." << std::endl;
		return false;
	}
	const core::dimension2d<u32> size(static_cast<u32>(fill.w), static_cast<u32>(fill.h));
	video::IImage *filled = filled_new_image(size, fill.colour, part);
	if (!filled)
		return false;
	if (!base) {
		base = filled;
		return true;
	}
	if (!chargeImageWork(image_area(filled) * k_pixel_work_blend)) {
		filled->drop();
		return false;
	}
	blit_with_alpha(filled, base, v2s32(fill.x, fill.y), size);
	filled->drop();
	return true;
}

bool ImageSource::estimateFill(std::string_view part, ImageSize &base)
{
	FillArguments fill;
	if (!read_fill_arguments(part, fill, false) || !checkNewImageSide(fill.w, "width", part, false) ||
			!checkNewImageSide(fill.h, "height", part, false))
		return false;
	if (base && !offset_inside(fill, *base))
		return false;
	const core::dimension2d<u32> size(static_cast<u32>(fill.w), static_cast<u32>(fill.h));
	if (!countGeneratedImage(size))
		return false;
	if (!base) {
		base = size;
		return true;
	}
	return chargeImageWork(u64(size.Width) * size.Height * k_pixel_work_blend);
}

bool ImageSource::modifyLowpart(std::string_view part, video::IImage *&base, std::set<std::string> &names)
{
	Strfnd sf = modifierArguments(part);
	const u32 percent = static_cast<u32>(std::clamp(readTextureNumber(sf.next(":")), 0, 100));
	const std::string filename = unescape_string(sf.next_esc(":"));
	video::IImage *image = generateImage(filename, names);
	if (!image)
		return !imageWorkRefused();
	if (!chargeImageWork(image_area(image) * k_pixel_work_blend)) {
		image->drop();
		return false;
	}
	const core::dimension2d<u32> size = image->getDimension();
	if (!base)
		base = filled_new_image(size, video::SColor(0), part);
	if (base) {
		const u32 y0 = (100 - percent) * size.Height / 100;
		blit_with_alpha2(image, base, v2s32(0, static_cast<s32>(y0)), v2s32(0, static_cast<s32>(y0)),
				core::dimension2d<u32>(size.Width, percent * size.Height / 100 + 1));
	}
	image->drop();
	return base != nullptr;
}

bool ImageSource::estimateLowpart(std::string_view part, ImageSize &base)
{
	Strfnd sf = modifierArguments(part);
	sf.next(":");
	const ImageSize image = estimateGroup(unescape_string(sf.next_esc(":")));
	if (!image)
		return !imageWorkRefused();
	if (!chargeImageWork(u64(image->Width) * image->Height * k_pixel_work_blend))
		return false;
	if (!base) {
		if (!countGeneratedImage(*image))
			return false;
		base = image;
	}
	return true;
}

bool ImageSource::modifyMask(std::string_view part, video::IImage *&base, std::set<std::string> &names)
{
	Strfnd sf = modifierArguments(part);
	const std::string filename = unescape_string(sf.next_esc(":"));
	video::IImage *mask = generateImage(filename, names);
	if (!mask && imageWorkRefused())
		return false;
	// Both brought to the larger size, then one pass.
	if (mask && !chargeImageWork(std::max(image_area(base), image_area(mask)) * k_pixel_work_blend)) {
		mask->drop();
		return false;
	}
	if (!mask) {
		errorstream << "generateImagePart(): Failed to load image " << in_quotes(filename) << " for [mask"
				<< std::endl;
		return true;
	}
	bool ok = true;
	try {
		upscaleImagesToMatchLargest(base, mask);
		imageApplyMask(base, mask);
	} catch (const BaseException &e) {
		errorstream << "generateImagePart(): " << e.what() << " for part_of_name=" << in_quotes(part) << std::endl;
		ok = false;
	}
	mask->drop();
	return ok;
}

// [mask, [overlay and [hardlight: an image brought to the base's size (or
// the base to its), then one pass at the weight given.
bool ImageSource::estimateBlend(std::string_view part, ImageSize &base, u64 work_per_pixel)
{
	Strfnd sf = modifierArguments(part);
	const ImageSize image = estimateGroup(unescape_string(sf.next_esc(":")));
	if (!image)
		return !imageWorkRefused();
	const core::dimension2d<u32> larger = larger_of(*base, *image);
	if (!chargeImageWork(u64(larger.Width) * larger.Height * work_per_pixel))
		return false;
	base = larger;
	return true;
}

bool ImageSource::modifyOverlay(std::string_view part, video::IImage *&base, std::set<std::string> &names)
{
	const bool hardlight = part.substr(0, 11) == "[hardlight:";
	Strfnd sf = modifierArguments(part);
	const std::string filename = unescape_string(sf.next_esc(":"));
	video::IImage *image = generateImage(filename, names);
	if (!image && imageWorkRefused())
		return false;
	if (image && !chargeImageWork(std::max(image_area(base), image_area(image)) * k_pixel_work_float)) {
		image->drop();
		return false;
	}
	if (!image) {
		errorstream << "generateImage(): Failed to load image " << in_quotes(filename)
				<< " for [overlay or [hardlight" << std::endl;
		return true;
	}
	bool ok = true;
	try {
		upscaleImagesToMatchLargest(base, image);
		apply_overlay(image, base, image->getDimension(), hardlight);
	} catch (const BaseException &e) {
		errorstream << "generateImagePart(): " << e.what() << " for part_of_name=" << in_quotes(part) << std::endl;
		ok = false;
	}
	image->drop();
	return ok;
}

bool ImageSource::modifyPng(std::string_view part, video::IImage *&base)
{
	const std::string_view encoded = part.substr(std::string_view("[png:").size());
	if (!base64_is_valid(encoded)) {
		errorstream << "generateImagePart(): malformed base64 in [png" << std::endl;
		return false;
	}
	const std::string bytes = base64_decode(encoded);
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()),
			io::path("[png_tmpfile"), false);
	video::IImage *image = file && m_driver ? m_driver->createImageFromFile(file) : nullptr;
	if (file)
		file->drop();
	if (!image) {
		errorstream << "generateImagePart(): Invalid PNG data" << std::endl;
		return false;
	}
	// Decoded, then drawn over the base or copied as it.
	if (!chargeImageWork((image_area(image) + (base ? image_area(base) : 0)) * k_pixel_work_blend)) {
		image->drop();
		return false;
	}
	if (base) {
		blitBaseImage(image, base);
		image->drop();
		return true;
	}
	if (image->getColorFormat() == video::ECF_A8R8G8B8) {
		base = image;
		return true;
	}
	base = convertedImage(image, video::ECF_A8R8G8B8);
	image->drop();
	return base != nullptr;
}

bool ImageSource::estimatePng(std::string_view part, ImageSize &base)
{
	const std::string_view encoded = part.substr(std::string_view("[png:").size());
	if (!base64_is_valid(encoded))
		return false;
	// The size from the header alone: decoding is what making it does.
	const std::string head = base64_decode(encoded.substr(0, 32));
	static const char k_png_signature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
	if (head.size() < 24 || head.compare(0, 16, std::string_view(k_png_signature, 16)) != 0)
		return false;
	auto read_u32 = [&](size_t at) {
		return u32(u8(head[at])) << 24 | u32(u8(head[at + 1])) << 16 | u32(u8(head[at + 2])) << 8 |
				u32(u8(head[at + 3]));
	};
	const core::dimension2d<u32> image(read_u32(16), read_u32(20));
	if (image.Width == 0 || image.Height == 0)
		return false;
	const u64 area = u64(image.Width) * image.Height;
	if (!chargeImageWork((area + (base ? u64(base->Width) * base->Height : 0)) * k_pixel_work_blend))
		return false;
	base = base ? larger_of(*base, image) : image;
	return true;
}

bool ImageSource::modifyInventoryCube(std::string_view part, video::IImage *&base, std::set<std::string> &names)
{
	std::string faces_text(part);
	std::replace(faces_text.begin(), faces_text.end(), '&', '^');
	Strfnd sf(faces_text);
	sf.next("{");
	const std::string top_text = sf.next("{"), left_text = sf.next("{"), right_text = sf.next("{");
	video::IImage *top = generateImage(top_text, names);
	video::IImage *left = generateImage(left_text, names);
	video::IImage *right = generateImage(right_text, names);
	// The faces scaled to the cube's face side s (a power of two, 4..64),
	// and a cube of 9s x 9s whose pixels are each set about once.
	bool refused = imageWorkRefused();
	if (top && left && right && !refused) {
		u32 largest = 0;
		for (const video::IImage *face : {top, left, right})
			largest = std::max({largest, face->getDimension().Width, face->getDimension().Height});
		const u64 side = inventory_cube_side(largest);
		refused = !chargeImageWork((image_area(top) + image_area(left) + image_area(right)) *
				k_pixel_work_blend + 81 * side * side * k_pixel_work_set);
	}
	if (top && left && right && !refused)
		base = createInventoryCubeImage(top, left, right);
	for (video::IImage *face : {top, left, right})
		if (face)
			face->drop();
	if (refused)
		return false;
	if (!base) {
		errorstream << "generateImagePart(): Failed to create textures for inventorycube " << in_quotes(part)
				<< std::endl;
		return false;
	}
	return true;
}

bool ImageSource::estimateInventoryCube(std::string_view part, ImageSize &base)
{
	std::string faces_text(part);
	std::replace(faces_text.begin(), faces_text.end(), '&', '^');
	Strfnd sf(faces_text);
	sf.next("{");
	const std::string top_text = sf.next("{"), left_text = sf.next("{"), right_text = sf.next("{");
	const ImageSize faces[] = {estimateGroup(top_text), estimateGroup(left_text), estimateGroup(right_text)};
	if (imageWorkRefused() || !faces[0] || !faces[1] || !faces[2])
		return false;
	u32 largest = 0;
	u64 face_area = 0;
	for (const ImageSize &face : faces) {
		largest = std::max({largest, face->Width, face->Height});
		face_area += u64(face->Width) * face->Height;
	}
	const u64 side = inventory_cube_side(largest);
	if (!chargeImageWork(face_area * k_pixel_work_blend + 81 * side * side * k_pixel_work_set))
		return false;
	base = core::dimension2d<u32>(9 * side, 9 * side);
	return true;
}
