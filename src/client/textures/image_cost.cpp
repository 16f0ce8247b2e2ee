// What making a texture string costs, found before any pixel is touched:
// the same walk over its levels, groups and parts as making the image,
// with each image's size in place of the image and every count of work
// and of images made taken against a string's allowance as making it
// would take them. The texture source asks first, so that a string past
// its allowance or the images' budget is refused without the work, and
// a frame takes only what fits it.
#include <algorithm>
#include <functional>

#include "client/textures/image_modifiers.h"
#include "client/textures/image_source.h"
#include "client/textures/texture_modifier_kinds.h"
#include "engine/video/IImage.h"

ImageEstimate ImageSource::estimateImage(std::string_view name)
{
	ImageEstimate estimate;
	const GeneratedImageAllowance allowance(maxTextureSide(), m_work_limit);
	if (!allowance.outermost())
		return estimate;
	if (m_work_refused.count(std::hash<std::string_view>()(name))) {
		estimate.refused = true;
		return estimate;
	}
	const ImageSize size = estimateGroup(name);
	estimate.work = imageWorkUsed();
	estimate.refused = imageWorkRefused();
	estimate.made = size.has_value() && !estimate.refused;
	if (estimate.made)
		estimate.size = *size;
	return estimate;
}

ImageSource::ImageSize ImageSource::estimateGroup(std::string_view name)
{
	if (imageWorkRefused() || m_estimate_depth > k_max_group_depth)
		return std::nullopt;
	++m_estimate_depth;
	const ImageSize size = estimateLevel(name);
	--m_estimate_depth;
	return size;
}

ImageSource::ImageSize ImageSource::estimateLevel(std::string_view name)
{
	const TextureLevels levels(name);
	ImageSize base;
	for (size_t level = levels.innermost() + 1; level-- > 0;) {
		if (!chargeImageWork(1))
			return std::nullopt;
		if (level == levels.innermost() && levels.scanEnd() != TextureLevels::ScanEnd::Start)
			continue;
		const std::string_view part = levels.part(level);
		if (part.size() >= 2 && part.front() == '(' && part.back() == ')') {
			const ImageSize group = estimateGroup(part.substr(1, part.size() - 2));
			if (!group) {
				base.reset();
				if (imageWorkRefused())
					return std::nullopt;
				continue;
			}
			if (!base)
				base = group;
			else if (!chargeImageWork(u64(group->Width) * group->Height * k_pixel_work_blend))
				return std::nullopt;
		} else if (!part.empty() && !estimatePart(part, base) && imageWorkRefused()) {
			return std::nullopt;
		}
	}
	return base;
}

bool ImageSource::estimatePart(std::string_view part, ImageSize &base)
{
	if (part.empty() || part[0] != '[') {
		// A name that loads nothing becomes one pixel.
		core::dimension2d<u32> image(1, 1);
		if (video::IImage *loaded = m_sourcecache.getOrLoad(std::string(part))) {
			image = loaded->getDimension();
			loaded->drop();
		} else if (part.empty()) {
			return true;
		}
		const u64 area = u64(image.Width) * image.Height;
		if (!base) {
			if (!chargeImageWork(area * k_pixel_work_set))
				return false;
			base = image;
			return true;
		}
		const u64 base_area = u64(base->Width) * base->Height;
		if (!chargeImageWork((area + std::max(base_area, area)) * k_pixel_work_blend))
			return false;
		if (base_area < area)
			base = image;
		return true;
	}

	const ModifierKind *kind = findModifierKind(part);
	if (!kind)
		return true;
	if (base && !chargeImageWork(u64(base->Width) * base->Height * kind->work_per_pixel))
		return false;
	if ((kind->base == ModifierBase::Needed && !base) || (kind->base == ModifierBase::MustBeNone && base))
		return false;
	if (kind->size)
		return kind->size(part, *base);
	const std::string_view prefix(kind->prefix);
	if (prefix == "[combine")
		return estimateCombine(part, base);
	if (prefix == "[fill")
		return estimateFill(part, base);
	if (prefix == "[inventorycube")
		return estimateInventoryCube(part, base);
	if (prefix == "[lowpart:")
		return estimateLowpart(part, base);
	if (prefix == "[mask:")
		return estimateBlend(part, base, k_pixel_work_blend);
	if (prefix == "[overlay:" || prefix == "[hardlight:")
		return estimateBlend(part, base, k_pixel_work_float);
	if (prefix == "[png:")
		return estimatePng(part, base);
	if (prefix == "[applyfiltersformesh")
		return sizeAfterMeshFilters(*base, meshFilterFlags());
	return false;
}
