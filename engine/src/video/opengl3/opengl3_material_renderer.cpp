// GLSL programs of the OpenGL 3 driver: compile, link with the fixed
// attribute locations, and the uniform table that shader callbacks set by
// index.
#include "engine/video/opengl3_material_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/os/logger.h"
#include "engine/video/SMaterial.h"
#include "engine/video/opengl3_driver.h"

namespace engine
{
namespace video
{

namespace
{
// Labels longer than this are cut: the debug output shows them whole.
constexpr size_t k_program_label_limit = 82;
// A program never has more stages than this attached.
constexpr GLsizei k_attached_shader_limit = 8;

bool isSamplerUniform(GLenum type)
{
	return type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE;
}

// The driver's renderers are not transparent unless their base material is.
bool baseIsAlpha(E_MATERIAL_TYPE base)
{
	return base == EMT_TRANSPARENT_ALPHA_CHANNEL || base == EMT_TRANSPARENT_VERTEX_ALPHA;
}
} // namespace

GLenum getGLBlend(E_BLEND_FACTOR factor)
{
	static constexpr GLenum k_gl_blend_factors[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
		GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
		GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
	return factor <= EBF_SRC_ALPHA_SATURATE ? k_gl_blend_factors[factor] : GL_ZERO;
}

COpenGL3MaterialRenderer::COpenGL3MaterialRenderer(COpenGL3DriverBase *driver, s32 &outMaterialTypeNr,
		const c8 *vertexShaderProgram, const c8 *pixelShaderProgram, const c8 *debugName,
		IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial, s32 userData) :
	COpenGL3MaterialRenderer(driver, callback, baseMaterial, userData)
{
	init(outMaterialTypeNr, vertexShaderProgram, pixelShaderProgram, debugName, true);
}

COpenGL3MaterialRenderer::COpenGL3MaterialRenderer(COpenGL3DriverBase *driver,
		IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial, s32 userData) :
	Driver(driver),
	CallBack(callback), Alpha(baseIsAlpha(baseMaterial)), Blending(baseMaterial == EMT_ONETEXTURE_BLEND),
	UserData(userData)
{
	if (CallBack)
		CallBack->grab();
}

COpenGL3MaterialRenderer::~COpenGL3MaterialRenderer()
{
	if (CallBack)
		CallBack->drop();
	if (Program) {
		GLuint shaders[k_attached_shader_limit] = {};
		GLsizei count = 0;
		GL.glGetAttachedShaders(Program, k_attached_shader_limit, &count, shaders);
		for (GLsizei i = 0; i < std::min(count, k_attached_shader_limit); ++i)
			GL.glDeleteShader(shaders[i]);
		// A program still current would outlive its deletion in GL, and
		// the cache would skip making a new one under the same name current.
		if (auto *cache = Driver->getCacheHandler(); cache && cache->getProgram() == Program)
			cache->setProgram(0);
		GL.glDeleteProgram(Program);
		Program = 0;
	}
	UniformInfo.clear();
}

bool COpenGL3MaterialRenderer::init(s32 &outMaterialTypeNr, const c8 *vertexShaderProgram,
		const c8 *pixelShaderProgram, const c8 *debugName, bool addMaterial)
{
	outMaterialTypeNr = -1;
	if (!GL.glCreateProgram)
		return false;
	Program = GL.glCreateProgram();
	if (!Program)
		return false;
	if (vertexShaderProgram && !createShader(GL_VERTEX_SHADER, vertexShaderProgram))
		return false;
	if (pixelShaderProgram && !createShader(GL_FRAGMENT_SHADER, pixelShaderProgram))
		return false;
	for (GLuint location = 0; location < std::size(k_gl3_attribute_names); ++location)
		GL.glBindAttribLocation(Program, location, k_gl3_attribute_names[location]);
	if (!linkProgram())
		return false;
	if (debugName && Driver->getCapabilities().DebugOutput && GL.glObjectLabel) {
		// GL wants the label shorter than its limit, the terminator counted.
		const size_t limit = Driver->getDebugLabelMaxLength() > 0 ? Driver->getDebugLabelMaxLength() - 1 : 0;
		const size_t length = std::min({std::strlen(debugName), k_program_label_limit, limit});
		GL.glObjectLabel(GL_PROGRAM, Program, static_cast<GLsizei>(length), debugName);
	}
	if (addMaterial)
		outMaterialTypeNr = Driver->addMaterialRenderer(this);
	return true;
}

bool COpenGL3MaterialRenderer::createShader(GLenum type, const char *shader)
{
	if (!Program)
		return true;
	const GLuint shaderHandle = GL.glCreateShader(type);
	GL.glShaderSource(shaderHandle, 1, &shader, nullptr);
	GL.glCompileShader(shaderHandle);
	GLint status = GL_FALSE;
	GL.glGetShaderiv(shaderHandle, GL_COMPILE_STATUS, &status);
	if (status != GL_TRUE) {
		os::Printer::log("GLSL shader failed to compile", ELL_ERROR);
		GLint length = 0;
		GL.glGetShaderiv(shaderHandle, GL_INFO_LOG_LENGTH, &length);
		if (length > 1) {
			std::unique_ptr<GLchar[]> text(new GLchar[static_cast<size_t>(length)]);
			GLsizei written = 0;
			GL.glGetShaderInfoLog(shaderHandle, length, &written, text.get());
			os::Printer::log(text.get(), ELL_ERROR);
		}
		// Not attached: nothing else would ever free it.
		GL.glDeleteShader(shaderHandle);
		return false;
	}
	GL.glAttachShader(Program, shaderHandle);
	return true;
}

bool COpenGL3MaterialRenderer::linkProgram()
{
	if (!Program)
		return true;
	GL.glLinkProgram(Program);
	GLint status = GL_FALSE;
	GL.glGetProgramiv(Program, GL_LINK_STATUS, &status);
	if (status != GL_TRUE) {
		os::Printer::log("GLSL shader program failed to link", ELL_ERROR);
		GLint length = 0;
		GL.glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &length);
		if (length > 1) {
			std::unique_ptr<GLchar[]> text(new GLchar[static_cast<size_t>(length)]);
			GLsizei written = 0;
			GL.glGetProgramInfoLog(Program, length, &written, text.get());
			os::Printer::log(text.get(), ELL_ERROR);
		}
		return false;
	}
	const GLuint jointBlock = GL.glGetUniformBlockIndex(Program, "JointMatrices");
	if (jointBlock != GL_INVALID_INDEX)
		GL.glUniformBlockBinding(Program, jointBlock, 0);

	GLint uniformCount = 0;
	GL.glGetProgramiv(Program, GL_ACTIVE_UNIFORMS, &uniformCount);
	UniformInfo.clear();
	if (uniformCount <= 0)
		return true;
	GLint maxNameLength = 0;
	GL.glGetProgramiv(Program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxNameLength);
	if (maxNameLength <= 0) {
		os::Printer::log("GLSL: failed to retrieve uniform information", ELL_ERROR);
		return false;
	}
	std::unique_ptr<GLchar[]> name(new GLchar[static_cast<size_t>(maxNameLength) + 1]);
	UniformInfo.reserve(static_cast<size_t>(uniformCount));
	for (GLint index = 0; index < uniformCount; ++index) {
		GLsizei length = 0;
		SUniformInfo info;
		std::memset(name.get(), 0, static_cast<size_t>(maxNameLength) + 1);
		GL.glGetActiveUniform(Program, static_cast<GLuint>(index), maxNameLength, &length, &info.size,
				&info.type, name.get());
		// Arrays come as "name[0]": callers ask by the bare name.
		const std::string full(name.get(), static_cast<size_t>(std::clamp<GLsizei>(length, 0, maxNameLength)));
		info.name = full.substr(0, full.find('['));
		info.location = GL.glGetUniformLocation(Program, full.c_str());
		UniformInfo.push_back(std::move(info));
	}
	return true;
}

void COpenGL3MaterialRenderer::OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates, IMaterialRendererServices *)
{
	COpenGL3CacheHandler *cache = Driver->getCacheHandler();
	cache->setProgram(Program);
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
	if (Alpha) {
		cache->setBlend(true);
		cache->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	} else if (Blending) {
		const BlendFunc packed = unpackBlendFunc(material.TypeParam);
		cache->setBlendFuncSeparate(getGLBlend(packed.srcColor), getGLBlend(packed.dstColor),
				getGLBlend(packed.srcAlpha), getGLBlend(packed.dstAlpha));
		cache->setBlend(true);
	}
	if (CallBack)
		CallBack->OnSetMaterial(material);
}

bool COpenGL3MaterialRenderer::OnRender(IMaterialRendererServices *, E_VERTEX_TYPE)
{
	if (CallBack && Program)
		CallBack->OnSetConstants(this, UserData);
	return true;
}

void COpenGL3MaterialRenderer::setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates)
{
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
}

