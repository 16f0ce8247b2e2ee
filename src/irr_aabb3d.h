#pragma once

#include "aabbox3d.h"
#include "irrlichttypes.h"

typedef core::aabbox3d<f32> aabb3f;
typedef core::aabbox3d<s16> aabb3s16;
