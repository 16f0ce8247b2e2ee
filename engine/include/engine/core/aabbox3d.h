// Axis-aligned box value template of the engine layer: MinEdge, MaxEdge.
// Mesh buffers and meshes keep their bounds in an aabbox3d<f32>; a new one
// is the zero box (both corners at the origin).
#pragma once

#include <cmath>
#include <utility>

#include "engine/core/vector3d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class aabbox3d
{
public:
	constexpr aabbox3d() : MinEdge(0, 0, 0), MaxEdge(0, 0, 0) {}
	constexpr aabbox3d(const vector3d<T> &min, const vector3d<T> &max) : MinEdge(min), MaxEdge(max) {}
	explicit constexpr aabbox3d(const vector3d<T> &p) : MinEdge(p), MaxEdge(p) {}
	constexpr aabbox3d(T minx, T miny, T minz, T maxx, T maxy, T maxz) :
		MinEdge(minx, miny, minz), MaxEdge(maxx, maxy, maxz)
	{}

	constexpr bool operator==(const aabbox3d<T> &o) const { return MinEdge == o.MinEdge && MaxEdge == o.MaxEdge; }
	constexpr bool operator!=(const aabbox3d<T> &o) const { return !(*this == o); }

	void reset(T x, T y, T z) { MaxEdge.set(x, y, z); MinEdge = MaxEdge; }
	void reset(const vector3d<T> &p) { MaxEdge = p; MinEdge = p; }
	void reset(const aabbox3d<T> &b) { *this = b; }

	// Grows the box to hold the point. The maximum corner is raised first,
	// then the minimum lowered; strict comparisons make a NaN component
	// change nothing.
	void addInternalPoint(const vector3d<T> &p) { addInternalPoint(p.X, p.Y, p.Z); }
	void addInternalPoint(T x, T y, T z)
	{
		if (x > MaxEdge.X) MaxEdge.X = x;
		if (y > MaxEdge.Y) MaxEdge.Y = y;
		if (z > MaxEdge.Z) MaxEdge.Z = z;
		if (x < MinEdge.X) MinEdge.X = x;
		if (y < MinEdge.Y) MinEdge.Y = y;
		if (z < MinEdge.Z) MinEdge.Z = z;
	}

	void addInternalBox(const aabbox3d<T> &b)
	{
		addInternalPoint(b.MaxEdge);
		addInternalPoint(b.MinEdge);
	}

	// Swaps the corners on each axis where the minimum lies above the
	// maximum, so the box spans the same space with ordered corners.
	void repair()
	{
		if (MinEdge.X > MaxEdge.X) std::swap(MinEdge.X, MaxEdge.X);
		if (MinEdge.Y > MaxEdge.Y) std::swap(MinEdge.Y, MaxEdge.Y);
		if (MinEdge.Z > MaxEdge.Z) std::swap(MinEdge.Z, MaxEdge.Z);
	}

	// Flat in all three axes (within 0.000001): what mesh bounding-box
	// recalculation treats as "no box yet".
	bool isEmpty() const
	{
		const f64 eps = 0.000001;
		return std::fabs((f64)MinEdge.X - (f64)MaxEdge.X) <= eps &&
			std::fabs((f64)MinEdge.Y - (f64)MaxEdge.Y) <= eps &&
			std::fabs((f64)MinEdge.Z - (f64)MaxEdge.Z) <= eps;
	}

	constexpr vector3d<T> getCenter() const { return (MinEdge + MaxEdge) / 2; }
	constexpr vector3d<T> getExtent() const { return MaxEdge - MinEdge; }

	constexpr bool isPointInside(const vector3d<T> &p) const
	{
		return p.X >= MinEdge.X && p.X <= MaxEdge.X &&
			p.Y >= MinEdge.Y && p.Y <= MaxEdge.Y &&
			p.Z >= MinEdge.Z && p.Z <= MaxEdge.Z;
	}

	constexpr bool intersectsWithBox(const aabbox3d<T> &o) const
	{
		return MinEdge.X <= o.MaxEdge.X && MinEdge.Y <= o.MaxEdge.Y && MinEdge.Z <= o.MaxEdge.Z &&
			MaxEdge.X >= o.MinEdge.X && MaxEdge.Y >= o.MinEdge.Y && MaxEdge.Z >= o.MinEdge.Z;
	}

	vector3d<T> MinEdge;
	vector3d<T> MaxEdge;
};


} // namespace core
} // namespace engine
