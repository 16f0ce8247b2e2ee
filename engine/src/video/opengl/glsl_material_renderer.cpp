// The fixed-function driver's shader materials. Entry points beyond OpenGL
// 1.1 come from the driver's extension handler; a missing one is skipped
// and the step reports failure.
// The driver first: GL/gl.h must come before the core-profile header, or
// the fixed-function enumerants go missing in a batch with this file.
#include "engine/video/opengl_driver.h"
#include "engine/video/opengl_glsl_material_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/os/logger.h"
#include "engine/video/gl_procedures.h"

namespace engine
{
namespace video
{

namespace
{
// Used when the context reports no maximum uniform name length.
constexpr GLint k_glsl_fallback_uniform_name_length = 256;
// Shaders a program is asked for when it is deleted.
constexpr GLsizei k_glsl_attached_shader_limit = 8;

bool isSamplerType(u32 type)
{
	switch (type) {
	case GL_SAMPLER_1D:
	case GL_SAMPLER_2D:
	case GL_SAMPLER_3D:
	case GL_SAMPLER_CUBE:
	case GL_SAMPLER_1D_SHADOW:
	case GL_SAMPLER_2D_SHADOW:
		return true;
	default:
		return false;
	}
}
} // namespace

COpenGLSLMaterialRenderer::COpenGLSLMaterialRenderer(COpenGLDriver *driver, s32 &outMaterialTypeNr,
		const c8 *vertexShaderProgram, const c8 *pixelShaderProgram, const c8 *geometryShaderProgram,
		scene::E_PRIMITIVE_TYPE inType, scene::E_PRIMITIVE_TYPE outType, u32 verticesOut,
		IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial, s32 userData) :
	Driver(driver), CallBack(callback), UserData(userData)
{
	Alpha = baseMaterial == EMT_TRANSPARENT_ALPHA_CHANNEL || baseMaterial == EMT_TRANSPARENT_VERTEX_ALPHA;
	Blending = baseMaterial == EMT_ONETEXTURE_BLEND;
	if (CallBack)
		CallBack->grab();
	if (!Driver->queryFeature(EVDF_GLSL_SHADERS))
		return;
	init(outMaterialTypeNr, vertexShaderProgram, pixelShaderProgram, geometryShaderProgram, inType, outType,
			verticesOut);
}

COpenGLSLMaterialRenderer::~COpenGLSLMaterialRenderer()
{
	if (CallBack)
		CallBack->drop();
	if (Program) {
		if (Driver->getCacheHandler() && Driver->getCacheHandler()->getProgram() == Program)
			Driver->getCacheHandler()->setProgram(0);
		GLuint shaders[k_glsl_attached_shader_limit] = {};
		GLsizei count = 0;
		if (Driver->glGetAttachedShaders)
			Driver->glGetAttachedShaders(Program, k_glsl_attached_shader_limit, &count, shaders);
		for (GLsizei i = 0; i < count && i < k_glsl_attached_shader_limit; ++i)
			if (Driver->glDeleteShader)
				Driver->glDeleteShader(shaders[i]);
		if (Driver->glDeleteProgram)
			Driver->glDeleteProgram(Program);
		Program = 0;
	}
	UniformInfo.clear();
}

bool COpenGLSLMaterialRenderer::init(s32 &outMaterialTypeNr, const c8 *vertexShaderProgram,
		const c8 *pixelShaderProgram, const c8 *geometryShaderProgram, scene::E_PRIMITIVE_TYPE inType,
		scene::E_PRIMITIVE_TYPE outType, u32 verticesOut)
{
	outMaterialTypeNr = -1;
	if (Driver->getOpenGLVersion() < 200)
		return false;
	if (!vertexShaderProgram && !pixelShaderProgram) {
		os::Printer::log("GLSL (> 2.x) shader material without a vertex or pixel shader", ELL_ERROR);
		return false;
	}
	Program = Driver->glCreateProgram ? Driver->glCreateProgram() : 0;
	if (vertexShaderProgram && !createShader(GL_VERTEX_SHADER, vertexShaderProgram))
		return false;
	if (pixelShaderProgram && !createShader(GL_FRAGMENT_SHADER, pixelShaderProgram))
		return false;
	if (geometryShaderProgram) {
		if (Driver->queryFeature(EVDF_GEOMETRY_SHADERS)) {
			if (!createShader(GL_GEOMETRY_SHADER, geometryShaderProgram))
				return false;
			auto parameter = Driver->glProgramParameteriARB ? Driver->glProgramParameteriARB
															: Driver->glProgramParameteriEXT;
			if (Program && parameter) {
				const u32 limit = Driver->MaxGeometryOutputVertices;
				parameter(Program, GL_GEOMETRY_INPUT_TYPE_ARB, COpenGLDriver::primitiveTypeToGL(inType));
				parameter(Program, GL_GEOMETRY_OUTPUT_TYPE_ARB, COpenGLDriver::primitiveTypeToGL(outType));
				parameter(Program, GL_GEOMETRY_VERTICES_OUT_ARB,
						static_cast<GLint>(verticesOut && verticesOut < limit ? verticesOut : limit));
			}
		} else {
			os::Printer::log("GLSL (> 2.x): geometry shader ignored, the context has no geometry shader extension",
					ELL_WARNING);
		}
	}
	if (!linkProgram())
		return false;
	outMaterialTypeNr = Driver->addMaterialRenderer(this);
	return outMaterialTypeNr >= 0;
}

bool COpenGLSLMaterialRenderer::createShader(u32 shaderType, const char *shader)
{
	if (!Program || !Driver->glCreateShader || !Driver->glShaderSource || !Driver->glCompileShader ||
			!Driver->glGetShaderiv || !Driver->glAttachShader)
		return false;
	const GLuint shaderHandle = Driver->glCreateShader(shaderType);
	Driver->glShaderSource(shaderHandle, 1, &shader, nullptr);
	Driver->glCompileShader(shaderHandle);
	GLint status = 0;
	Driver->glGetShaderiv(shaderHandle, GL_COMPILE_STATUS, &status);
	if (status == GL_TRUE) {
		Driver->glAttachShader(Program, shaderHandle);
		// Attached, it lives as long as the program.
		if (Driver->glDeleteShader)
			Driver->glDeleteShader(shaderHandle);
		return true;
	}
	os::Printer::log("GLSL (> 2.x) shader failed to compile", ("shaderType: " + std::to_string(shaderType)).c_str(),
			ELL_ERROR);
	GLint length = 0;
	Driver->glGetShaderiv(shaderHandle, GL_INFO_LOG_LENGTH, &length);
	if (length > 0 && Driver->glGetShaderInfoLog) {
		std::string text(static_cast<size_t>(length), '\0');
		GLsizei written = 0;
		Driver->glGetShaderInfoLog(shaderHandle, length, &written, text.data());
		text.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
		os::Printer::log(text.c_str(), ELL_ERROR);
	}
	if (Driver->glDeleteShader)
		Driver->glDeleteShader(shaderHandle);
	return false;
}

bool COpenGLSLMaterialRenderer::linkProgram()
{
	if (!Program || !Driver->glLinkProgram || !Driver->glGetProgramiv)
		return false;
	Driver->glLinkProgram(Program);
	GLint status = 0;
	Driver->glGetProgramiv(Program, GL_LINK_STATUS, &status);
	if (!status) {
		os::Printer::log("GLSL (> 2.x) shader program failed to link", ELL_ERROR);
		GLint length = 0;
		Driver->glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &length);
		if (length > 0 && Driver->glGetProgramInfoLog) {
			std::string text(static_cast<size_t>(length), '\0');
			GLsizei written = 0;
			Driver->glGetProgramInfoLog(Program, length, &written, text.data());
			text.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
			os::Printer::log(text.c_str(), ELL_ERROR);
		}
		return false;
	}
	GLint count = 0;
	Driver->glGetProgramiv(Program, GL_ACTIVE_UNIFORMS, &count);
	if (count <= 0)
		return true;
	if (!Driver->glGetActiveUniform || !Driver->glGetUniformLocation)
		return false;
	GLint maxLength = 0;
	Driver->glGetProgramiv(Program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
	if (maxLength <= 0) {
		os::Printer::log("GLSL (> 2.x): failed to retrieve uniform information", ELL_WARNING);
		maxLength = k_glsl_fallback_uniform_name_length;
	}
	std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1);
	UniformInfo.clear();
	UniformInfo.reserve(static_cast<size_t>(count));
	for (GLint i = 0; i < count; ++i) {
		std::fill(name.begin(), name.end(), 0);
		GLint size = 0;
		GLenum type = 0;
		Driver->glGetActiveUniform(Program, static_cast<GLuint>(i), maxLength, nullptr, &size, &type, name.data());
		SUniformInfo info;
		info.name = name.data();
		info.type = type;
		info.location = Driver->glGetUniformLocation(Program, name.data());
		UniformInfo.push_back(std::move(info));
	}
	return true;
}

void COpenGLSLMaterialRenderer::OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates, IMaterialRendererServices *)
{
	Driver->setFixedPipelineState(
			Driver->getFixedPipelineState() == EOFPS_ENABLE ? EOFPS_ENABLE_TO_DISABLE : EOFPS_DISABLE);
	COpenGLCacheHandler *cache = Driver->getCacheHandler();
	if (Program && resetAllRenderstates && cache->getProgram() == Program)
		// A reset sends it again even where the cache holds it already.
		GL.glUseProgram(Program);
	else if (Program && (resetAllRenderstates || material.MaterialType != lastMaterial.MaterialType))
		cache->setProgram(Program);
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
	cache->setAlphaTest(false);
	if (Alpha) {
		cache->setBlend(true);
		cache->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	} else if (Blending) {
		const BlendFunc packed = unpackBlendFunc(material.TypeParam);
		if (Driver->queryFeature(EVDF_SEPARATE_BLEND_FUNCTIONS))
			cache->setBlendFuncSeparate(Driver->getGLBlend(packed.srcColor), Driver->getGLBlend(packed.dstColor),
					Driver->getGLBlend(packed.srcAlpha), Driver->getGLBlend(packed.dstAlpha));
		else
			cache->setBlendFunc(Driver->getGLBlend(packed.srcColor), Driver->getGLBlend(packed.dstColor));
		cache->setBlend(true);
	}
	if (CallBack)
		CallBack->OnSetMaterial(material);
}

