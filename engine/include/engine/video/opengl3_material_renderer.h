// GLSL programs as material renderers of the OpenGL 3 driver: the five
// built-in material types, shader materials added at run time, and the two
// programs that draw 2D images and rectangles. Also the callbacks that feed
// the built-in programs their standard uniforms.
#pragma once

#include <string>
#include <vector>

#include "engine/video/IMaterialRenderer.h"
#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/IShaderConstantSetCallBack.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace video
{

class COpenGL3DriverBase;

// Where the vertex layouts feed each attribute; bound before every link.
inline constexpr const char *k_gl3_attribute_names[] = {
	"inVertexPosition",
	"inVertexNormal",
	"inVertexColor_raw",
	"inVertexAux",
	"inTexCoord0",
	"inTexCoord1",
	"inVertexTangent",
	"inVertexBinormal",
	"inVertexWeights",
	"inVertexJointIDs",
};

class COpenGL3MaterialRenderer : public IMaterialRenderer, public IMaterialRendererServices
{
public:
	// Compiles and links the program and, on success, adds itself to the
	// driver's renderer table; outMaterialTypeNr is the new type or -1.
	COpenGL3MaterialRenderer(COpenGL3DriverBase *driver, s32 &outMaterialTypeNr,
			const c8 *vertexShaderProgram = nullptr, const c8 *pixelShaderProgram = nullptr,
			const c8 *debugName = nullptr, IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0);
	~COpenGL3MaterialRenderer() override;

	GLuint getProgram() const { return Program; }

	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates, IMaterialRendererServices *services) override;
	bool OnRender(IMaterialRendererServices *services, E_VERTEX_TYPE vertexType) override;
	void OnUnsetMaterial() override {}
	bool isTransparent() const override { return Alpha || Blending; }
	s32 getRenderCapability() const override { return 0; }
	IShaderConstantSetCallBack *getShaderConstantSetCallBack() const override { return CallBack; }

	void setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates) override;

	s32 getVertexShaderConstantID(const c8 *name) override { return getPixelShaderConstantID(name); }
	bool setVertexShaderConstant(s32 index, const f32 *floats, int count) override
	{
		return setPixelShaderConstant(index, floats, count);
	}
	bool setVertexShaderConstant(s32 index, const s32 *ints, int count) override
	{
		return setPixelShaderConstant(index, ints, count);
	}
	bool setVertexShaderConstant(s32 index, const u32 *ints, int count) override
	{
		return setPixelShaderConstant(index, ints, count);
	}
	s32 getPixelShaderConstantID(const c8 *name) override;
	bool setPixelShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setPixelShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setPixelShaderConstant(s32 index, const u32 *ints, int count) override;

	IVideoDriver *getVideoDriver() override;

	struct SUniformInfo
	{
		std::string name;
		GLenum type = 0;
		GLint location = -1;
		// Elements GL reports for the uniform: 1 unless it is an array.
		GLint size = 1;
	};
	const std::vector<SUniformInfo> &getUniformInfo() const { return UniformInfo; }

protected:
	// For the 2D renderer, which runs init itself and is kept out of the
	// material table.
	COpenGL3MaterialRenderer(COpenGL3DriverBase *driver, IShaderConstantSetCallBack *callback,
			E_MATERIAL_TYPE baseMaterial, s32 userData);

	bool init(s32 &outMaterialTypeNr, const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			const c8 *debugName, bool addMaterial);
	bool createShader(GLenum type, const char *shader);
	bool linkProgram();

	COpenGL3DriverBase *Driver;
	IShaderConstantSetCallBack *CallBack;
	bool Alpha;
	bool Blending;
	GLuint Program = 0;
	std::vector<SUniformInfo> UniformInfo;
	s32 UserData;
};

// Draws 2D images (with texture) or rectangles and lines (without).
class COpenGL3Renderer2D : public COpenGL3MaterialRenderer
{
public:
	COpenGL3Renderer2D(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			COpenGL3DriverBase *driver, bool withTexture);

	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates, IMaterialRendererServices *services) override;
	bool OnRender(IMaterialRendererServices *services, E_VERTEX_TYPE vertexType) override { return true; }
	// The next draw's positions are in clip space already, not in pixels;
	// the next mode switch sets the pixel projection again.
	void useClipSpacePositions();

	// True when the program linked: a 2D renderer is made even from
	// missing files, and the driver refuses to start with one that failed.
	bool isUsable() const { return Usable; }

protected:
	bool WithTexture;
	bool Usable = false;
	s32 ProjectionID = -1;
	s32 ThicknessID = -1;
	s32 TextureUsageID = -1;
};

// The standard uniforms every built-in program reads: transforms, fog and
// line thickness.
class COpenGL3MaterialBaseCB : public IShaderConstantSetCallBack
{
public:
	void OnSetMaterial(const SMaterial &material) override;
	void OnSetConstants(IMaterialRendererServices *services, s32 userData) override;

protected:
	bool FirstUpdateBase = true;
	s32 WVPMatrixID = -1;
	s32 WVMatrixID = -1;
	s32 FogEnableID = -1;
	s32 FogTypeID = -1;
	s32 FogColorID = -1;
	s32 FogStartID = -1;
	s32 FogEndID = -1;
	s32 FogDensityID = -1;
	s32 ThicknessID = -1;
	f32 Thickness = 1.f;
	bool FogEnable = false;
};

// Solid, alpha-channel, alpha-reference and vertex-alpha materials.
class COpenGL3MaterialSolidCB : public COpenGL3MaterialBaseCB
{
public:
	void OnSetMaterial(const SMaterial &material) override;
	void OnSetConstants(IMaterialRendererServices *services, s32 userData) override;

protected:
	bool FirstUpdate = true;
	s32 TMatrix0ID = -1;
	s32 AlphaRefID = -1;
	s32 TextureUsage0ID = -1;
	s32 TextureUnit0ID = -1;
	f32 AlphaRef = 0.5f;
	s32 TextureUsage0 = 0;
	s32 TextureUnit0 = 0;
};

// The material whose blend function travels in MaterialTypeParam.
class COpenGL3MaterialOneTextureBlendCB : public COpenGL3MaterialBaseCB
{
public:
	void OnSetMaterial(const SMaterial &material) override;
	void OnSetConstants(IMaterialRendererServices *services, s32 userData) override;

protected:
	bool FirstUpdate = true;
	s32 TMatrix0ID = -1;
	s32 BlendTypeID = -1;
	s32 TextureUsage0ID = -1;
	s32 TextureUnit0ID = -1;
	s32 BlendType = 0;
	s32 TextureUsage0 = 0;
	s32 TextureUnit0 = 0;
};

// The GL factor of a blend factor; factors past the table read as GL_ZERO.
GLenum getGLBlend(E_BLEND_FACTOR factor);

} // namespace video
} // namespace engine
