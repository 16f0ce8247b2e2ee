// 3D line segment value template of the engine layer: a start and an end
// point. Rays, shootlines and picking use line3d<f32> in world units.
#pragma once

#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class line3d
{
public:
	constexpr line3d() : start(0, 0, 0), end(1, 1, 1) {}
	constexpr line3d(const vector3d<T> &s, const vector3d<T> &e) : start(s), end(e) {}
	constexpr line3d(T xa, T ya, T za, T xb, T yb, T zb) : start(xa, ya, za), end(xb, yb, zb) {}

	constexpr bool operator==(const line3d<T> &o) const { return start == o.start && end == o.end; }
	constexpr bool operator!=(const line3d<T> &o) const { return !(*this == o); }

	// From start to end: direction and length at once.
	constexpr vector3d<T> getVector() const { return end - start; }
	constexpr T getLengthSQ() const { return start.getDistanceFromSQ(end); }
	T getLength() const { return start.getDistanceFrom(end); }
	constexpr vector3d<T> getMiddle() const { return (start + end) / (T)2; }

	vector3d<T> start;
	vector3d<T> end;
};


} // namespace core
} // namespace engine