s32 COpenGL3MaterialRenderer::getPixelShaderConstantID(const c8 *name)
{
	if (!name)
		return -1;
	for (size_t i = 0; i < UniformInfo.size(); ++i)
		if (UniformInfo[i].name == name)
			return static_cast<s32>(i);
	return -1;
}

bool COpenGL3MaterialRenderer::setPixelShaderConstant(s32 index, const f32 *floats, int count)
{
	if (index < 0 || static_cast<size_t>(index) >= UniformInfo.size() || count <= 0)
		return false;
	const SUniformInfo &info = UniformInfo[static_cast<size_t>(index)];
	if (info.location < 0)
		return false;
	if (isSamplerUniform(info.type)) {
		if (!floats)
			return false;
		GL.glUniform1i(info.location, static_cast<GLint>(floats[0]));
		return true;
	}
	if (!floats)
		return false;
	int components = 0;
	switch (info.type) {
	case GL_FLOAT: components = 1; break;
	case GL_FLOAT_VEC2: components = 2; break;
	case GL_FLOAT_VEC3: components = 3; break;
	case GL_FLOAT_VEC4: components = 4; break;
	case GL_FLOAT_MAT2: components = 4; break;
	case GL_FLOAT_MAT3: components = 9; break;
	case GL_FLOAT_MAT4: components = 16; break;
	default: return false;
	}
	// Elements past the array's end would be an error in GL: refuse them.
	const GLsizei elements = count / components;
	if (elements <= 0 || elements > info.size)
		return false;
	switch (info.type) {
	case GL_FLOAT: GL.glUniform1fv(info.location, elements, floats); break;
	case GL_FLOAT_VEC2: GL.glUniform2fv(info.location, elements, floats); break;
	case GL_FLOAT_VEC3: GL.glUniform3fv(info.location, elements, floats); break;
	case GL_FLOAT_VEC4: GL.glUniform4fv(info.location, elements, floats); break;
	case GL_FLOAT_MAT2: GL.glUniformMatrix2fv(info.location, elements, GL_FALSE, floats); break;
	case GL_FLOAT_MAT3: GL.glUniformMatrix3fv(info.location, elements, GL_FALSE, floats); break;
	default: GL.glUniformMatrix4fv(info.location, elements, GL_FALSE, floats); break;
	}
	return true;
}

