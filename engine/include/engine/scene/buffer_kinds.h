// The numbers that describe geometry buffers to the drivers: primitive
// types, how a buffer is mirrored on the graphics card, and which of a
// mesh buffer's two buffers an operation touches.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace scene
{

// With n indices a buffer draws the count given beside each type.
enum E_PRIMITIVE_TYPE : u32
{
	EPT_POINTS = 0,         // n
	EPT_LINE_STRIP = 1,     // n - 1
	EPT_LINE_LOOP = 2,      // n
	EPT_LINES = 3,          // n / 2
	EPT_TRIANGLE_STRIP = 4, // n - 2
	EPT_TRIANGLE_FAN = 5,   // n - 2
	EPT_TRIANGLES = 6,      // n / 3, the default of every mesh buffer
	EPT_POINT_SPRITES = 7,  // n
};

// The number of primitives n indices make (0 for an unknown type, and
// never a wrapped-around count for too few indices).
constexpr u32 getPrimitiveCountOf(E_PRIMITIVE_TYPE type, u32 n)
{
	switch (type) {
	case EPT_POINTS:
	case EPT_LINE_LOOP:
	case EPT_POINT_SPRITES:
		return n;
	case EPT_LINE_STRIP:
		return n >= 1 ? n - 1 : 0;
	case EPT_LINES:
		return n / 2;
	case EPT_TRIANGLE_STRIP:
	case EPT_TRIANGLE_FAN:
		return n >= 2 ? n - 2 : 0;
	case EPT_TRIANGLES:
		return n / 3;
	}
	return 0;
}

// How the driver mirrors a buffer in graphics memory.
enum E_HARDWARE_MAPPING : u32
{
	EHM_NEVER = 0,   // client memory only, no copy on the card (the start)
	EHM_STATIC = 1,  // rarely changed
	EHM_DYNAMIC = 2, // changed now and then
	EHM_STREAM = 3,  // changed every frame
};

// Which buffers of a mesh buffer an operation touches.
enum E_BUFFER_TYPE : u32
{
	EBT_NONE = 0,
	EBT_VERTEX = 1,
	EBT_INDEX = 2,
	EBT_VERTEX_AND_INDEX = 3,
};

} // namespace scene
} // namespace engine
