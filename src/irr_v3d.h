#pragma once

#include "irrlichttypes.h"
#include "vector3d.h"

typedef core::vector3d<f32> v3f;
typedef core::vector3d<f64> v3d;
typedef core::vector3d<s16> v3s16;
typedef core::vector3d<u16> v3u16;
typedef core::vector3d<s32> v3s32;