bool COpenGLSLMaterialRenderer::OnRender(IMaterialRendererServices *, E_VERTEX_TYPE)
{
	if (CallBack && Program)
		CallBack->OnSetConstants(this, UserData);
	return true;
}

void COpenGLSLMaterialRenderer::OnUnsetMaterial()
{
	if (Program)
		Driver->getCacheHandler()->setProgram(0);
	if (Alpha || Blending)
		Driver->getCacheHandler()->setBlend(false);
}

void COpenGLSLMaterialRenderer::setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates)
{
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
}

s32 COpenGLSLMaterialRenderer::getVertexShaderConstantID(const c8 *name)
{
	return getPixelShaderConstantID(name);
}

s32 COpenGLSLMaterialRenderer::getPixelShaderConstantID(const c8 *name)
{
	if (!name)
		return -1;
	for (size_t i = 0; i < UniformInfo.size(); ++i)
		if (UniformInfo[i].name == name)
			return static_cast<s32>(i);
	return -1;
}

bool COpenGLSLMaterialRenderer::setVertexShaderConstant(s32 index, const f32 *floats, int count)
{
	return setPixelShaderConstant(index, floats, count);
}

bool COpenGLSLMaterialRenderer::setVertexShaderConstant(s32 index, const s32 *ints, int count)
{
	return setPixelShaderConstant(index, ints, count);
}

