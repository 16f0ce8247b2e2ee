// 2D vector value template of the engine layer: public X, Y (contiguous, in
// that order) and plain component-wise arithmetic. Screen positions are
// vector2d<s32>, texture coordinates vector2d<f32>.
#pragma once

#include <cmath>
#include <type_traits>

#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class vector2d
{
public:
	constexpr vector2d() : X(0), Y(0) {}
	constexpr vector2d(T nx, T ny) : X(nx), Y(ny) {}
	explicit constexpr vector2d(T n) : X(n), Y(n) {}

	constexpr vector2d<T> operator-() const { return vector2d<T>(-X, -Y); }
	constexpr vector2d<T> operator+(const vector2d<T> &o) const { return vector2d<T>(X + o.X, Y + o.Y); }
	constexpr vector2d<T> operator-(const vector2d<T> &o) const { return vector2d<T>(X - o.X, Y - o.Y); }
	constexpr vector2d<T> operator*(const vector2d<T> &o) const { return vector2d<T>(X * o.X, Y * o.Y); }
	constexpr vector2d<T> operator/(const vector2d<T> &o) const { return vector2d<T>(X / o.X, Y / o.Y); }
	constexpr vector2d<T> operator+(const T v) const { return vector2d<T>(X + v, Y + v); }
	constexpr vector2d<T> operator-(const T v) const { return vector2d<T>(X - v, Y - v); }
	constexpr vector2d<T> operator*(const T v) const { return vector2d<T>(X * v, Y * v); }
	constexpr vector2d<T> operator/(const T v) const { return vector2d<T>(X / v, Y / v); }
	vector2d<T> &operator+=(const vector2d<T> &o) { X += o.X; Y += o.Y; return *this; }
	vector2d<T> &operator-=(const vector2d<T> &o) { X -= o.X; Y -= o.Y; return *this; }
	vector2d<T> &operator*=(const vector2d<T> &o) { X *= o.X; Y *= o.Y; return *this; }
	vector2d<T> &operator/=(const vector2d<T> &o) { X /= o.X; Y /= o.Y; return *this; }
	vector2d<T> &operator+=(const T v) { X += v; Y += v; return *this; }
	vector2d<T> &operator-=(const T v) { X -= v; Y -= v; return *this; }
	vector2d<T> &operator*=(const T v) { X *= v; Y *= v; return *this; }
	vector2d<T> &operator/=(const T v) { X /= v; Y /= v; return *this; }

	constexpr bool operator==(const vector2d<T> &o) const { return X == o.X && Y == o.Y; }
	constexpr bool operator!=(const vector2d<T> &o) const { return !(*this == o); }
	// Orders by X, then Y, so vectors can key ordered containers.
	constexpr bool operator<(const vector2d<T> &o) const
	{
		return X < o.X || (X == o.X && Y < o.Y);
	}

	vector2d<T> &set(T nx, T ny) { X = nx; Y = ny; return *this; }

	constexpr T dotProduct(const vector2d<T> &o) const { return X * o.X + Y * o.Y; }
	constexpr T getLengthSQ() const { return X * X + Y * Y; }
	T getLength() const { return static_cast<T>(std::sqrt((f64)getLengthSQ())); }
	constexpr T getDistanceFromSQ(const vector2d<T> &o) const { return (*this - o).getLengthSQ(); }
	T getDistanceFrom(const vector2d<T> &o) const { return (*this - o).getLength(); }

	// A zero vector stays as it is; the inverse length is taken in double
	// precision so that integer and float vectors round alike.
	vector2d<T> &normalize()
	{
		const T len = getLengthSQ();
		if (len == 0)
			return *this;
		const f64 r = 1.0 / std::sqrt((f64)len);
		X = static_cast<T>(X * r);
		Y = static_cast<T>(Y * r);
		return *this;
	}

	T X;
	T Y;
};

template <class S, class T>
	requires std::is_arithmetic_v<S>
constexpr vector2d<T> operator*(const S scalar, const vector2d<T> &v)
{
	return v * static_cast<T>(scalar);
}


} // namespace core
} // namespace engine
