// How the fixed-function driver turns transforms and materials into GL
// state: a 3D mode that applies the current material through its renderer
// only when it changed, a 2D mode with its own projection and material, the
// basic states every renderer asks for and the sampler states per unit, all
// through the state cache.
#include "engine/video/opengl_driver.h"

#include <algorithm>
#include <cmath>

#include "engine/os/logger.h"

namespace engine
{
namespace video
{

namespace
{
bool isValidLegacyRendererIndex(s32 type, u32 count)
{
	return static_cast<u32>(type) < count;
}

GLenum legacyDepthFunctionOf(u8 comparison)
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

GLenum polygonOffsetModeOf(const SMaterial &material)
{
	return material.Wireframe ? GL_POLYGON_OFFSET_LINE
			: material.PointCloud ? GL_POLYGON_OFFSET_POINT
								  : GL_POLYGON_OFFSET_FILL;
}

// Largest with the lower bound first, then smallest with the upper: a NaN
// thickness ends as the lower bound instead of reaching GL.
f32 clampThickness(f32 value, const f32 (&range)[2])
{
	const f32 raised = std::isnan(value) ? range[0] : std::max(value, range[0]);
	return std::min(raised, range[1]);
}

// The GL form of an engine texture matrix, whose 2D translation is in
// elements 8 and 9.
core::matrix4 textureMatrixForGL(const core::matrix4 &m)
{
	core::matrix4 gl;
	const f32 values[16] = {m[0], m[1], 0, 0, m[4], m[5], 0, 0, 0, 0, 1, 0, m[8], m[9], 0, 1};
	for (u32 i = 0; i < 16; ++i)
		gl[i] = values[i];
	return gl;
}

core::matrix4 multiplied(const core::matrix4 &a, const core::matrix4 &b)
{
	core::matrix4 product;
	for (u32 c = 0; c < 4; ++c)
		for (u32 r = 0; r < 4; ++r) {
			f32 sum = 0.f;
			for (u32 k = 0; k < 4; ++k)
				sum += a[4 * k + r] * b[4 * c + k];
			product[4 * c + r] = sum;
		}
	return product;
}

bool isNearIdentity(const core::matrix4 &m)
{
	for (u32 i = 0; i < 16; ++i) {
		const f32 identity = (i % 5 == 0) ? 1.f : 0.f;
		if (!(std::fabs(m[i] - identity) <= 0.000001f))
			return false;
	}
	return true;
}
} // namespace

void COpenGLDriver::setMaterial(const SMaterial &material)
{
	Material = material;
	OverrideMaterial.apply(Material);
	if (!CacheHandler)
		return;
	const u32 units = std::min<u32>(Feature.TextureUnitCount, MATERIAL_MAX_TEXTURES);
	for (u32 unit = 0; unit < units; ++unit) {
		const ITexture *texture = Material.getTexture(unit);
		CacheHandler->getTextureCache().set(unit, texture, EST_ACTIVE_ON_CHANGE);
		if (texture)
			setTransform(static_cast<E_TRANSFORMATION_STATE>(ETS_TEXTURE_0 + unit),
					material.Layers[unit].getTextureMatrix());
	}
}

void COpenGLDriver::disableTextures(u32 fromStage)
{
	if (!CacheHandler)
		return;
	const u32 units = std::min<u32>(Feature.TextureUnitCount, MATERIAL_MAX_TEXTURES);
	for (u32 unit = fromStage; unit < units; ++unit)
		CacheHandler->getTextureCache().set(unit, nullptr, EST_ACTIVE_ON_CHANGE);
}

void COpenGLDriver::setRenderStates3DMode()
{
	if (!CacheHandler)
		return;
	if (CurrentRenderMode != ERM_3D) {
		CacheHandler->setBlend(false);
		CacheHandler->setAlphaTest(false);
		CacheHandler->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		CacheHandler->setActiveTexture(GL_TEXTURE0);
		GL11.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
		CacheHandler->setMatrixMode(GL_MODELVIEW);
		GL11.glLoadMatrixf(viewWorld().pointer());
		CacheHandler->setMatrixMode(GL_PROJECTION);
		GL11.glLoadMatrixf(Matrices[ETS_PROJECTION].pointer());
		ResetRenderStates = true;
		if (hasKnownExtension("GL_EXT_clip_volume_hint"))
			GL11.glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, GL_NICEST);
	}
	const u32 rendererCount = static_cast<u32>(MaterialRenderers.size());
	if (ResetRenderStates || Material != LastMaterial) {
		if (Material.MaterialType != LastMaterial.MaterialType &&
				isValidLegacyRendererIndex(LastMaterial.MaterialType, rendererCount))
			MaterialRenderers[LastMaterial.MaterialType].Renderer->OnUnsetMaterial();
		if (isValidLegacyRendererIndex(Material.MaterialType, rendererCount))
			MaterialRenderers[Material.MaterialType].Renderer->OnSetMaterial(Material, LastMaterial,
					ResetRenderStates, this);
		else
			os::Printer::log("Attempt to render with invalid material", ELL_WARNING);
		LastMaterial = Material;
		// A texture the cache could not bind is forgotten, so that the
		// next update finds the material changed and tries again.
		for (u32 unit = 0; unit < MATERIAL_MAX_TEXTURES; ++unit)
			if (LastMaterial.getTexture(unit) && !CacheHandler->getTextureCache().get(unit))
				LastMaterial.setTexture(unit, nullptr);
		ResetRenderStates = false;
	}
	if (isValidLegacyRendererIndex(Material.MaterialType, rendererCount))
		MaterialRenderers[Material.MaterialType].Renderer->OnRender(this, EVT_STANDARD);
	CurrentRenderMode = ERM_3D;
}

void COpenGLDriver::setRenderStates2DMode(bool alpha, bool texture, bool alphaChannel)
{
	if (!CacheHandler)
		return;
	FixedPipelineState = FixedPipelineState == EOFPS_DISABLE ? EOFPS_DISABLE_TO_ENABLE : EOFPS_ENABLE;
	const bool reset = CurrentRenderMode != ERM_2D || Transformation3DChanged;
	if (reset) {
		const u32 rendererCount = static_cast<u32>(MaterialRenderers.size());
		if (CurrentRenderMode == ERM_3D && isValidLegacyRendererIndex(LastMaterial.MaterialType, rendererCount))
			MaterialRenderers[LastMaterial.MaterialType].Renderer->OnUnsetMaterial();
		if (Transformation3DChanged) {
			CacheHandler->setMatrixMode(GL_PROJECTION);
			const core::dimension2d<u32> &target = getCurrentRenderTargetSize();
			// A minimised window reports no pixels: nothing shows, and the
			// projection stays finite.
			const f32 width = static_cast<f32>(std::max(target.Width, 1u));
			const f32 height = static_cast<f32>(-static_cast<s32>(std::max(target.Height, 1u)));
			const GLfloat projection[16] = {2.f / width, 0, 0, 0, 0, 2.f / height, 0, 0, 0, 0, 0.5f, 0, -1, 1, 0, 1};
			GL11.glLoadMatrixf(projection);
			CacheHandler->setMatrixMode(GL_MODELVIEW);
			GL11.glLoadIdentity();
			GL11.glTranslatef(0.375f, 0.375f, 0.f);
			Transformation3DChanged = false;
		}
		CacheHandler->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		CacheHandler->setBlendEquation(GL_FUNC_ADD);
		if (hasKnownExtension("GL_EXT_clip_volume_hint"))
			GL11.glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, GL_FASTEST);
	}
	const SMaterial current = OverrideMaterial2DEnabled ? OverrideMaterial2D : InitMaterial2D;
	if (texture) {
		setTransform(ETS_TEXTURE_0, core::IdentityMatrix);
		// The identity texture transform is no reason for a new projection.
		Transformation3DChanged = false;
	} else {
		CacheHandler->getTextureCache().set(0, nullptr, EST_ACTIVE_ALWAYS);
	}
	setBasicRenderStates(current, LastMaterial, reset);
	LastMaterial = current;
	for (u32 unit = 0; unit < MATERIAL_MAX_TEXTURES; ++unit)
		if (LastMaterial.getTexture(unit) && !CacheHandler->getTextureCache().get(unit))
			LastMaterial.setTexture(unit, nullptr);

