// A shader material of the fixed-function driver: one GLSL program, built
// from the caller's texts, registered as a new material type. It switches
// the program and the blending of its base type when its materials are
// drawn, and sets the program's uniforms by their table index for the
// shader callback.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/buffer_kinds.h"
#include "engine/video/IMaterialRenderer.h"
#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/IShaderConstantSetCallBack.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace video
{

class COpenGLDriver;

class COpenGLSLMaterialRenderer : public IMaterialRenderer, public IMaterialRendererServices
{
public:
	// Builds and registers the program: outMaterialTypeNr becomes the new
	// material type, or stays -1 when the context has no GLSL or a stage
	// does not compile or link (each said with GL's own log).
	COpenGLSLMaterialRenderer(COpenGLDriver *driver, s32 &outMaterialTypeNr, const c8 *vertexShaderProgram,
			const c8 *pixelShaderProgram, const c8 *geometryShaderProgram,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr, E_MATERIAL_TYPE baseMaterial = EMT_SOLID,
			s32 userData = 0);
	~COpenGLSLMaterialRenderer() override;

	void OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial, bool resetAllRenderstates,
			IMaterialRendererServices *services) override;
	bool OnRender(IMaterialRendererServices *service, E_VERTEX_TYPE vtxtype) override;
	void OnUnsetMaterial() override;
	bool isTransparent() const override { return Alpha || Blending; }
	IShaderConstantSetCallBack *getShaderConstantSetCallBack() const override { return CallBack; }

	void setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates) override;
	// One table serves both stages: the uniform's index, or -1.
	s32 getVertexShaderConstantID(const c8 *name) override;
	s32 getPixelShaderConstantID(const c8 *name) override;
	bool setVertexShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setVertexShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setVertexShaderConstant(s32 index, const u32 *ints, int count) override;
	// False, with no GL call, for an index outside the table, a uniform the
	// program does not use, a type the form does not set, or a value count
	// that is not whole elements of the uniform's type (said with its name).
	bool setPixelShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setPixelShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setPixelShaderConstant(s32 index, const u32 *ints, int count) override;
	IVideoDriver *getVideoDriver() override;

	struct SUniformInfo
	{
		std::string name;
		u32 type = 0;
		s32 location = -1;
	};
	const std::vector<SUniformInfo> &getUniforms() const { return UniformInfo; }
	u32 getProgram() const { return Program; }

protected:
	bool init(s32 &outMaterialTypeNr, const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			const c8 *geometryShaderProgram, scene::E_PRIMITIVE_TYPE inType, scene::E_PRIMITIVE_TYPE outType,
			u32 verticesOut);
	bool createShader(u32 shaderType, const char *shader);
	bool linkProgram();
	// The uniform at index, when the program uses it; null otherwise.
	const SUniformInfo *settableUniform(s32 index) const;
	// Whole elements of elementSize values in count, or 0 (said) when count
	// is not.
	int elementCount(const SUniformInfo &uniform, int count, int elementSize) const;

	COpenGLDriver *Driver;
	IShaderConstantSetCallBack *CallBack;
	bool Alpha = false;
	bool Blending = false;
	u32 Program = 0;
	std::vector<SUniformInfo> UniformInfo;
	s32 UserData;
};

} // namespace video
} // namespace engine
