// Rectangle value template of the engine layer: the upper-left and the
// lower-right corner; the lower-right one lies outside the area it covers.
#pragma once

#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"

namespace engine
{
namespace core
{

template <class T>
class rect
{
public:
	constexpr rect() : UpperLeftCorner(0, 0), LowerRightCorner(0, 0) {}
	constexpr rect(T x, T y, T x2, T y2) : UpperLeftCorner(x, y), LowerRightCorner(x2, y2) {}
	constexpr rect(const vector2d<T> &upperLeft, const vector2d<T> &lowerRight) :
		UpperLeftCorner(upperLeft), LowerRightCorner(lowerRight)
	{}
	template <class U>
	constexpr rect(const vector2d<T> &pos, const dimension2d<U> &size) :
		UpperLeftCorner(pos),
		LowerRightCorner(pos.X + static_cast<T>(size.Width), pos.Y + static_cast<T>(size.Height))
	{}

	constexpr T getWidth() const { return LowerRightCorner.X - UpperLeftCorner.X; }
	constexpr T getHeight() const { return LowerRightCorner.Y - UpperLeftCorner.Y; }

	constexpr bool operator==(const rect<T> &o) const
	{
		return UpperLeftCorner == o.UpperLeftCorner && LowerRightCorner == o.LowerRightCorner;
	}
	constexpr bool operator!=(const rect<T> &o) const { return !(*this == o); }

	vector2d<T> UpperLeftCorner;
	vector2d<T> LowerRightCorner;
};

} // namespace core
} // namespace engine
