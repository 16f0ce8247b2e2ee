// Plane value template of the engine layer: the points p with
// Normal . p + D = 0. The camera's view frustum is six of them.
#pragma once

#include <cmath>

#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class plane3d
{
public:
	constexpr plane3d() : Normal(0, 1, 0), D(0) {}
	constexpr plane3d(const vector3d<T> &normal, T d) : Normal(normal), D(d) {}
	constexpr plane3d(T nx, T ny, T nz, T d) : Normal(nx, ny, nz), D(d) {}
	// Through point with the given normal.
	plane3d(const vector3d<T> &point, const vector3d<T> &normal) : Normal(normal), D(-point.dotProduct(normal)) {}

	constexpr bool operator==(const plane3d<T> &o) const { return Normal == o.Normal && D == o.D; }
	constexpr bool operator!=(const plane3d<T> &o) const { return !(*this == o); }

	// Signed distance for a unit normal; only the sign otherwise.
	constexpr T getDistanceTo(const vector3d<T> &p) const { return p.dotProduct(Normal) + D; }

	// The line where this plane meets other, as a point and a direction
	// (not unit length); false, outputs untouched, when they are parallel.
	// The point solves both plane equations for normals of any length,
	// which takes the squared lengths of the normals.
	bool getIntersectionWithPlane(const plane3d<T> &other, vector3d<T> &out_point,
			vector3d<T> &out_direction) const
	{
		const T lu = Normal.getLengthSQ();
		const T lw = other.Normal.getLengthSQ();
		const T p = Normal.dotProduct(other.Normal);
		const f64 det = static_cast<T>(lu * lw - p * p);
		if (std::fabs(det) < 0.00000001)
			return false;
		const f64 invdet = 1.0 / det;
		const T ku = static_cast<T>(static_cast<T>(p * other.D - lw * D) * invdet);
		const T kw = static_cast<T>(static_cast<T>(p * D - lu * other.D) * invdet);
		out_direction = Normal.crossProduct(other.Normal);
		out_point = Normal * ku + other.Normal * kw;
		return true;
	}

	// The one point where this plane and the two others meet; false, out
	// untouched, when two of them are parallel.
	bool getIntersectionWithPlanes(const plane3d<T> &a, const plane3d<T> &b,
			vector3d<T> &out) const
	{
		vector3d<T> point, direction;
		if (!getIntersectionWithPlane(a, point, direction))
			return false;
		const T t2 = b.Normal.dotProduct(direction);
		if (t2 == 0)
			return false;
		const T t = -(b.Normal.dotProduct(point) + b.D) / t2;
		out = point + direction * t;
		return true;
	}

	vector3d<T> Normal;
	T D;
};

typedef plane3d<f32> plane3df;

} // namespace core
} // namespace engine
