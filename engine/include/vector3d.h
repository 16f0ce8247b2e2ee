// 3D vector value template of the engine layer: public X, Y, Z and plain
// component-wise arithmetic. Node positions are vector3d<s16>, world
// positions vector3d<f32>.
#pragma once

#include "irrTypes.h"

namespace irr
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
	constexpr vector3d<T> operator*(const T v) const { return vector3d<T>(X * v, Y * v, Z * v); }
	constexpr vector3d<T> operator/(const T v) const { return vector3d<T>(X / v, Y / v, Z / v); }
	vector3d<T> &operator+=(const vector3d<T> &o) { X += o.X; Y += o.Y; Z += o.Z; return *this; }
	vector3d<T> &operator-=(const vector3d<T> &o) { X -= o.X; Y -= o.Y; Z -= o.Z; return *this; }
	vector3d<T> &operator*=(const T v) { X *= v; Y *= v; Z *= v; return *this; }
	vector3d<T> &operator/=(const T v) { X /= v; Y /= v; Z /= v; return *this; }

	constexpr bool operator==(const vector3d<T> &o) const { return X == o.X && Y == o.Y && Z == o.Z; }
	constexpr bool operator!=(const vector3d<T> &o) const { return !(*this == o); }

	T X;
	T Y;
	T Z;
};

typedef vector3d<f32> vector3df;
typedef vector3d<s32> vector3di;

} // namespace core
} // namespace irr