bool COpenGL3MaterialRenderer::setPixelShaderConstant(s32 index, const s32 *ints, int count)
{
	if (index < 0 || static_cast<size_t>(index) >= UniformInfo.size() || count <= 0 || !ints)
		return false;
	const SUniformInfo &info = UniformInfo[static_cast<size_t>(index)];
	if (info.location < 0)
		return false;
	int components = 0;
	switch (info.type) {
	case GL_INT: case GL_BOOL: components = 1; break;
	case GL_INT_VEC2: case GL_BOOL_VEC2: components = 2; break;
	case GL_INT_VEC3: case GL_BOOL_VEC3: components = 3; break;
	case GL_INT_VEC4: case GL_BOOL_VEC4: components = 4; break;
	case GL_SAMPLER_2D: case GL_SAMPLER_CUBE:
		GL.glUniform1i(info.location, ints[0]);
		return true;
	default: return false;
	}
	const GLsizei elements = count / components;
	if (elements <= 0 || elements > info.size)
		return false;
	switch (components) {
	case 1: GL.glUniform1iv(info.location, elements, ints); break;
	case 2: GL.glUniform2iv(info.location, elements, ints); break;
	case 3: GL.glUniform3iv(info.location, elements, ints); break;
	default: GL.glUniform4iv(info.location, elements, ints); break;
	}
	return true;
}

bool COpenGL3MaterialRenderer::setPixelShaderConstant(s32, const u32 *, int)
{
	os::Printer::log("Unsigned int support is unimplemented", ELL_WARNING);
	return false;
}

