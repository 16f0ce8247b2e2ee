#pragma once

#include <functional>

#include "irrlichttypes.h"
#include "vector3d.h"

typedef core::vector3d<f32> v3f;
typedef core::vector3d<f64> v3d;
typedef core::vector3d<s16> v3s16;
typedef core::vector3d<u16> v3u16;
typedef core::vector3d<s32> v3s32;

// Node and block positions key hash containers: the three coordinates
// packed into one integer.
template <>
struct std::hash<v3s16>
{
	size_t operator()(const v3s16 &p) const noexcept
	{
		return std::hash<u64>()((u64)(u16)p.X | ((u64)(u16)p.Y << 16) |
				((u64)(u16)p.Z << 32));
	}
};
