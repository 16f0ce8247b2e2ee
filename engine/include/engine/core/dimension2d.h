// Size value template of the engine layer: Width, Height. Window and texture
// sizes are dimension2d<u32>.
#pragma once

#include "engine/core/vector2d.h"
#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class dimension2d
{
public:
	constexpr dimension2d() : Width(0), Height(0) {}
	constexpr dimension2d(T width, T height) : Width(width), Height(height) {}
	// Between component types, e.g. a u32 window size as an f32 size.
	template <class U>
	explicit constexpr dimension2d(const dimension2d<U> &o) :
		Width(static_cast<T>(o.Width)), Height(static_cast<T>(o.Height))
	{}

	constexpr bool operator==(const dimension2d<T> &o) const { return Width == o.Width && Height == o.Height; }
	constexpr bool operator!=(const dimension2d<T> &o) const { return !(*this == o); }

	constexpr dimension2d<T> operator+(const dimension2d<T> &o) const { return dimension2d<T>(Width + o.Width, Height + o.Height); }
	constexpr dimension2d<T> operator-(const dimension2d<T> &o) const { return dimension2d<T>(Width - o.Width, Height - o.Height); }
	constexpr dimension2d<T> operator*(const T v) const { return dimension2d<T>(Width * v, Height * v); }
	constexpr dimension2d<T> operator/(const T v) const { return dimension2d<T>(Width / v, Height / v); }
	dimension2d<T> &operator+=(const dimension2d<T> &o) { Width += o.Width; Height += o.Height; return *this; }
	dimension2d<T> &operator-=(const dimension2d<T> &o) { Width -= o.Width; Height -= o.Height; return *this; }
	dimension2d<T> &operator*=(const T v) { Width *= v; Height *= v; return *this; }
	dimension2d<T> &operator/=(const T v) { Width /= v; Height /= v; return *this; }

	dimension2d<T> &set(T width, T height) { Width = width; Height = height; return *this; }

	constexpr T getArea() const { return Width * Height; }

	T Width;
	T Height;
};


} // namespace core
} // namespace engine