IVideoDriver *COpenGL3MaterialRenderer::getVideoDriver()
{
	return Driver;
}

COpenGL3Renderer2D::COpenGL3Renderer2D(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
		COpenGL3DriverBase *driver, bool withTexture) :
	COpenGL3MaterialRenderer(driver, nullptr, EMT_SOLID, 0),
	WithTexture(withTexture)
{
	s32 unused = -1;
	Usable = init(unused, vertexShaderProgram, pixelShaderProgram, withTexture ? "2DTexture" : "2DNoTexture", false);
	if (!Usable)
		return;
	COpenGL3CacheHandler *cache = Driver->getCacheHandler();
	const GLuint previous = cache->getProgram();
	cache->setProgram(Program);
	ProjectionID = getPixelShaderConstantID("uProjection");
	ThicknessID = getPixelShaderConstantID("uThickness");
	if (WithTexture) {
		TextureUsageID = getPixelShaderConstantID("uTextureUsage");
		const s32 textureUnitID = getPixelShaderConstantID("uTextureUnit");
		const s32 unit = 0;
		setPixelShaderConstant(TextureUsageID, &unit, 1);
		setPixelShaderConstant(textureUnitID, &unit, 1);
	}
	cache->setProgram(previous);
}

void COpenGL3Renderer2D::OnSetMaterial(const SMaterial &material, const SMaterial &lastMaterial,
		bool resetAllRenderstates, IMaterialRendererServices *)
{
	Driver->getCacheHandler()->setProgram(Program);
	Driver->setBasicRenderStates(material, lastMaterial, resetAllRenderstates);
	const f32 thickness = material.Thickness > 0.f ? material.Thickness : 1.f;
	setPixelShaderConstant(ThicknessID, &thickness, 1);
	// Pixel (0, 0) is the top left corner of the current target.
	const core::dimension2d<u32> &size = Driver->getCurrentRenderTargetSize();
	f32 projection[16] = {};
	projection[0] = 2.f / static_cast<f32>(size.Width ? size.Width : 1);
	projection[5] = -2.f / static_cast<f32>(size.Height ? size.Height : 1);
	projection[12] = -1.f;
	projection[13] = 1.f;
	projection[15] = 1.f;
	setPixelShaderConstant(ProjectionID, projection, 16);
	if (WithTexture) {
		const s32 usage = material.getTexture(0) ? 1 : 0;
		setPixelShaderConstant(TextureUsageID, &usage, 1);
	}
}

void COpenGL3Renderer2D::useClipSpacePositions()
{
	static constexpr f32 k_identity_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	setPixelShaderConstant(ProjectionID, k_identity_projection, 16);
}

void COpenGL3MaterialBaseCB::OnSetMaterial(const SMaterial &material)
{
	FogEnable = material.FogEnable;
	Thickness = material.Thickness > 0.f ? material.Thickness : 1.f;
}

void COpenGL3MaterialBaseCB::OnSetConstants(IMaterialRendererServices *services, s32)
{
	IVideoDriver *driver = services->getVideoDriver();
	if (FirstUpdateBase) {
		WVPMatrixID = services->getVertexShaderConstantID("uWVPMatrix");
		WVMatrixID = services->getVertexShaderConstantID("uWVMatrix");
		FogEnableID = services->getVertexShaderConstantID("uFogEnable");
		FogTypeID = services->getVertexShaderConstantID("uFogType");
		FogColorID = services->getVertexShaderConstantID("uFogColor");
		FogStartID = services->getVertexShaderConstantID("uFogStart");
		FogEndID = services->getVertexShaderConstantID("uFogEnd");
		FogDensityID = services->getVertexShaderConstantID("uFogDensity");
		ThicknessID = services->getVertexShaderConstantID("uThickness");
		FirstUpdateBase = false;
	}
	const core::matrix4 worldView = driver->getTransform(ETS_VIEW) * driver->getTransform(ETS_WORLD);
	services->setPixelShaderConstant(WVMatrixID, worldView.pointer(), 16);
	const core::matrix4 worldViewProjection = driver->getTransform(ETS_PROJECTION) * worldView;
	services->setPixelShaderConstant(WVPMatrixID, worldViewProjection.pointer(), 16);

	s32 fogEnable = FogEnable ? 1 : 0;
	if (FogEnable) {
		SColor color;
		E_FOG_TYPE type = EFT_FOG_LINEAR;
		f32 start = 0.f, end = 0.f, density = 0.f;
		bool pixelFog = false, rangeFog = false;
		driver->getFog(color, type, start, end, density, pixelFog, rangeFog);
		// Fog pushed this far out means "no fog" to the client; the
		// shader would only lose precision on it.
		if (start > 16384.f || end > 16384.f)
			fogEnable = 0;
		const s32 fogType = static_cast<s32>(type);
		const f32 fogColor[4] = {color.getRed() / 255.f, color.getGreen() / 255.f, color.getBlue() / 255.f,
			color.getAlpha() / 255.f};
		services->setPixelShaderConstant(FogTypeID, &fogType, 1);
		services->setPixelShaderConstant(FogColorID, fogColor, 4);
		services->setPixelShaderConstant(FogStartID, &start, 1);
		services->setPixelShaderConstant(FogEndID, &end, 1);
		services->setPixelShaderConstant(FogDensityID, &density, 1);
	}
	services->setPixelShaderConstant(FogEnableID, &fogEnable, 1);
	services->setPixelShaderConstant(ThicknessID, &Thickness, 1);
}