bool COpenGLSLMaterialRenderer::setVertexShaderConstant(s32 index, const u32 *ints, int count)
{
	return setPixelShaderConstant(index, ints, count);
}

const COpenGLSLMaterialRenderer::SUniformInfo *COpenGLSLMaterialRenderer::settableUniform(s32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= UniformInfo.size())
		return nullptr;
	const SUniformInfo &uniform = UniformInfo[static_cast<size_t>(index)];
	return uniform.location < 0 ? nullptr : &uniform;
}

int COpenGLSLMaterialRenderer::elementCount(const SUniformInfo &uniform, int count, int elementSize) const
{
	if (count > 0 && count % elementSize == 0)
		return count / elementSize;
	os::Printer::log("GLSL (> 2.x): value count does not fit the uniform's type", uniform.name.c_str(), ELL_ERROR);
	return 0;
}

bool COpenGLSLMaterialRenderer::setPixelShaderConstant(s32 index, const f32 *floats, int count)
{
	const SUniformInfo *uniform = settableUniform(index);
	if (!uniform || !floats)
		return false;
	const GLint location = uniform->location;
	if (isSamplerType(uniform->type)) {
		if (count < 1 || !Driver->glUniform1ivARB)
			return false;
		// The float form carries a texture unit: truncated, as C does.
		const GLint unit = static_cast<GLint>(floats[0]);
		Driver->glUniform1ivARB(location, 1, &unit);
		return true;
	}
	using Vector = void(GLAPIENTRY *)(GLint, GLsizei, const GLfloat *);
	using Matrix = void(GLAPIENTRY *)(GLint, GLsizei, GLboolean, const GLfloat *);
	struct FloatForm
	{
		u32 type;
		int size;
		Vector vector;
		Matrix matrix;
		const char *name;
	};
	const FloatForm forms[] = {
		{GL_FLOAT, 1, Driver->glUniform1fvARB, nullptr, "glUniform1fv"},
		{GL_FLOAT_VEC2, 2, Driver->glUniform2fvARB, nullptr, "glUniform2fv"},
		{GL_FLOAT_VEC3, 3, Driver->glUniform3fvARB, nullptr, "glUniform3fv"},
		{GL_FLOAT_VEC4, 4, Driver->glUniform4fvARB, nullptr, "glUniform4fv"},
		{GL_FLOAT_MAT2, 4, nullptr, Driver->glUniformMatrix2fvARB, "glUniformMatrix2fv"},
		{GL_FLOAT_MAT3, 9, nullptr, Driver->glUniformMatrix3fvARB, "glUniformMatrix3fv"},
		{GL_FLOAT_MAT4, 16, nullptr, Driver->glUniformMatrix4fvARB, "glUniformMatrix4fv"},
		{GL_FLOAT_MAT2x3, 6, nullptr, Driver->glUniformMatrix2x3fv, "glUniformMatrix2x3fv"},
		{GL_FLOAT_MAT2x4, 8, nullptr, Driver->glUniformMatrix2x4fv, "glUniformMatrix2x4fv"},
		{GL_FLOAT_MAT3x2, 6, nullptr, Driver->glUniformMatrix3x2fv, "glUniformMatrix3x2fv"},
		{GL_FLOAT_MAT3x4, 12, nullptr, Driver->glUniformMatrix3x4fv, "glUniformMatrix3x4fv"},
		{GL_FLOAT_MAT4x2, 8, nullptr, Driver->glUniformMatrix4x2fv, "glUniformMatrix4x2fv"},
		{GL_FLOAT_MAT4x3, 12, nullptr, Driver->glUniformMatrix4x3fv, "glUniformMatrix4x3fv"},
	};
	for (const FloatForm &form : forms) {
		if (form.type != uniform->type)
			continue;
		const int elements = elementCount(*uniform, count, form.size);
		if (!elements)
			return false;
		if (!form.vector && !form.matrix) {
			os::Printer::log((std::string(form.name) + " not supported").c_str(), ELL_ERROR);
			return false;
		}
		if (form.vector)
			form.vector(location, elements, floats);
		else
			form.matrix(location, elements, GL_FALSE, floats);
		return true;
	}
	return false;
}

