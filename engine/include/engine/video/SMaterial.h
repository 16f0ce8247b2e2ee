// The material record every draw call is made with: four texture layers,
// the material type (which renderer draws), and the fixed render states.
// Drivers keep the current and the last material and compare them with
// operator!= to skip unchanged state, so the comparison is exact (a NaN
// float differs from itself) and cheap.
#pragma once

#include <bit>

#include "engine/types.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterialLayer.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace video
{

class SMaterial
{
public:
	SMaterial() :
		DepthFunc(ECFN_LESSEQUAL), AntiAliasing(EAAM_SIMPLE), ColorMask(ECP_ALL),
		BlendOperation(EBO_NONE), Wireframe(false), PointCloud(false),
		DepthWrite(EZW_AUTO), BackfaceCulling(true), FrontfaceCulling(false),
		FogEnable(false), UseMipMaps(true)
	{}
	// Copies, moves and assignments copy every field; each layer's matrix
	// is duplicated into storage the target owns (see SMaterialLayer).
	// Moving is copying on purpose: the source keeps its matrices.
	SMaterial(const SMaterial &other) = default;
	SMaterial &operator=(const SMaterial &other) = default;
	~SMaterial() = default;

	bool operator!=(const SMaterial &other) const;
	bool operator==(const SMaterial &other) const { return !(*this != other); }

	// Layer accessors by index. An index past the last layer reads as an
	// empty layer's value and writes nothing.
	ITexture *getTexture(u32 layer) const
	{
		return layer < MATERIAL_MAX_TEXTURES ? Layers[layer].Texture : nullptr;
	}
	void setTexture(u32 layer, ITexture *texture)
	{
		if (layer < MATERIAL_MAX_TEXTURES)
			Layers[layer].Texture = texture;
	}
	const core::matrix4 &getTextureMatrix(u32 layer) const
	{
		return layer < MATERIAL_MAX_TEXTURES ? Layers[layer].getTextureMatrix()
						      : core::IdentityMatrix;
	}
	void setTextureMatrix(u32 layer, const core::matrix4 &matrix)
	{
		if (layer < MATERIAL_MAX_TEXTURES)
			Layers[layer].setTextureMatrix(matrix);
	}

	SMaterialLayer Layers[MATERIAL_MAX_TEXTURES];

	// E_MATERIAL_TYPE, or a renderer number a driver handed out.
	s32 MaterialType = EMT_SOLID;
	// Free colour for shader materials.
	SColor ColorParam = SColor(0);
	// The material type's parameter: an alpha-test reference, or for
	// EMT_ONETEXTURE_BLEND a packed blend function (bits, not a number).
	f32 TypeParam = 0.0f;
	// Point size and line width in pixels.
	f32 Thickness = 1.0f;
	// Packed blend function applied by every type but
	// EMT_ONETEXTURE_BLEND; 0 means none.
	f32 BlendFactor = 0.0f;
	// Polygon offset: constant part, in depth steps, and slope part.
	f32 DepthBias = 0.0f;
	f32 SlopeScale = 0.0f;

	// Three packed bytes: depth function and anti-aliasing; colour mask
	// and blend operation; then the flags from bit 0 up.
	u8 DepthFunc : 4;      // E_COMPARISON_FUNC; ECFN_DISABLED: no depth test
	u8 AntiAliasing : 4;   // E_ANTI_ALIASING_MODE bits
	u8 ColorMask : 4;      // E_COLOR_PLANE bits
	u8 BlendOperation : 4; // E_BLEND_OPERATION
	bool Wireframe : 1;
	// Ignored when Wireframe is set.
	bool PointCloud : 1;
	u8 DepthWrite : 2; // E_ZWRITE
	bool BackfaceCulling : 1;
	bool FrontfaceCulling : 1;
	bool FogEnable : 1;
	bool UseMipMaps : 1;
};

// A default material: the starting point of every driver and the value
// that "no particular material" compares against.
extern const SMaterial IdentityMaterial;

// A blend function as the packed format carries it: four factors, the
// colour scale and the alpha source.
struct BlendFunc
{
	E_BLEND_FACTOR srcColor = EBF_ONE;
	E_BLEND_FACTOR dstColor = EBF_ZERO;
	E_BLEND_FACTOR srcAlpha = EBF_ONE;
	E_BLEND_FACTOR dstAlpha = EBF_ZERO;
	E_MODULATE_FUNC modulate = EMF_SCALE_1;
	u8 alphaSource = EAS_TEXTURE; // E_ALPHA_SOURCE bits

	bool operator==(const BlendFunc &) const = default;
};

// The packed form is a 32-bit pattern carried in a float: bits 0-3 the
// destination colour factor, 4-7 the source colour factor, 8-11 and 12-15
// the destination and source alpha factors, 16-19 the colour scale, 20-23
// the alpha source, 24-31 zero. It is never converted as a number: most
// patterns are denormals, which must survive copies bit for bit.
constexpr f32 packBlendFunc(const BlendFunc &f)
{
	const u32 bits = (u32(f.dstColor) & 0xf) | ((u32(f.srcColor) & 0xf) << 4) |
			((u32(f.dstAlpha) & 0xf) << 8) | ((u32(f.srcAlpha) & 0xf) << 12) |
			((u32(f.modulate) & 0xf) << 16) | ((u32(f.alphaSource) & 0xf) << 20);
	return std::bit_cast<f32>(bits);
}

// Factor nibbles 11 to 15 read as EBF_ZERO, as the drivers treat them.
constexpr E_BLEND_FACTOR blendFactorFromNibble(u32 nibble)
{
	return nibble <= EBF_SRC_ALPHA_SATURATE ? E_BLEND_FACTOR(nibble) : EBF_ZERO;
}

constexpr BlendFunc unpackBlendFunc(f32 packed)
{
	const u32 bits = std::bit_cast<u32>(packed);
	BlendFunc f;
	f.dstColor = blendFactorFromNibble(bits & 0xf);
	f.srcColor = blendFactorFromNibble((bits >> 4) & 0xf);
	f.dstAlpha = blendFactorFromNibble((bits >> 8) & 0xf);
	f.srcAlpha = blendFactorFromNibble((bits >> 12) & 0xf);
	f.modulate = E_MODULATE_FUNC((bits >> 16) & 0xf);
	f.alphaSource = u8((bits >> 20) & 0xf);
	return f;
}

// Whether the factor reads an alpha channel (EBF_SRC_ALPHA and above).
constexpr bool blendFactorUsesAlpha(E_BLEND_FACTOR factor)
{
	return factor >= EBF_SRC_ALPHA && factor <= EBF_SRC_ALPHA_SATURATE;
}

// Whether a packed function uses alpha: only then is its alpha source read.
constexpr bool blendFuncUsesAlpha(f32 packed)
{
	const BlendFunc f = unpackBlendFunc(packed);
	return blendFactorUsesAlpha(f.srcColor) || blendFactorUsesAlpha(f.dstColor) ||
		blendFactorUsesAlpha(f.srcAlpha) || blendFactorUsesAlpha(f.dstAlpha);
}

} // namespace video
} // namespace engine
