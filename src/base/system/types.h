// The engine layer's basic types as the rest of the program spells them:
// u8 ... f64, core::, video:: and the short vector and box names for node,
// block and world positions. Every file of src/ reaches the engine's value
// types through this one header.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/core/aabbox3d.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/types.h"

using namespace engine;

typedef core::vector2d<f32> v2f;
typedef core::vector2d<s16> v2s16;
typedef core::vector2d<s32> v2s32;
typedef core::vector2d<u32> v2u32;

typedef core::vector3d<f32> v3f;
typedef core::vector3d<f64> v3d;
typedef core::vector3d<s16> v3s16;
typedef core::vector3d<u16> v3u16;
typedef core::vector3d<s32> v3s32;

typedef core::aabbox3d<f32> aabb3f;
typedef core::aabbox3d<s16> aabb3s16;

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