	if (alpha || (alphaChannel && texture)) {
		CacheHandler->setBlend(true);
		CacheHandler->setAlphaTest(true);
		CacheHandler->setAlphaFunc(GL_GREATER, 0.f);
	} else {
		CacheHandler->setBlend(false);
		CacheHandler->setAlphaTest(false);
	}
	if (texture) {
		CacheHandler->setActiveTexture(GL_TEXTURE0);
		const bool combine =
				hasKnownExtension("GL_ARB_texture_env_combine") || hasKnownExtension("GL_EXT_texture_env_combine");
		auto env = [this](GLenum name, GLint value) { GL11.glTexEnvi(GL_TEXTURE_ENV, name, value); };
		if (alphaChannel && !alpha && combine) {
			env(GL_TEXTURE_ENV_MODE, GL_COMBINE);
			env(GL_COMBINE_ALPHA, GL_REPLACE);
			env(GL_SOURCE0_ALPHA, GL_TEXTURE);
			env(GL_COMBINE_RGB, GL_MODULATE);
			env(GL_SOURCE0_RGB, GL_TEXTURE);
			env(GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
		} else if (alpha && !alphaChannel && combine) {
			env(GL_TEXTURE_ENV_MODE, GL_COMBINE);
			env(GL_COMBINE_ALPHA, GL_REPLACE);
			env(GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
			env(GL_COMBINE_RGB, GL_MODULATE);
			env(GL_SOURCE0_RGB, GL_TEXTURE);
			env(GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
		} else {
			env(GL_TEXTURE_ENV_MODE, GL_MODULATE);
		}
	}
	CurrentRenderMode = ERM_2D;
}

void COpenGLDriver::enableMaterial2D(bool enable)
{
	if (!enable)
		CurrentRenderMode = ERM_NONE;
	CNullDriver::enableMaterial2D(enable);
}

void COpenGLDriver::setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial, bool reset)
{
	if (!CacheHandler)
		return;
	// Fixed-function switches: set in full, or only what the pipeline
	// change or the material asks.
	E_OPENGL_FIXED_PIPELINE_STATE nextPipeline = FixedPipelineState;
	if (reset || FixedPipelineState == EOFPS_DISABLE_TO_ENABLE) {
		GL11.glDisable(GL_COLOR_MATERIAL);
		GL11.glDisable(GL_LIGHTING);
		GL11.glShadeModel(GL_SMOOTH);
		GL11.glDisable(GL_NORMALIZE);
		material.FogEnable ? GL11.glEnable(GL_FOG) : GL11.glDisable(GL_FOG);
		nextPipeline = EOFPS_ENABLE;
	} else if (FixedPipelineState == EOFPS_ENABLE_TO_DISABLE) {
		GL11.glDisable(GL_COLOR_MATERIAL);
		GL11.glDisable(GL_LIGHTING);
		GL11.glDisable(GL_FOG);
		GL11.glDisable(GL_NORMALIZE);
		nextPipeline = EOFPS_DISABLE;
	} else if (FixedPipelineState == EOFPS_ENABLE && material.FogEnable != lastMaterial.FogEnable) {
		material.FogEnable ? GL11.glEnable(GL_FOG) : GL11.glDisable(GL_FOG);
	}

	if (reset || material.Wireframe != lastMaterial.Wireframe || material.PointCloud != lastMaterial.PointCloud)
		GL11.glPolygonMode(GL_FRONT_AND_BACK,
				material.Wireframe ? GL_LINE : material.PointCloud ? GL_POINT : GL_FILL);

	if (material.DepthFunc == ECFN_DISABLED) {
		CacheHandler->setDepthTest(false);
	} else if (material.DepthFunc <= ECFN_NEVER) {
		CacheHandler->setDepthTest(true);
		CacheHandler->setDepthFunc(legacyDepthFunctionOf(material.DepthFunc));
	}

	switch (material.DepthWrite) {
	case EZW_OFF: CacheHandler->setDepthMask(false); break;
	case EZW_AUTO:
		CacheHandler->setDepthMask(AllowZWriteOnTransparent || !needsTransparentRenderPass(material));
		break;
	default: CacheHandler->setDepthMask(true); break;
	}

	if (material.BackfaceCulling || material.FrontfaceCulling) {
		CacheHandler->setCullFaceFunc(material.BackfaceCulling && material.FrontfaceCulling ? GL_FRONT_AND_BACK
						: material.BackfaceCulling                                   ? GL_BACK
																					 : GL_FRONT);
		CacheHandler->setCullFace(true);
	} else {
		CacheHandler->setCullFace(false);
	}

	CacheHandler->setColorMask(material.ColorMask);

	if (material.BlendOperation == EBO_NONE) {
		CacheHandler->setBlend(false);
	} else {
		CacheHandler->setBlend(true);
		if (queryFeature(EVDF_BLEND_OPERATIONS)) {
			const bool amdFactor = hasKnownExtension("GL_AMD_blend_minmax_factor");
			GLenum equation = GL_FUNC_ADD;
			bool send = true;
			switch (material.BlendOperation) {
			case EBO_SUBTRACT: equation = GL_FUNC_SUBTRACT; break;
			case EBO_REVSUBTRACT: equation = GL_FUNC_REVERSE_SUBTRACT; break;
			case EBO_MIN: equation = GL_MIN; break;
			case EBO_MAX: equation = GL_MAX; break;
			case EBO_MIN_FACTOR: equation = amdFactor ? GL_FACTOR_MIN_AMD : GL_MIN; break;
			case EBO_MAX_FACTOR: equation = amdFactor ? GL_FACTOR_MAX_AMD : GL_MAX; break;
			case EBO_MIN_ALPHA:
			case EBO_MAX_ALPHA: {
				const bool minimum = material.BlendOperation == EBO_MIN_ALPHA;
				if (hasKnownExtension("GL_SGIX_blend_alpha_minmax"))
					equation = minimum ? GL_ALPHA_MIN_SGIX : GL_ALPHA_MAX_SGIX;
				else if (hasKnownExtension("GL_EXT_blend_minmax"))
					equation = minimum ? GL_MIN : GL_MAX;
				else
					send = false;
				break;
			}
			default: equation = GL_FUNC_ADD; break;
			}
			if (send)
				CacheHandler->setBlendEquation(equation);
		}
	}

	// A NaN factor counts as set.
	if (!(material.BlendFactor == 0.f) && material.MaterialType != EMT_ONETEXTURE_BLEND) {
		const BlendFunc packed = unpackBlendFunc(material.BlendFactor);
		if (queryFeature(EVDF_SEPARATE_BLEND_FUNCTIONS))
			CacheHandler->setBlendFuncSeparate(getGLBlend(packed.srcColor), getGLBlend(packed.dstColor),
					getGLBlend(packed.srcAlpha), getGLBlend(packed.dstAlpha));
		else
			CacheHandler->setBlendFunc(getGLBlend(packed.srcColor), getGLBlend(packed.dstColor));
	}

	if (queryFeature(EVDF_POLYGON_OFFSET) &&
			(reset || !(material.SlopeScale == lastMaterial.SlopeScale) ||
					!(material.DepthBias == lastMaterial.DepthBias))) {
		GL11.glDisable(polygonOffsetModeOf(lastMaterial));
		if (material.SlopeScale != 0.f || material.DepthBias != 0.f) {
			GL11.glEnable(polygonOffsetModeOf(material));
			GL11.glPolygonOffset(material.SlopeScale, material.DepthBias);
		} else {
			GL11.glPolygonOffset(0.f, 0.f);
		}
	}

	// A NaN differs from itself and is sent as the narrowest size.
	if (reset || !(material.Thickness == lastMaterial.Thickness)) {
		GL11.glPointSize(clampThickness(material.Thickness, AliasedPointSizeRange));
		GL11.glLineWidth(clampThickness(material.Thickness, AntiAlias ? SmoothLineWidthRange : AliasedLineWidthRange));
	}

	if (hasKnownExtension("GL_ARB_multisample") && (reset || material.AntiAliasing != lastMaterial.AntiAliasing)) {
		if (material.AntiAliasing & EAAM_ALPHA_TO_COVERAGE)
			GL11.glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
		else if (lastMaterial.AntiAliasing & EAAM_ALPHA_TO_COVERAGE)
			GL11.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
		if (material.AntiAliasing & (EAAM_SIMPLE | EAAM_QUALITY)) {
			GL11.glEnable(GL_MULTISAMPLE);
			if (hasKnownExtension("GL_NV_multisample_filter_hint"))
				GL11.glHint(GL_MULTISAMPLE_FILTER_HINT_NV,
						(material.AntiAliasing & EAAM_QUALITY) == EAAM_QUALITY ? GL_NICEST : GL_FASTEST);
		} else {
			GL11.glDisable(GL_MULTISAMPLE);
		}
	}

	setTextureRenderStates(material, reset);
	FixedPipelineState = nextPipeline;
}

void COpenGLDriver::setTextureRenderStates(const SMaterial &material, bool reset)
{
	if (!CacheHandler)
		return;
	const u32 units = std::min<u32>(Feature.TextureUnitCount, MATERIAL_MAX_TEXTURES);
	const bool fixedPipeline = FixedPipelineState == EOFPS_ENABLE || FixedPipelineState == EOFPS_DISABLE_TO_ENABLE;
	for (s32 unit = static_cast<s32>(units) - 1; unit >= 0; --unit) {
		const COpenGLTexture *texture = CacheHandler->getTextureCache().get(static_cast<u32>(unit));
		if (!texture)
			continue;
		CacheHandler->setActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
		const core::matrix4 &matrix = Matrices[ETS_TEXTURE_0 + unit];
		if (unit == 0 || fixedPipeline) {
			CacheHandler->setMatrixMode(GL_TEXTURE);
			if (texture->isRenderTarget())
				GL11.glLoadMatrixf(textureMatrixForGL(multiplied(matrix, TextureFlipMatrix)).pointer());
			else if (isNearIdentity(matrix))
				GL11.glLoadIdentity();
			else
				GL11.glLoadMatrixf(textureMatrixForGL(matrix).pointer());
		}
		const GLenum target = texture->getOpenGLTextureType();
		// Multisampled textures take no sampler parameters.
		if (target == GL_TEXTURE_2D_MULTISAMPLE)
			continue;
		const SMaterialLayer &layer = material.Layers[unit];
		COpenGLTexture::SStatesCache &states = texture->getStatesCache();
		if (reset)
			states.IsCached = false;

		const f32 bias =
				layer.LodBias ? std::clamp(layer.LodBias * 0.125f, -MaxTextureLodBias, MaxTextureLodBias) : 0.f;
		if (Version >= 201) {
			if (!states.IsCached || layer.LodBias != states.LODBias) {
				GL11.glTexParameterf(target, GL_TEXTURE_LOD_BIAS, bias);
				states.LODBias = layer.LodBias;
			}
		} else if (hasKnownExtension("GL_EXT_texture_lod_bias")) {
			GL11.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
		}

		if (!states.IsCached || layer.MagFilter != states.MagFilter) {
			GL11.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, layer.MagFilter == ETMAGF_NEAREST ? GL_NEAREST : GL_LINEAR);
			states.MagFilter = layer.MagFilter;
		}
		if (material.UseMipMaps && texture->hasMipMaps()) {
			if (!states.IsCached || layer.MinFilter != states.MinFilter || !states.MipMapStatus) {
				static constexpr GLint k_legacy_mipmap_min_filters[] = {GL_NEAREST_MIPMAP_NEAREST,
					GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
				GL11.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, k_legacy_mipmap_min_filters[std::min<u8>(layer.MinFilter, 3)]);
				states.MinFilter = layer.MinFilter;
				states.MipMapStatus = true;
			}
		} else if (!states.IsCached || layer.MinFilter != states.MinFilter || states.MipMapStatus) {
			GL11.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (layer.MinFilter & ~2u) == 0 ? GL_NEAREST : GL_LINEAR);
			states.MinFilter = layer.MinFilter;
			states.MipMapStatus = false;
		}

		if (AnisotropicFiltering &&
				(!states.IsCached || layer.Anisotropy != states.AnisotropicFilter)) {
			GL11.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
					layer.Anisotropy < 2 ? 1 : std::min<GLint>(layer.Anisotropy, MaxAnisotropy));
			states.AnisotropicFilter = layer.Anisotropy;
		}
		if (!states.IsCached || layer.WrapU != states.WrapU) {
			GL11.glTexParameteri(target, GL_TEXTURE_WRAP_S, getTextureWrapMode(layer.WrapU));
			states.WrapU = layer.WrapU;
		}
		if (!states.IsCached || layer.WrapV != states.WrapV) {
			GL11.glTexParameteri(target, GL_TEXTURE_WRAP_T, getTextureWrapMode(layer.WrapV));
			states.WrapV = layer.WrapV;
		}
		if (!states.IsCached || layer.WrapW != states.WrapW) {
			GL11.glTexParameteri(target, GL_TEXTURE_WRAP_R, getTextureWrapMode(layer.WrapW));
			states.WrapW = layer.WrapW;
		}
		states.IsCached = true;
	}
}

