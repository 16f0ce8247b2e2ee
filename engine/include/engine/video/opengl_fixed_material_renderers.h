// The fixed-function driver's five built-in material types: each sets what
// the basic render states leave open, the texture environment of unit 0,
// the alpha test and, for the transparent types, blending.
#pragma once

#include "engine/video/IMaterialRenderer.h"

namespace engine
{
namespace video
{

class COpenGLDriver;

class COpenGLFixedMaterialRenderer : public IMaterialRenderer
{
public:
	explicit COpenGLFixedMaterialRenderer(COpenGLDriver *driver) : Driver(driver) {}

protected:
	// What every fixed-function type does first: back to the fixed
	// pipeline, units 1 and up emptied, the basic states set.
	void beginFixedFunction(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates);

	COpenGLDriver *Driver;
};

class COpenGLMaterialRenderer_SOLID : public COpenGLFixedMaterialRenderer
{
public:
	using COpenGLFixedMaterialRenderer::COpenGLFixedMaterialRenderer;
	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
};

// Texture alpha, cut off at TypeParam, then blended.
class COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL : public COpenGLFixedMaterialRenderer
{
public:
	using COpenGLFixedMaterialRenderer::COpenGLFixedMaterialRenderer;
	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
	void OnUnsetMaterial() override;
	bool isTransparent() const override { return true; }
};

// Texture alpha as a mask at 0.5, without blending.
class COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL_REF : public COpenGLFixedMaterialRenderer
{
public:
	using COpenGLFixedMaterialRenderer::COpenGLFixedMaterialRenderer;
	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
	void OnUnsetMaterial() override;
};

// Alpha from the vertex colours.
class COpenGLMaterialRenderer_TRANSPARENT_VERTEX_ALPHA : public COpenGLFixedMaterialRenderer
{
public:
	using COpenGLFixedMaterialRenderer::COpenGLFixedMaterialRenderer;
	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
	void OnUnsetMaterial() override;
	bool isTransparent() const override { return true; }
};

// The blend function, colour scale and alpha source packed in TypeParam.
class COpenGLMaterialRenderer_ONETEXTURE_BLEND : public COpenGLFixedMaterialRenderer
{
public:
	using COpenGLFixedMaterialRenderer::COpenGLFixedMaterialRenderer;
	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
	void OnUnsetMaterial() override;
	bool isTransparent() const override { return true; }
};

} // namespace video
} // namespace engine
