// How the OpenGL 3 driver turns a material into GL state: lazily, through
// the state cache, with the material's renderer choosing its program and
// blending, in a 3D mode for materials and a 2D mode for GUI drawing.
#include <algorithm>
#include <cmath>

#include "engine/os/logger.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl3_material_renderer.h"
#include "engine/video/opengl_core_texture.h"

namespace engine
{
namespace video
{

namespace
{
// v maps to 1 - v: render targets are stored bottom row first.
core::matrix4 flippedForRenderTarget(const core::matrix4 &matrix)
{
	core::matrix4 flipped = matrix;
	for (u32 column = 0; column < 4; ++column) {
		flipped[4 + column] = -matrix[4 + column];
		flipped[8 + column] = matrix[4 + column] + matrix[8 + column];
	}
	return flipped;
}

GLenum depthFunctionOf(u8 comparison)
{
	switch (comparison) {
	case ECFN_LESSEQUAL: return GL_LEQUAL;
	case ECFN_EQUAL: return GL_EQUAL;
	case ECFN_LESS: return GL_LESS;
	case ECFN_NOTEQUAL: return GL_NOTEQUAL;
	case ECFN_GREATEREQUAL: return GL_GEQUAL;
	case ECFN_GREATER: return GL_GREATER;
	case ECFN_ALWAYS: return GL_ALWAYS;
	default: return GL_NEVER;
	}
}

bool isValidRendererIndex(s32 type, u32 count)
{
	return type >= 0 && static_cast<u32>(type) < count;
}
} // namespace

void COpenGL3DriverBase::setMaterial(const SMaterial &material)
{
	Material = material;
	OverrideMaterial.apply(Material);
	if (!CacheHandler)
		return;
	for (u32 unit = 0; unit < Feature.TextureUnitCount && unit < MATERIAL_MAX_TEXTURES; ++unit) {
		const ITexture *texture = material.getTexture(unit);
		// Units whose texture stays are not made active: a repeated
		// material would otherwise cost a call per unit on every draw.
		CacheHandler->getTextureCache().set(unit, texture, EST_ACTIVE_ON_CHANGE);
		if (!texture)
			continue;
		const auto state = static_cast<E_TRANSFORMATION_STATE>(ETS_TEXTURE_0 + unit);
		if (texture->isRenderTarget())
			setTransform(state, flippedForRenderTarget(material.getTextureMatrix(unit)));
		else
			setTransform(state, material.getTextureMatrix(unit));
	}
}

void COpenGL3DriverBase::setMaterialTexture(u32 layer, const ITexture *texture)
{
	Material.setTexture(layer, const_cast<ITexture *>(texture));
	if (CacheHandler)
		CacheHandler->getTextureCache().set(0, texture);
}

void COpenGL3DriverBase::setRenderStates3DMode()
{
	if (LockRenderStateMode || !CacheHandler)
		return;
	const u32 rendererCount = getMaterialRendererCount();
	bool apply = true;
	if (CurrentRenderMode != ERM_3D) {
		CacheHandler->setBlend(false);
		CacheHandler->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		ResetRenderStates = true;
	} else if (!ResetRenderStates && Material == LastMaterial) {
		apply = false;
	}
	if (apply) {
		if (CurrentRenderMode == ERM_2D && MaterialRenderer2DActive) {
			MaterialRenderer2DActive->OnUnsetMaterial();
			MaterialRenderer2DActive = nullptr;
		} else if (LastMaterial.MaterialType != Material.MaterialType &&
				isValidRendererIndex(LastMaterial.MaterialType, rendererCount)) {
			getMaterialRenderer(static_cast<u32>(LastMaterial.MaterialType))->OnUnsetMaterial();
		}
		if (isValidRendererIndex(Material.MaterialType, rendererCount))
			getMaterialRenderer(static_cast<u32>(Material.MaterialType))
					->OnSetMaterial(Material, LastMaterial, ResetRenderStates, this);
		else
			os::Printer::log("Attempt to render with invalid material", ELL_WARNING);
		LastMaterial = Material;
		// A texture dropped from its unit since (deleted, or replaced by a
		// 2D draw) must be bound again next time.
		for (u32 unit = 0; unit < MATERIAL_MAX_TEXTURES; ++unit)
			if (LastMaterial.getTexture(unit) && !CacheHandler->getTextureCache().get(unit))
				LastMaterial.setTexture(unit, nullptr);
		ResetRenderStates = false;
	}
	if (isValidRendererIndex(Material.MaterialType, rendererCount))
		getMaterialRenderer(static_cast<u32>(Material.MaterialType))->OnRender(this, EVT_STANDARD);
	CurrentRenderMode = ERM_3D;
}

void COpenGL3DriverBase::setRenderStates2DMode(bool alpha, bool texture, bool alphaChannel)
{
	if (LockRenderStateMode || !CacheHandler)
		return;
	COpenGL3Renderer2D *next = texture ? MaterialRenderer2DTexture : MaterialRenderer2DNoTexture;
	if (!next)
		return;
	const bool wasIn2D = CurrentRenderMode == ERM_2D;
	if (wasIn2D) {
		if (MaterialRenderer2DActive && MaterialRenderer2DActive != next)
			MaterialRenderer2DActive->OnUnsetMaterial();
	} else {
		if (CurrentRenderMode == ERM_3D && isValidRendererIndex(Material.MaterialType, getMaterialRendererCount()))
			getMaterialRenderer(static_cast<u32>(Material.MaterialType))->OnUnsetMaterial();
		CurrentRenderMode = ERM_2D;
	}
	MaterialRenderer2DActive = next;
	next->OnSetMaterial(Material, LastMaterial, !wasIn2D, nullptr);
	LastMaterial = Material;
	for (u32 unit = 0; unit < MATERIAL_MAX_TEXTURES; ++unit)
		if (LastMaterial.getTexture(unit) && !CacheHandler->getTextureCache().get(unit))
			LastMaterial.setTexture(unit, nullptr);
	if (alpha || (alphaChannel && texture)) {
		CacheHandler->setBlend(true);
		CacheHandler->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		CacheHandler->setBlendEquation(GL_FUNC_ADD);
	} else {
		CacheHandler->setBlend(false);
	}
	Material.setTexture(0, const_cast<COpenGL3Texture *>(CacheHandler->getTextureCache().get(0)));
	setTransform(ETS_TEXTURE_0, core::IdentityMatrix);
	if (texture)
		setTextureRenderStates(OverrideMaterial2DEnabled ? OverrideMaterial2D : InitMaterial2D, false);
	next->OnRender(this, EVT_STANDARD);
}

void COpenGL3DriverBase::chooseMaterial2D()
{
	if (!OverrideMaterial2DEnabled) {
		Material = InitMaterial2D;
		return;
	}
	OverrideMaterial2D.DepthFunc = ECFN_DISABLED;
	OverrideMaterial2D.DepthWrite = EZW_OFF;
	Material = OverrideMaterial2D;
}

void COpenGL3DriverBase::setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates)
{
	if (!CacheHandler)
		return;
	COpenGL3CacheHandler &cache = *CacheHandler;
	if (material.DepthFunc == ECFN_DISABLED) {
		cache.setDepthTest(false);
	} else if (material.DepthFunc <= ECFN_NEVER) {
		cache.setDepthTest(true);
		cache.setDepthFunc(depthFunctionOf(material.DepthFunc));
	}

	const bool depthWrites = material.DepthWrite == EZW_ON || material.DepthWrite == 3 ||
			(material.DepthWrite == EZW_AUTO && (AllowZWriteOnTransparent || !needsTransparentRenderPass(material)));
	cache.setDepthMask(depthWrites);

	if (material.FrontfaceCulling && material.BackfaceCulling)
		cache.setCullFaceFunc(GL_FRONT_AND_BACK);
	else if (material.BackfaceCulling)
		cache.setCullFaceFunc(GL_BACK);
	else if (material.FrontfaceCulling)
		cache.setCullFaceFunc(GL_FRONT);
	cache.setCullFace(material.FrontfaceCulling || material.BackfaceCulling);

	cache.setColorMask(material.ColorMask);

	switch (material.BlendOperation) {
	case EBO_NONE: cache.setBlend(false); break;
	case EBO_ADD: cache.setBlend(true); cache.setBlendEquation(GL_FUNC_ADD); break;
	case EBO_SUBTRACT: cache.setBlend(true); cache.setBlendEquation(GL_FUNC_SUBTRACT); break;
	case EBO_REVSUBTRACT: cache.setBlend(true); cache.setBlendEquation(GL_FUNC_REVERSE_SUBTRACT); break;
	case EBO_MIN:
	case EBO_MAX:
		cache.setBlend(true);
		if (Caps.BlendMinMax)
			cache.setBlendEquation(material.BlendOperation == EBO_MIN ? GL_MIN : GL_MAX);
		else
			os::Printer::log(material.BlendOperation == EBO_MIN ? "Attempt to use EBO_MIN without driver support"
																: "Attempt to use EBO_MAX without driver support",
					ELL_WARNING);
		break;
	default: cache.setBlend(true); break;
	}

	if (material.BlendFactor != 0.f && material.MaterialType != EMT_ONETEXTURE_BLEND) {
		const BlendFunc packed = unpackBlendFunc(material.BlendFactor);
		cache.setBlendFuncSeparate(getGLBlend(packed.srcColor), getGLBlend(packed.dstColor),
				getGLBlend(packed.srcAlpha), getGLBlend(packed.dstAlpha));
	}

	if (resetAllRenderstates || material.Wireframe != lastMaterial.Wireframe ||
			material.PointCloud != lastMaterial.PointCloud)
		GL.glPolygonMode(GL_FRONT_AND_BACK, material.Wireframe ? GL_LINE : material.PointCloud ? GL_POINT : GL_FILL);

	if (resetAllRenderstates || material.DepthBias != lastMaterial.DepthBias ||
			material.SlopeScale != lastMaterial.SlopeScale) {
		if (material.DepthBias == 0.f && material.SlopeScale == 0.f) {
			GL.glDisable(GL_POLYGON_OFFSET_FILL);
		} else {
			GL.glEnable(GL_POLYGON_OFFSET_FILL);
			GL.glPolygonOffset(material.SlopeScale, material.DepthBias);
		}
	}

	if (resetAllRenderstates || material.Thickness != lastMaterial.Thickness) {
		// A NaN thickness would reach GL as an invalid width.
		const f32 thickness = std::isnan(material.Thickness) ? Limits.LineWidthRange[0] : material.Thickness;
		GL.glLineWidth(std::min(std::max(thickness, Limits.LineWidthRange[0]), Limits.LineWidthRange[1]));
	}

	if (resetAllRenderstates || material.AntiAliasing != lastMaterial.AntiAliasing) {
		if (material.AntiAliasing & EAAM_ALPHA_TO_COVERAGE)
			GL.glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
		else if (lastMaterial.AntiAliasing & EAAM_ALPHA_TO_COVERAGE)
			GL.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
	}

	setTextureRenderStates(material, resetAllRenderstates);
}

void COpenGL3DriverBase::setTextureRenderStates(const SMaterial &material, bool resetAllRenderstates)
{
	if (!CacheHandler)
		return;
	const u32 units = std::min<u32>(Feature.TextureUnitCount, MATERIAL_MAX_TEXTURES);
	for (s32 unit = static_cast<s32>(units) - 1; unit >= 0; --unit) {
		const COpenGL3Texture *texture = CacheHandler->getTextureCache().get(static_cast<u32>(unit));
		// Multisampled textures take no sampler parameters.
		if (!texture || !texture->getOpenGLTextureName() ||
				texture->getOpenGLTextureType() == GL_TEXTURE_2D_MULTISAMPLE)
			continue;
		CacheHandler->setActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
		const SMaterialLayer &layer = material.Layers[unit];
		COpenGL3Texture::SStatesCache &states = texture->getStatesCache();
		if (resetAllRenderstates)
			states.IsCached = false;
		const GLenum target = texture->getOpenGLTextureType();

		if (!states.IsCached || layer.MagFilter != states.MagFilter) {
			GL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, layer.MagFilter ? GL_LINEAR : GL_NEAREST);
			states.MagFilter = layer.MagFilter;
		}
		const bool mipmapped = material.UseMipMaps && texture->hasMipMaps();
		if (!states.IsCached || layer.MinFilter != states.MinFilter || mipmapped != states.MipMapStatus) {
			GLint minFilter;
			if (mipmapped) {
				static constexpr GLint k_mipmap_min_filters[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
					GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
				minFilter = k_mipmap_min_filters[std::min<u8>(layer.MinFilter, 3)];
			} else {
				minFilter = (layer.MinFilter & ~2u) ? GL_LINEAR : GL_NEAREST;
			}
			GL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
			states.MinFilter = layer.MinFilter;
			states.MipMapStatus = mipmapped;
		}
		if (Caps.LodBias && (!states.IsCached || layer.LodBias != states.LODBias)) {
			const f32 bias = layer.LodBias
					? std::clamp(layer.LodBias * 0.125f, -Limits.TextureLodBias, Limits.TextureLodBias)
					: 0.f;
			GL.glTexParameterf(target, GL_TEXTURE_LOD_BIAS, bias);
			states.LODBias = layer.LodBias;
		}
		if (Caps.AnisotropicFiltering && (!states.IsCached || layer.Anisotropy != states.AnisotropicFilter)) {
			const GLint anisotropy = layer.Anisotropy < 2 ? 1 : std::min<GLint>(layer.Anisotropy, Limits.Anisotropy);
			GL.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
			states.AnisotropicFilter = layer.Anisotropy;
		}
		if (!states.IsCached || layer.WrapU != states.WrapU) {
			GL.glTexParameteri(target, GL_TEXTURE_WRAP_S, getTextureWrapMode(layer.WrapU));
			states.WrapU = layer.WrapU;
		}
		if (!states.IsCached || layer.WrapV != states.WrapV) {
			GL.glTexParameteri(target, GL_TEXTURE_WRAP_T, getTextureWrapMode(layer.WrapV));
			states.WrapV = layer.WrapV;
		}
		states.IsCached = true;
	}
}

GLint COpenGL3DriverBase::getTextureWrapMode(u8 clamp)
{
	return clamp >= ETC_CLAMP && clamp <= ETC_CLAMP_TO_BORDER ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

bool COpenGL3DriverBase::needsTransparentRenderPass(const SMaterial &material) const
{
	if (CNullDriver::needsTransparentRenderPass(material))
		return true;
	return material.BlendOperation != EBO_NONE && material.BlendFactor != 0.f &&
			blendFuncUsesAlpha(material.BlendFactor);
}

} // namespace video
} // namespace engine