bool COpenGLSLMaterialRenderer::setPixelShaderConstant(s32 index, const s32 *ints, int count)
{
	const SUniformInfo *uniform = settableUniform(index);
	if (!uniform || !ints)
		return false;
	const GLint location = uniform->location;
	if (isSamplerType(uniform->type)) {
		if (count < 1 || !Driver->glUniform1ivARB)
			return false;
		Driver->glUniform1ivARB(location, 1, ints);
		return true;
	}
	using Vector = void(GLAPIENTRY *)(GLint, GLsizei, const GLint *);
	Vector call = nullptr;
	int size = 0;
	switch (uniform->type) {
	case GL_INT:
	case GL_BOOL: call = Driver->glUniform1ivARB; size = 1; break;
	case GL_INT_VEC2:
	case GL_BOOL_VEC2: call = Driver->glUniform2ivARB; size = 2; break;
	case GL_INT_VEC3:
	case GL_BOOL_VEC3: call = Driver->glUniform3ivARB; size = 3; break;
	case GL_INT_VEC4:
	case GL_BOOL_VEC4: call = Driver->glUniform4ivARB; size = 4; break;
	default: return false;
	}
	const int elements = elementCount(*uniform, count, size);
	if (!elements || !call)
		return false;
	call(location, elements, ints);
	return true;
}

bool COpenGLSLMaterialRenderer::setPixelShaderConstant(s32 index, const u32 *ints, int count)
{
	const SUniformInfo *uniform = settableUniform(index);
	if (!uniform || !ints)
		return false;
	using Vector = void(GLAPIENTRY *)(GLint, GLsizei, const GLuint *);
	Vector call = nullptr;
	int size = 0;
	switch (uniform->type) {
	case GL_UNSIGNED_INT: call = Driver->glUniform1uiv; size = 1; break;
	case GL_UNSIGNED_INT_VEC2: call = Driver->glUniform2uiv; size = 2; break;
	case GL_UNSIGNED_INT_VEC3: call = Driver->glUniform3uiv; size = 3; break;
	case GL_UNSIGNED_INT_VEC4: call = Driver->glUniform4uiv; size = 4; break;
	default: return false;
	}
	const int elements = elementCount(*uniform, count, size);
	if (!elements || !call)
		return false;
	call(uniform->location, elements, ints);
	return true;
}

IVideoDriver *COpenGLSLMaterialRenderer::getVideoDriver()
{
	return Driver;
}

} // namespace video
} // namespace engine