void COpenGL3MaterialSolidCB::OnSetMaterial(const SMaterial &material)
{
	COpenGL3MaterialBaseCB::OnSetMaterial(material);
	AlphaRef = material.TypeParam;
	TextureUsage0 = material.getTexture(0) ? 1 : 0;
}

void COpenGL3MaterialSolidCB::OnSetConstants(IMaterialRendererServices *services, s32 userData)
{
	COpenGL3MaterialBaseCB::OnSetConstants(services, userData);
	if (FirstUpdate) {
		TMatrix0ID = services->getVertexShaderConstantID("uTMatrix0");
		AlphaRefID = services->getVertexShaderConstantID("uAlphaRef");
		TextureUsage0ID = services->getVertexShaderConstantID("uTextureUsage0");
		TextureUnit0ID = services->getVertexShaderConstantID("uTextureUnit0");
		FirstUpdate = false;
	}
	const core::matrix4 &textureMatrix = services->getVideoDriver()->getTransform(ETS_TEXTURE_0);
	services->setPixelShaderConstant(TMatrix0ID, textureMatrix.pointer(), 16);
	services->setPixelShaderConstant(AlphaRefID, &AlphaRef, 1);
	services->setPixelShaderConstant(TextureUsage0ID, &TextureUsage0, 1);
	services->setPixelShaderConstant(TextureUnit0ID, &TextureUnit0, 1);
}

void COpenGL3MaterialOneTextureBlendCB::OnSetMaterial(const SMaterial &material)
{
	COpenGL3MaterialBaseCB::OnSetMaterial(material);
	BlendType = 0;
	if (blendFuncUsesAlpha(material.TypeParam)) {
		const u8 source = unpackBlendFunc(material.TypeParam).alphaSource;
		if (source == EAS_VERTEX_COLOR || source == EAS_TEXTURE)
			BlendType = source;
	}
	TextureUsage0 = material.getTexture(0) ? 1 : 0;
}

void COpenGL3MaterialOneTextureBlendCB::OnSetConstants(IMaterialRendererServices *services, s32 userData)
{
	COpenGL3MaterialBaseCB::OnSetConstants(services, userData);
	if (FirstUpdate) {
		TMatrix0ID = services->getVertexShaderConstantID("uTMatrix0");
		BlendTypeID = services->getVertexShaderConstantID("uBlendType");
		TextureUsage0ID = services->getVertexShaderConstantID("uTextureUsage0");
		TextureUnit0ID = services->getVertexShaderConstantID("uTextureUnit0");
		FirstUpdate = false;
	}
	const core::matrix4 &textureMatrix = services->getVideoDriver()->getTransform(ETS_TEXTURE_0);
	services->setPixelShaderConstant(TMatrix0ID, textureMatrix.pointer(), 16);
	services->setPixelShaderConstant(BlendTypeID, &BlendType, 1);
	services->setPixelShaderConstant(TextureUsage0ID, &TextureUsage0, 1);
	services->setPixelShaderConstant(TextureUnit0ID, &TextureUnit0, 1);
}

} // namespace video
} // namespace engine