GLint COpenGLDriver::getTextureWrapMode(u8 clamp) const
{
	const auto has = [this](const char *name) { return hasKnownExtension(name); };
	switch (clamp) {
	case ETC_CLAMP: return GL_CLAMP;
	case ETC_CLAMP_TO_EDGE:
		return Version > 101 || has("GL_SGIS_texture_edge_clamp") ? GL_CLAMP_TO_EDGE : GL_CLAMP;
	case ETC_CLAMP_TO_BORDER:
		return Version > 102 || has("GL_ARB_texture_border_clamp") || has("GL_SGIS_texture_border_clamp")
				? GL_CLAMP_TO_BORDER
				: GL_CLAMP;
	case ETC_MIRROR:
		return Version > 103 || has("GL_ARB_texture_mirrored_repeat") || has("GL_IBM_texture_mirrored_repeat")
				? GL_MIRRORED_REPEAT
				: GL_REPEAT;
	case ETC_MIRROR_CLAMP:
		return has("GL_EXT_texture_mirror_clamp") || has("GL_ATI_texture_mirror_once") ? GL_MIRROR_CLAMP_EXT
																						: GL_CLAMP;
	case ETC_MIRROR_CLAMP_TO_EDGE:
		return has("GL_EXT_texture_mirror_clamp") || has("GL_ATI_texture_mirror_once") ? GL_MIRROR_CLAMP_TO_EDGE_EXT
																						: GL_CLAMP;
	case ETC_MIRROR_CLAMP_TO_BORDER:
		return has("GL_EXT_texture_mirror_clamp") ? GL_MIRROR_CLAMP_TO_BORDER_EXT : GL_CLAMP;
	default: return GL_REPEAT;
	}
}

GLenum COpenGLDriver::getGLBlend(E_BLEND_FACTOR factor) const
{
	switch (factor) {
	case EBF_ONE: return GL_ONE;
	case EBF_DST_COLOR: return GL_DST_COLOR;
	case EBF_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_COLOR;
	case EBF_SRC_COLOR: return GL_SRC_COLOR;
	case EBF_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
	case EBF_SRC_ALPHA: return GL_SRC_ALPHA;
	case EBF_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
	case EBF_DST_ALPHA: return GL_DST_ALPHA;
	case EBF_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
	case EBF_SRC_ALPHA_SATURATE: return GL_SRC_ALPHA_SATURATE;
	default: return GL_ZERO;
	}
}

bool COpenGLDriver::needsTransparentRenderPass(const SMaterial &material) const
{
	if (CNullDriver::needsTransparentRenderPass(material))
		return true;
	return material.BlendOperation != EBO_NONE && !(material.BlendFactor == 0.f) &&
			blendFuncUsesAlpha(material.BlendFactor);
}

} // namespace video
} // namespace engine
