// The numbers a material is made of. The drivers and their shaders index
// tables by these values, so every value is fixed.
#pragma once

#include "engine/types.h"

namespace engine
{
namespace video
{

// Built-in material types: the first five entries of every driver's
// renderer table. Later numbers are whatever addMaterialRenderer returned
// for a shader material.
enum E_MATERIAL_TYPE : s32
{
	EMT_SOLID = 0,
	EMT_TRANSPARENT_ALPHA_CHANNEL = 1,
	EMT_TRANSPARENT_ALPHA_CHANNEL_REF = 2,
	EMT_TRANSPARENT_VERTEX_ALPHA = 3,
	EMT_ONETEXTURE_BLEND = 4,
};

// Renderer names of the built-in types, indexed by type.
inline constexpr const char *const sBuiltInMaterialTypeNames[] = {
		"solid", "trans_alpha", "trans_alpha_ref", "trans_vertex_alpha",
		"onetexture_blend"};

enum E_COMPARISON_FUNC : u8
{
	ECFN_DISABLED = 0, // no depth test
	ECFN_LESSEQUAL = 1,
	ECFN_EQUAL = 2,
	ECFN_LESS = 3,
	ECFN_NOTEQUAL = 4,
	ECFN_GREATEREQUAL = 5,
	ECFN_GREATER = 6,
	ECFN_ALWAYS = 7,
	ECFN_NEVER = 8,
};

enum E_ZWRITE : u8
{
	EZW_OFF = 0,
	// Written unless the material is drawn in the transparent pass.
	EZW_AUTO = 1,
	EZW_ON = 2,
};

// Any value but EBO_NONE switches blending on; 6 to 15 do so without
// choosing an equation the OpenGL 3 driver knows.
enum E_BLEND_OPERATION : u8
{
	EBO_NONE = 0,
	EBO_ADD = 1,
	EBO_SUBTRACT = 2,
	EBO_REVSUBTRACT = 3,
	EBO_MIN = 4,
	EBO_MAX = 5,
	EBO_MIN_FACTOR = 6,
	EBO_MAX_FACTOR = 7,
	EBO_MIN_ALPHA = 8,
	EBO_MAX_ALPHA = 9,
};

// Bit set.
enum E_ANTI_ALIASING_MODE : u8
{
	EAAM_OFF = 0,
	EAAM_SIMPLE = 1,
	// Simple together with bit 2: the nicest multisample filtering.
	EAAM_QUALITY = 3,
	EAAM_ALPHA_TO_COVERAGE = 4,
};

// Bit set of the colour planes written.
enum E_COLOR_PLANE : u8
{
	ECP_NONE = 0,
	ECP_ALPHA = 1,
	ECP_RED = 2,
	ECP_GREEN = 4,
	ECP_BLUE = 8,
	ECP_RGB = 14,
	ECP_ALL = 15,
};

// Factor values 11 to 15 read as EBF_ZERO.
enum E_BLEND_FACTOR : u8
{
	EBF_ZERO = 0,
	EBF_ONE = 1,
	EBF_DST_COLOR = 2,
	EBF_ONE_MINUS_DST_COLOR = 3,
	EBF_SRC_COLOR = 4,
	EBF_ONE_MINUS_SRC_COLOR = 5,
	EBF_SRC_ALPHA = 6,
	EBF_ONE_MINUS_SRC_ALPHA = 7,
	EBF_DST_ALPHA = 8,
	EBF_ONE_MINUS_DST_ALPHA = 9,
	EBF_SRC_ALPHA_SATURATE = 10,
};

// Colour scale of a packed blend function; carried, not read by the
// OpenGL 3 driver.
enum E_MODULATE_FUNC : u8
{
	EMF_SCALE_1 = 1,
	EMF_SCALE_2 = 2,
	EMF_SCALE_4 = 4,
};

// Bit set: where the alpha of a blended material comes from.
enum E_ALPHA_SOURCE : u8
{
	EAS_NONE = 0,
	EAS_VERTEX_COLOR = 1,
	EAS_TEXTURE = 2,
};

enum E_TEXTURE_CLAMP : u8
{
	ETC_REPEAT = 0,
	ETC_CLAMP = 1,
	ETC_CLAMP_TO_EDGE = 2,
	ETC_CLAMP_TO_BORDER = 3,
	ETC_MIRROR = 4,
	ETC_MIRROR_CLAMP = 5,
	ETC_MIRROR_CLAMP_TO_EDGE = 6,
	ETC_MIRROR_CLAMP_TO_BORDER = 7,
};

// Bit 0: linear inside a mip level; bit 1: linear between levels.
enum E_TEXTURE_MIN_FILTER : u8
{
	ETMINF_NEAREST_MIPMAP_NEAREST = 0,
	ETMINF_LINEAR_MIPMAP_NEAREST = 1,
	ETMINF_NEAREST_MIPMAP_LINEAR = 2,
	ETMINF_LINEAR_MIPMAP_LINEAR = 3,
};

enum E_TEXTURE_MAG_FILTER : u8
{
	ETMAGF_NEAREST = 0,
	ETMAGF_LINEAR = 1,
};

// Bit numbers of SOverrideMaterial::EnableProps; the numbers missing here
// carry no property.
enum E_MATERIAL_PROP : u32
{
	EMP_WIREFRAME = 0,
	EMP_POINTCLOUD = 1,
	EMP_ZBUFFER = 4,
	EMP_ZWRITE_ENABLE = 5,
	EMP_BACK_FACE_CULLING = 6,
	EMP_FRONT_FACE_CULLING = 7,
	EMP_MIN_FILTER = 8,
	EMP_MAG_FILTER = 9,
	EMP_ANISOTROPIC_FILTER = 10,
	EMP_FOG_ENABLE = 11,
	EMP_TEXTURE_WRAP = 13,
	EMP_ANTI_ALIASING = 14,
	EMP_COLOR_MASK = 15,
	EMP_USE_MIP_MAPS = 17,
	EMP_BLEND_OPERATION = 18,
	EMP_POLYGON_OFFSET = 19,
	EMP_BLEND_FACTOR = 20,
};

constexpr u32 MATERIAL_MAX_TEXTURES = 4;

} // namespace video
} // namespace engine
