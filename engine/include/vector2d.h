// 2D vector value template of the engine layer: public X, Y and plain
// component-wise arithmetic.
#pragma once

#include "irrTypes.h"

namespace irr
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
	constexpr vector2d<T> operator*(const T v) const { return vector2d<T>(X * v, Y * v); }
	constexpr vector2d<T> operator/(const T v) const { return vector2d<T>(X / v, Y / v); }
	vector2d<T> &operator+=(const vector2d<T> &o) { X += o.X; Y += o.Y; return *this; }
	vector2d<T> &operator-=(const vector2d<T> &o) { X -= o.X; Y -= o.Y; return *this; }
	vector2d<T> &operator*=(const T v) { X *= v; Y *= v; return *this; }
	vector2d<T> &operator/=(const T v) { X /= v; Y /= v; return *this; }

	constexpr bool operator==(const vector2d<T> &o) const { return X == o.X && Y == o.Y; }
	constexpr bool operator!=(const vector2d<T> &o) const { return !(*this == o); }

	T X;
	T Y;
};

typedef vector2d<f32> vector2df;
typedef vector2d<s32> vector2di;

} // namespace core
} // namespace irr
