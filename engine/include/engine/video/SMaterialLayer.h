// One texture layer of a material: the texture a unit samples and how it
// samples it. A layer owns its texture matrix outright: copies duplicate
// it, so two layers never share one and destroying a layer frees its own.
#pragma once

#include <memory>

#include "engine/core/matrix4.h"
#include "engine/types.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace video
{

class ITexture;

class SMaterialLayer
{
public:
	SMaterialLayer() :
		WrapU(ETC_REPEAT), WrapV(ETC_REPEAT), WrapW(ETC_REPEAT)
	{}
	// The copy gets a matrix of its own when the source holds one.
	SMaterialLayer(const SMaterialLayer &other);
	// There is no moving constructor or assignment: a move is a copy and
	// the source keeps its matrix, so a moved-from material still draws
	// as before.
	SMaterialLayer &operator=(const SMaterialLayer &other);
	~SMaterialLayer() = default;

	// The identity when the layer holds no matrix.
	const core::matrix4 &getTextureMatrix() const
	{
		return TextureMatrix ? *TextureMatrix : core::IdentityMatrix;
	}
	// Allocates the matrix on first use, overwrites it afterwards.
	void setTextureMatrix(const core::matrix4 &matrix);
	bool hasTextureMatrix() const { return TextureMatrix != nullptr; }

	// Null matrices are equal to each other and differ from any held
	// matrix, an identity one included; held ones compare exactly.
	bool operator!=(const SMaterialLayer &other) const
	{
		if (Texture != other.Texture || WrapU != other.WrapU || WrapV != other.WrapV ||
				WrapW != other.WrapW || MinFilter != other.MinFilter ||
				MagFilter != other.MagFilter || Anisotropy != other.Anisotropy ||
				LodBias != other.LodBias)
			return true;
		if (TextureMatrix == other.TextureMatrix)
			return false; // both null (a layer holds its own matrix)
		if (!TextureMatrix || !other.TextureMatrix)
			return true;
		// The matrix's own equality, without its early exit: sixteen
		// compares the compiler does side by side, on every draw.
		const f32 *a = TextureMatrix->pointer();
		const f32 *b = other.TextureMatrix->pointer();
		bool same = true;
		for (u32 i = 0; i < 16; ++i)
			same &= a[i] == b[i];
		return !same;
	}
	bool operator==(const SMaterialLayer &other) const { return !(*this != other); }

	// Not owned and not reference counted.
	ITexture *Texture = nullptr;

	// E_TEXTURE_CLAMP values: U in the low half of one byte, V in the high
	// half, W in the low half of the next.
	u8 WrapU : 4;
	u8 WrapV : 4;
	u8 WrapW : 4;

	u8 MinFilter = ETMINF_LINEAR_MIPMAP_NEAREST; // E_TEXTURE_MIN_FILTER
	u8 MagFilter = ETMAGF_LINEAR;                // E_TEXTURE_MAG_FILTER
	// 0 and 1 both mean off; the driver clamps larger values.
	u8 Anisotropy = 0;
	// Eighths of a mip level.
	s8 LodBias = 0;

private:
	std::unique_ptr<core::matrix4> TextureMatrix;
};

} // namespace video
} // namespace engine
