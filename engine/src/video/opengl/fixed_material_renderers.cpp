#include "engine/video/opengl_driver.h"

#include "engine/video/opengl_fixed_material_renderers.h"

namespace engine
{
namespace video
{

namespace
{
// The texture-environment writes of unit 0, which must be active first.
class TextureEnvironment
{
public:
	explicit TextureEnvironment(COpenGLDriver *driver) : GL11(driver->GL11)
	{
		driver->getCacheHandler()->setActiveTexture(GL_TEXTURE0);
	}
	const TextureEnvironment &set(GLenum name, GLint value) const
	{
		GL11.glTexEnvi(GL_TEXTURE_ENV, name, value);
		return *this;
	}
	const TextureEnvironment &setFloat(GLenum name, GLfloat value) const
	{
		GL11.glTexEnvf(GL_TEXTURE_ENV, name, value);
		return *this;
	}

private:
	const SOpenGL11Procedures &GL11;
};
} // namespace

void COpenGLFixedMaterialRenderer::beginFixedFunction(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates)
{
	Driver->setFixedPipelineState(
			Driver->getFixedPipelineState() == EOFPS_DISABLE ? EOFPS_DISABLE_TO_ENABLE : EOFPS_ENABLE);
	Driver->disableTextures(1);
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
}

void COpenGLMaterialRenderer_SOLID::OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates, IMaterialRendererServices *)
{
	beginFixedFunction(material, lastMaterial, resetAllRenderstates);
}

void COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL::OnSetMaterial(const SMaterial &material,
		const SMaterial &lastMaterial, bool resetAllRenderstates, IMaterialRendererServices *)
{
	beginFixedFunction(material, lastMaterial, resetAllRenderstates);
	COpenGLCacheHandler *cache = Driver->getCacheHandler();
	cache->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	cache->setBlend(true);
	cache->setAlphaTest(true);
	cache->setAlphaFunc(GL_GREATER, material.TypeParam);
	// A NaN reference differs from itself and is written again.
	if (resetAllRenderstates || material.MaterialType != lastMaterial.MaterialType ||
			!(material.TypeParam == lastMaterial.TypeParam))
		TextureEnvironment(Driver)
				.set(GL_TEXTURE_ENV_MODE, GL_COMBINE)
				.set(GL_COMBINE_RGB, GL_MODULATE)
				.set(GL_SOURCE0_RGB, GL_TEXTURE)
				.set(GL_SOURCE1_RGB, GL_PREVIOUS)
				.set(GL_COMBINE_ALPHA, GL_REPLACE)
				.set(GL_SOURCE0_ALPHA, GL_TEXTURE);
}

void COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL::OnUnsetMaterial()
{
	TextureEnvironment(Driver).set(GL_TEXTURE_ENV_MODE, GL_MODULATE).set(GL_COMBINE_ALPHA, GL_MODULATE);
	Driver->getCacheHandler()->setAlphaTest(false);
	Driver->getCacheHandler()->setBlend(false);
}

void COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL_REF::OnSetMaterial(const SMaterial &material,
		const SMaterial &lastMaterial, bool resetAllRenderstates, IMaterialRendererServices *)
{
	beginFixedFunction(material, lastMaterial, resetAllRenderstates);
	if (resetAllRenderstates || material.MaterialType != lastMaterial.MaterialType) {
		Driver->getCacheHandler()->setAlphaTest(true);
		Driver->getCacheHandler()->setAlphaFunc(GL_GREATER, 0.5f);
	}
}

void COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL_REF::OnUnsetMaterial()
{
	Driver->getCacheHandler()->setAlphaTest(false);
}

void COpenGLMaterialRenderer_TRANSPARENT_VERTEX_ALPHA::OnSetMaterial(const SMaterial &material,
		const SMaterial &lastMaterial, bool resetAllRenderstates, IMaterialRendererServices *)
{
	beginFixedFunction(material, lastMaterial, resetAllRenderstates);
	Driver->getCacheHandler()->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	Driver->getCacheHandler()->setBlend(true);
	if (resetAllRenderstates || material.MaterialType != lastMaterial.MaterialType)
		TextureEnvironment(Driver)
				.set(GL_TEXTURE_ENV_MODE, GL_COMBINE)
				.set(GL_COMBINE_ALPHA, GL_REPLACE)
				.set(GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR)
				.set(GL_COMBINE_RGB, GL_MODULATE)
				.set(GL_SOURCE0_RGB, GL_TEXTURE)
				.set(GL_SOURCE1_RGB, GL_PREVIOUS);
}

void COpenGLMaterialRenderer_TRANSPARENT_VERTEX_ALPHA::OnUnsetMaterial()
{
	TextureEnvironment(Driver)
			.set(GL_TEXTURE_ENV_MODE, GL_MODULATE)
			.set(GL_COMBINE_ALPHA, GL_MODULATE)
			.set(GL_SOURCE0_ALPHA, GL_TEXTURE);
	Driver->getCacheHandler()->setBlend(false);
}

void COpenGLMaterialRenderer_ONETEXTURE_BLEND::OnSetMaterial(const SMaterial &material,
		const SMaterial &lastMaterial, bool resetAllRenderstates, IMaterialRendererServices *)
{
	beginFixedFunction(material, lastMaterial, resetAllRenderstates);
	COpenGLCacheHandler *cache = Driver->getCacheHandler();
	const BlendFunc packed = unpackBlendFunc(material.TypeParam);
	cache->setBlend(true);
	if (Driver->queryFeature(EVDF_SEPARATE_BLEND_FUNCTIONS))
		cache->setBlendFuncSeparate(Driver->getGLBlend(packed.srcColor), Driver->getGLBlend(packed.dstColor),
				Driver->getGLBlend(packed.srcAlpha), Driver->getGLBlend(packed.dstAlpha));
	else
		cache->setBlendFunc(Driver->getGLBlend(packed.srcColor), Driver->getGLBlend(packed.dstColor));
	const TextureEnvironment environment(Driver);
	environment.set(GL_TEXTURE_ENV_MODE, GL_COMBINE)
			.set(GL_COMBINE_RGB, GL_MODULATE)
			.set(GL_SOURCE0_RGB, GL_TEXTURE)
			.set(GL_SOURCE1_RGB, GL_PREVIOUS)
			.setFloat(GL_RGB_SCALE, static_cast<GLfloat>(packed.modulate));
	if (!blendFuncUsesAlpha(material.TypeParam))
		return;
	switch (packed.alphaSource) {
	case EAS_TEXTURE:
		environment.set(GL_COMBINE_ALPHA, GL_REPLACE).set(GL_SOURCE0_ALPHA, GL_TEXTURE);
		break;
	case EAS_VERTEX_COLOR:
		environment.set(GL_COMBINE_ALPHA, GL_REPLACE).set(GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
		break;
	default:
		environment.set(GL_COMBINE_ALPHA, GL_MODULATE)
				.set(GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR)
				.set(GL_SOURCE1_ALPHA, GL_TEXTURE);
		break;
	}
}

void COpenGLMaterialRenderer_ONETEXTURE_BLEND::OnUnsetMaterial()
{
	TextureEnvironment(Driver)
			.set(GL_TEXTURE_ENV_MODE, GL_MODULATE)
			.set(GL_COMBINE_ALPHA, GL_MODULATE)
			.setFloat(GL_RGB_SCALE, 1.f)
			.set(GL_SOURCE1_RGB, GL_PREVIOUS);
	Driver->getCacheHandler()->setBlend(false);
}

} // namespace video
} // namespace engine
