// The "[" modifiers of texture strings as one table, read both by the image
// source that makes images and by the estimate of what making a string
// costs, so that the two tell modifiers apart alike.
#pragma once

#include <string_view>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"

namespace engine::video
{
class IImage;
}

enum class ModifierBase
{
	Needed,
	Optional,
	MustBeNone,
};

// A modifier that only changes or replaces the base image.
typedef bool (*BaseModifier)(std::string_view part, video::IImage *&base);
// What such a modifier does to the base's size, with what it makes
// counted against the allowance; false where the modifier would fail.
typedef bool (*BaseSizer)(std::string_view part, core::dimension2d<u32> &base);

struct ModifierKind
{
	const char *prefix;
	ModifierBase base;
	BaseModifier apply; // null: handled by the image source itself
	BaseSizer size; // null: estimated by the image source itself
	// The work of its pass over the base, per pixel of the base; the
	// images it makes and draws in count on their own.
	u64 work_per_pixel;
};

// The first kind whose prefix the part begins with, or null.
const ModifierKind *findModifierKind(std::string_view part);
