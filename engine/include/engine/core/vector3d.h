// 3D vector value template of the engine layer: public X, Y, Z (contiguous,
// in that order, so vertex records can embed them) and plain component-wise
// arithmetic. Node positions are vector3d<s16>, world positions
// vector3d<f32>.
#pragma once

#include <cmath>
#include <iosfwd>
#include <type_traits>

#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class vector3d
{
public:
	constexpr vector3d() : X(0), Y(0), Z(0) {}
	constexpr vector3d(T nx, T ny, T nz) : X(nx), Y(ny), Z(nz) {}
	explicit constexpr vector3d(T n) : X(n), Y(n), Z(n) {}

	constexpr vector3d<T> operator-() const { return vector3d<T>(-X, -Y, -Z); }
	constexpr vector3d<T> operator+(const vector3d<T> &o) const { return vector3d<T>(X + o.X, Y + o.Y, Z + o.Z); }
	constexpr vector3d<T> operator-(const vector3d<T> &o) const { return vector3d<T>(X - o.X, Y - o.Y, Z - o.Z); }
	constexpr vector3d<T> operator*(const vector3d<T> &o) const { return vector3d<T>(X * o.X, Y * o.Y, Z * o.Z); }
	constexpr vector3d<T> operator/(const vector3d<T> &o) const { return vector3d<T>(X / o.X, Y / o.Y, Z / o.Z); }
	constexpr vector3d<T> operator+(const T v) const { return vector3d<T>(X + v, Y + v, Z + v); }
	constexpr vector3d<T> operator-(const T v) const { return vector3d<T>(X - v, Y - v, Z - v); }
	constexpr vector3d<T> operator*(const T v) const { return vector3d<T>(X * v, Y * v, Z * v); }
	constexpr vector3d<T> operator/(const T v) const { return vector3d<T>(X / v, Y / v, Z / v); }
	vector3d<T> &operator+=(const vector3d<T> &o) { X += o.X; Y += o.Y; Z += o.Z; return *this; }
	vector3d<T> &operator-=(const vector3d<T> &o) { X -= o.X; Y -= o.Y; Z -= o.Z; return *this; }
	vector3d<T> &operator*=(const vector3d<T> &o) { X *= o.X; Y *= o.Y; Z *= o.Z; return *this; }
	vector3d<T> &operator/=(const vector3d<T> &o) { X /= o.X; Y /= o.Y; Z /= o.Z; return *this; }
	vector3d<T> &operator+=(const T v) { X += v; Y += v; Z += v; return *this; }
	vector3d<T> &operator-=(const T v) { X -= v; Y -= v; Z -= v; return *this; }
	vector3d<T> &operator*=(const T v) { X *= v; Y *= v; Z *= v; return *this; }
	vector3d<T> &operator/=(const T v) { X /= v; Y /= v; Z /= v; return *this; }

	constexpr bool operator==(const vector3d<T> &o) const { return X == o.X && Y == o.Y && Z == o.Z; }
	constexpr bool operator!=(const vector3d<T> &o) const { return !(*this == o); }
	// Orders by X, then Y, then Z, so vectors can key ordered containers.
	constexpr bool operator<(const vector3d<T> &o) const
	{
		return X < o.X || (X == o.X && (Y < o.Y || (Y == o.Y && Z < o.Z)));
	}

	vector3d<T> &set(T nx, T ny, T nz) { X = nx; Y = ny; Z = nz; return *this; }

	constexpr T dotProduct(const vector3d<T> &o) const { return X * o.X + Y * o.Y + Z * o.Z; }
	constexpr vector3d<T> crossProduct(const vector3d<T> &o) const
	{
		return vector3d<T>(Y * o.Z - Z * o.Y, Z * o.X - X * o.Z, X * o.Y - Y * o.X);
	}
	constexpr T getLengthSQ() const { return X * X + Y * Y + Z * Z; }
	T getLength() const { return static_cast<T>(std::sqrt((f64)getLengthSQ())); }
	constexpr T getDistanceFromSQ(const vector3d<T> &o) const { return (*this - o).getLengthSQ(); }
	T getDistanceFrom(const vector3d<T> &o) const { return (*this - o).getLength(); }

	// The squared length is taken in T; exactly zero leaves the vector
	// unchanged (no division, no NaN). The inverse length is computed in
	// double precision and each product rounded back to T, the rule every
	// normalisation of the engine follows.
	vector3d<T> &normalize()
	{
		const T len = getLengthSQ();
		if (len == 0)
			return *this;
		const f64 r = 1.0 / std::sqrt((f64)len);
		X = static_cast<T>(X * r);
		Y = static_cast<T>(Y * r);
		Z = static_cast<T>(Z * r);
		return *this;
	}

	T X;
	T Y;
	T Z;
};

template <class S, class T>
	requires std::is_arithmetic_v<S>
constexpr vector3d<T> operator*(const S scalar, const vector3d<T> &v)
{
	return v * static_cast<T>(scalar);
}


// A node position as text: "(x,y,z)", no spaces, each number as the stream
// formats a 16-bit integer.
std::ostream &operator<<(std::ostream &os, const vector3d<s16> &v);

} // namespace core
} // namespace engine
