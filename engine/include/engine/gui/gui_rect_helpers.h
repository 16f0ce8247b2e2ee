// Rectangle arithmetic the GUI toolkit shares; engine rectangles are plain
// corner pairs with exclusive lower-right corners.
#pragma once

#include <algorithm>

#include "engine/core/rect.h"
#include "engine/core/vector2d.h"

namespace engine
{
namespace gui
{

// The element base's clipping: a rectangle outside the clip collapses onto
// the clip's nearest edge instead of turning inside out.
inline core::rect<s32> clippedTo(core::rect<s32> r, const core::rect<s32> &clip)
{
	r.LowerRightCorner.X = std::max(std::min(r.LowerRightCorner.X, clip.LowerRightCorner.X), clip.UpperLeftCorner.X);
	r.LowerRightCorner.Y = std::max(std::min(r.LowerRightCorner.Y, clip.LowerRightCorner.Y), clip.UpperLeftCorner.Y);
	r.UpperLeftCorner.X = std::max(std::min(r.UpperLeftCorner.X, clip.LowerRightCorner.X), clip.UpperLeftCorner.X);
	r.UpperLeftCorner.Y = std::max(std::min(r.UpperLeftCorner.Y, clip.LowerRightCorner.Y), clip.UpperLeftCorner.Y);
	return r;
}

// Edges included on every side.
inline bool containsPoint(const core::rect<s32> &r, const core::vector2d<s32> &p)
{
	return p.X >= r.UpperLeftCorner.X && p.X <= r.LowerRightCorner.X && p.Y >= r.UpperLeftCorner.Y &&
			p.Y <= r.LowerRightCorner.Y;
}

inline core::vector2d<s32> centreOf(const core::rect<s32> &r)
{
	return core::vector2d<s32>((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2,
			(r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
}

} // namespace gui
} // namespace engine
