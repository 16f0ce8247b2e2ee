#include "client/textures/image_source.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/textures/image_helpers.h"
#include "client/textures/image_modifiers.h"
#include "client/textures/image_operations.h"
#include "client/textures/texture_modifier_kinds.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image.h"

u64 image_area(const video::IImage *image)
{
	const core::dimension2d<u32> size = image->getDimension();
	return u64(size.Width) * size.Height;
}

namespace
{

// Tried in this order: the first prefix the part begins with wins ("[crack"
// also takes "[cracko").
const ModifierKind k_texture_modifiers[] = {
	{"[crack", ModifierBase::Needed, nullptr, sizeUnchanged, k_pixel_work_blend},
	{"[combine", ModifierBase::Optional, nullptr, nullptr, k_pixel_work_set},
	{"[fill", ModifierBase::Optional, nullptr, nullptr, k_pixel_work_set},
	{"[brighten", ModifierBase::Needed, modifyBrighten, sizeUnchanged, k_pixel_work_arithmetic},
	{"[noalpha", ModifierBase::Needed, modifyNoAlpha, sizeUnchanged, k_pixel_work_set},
	{"[makealpha:", ModifierBase::Needed, modifyMakeAlpha, sizeUnchanged, k_pixel_work_set},
	{"[transform", ModifierBase::Needed, modifyTransform, sizeTransformed, k_pixel_work_blend},
	{"[inventorycube", ModifierBase::MustBeNone, nullptr, nullptr, k_pixel_work_set},
	{"[lowpart:", ModifierBase::Optional, nullptr, nullptr, k_pixel_work_set},
	{"[verticalframe:", ModifierBase::Needed, modifyVerticalFrame, sizeVerticalFrame, k_pixel_work_blend},
	{"[mask:", ModifierBase::Needed, nullptr, nullptr, k_pixel_work_set},
	{"[multiply:", ModifierBase::Needed, modifyMultiplyOrScreen, sizeAfterColour, k_pixel_work_arithmetic},
	{"[screen:", ModifierBase::Needed, modifyMultiplyOrScreen, sizeAfterColour, k_pixel_work_arithmetic},
	{"[colorize:", ModifierBase::Needed, modifyColorize, sizeAfterColour, k_pixel_work_blend},
	{"[applyfiltersformesh", ModifierBase::Needed, nullptr, nullptr, k_pixel_work_blend},
	{"[resize", ModifierBase::Needed, modifyResize, sizeResized, k_pixel_work_arithmetic},
	{"[opacity:", ModifierBase::Needed, modifyOpacity, sizeUnchanged, k_pixel_work_set},
	{"[invert:", ModifierBase::Needed, modifyInvert, sizeUnchanged, k_pixel_work_set},
	{"[sheet:", ModifierBase::Needed, modifySheet, sizeSheetTile, k_pixel_work_blend},
	{"[png:", ModifierBase::Optional, nullptr, nullptr, k_pixel_work_set},
	{"[hsl:", ModifierBase::Needed, modifyHsl, sizeUnchanged, k_pixel_work_float},
	{"[colorizehsl:", ModifierBase::Needed, modifyHsl, sizeUnchanged, k_pixel_work_float},
	{"[overlay:", ModifierBase::Needed, nullptr, nullptr, k_pixel_work_set},
	{"[hardlight:", ModifierBase::Needed, nullptr, nullptr, k_pixel_work_set},
	{"[contrast:", ModifierBase::Needed, modifyContrast, sizeUnchanged, k_pixel_work_arithmetic},
};

bool part_begins_with(std::string_view text, std::string_view prefix)
{
	return text.substr(0, prefix.size()) == prefix;
}

std::string quoted_text(std::string_view text)
{
	return "\"" + std::string(text) + "\"";
}

void log_failed_part_text(std::string_view part, std::string_view whole)
{
	errorstream << "generateImage(): Failed to generate " << quoted_text(part) << std::endl
			<< "part of texture " << quoted_text(whole) << std::endl;
}

// The random colour of an image name that loads nothing.
video::IImage *create_dummy_image()
{
	video::IImage *image = video::createImageChecked(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
	if (!image)
		return nullptr;
	const u32 red = myrand() & 0xff;
	const u32 green = myrand() & 0xff;
	const u32 blue = myrand() & 0xff;
	image->setPixel(0, 0, video::SColor(255, red, green, blue));
	return image;
}

} // namespace

const ModifierKind *findModifierKind(std::string_view part)
{
	for (const ModifierKind &kind : k_texture_modifiers) {
		if (part_begins_with(part, kind.prefix))
			return &kind;
	}
	return nullptr;
}

ImageSource::ImageSource(video::IVideoDriver *driver, size_t image_budget,
		HeldBytesAccount *held) :
	m_driver(driver),
	m_sourcecache(driver, image_budget, held),
	m_setting_mipmap(g_settings && g_settings->getFlag("mip_map")),
	m_setting_trilinear_filter(g_settings && g_settings->getFlag("trilinear_filter")),
	m_setting_bilinear_filter(g_settings && g_settings->getFlag("bilinear_filter")),
	m_setting_anisotropic_filter(g_settings && g_settings->getFlag("anisotropic_filter"))
{}

MeshFilterFlags ImageSource::meshFilterFlags() const
{
	return {m_setting_mipmap, m_setting_trilinear_filter, m_setting_bilinear_filter,
		m_setting_anisotropic_filter};
}

u32 ImageSource::maxTextureSide() const
{
	return m_driver ? m_driver->getLimits().MaxTextureSize : 0;
}

bool ImageSource::insertSourceImage(const std::string &name, video::IImage *image, bool prefer_local)
{
	if (!m_sourcecache.insert(name, image, prefer_local))
		return false;
	// Its work may differ with the new image.
	m_work_refused.clear();
	return true;
}

bool ImageSource::mayLogFailure()
{
	if (m_failures_logged == k_max_failures_logged)
		errorstream << "generateImage(): more parts failed; they are not logged" << std::endl;
	return m_failures_logged++ < k_max_failures_logged;
}

void ImageSource::logFailedPart(std::string_view part, std::string_view whole)
{
	if (mayLogFailure())
		log_failed_part_text(part, whole);
}

video::IImage *ImageSource::generateImage(std::string_view name, std::set<std::string> &source_image_names,
		const ImageEstimate *estimate)
{
	// A string past its work is refused whole: nothing more is made for it.
	if (imageWorkRefused())
		return nullptr;
	// Groups recurse; the "^" chain below does not.
	if (m_group_depth > k_max_group_depth) {
		errorstream << "generateImage(): groups are nested deeper than " << k_max_group_depth
				<< " while generating texture " << quoted_text(name) << std::endl;
		return nullptr;
	}
	// The whole string's cost is known before any pixel is touched: past
	// its work, it is refused without the work.
	if (!imageAllowanceActive()) {
		m_last_work = 0;
		const bool refused = estimate ? estimate->refused : estimateImage(name).refused;
		if (refused) {
			noteWorkRefused(name);
			return nullptr;
		}
	}
	const GeneratedImageAllowance allowance(maxTextureSide(), m_work_limit);
	if (allowance.outermost())
		m_failures_logged = 0;
	++m_group_depth;
	video::IImage *image = generateLevel(name, source_image_names);
	--m_group_depth;
	// Where the estimate could not follow (data the driver takes that is
	// not PNG, memory running out), the allowance still holds.
	if (allowance.outermost() && imageWorkRefused()) {
		if (image)
			image->drop();
		image = nullptr;
		noteWorkRefused(name);
	}
	if (allowance.outermost())
		m_last_work = imageWorkUsed();
	return image;
}

void ImageSource::noteWorkRefused(std::string_view name)
{
	// Asked again (its size, its colour, its texture), a refused string
	// costs nothing and is not logged again. Bounded: past it the oldest
	// answers are forgotten together, and a string asked again is only
	// estimated and refused again.
	if (m_work_refused.size() >= k_max_remembered_refusals)
		m_work_refused.clear();
	if (m_work_refused.insert(std::hash<std::string_view>()(name)).second)
		errorstream << "generateImage(): the texture asks for more than " << m_work_limit
				<< " pixels of work; refused " << quoted_text(name) << std::endl;
}

TextureLevels::TextureLevels(std::string_view name) : m_name(name)
{
	int depth = 0;
	for (size_t i = name.size(); i-- > 0;) {
		if (i > 0 && name[i - 1] == '\\')
			continue;
		const char c = name[i];
		if (c == ')') {
			++depth;
		} else if (c == '(') {
			if (depth == 0) {
				m_scan_end = ScanEnd::ExtraOpen;
				break;
			}
			--depth;
		} else if (c == '^' && depth == 0) {
			m_splits.push_back(i);
		}
	}
	if (m_scan_end == ScanEnd::Start && depth > 0)
		m_scan_end = ScanEnd::MissingOpen;
}

std::string_view TextureLevels::whole(size_t level) const
{
	return m_name.substr(0, level == 0 ? m_name.size() : m_splits[level - 1]);
}

std::string_view TextureLevels::part(size_t level) const
{
	const std::string_view text = whole(level);
	return level == innermost() ? text : text.substr(m_splits[level] + 1);
}

// "a^b^c" is ((a) then b) then c: the text before the last "^" outside
// parentheses is composed first. One scan from the end finds every such
// "^"; the levels are then composed from the innermost outwards, so that
// a long chain needs no recursion.
video::IImage *ImageSource::generateLevel(std::string_view name, std::set<std::string> &names)
{
	const TextureLevels levels(name);
	video::IImage *base = nullptr;
	for (size_t level = levels.innermost() + 1; level-- > 0;) {
		// Every part counts one pixel at least, so that parts that touch
		// nothing are bounded in number too.
		if (!chargeImageWork(1)) {
			if (base)
				base->drop();
			return nullptr;
		}
		const std::string_view whole = levels.whole(level);
		if (level == levels.innermost() && levels.scanEnd() == TextureLevels::ScanEnd::ExtraOpen) {
			errorstream << "generateImage(): unbalanced parentheses"
					<< "(extranous '(') while generating texture " << quoted_text(whole) << std::endl;
			continue;
		}
		if (level == levels.innermost() && levels.scanEnd() == TextureLevels::ScanEnd::MissingOpen) {
			errorstream << "generateImage(): unbalanced parentheses"
					<< "(missing matching '(') while generating texture " << quoted_text(whole) << std::endl;
			continue;
		}
		const std::string_view part = levels.part(level);

		if (part.size() >= 2 && part.front() == '(' && part.back() == ')') {
			const std::string_view inner = part.substr(1, part.size() - 2);
			video::IImage *group = generateImage(inner, names);
			if (!group) {
				if (base)
					base->drop();
				base = nullptr;
				if (imageWorkRefused())
					return nullptr;
				logFailedPart(inner, whole);
				continue;
			}
			if (base && !chargeImageWork(image_area(group) * k_pixel_work_blend)) {
				group->drop();
				base->drop();
				return nullptr;
			}
			if (base) {
				// Drawn at its own size: a group is not scaled to the base.
				try {
					blit_with_alpha2(group, base, v2s32(0, 0), v2s32(0, 0), group->getDimension());
				} catch (const BaseException &e) {
					errorstream << "generateImage(): " << e.what() << std::endl;
					logFailedPart(inner, whole);
				}
				group->drop();
			} else {
				base = group;
			}
		} else if (!part.empty() && !generateImagePart(part, base, names)) {
			if (imageWorkRefused()) {
				if (base)
					base->drop();
				return nullptr;
			}
			logFailedPart(part, whole);
		}

		if (!base) {
			if (mayLogFailure())
				errorstream << "generateImage(): baseimg is NULL (attempted to create texture "
						<< quoted_text(whole) << ")" << std::endl;
			continue;
		}
		const core::dimension2d<u32> size = base->getDimension();
		if (size.Width == 0 || size.Height == 0) {
			errorstream << "generateImage(): zero-sized image was created?! (attempted to create texture "
					<< quoted_text(whole) << ")" << std::endl;
			base->drop();
			base = nullptr;
		}
	}
	return base;
}

bool ImageSource::generateImagePart(std::string_view part, video::IImage *&base,
		std::set<std::string> &source_image_names)
{
	if (base && (base->getDimension().Width == 0 || base->getDimension().Height == 0)) {
		errorstream << "generateImagePart(): baseimg is zero-sized?!" << std::endl;
		base->drop();
		base = nullptr;
	}

	if (part.empty() || part[0] != '[') {
		const std::string name(part);
		source_image_names.insert(name);
		video::IImage *image = m_sourcecache.getOrLoad(name);
		if (!image) {
			if (part.empty())
				return true;
			errorstream << "generateImagePart(): Could not load image " << quoted_text(part)
					<< " while building texture; Creating a dummy image" << std::endl;
			image = create_dummy_image();
			if (!image)
				return false;
		}
		// Made the base's size (or copied as the base) and drawn over it.
		const u64 work = base ? (image_area(image) + std::max(image_area(base), image_area(image))) *
				k_pixel_work_blend : image_area(image) * k_pixel_work_set;
		if (!chargeImageWork(work)) {
			image->drop();
			return false;
		}
		bool ok = true;
		try {
			if (base) {
				upscaleImagesToMatchLargest(base, image);
				blit_with_alpha2(image, base, v2s32(0, 0), v2s32(0, 0), base->getDimension());
			} else {
				base = convertedImage(image, video::ECF_A8R8G8B8);
				if (!base) {
					errorstream << "generateImagePart(): no image could be made for "
							<< quoted_text(part) << std::endl;
					ok = false;
				}
			}
		} catch (const BaseException &e) {
			errorstream << "generateImagePart(): " << e.what() << " for part_of_name="
					<< quoted_text(part) << std::endl;
			ok = false;
		}
		image->drop();
		return ok;
	}

	try {
		return applyModifier(part, base, source_image_names);
	} catch (const BaseException &e) {
		errorstream << "generateImagePart(): " << e.what() << " for part_of_name="
				<< quoted_text(part) << std::endl;
		return false;
	}
}

bool ImageSource::applyModifier(std::string_view part, video::IImage *&base,
		std::set<std::string> &names)
{
	const ModifierKind *kind = findModifierKind(part);
	if (!kind) {
		errorstream << "generateImagePart(): Invalid  modification: " << quoted_text(part) << std::endl;
		return true;
	}
	if (base && !chargeImageWork(image_area(base) * kind->work_per_pixel))
		return false;
	if (kind->base == ModifierBase::Needed && !base) {
		errorstream << "generateImagePart(): baseimg == NULL for part_of_name=" << quoted_text(part)
				<< ", cancelling." << std::endl;
		return false;
	}
	if (kind->base == ModifierBase::MustBeNone && base) {
		errorstream << "generateImagePart(): baseimg != NULL for part_of_name=" << quoted_text(part)
				<< ", cancelling." << std::endl;
		return false;
	}
	if (kind->apply)
		return kind->apply(part, base);
	if (part_begins_with(part, "[crack"))
		return modifyCrack(part, base);
	if (part_begins_with(part, "[combine"))
		return modifyCombine(part, base, names);
	if (part_begins_with(part, "[fill"))
		return modifyFill(part, base);
	if (part_begins_with(part, "[inventorycube"))
		return modifyInventoryCube(part, base, names);
	if (part_begins_with(part, "[lowpart:"))
		return modifyLowpart(part, base, names);
	if (part_begins_with(part, "[mask:"))
		return modifyMask(part, base, names);
	if (part_begins_with(part, "[png:"))
		return modifyPng(part, base);
	if (part_begins_with(part, "[overlay:") || part_begins_with(part, "[hardlight:"))
		return modifyOverlay(part, base, names);
	if (part_begins_with(part, "[applyfiltersformesh"))
		return modifyFiltersForMesh(part, base, meshFilterFlags());
	errorstream << "generateImagePart(): the modifier " << quoted_text(kind->prefix)
			<< " has no handler" << std::endl;
	return false;
}
