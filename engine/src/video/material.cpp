// The material's value semantics (layer copies that never share a matrix,
// exact comparison) and the per-pass override.
#include "engine/video/SMaterial.h"
#include "engine/video/SOverrideMaterial.h"

namespace engine
{
namespace video
{

const SMaterial IdentityMaterial;

SMaterialLayer::SMaterialLayer(const SMaterialLayer &other) :
	Texture(other.Texture), WrapU(other.WrapU), WrapV(other.WrapV), WrapW(other.WrapW),
	MinFilter(other.MinFilter), MagFilter(other.MagFilter), Anisotropy(other.Anisotropy),
	LodBias(other.LodBias),
	TextureMatrix(other.TextureMatrix ? std::make_unique<core::matrix4>(*other.TextureMatrix)
					  : nullptr)
{}

SMaterialLayer &SMaterialLayer::operator=(const SMaterialLayer &other)
{
	if (this == &other)
		return *this;
	Texture = other.Texture;
	if (!other.TextureMatrix)
		TextureMatrix.reset();
	else if (TextureMatrix)
		*TextureMatrix = *other.TextureMatrix; // keep the storage we own
	else
		TextureMatrix = std::make_unique<core::matrix4>(*other.TextureMatrix);
	WrapU = other.WrapU;
	WrapV = other.WrapV;
	WrapW = other.WrapW;
	MinFilter = other.MinFilter;
	MagFilter = other.MagFilter;
	Anisotropy = other.Anisotropy;
	LodBias = other.LodBias;
	return *this;
}

void SMaterialLayer::setTextureMatrix(const core::matrix4 &matrix)
{
	if (TextureMatrix)
		*TextureMatrix = matrix;
	else
		TextureMatrix = std::make_unique<core::matrix4>(matrix);
}

bool SMaterial::operator!=(const SMaterial &b) const
{
	// Scalar fields first: they differ far more often between draws than
	// the layers, whose matrices cost the most to compare.
	if (MaterialType != b.MaterialType || ColorParam != b.ColorParam ||
			TypeParam != b.TypeParam || Thickness != b.Thickness ||
			BlendFactor != b.BlendFactor || DepthBias != b.DepthBias ||
			SlopeScale != b.SlopeScale || DepthFunc != b.DepthFunc ||
			AntiAliasing != b.AntiAliasing || ColorMask != b.ColorMask ||
			BlendOperation != b.BlendOperation || Wireframe != b.Wireframe ||
			PointCloud != b.PointCloud || DepthWrite != b.DepthWrite ||
			BackfaceCulling != b.BackfaceCulling || FrontfaceCulling != b.FrontfaceCulling ||
			FogEnable != b.FogEnable || UseMipMaps != b.UseMipMaps)
		return true;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i)
		if (Layers[i] != b.Layers[i])
			return true;
	return false;
}

void SOverrideMaterial::apply(SMaterial &material) const
{
	if (!Enabled)
		return;

	for (const SMaterialTypeReplacement &r : MaterialTypes)
		if (r.MatchType < 0 || r.MatchType == material.MaterialType)
			material.MaterialType = static_cast<s32>(r.NewType);

	const SMaterial &m = Material;
	const auto on = [this](E_MATERIAL_PROP bit) { return (EnableProps >> bit) & 1u; };
	if (on(EMP_WIREFRAME))
		material.Wireframe = m.Wireframe;
	if (on(EMP_POINTCLOUD))
		material.PointCloud = m.PointCloud;
	if (on(EMP_ZBUFFER))
		material.DepthFunc = m.DepthFunc;
	if (on(EMP_ZWRITE_ENABLE))
		material.DepthWrite = m.DepthWrite;
	if (on(EMP_BACK_FACE_CULLING))
		material.BackfaceCulling = m.BackfaceCulling;
	if (on(EMP_FRONT_FACE_CULLING))
		material.FrontfaceCulling = m.FrontfaceCulling;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		if (!EnableLayerProps[i])
			continue;
		SMaterialLayer &to = material.Layers[i];
		const SMaterialLayer &from = m.Layers[i];
		if (on(EMP_MIN_FILTER))
			to.MinFilter = from.MinFilter;
		if (on(EMP_MAG_FILTER))
			to.MagFilter = from.MagFilter;
		if (on(EMP_ANISOTROPIC_FILTER))
			to.Anisotropy = from.Anisotropy;
		if (on(EMP_TEXTURE_WRAP)) {
			to.WrapU = from.WrapU;
			to.WrapV = from.WrapV;
			to.WrapW = from.WrapW;
		}
	}
	if (on(EMP_FOG_ENABLE))
		material.FogEnable = m.FogEnable;
	if (on(EMP_ANTI_ALIASING))
		material.AntiAliasing = m.AntiAliasing;
	if (on(EMP_COLOR_MASK))
		material.ColorMask = m.ColorMask;
	if (on(EMP_USE_MIP_MAPS))
		material.UseMipMaps = m.UseMipMaps;
	if (on(EMP_BLEND_OPERATION))
		material.BlendOperation = m.BlendOperation;
	if (on(EMP_POLYGON_OFFSET)) {
		material.DepthBias = m.DepthBias;
		material.SlopeScale = m.SlopeScale;
	}
	if (on(EMP_BLEND_FACTOR))
		material.BlendFactor = m.BlendFactor;

	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		if (EnableLayers[i])
			material.Layers[i] = m.Layers[i];
		else if (EnableTextures[i])
			material.Layers[i].Texture = m.Layers[i].Texture;
	}
}

} // namespace video
} // namespace engine
