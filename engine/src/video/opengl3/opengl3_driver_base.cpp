// What every OpenGL 3 flavour shares: taking the context, filling the
// entry-point table, the start-up order and the feature answers.
#include "engine/video/opengl3_driver.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "engine/os/logger.h"
#include "engine/video/IImage.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_material_renderer.h"
#include "engine/video/opengl_core_texture.h"

namespace engine
{
namespace video
{

const char *const COpenGL3ExtensionHandler::ESExtensionNames[EESE_COUNT] = {
	"GL_APPLE_texture_format_BGRA8888",
	"GL_EXT_blend_minmax",
	"GL_EXT_texture_format_BGRA8888",
	"GL_EXT_texture_rg",
	"GL_OES_depth_texture",
	"GL_OES_element_index_uint",
	"GL_OES_packed_depth_stencil",
	"GL_OES_texture_float",
	"GL_OES_texture_half_float",
};

void COpenGL3ExtensionHandler::initExtensions()
{
	for (u32 i = 0; i < EESE_COUNT; ++i)
		ESExtensions[i] = GL.hasExtension(ESExtensionNames[i]);
}

namespace
{
// Bytes of one joint matrix in a uniform block, and the most joints a
// skinning shader is ever given.
constexpr s64 k_joint_matrix_bytes = 64;
constexpr s64 k_max_joint_transforms = 1024;

// Without these the start-up queries, the state cache's first settings, the
// quad index buffer or the first material's states would call through null;
// every 3.2 context has them all.
bool hasStartupQueries()
{
	return GL.glGetString && GL.glGetIntegerv && GL.glGetFloatv && GL.glGetError && GL.glBlendEquation &&
			GL.glBlendFunc && GL.glEnable && GL.glDisable && GL.glColorMask && GL.glCullFace &&
			GL.glDepthFunc && GL.glDepthMask && GL.glActiveTexture && GL.glViewport && GL.glGenBuffers &&
			GL.glBindBuffer && GL.glBufferData && GL.glBufferSubData && GL.glDeleteBuffers &&
			GL.glPolygonMode && GL.glPolygonOffset && GL.glLineWidth;
}

// Errors read after the first before giving up on a context that keeps
// answering them.
constexpr int k_error_drain_limit = 64;
constexpr u32 k_max_primitive_count = 2147483647;

void APIENTRY forwardDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
		const GLchar *message, const void *)
{
	COpenGL3DriverBase::debugMessage(source, type, severity, length, message);
}

// The configured shader folder with "/" separators (the rendering engine
// writes it the Windows way) and the trailing separator file names are
// appended to.
std::string shaderFolderOf(const std::string &configured)
{
	std::string folder = configured;
	std::replace(folder.begin(), folder.end(), '\\', '/');
	if (!folder.empty() && folder.back() != '/')
		folder += '/';
	return folder;
}

struct SBuiltInMaterial
{
	const char *Name;
	const char *VertexFile;
	const char *FragmentFile;
	E_MATERIAL_TYPE BaseType;
	bool OneTextureBlend;
};

// In material type order: the index is the type each must get.
constexpr SBuiltInMaterial k_gl3_builtin_materials[] = {
	{"Solid", "Solid.vsh", "Solid.fsh", EMT_SOLID, false},
	{"TransparentAlphaChannel", "Solid.vsh", "TransparentAlphaChannel.fsh", EMT_TRANSPARENT_ALPHA_CHANNEL, false},
	{"TransparentAlphaChannelRef", "Solid.vsh", "TransparentAlphaChannelRef.fsh", EMT_SOLID, false},
	{"TransparentVertexAlpha", "Solid.vsh", "TransparentVertexAlpha.fsh", EMT_TRANSPARENT_ALPHA_CHANNEL, false},
	{"OneTextureBlend", "Solid.vsh", "OneTextureBlend.fsh", EMT_ONETEXTURE_BLEND, true},
};

std::string glText(GLenum name)
{
	const GLubyte *text = GL.glGetString(name);
	return text ? reinterpret_cast<const char *>(text) : "";
}
} // namespace

COpenGL3DriverBase::COpenGL3DriverBase(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager) :
	CNullDriver(io, params.WindowSize),
	Params(params), ContextManager(contextManager), OGLES2ShaderPath(shaderFolderOf(params.ShaderPath))
{
	if (!ContextManager) {
		ContextReady = hasStartupQueries();
		return;
	}
	ContextManager->grab();
	if (!ContextManager->generateSurface() || !ContextManager->generateContext()) {
		os::Printer::log("OpenGL 3 driver could not create its surface and context", ELL_ERROR);
		return;
	}
	ExposedData = ContextManager->getContext();
	if (!ContextManager->activateContext(ExposedData, false)) {
		os::Printer::log("OpenGL 3 driver could not make its context current", ELL_ERROR);
		return;
	}
	GL.LoadAllProcedures(ContextManager);
	if (!hasStartupQueries()) {
		os::Printer::log("OpenGL 3 driver could not load the OpenGL entry points it needs", ELL_ERROR);
		return;
	}
	testGLError(__FILE__, __LINE__);
	ContextReady = true;
}

COpenGL3DriverBase::~COpenGL3DriverBase()
{
	// Every GL object goes while the context still exists: the device
	// deletes it only after the driver, and the context manager below.
	// The null driver's own clean-up then finds nothing left.
	QuadIndexBuffer.destroy();
	JointTransformsBuffer.destroy();
	deleteMaterialRenders();
	if (CacheHandler)
		CacheHandler->getTextureCache().clear();
	removeAllRenderTargets();
	removeAllTextures();
	removeAllOcclusionQueries();
	removeAllHardwareBuffers();
	for (COpenGL3Renderer2D *renderer : {MaterialRenderer2DTexture, MaterialRenderer2DNoTexture})
		if (renderer)
			renderer->drop();
	MaterialRenderer2DTexture = MaterialRenderer2DNoTexture = MaterialRenderer2DActive = nullptr;
	CacheHandler.reset();
	if (ContextManager) {
		ContextManager->destroyContext();
		ContextManager->destroySurface();
		ContextManager->terminate();
		ContextManager->drop();
	}
}

bool COpenGL3DriverBase::genericDriverInit(const core::dimension2d<u32> &, bool stencilBuffer)
{
	if (!ContextReady)
		return false;
	Name = "OpenGL " + glText(GL_VERSION);
	printVersion();
	VendorName = glText(GL_RENDERER).c_str();
	os::Printer::log("Renderer", VendorName, ELL_INFORMATION);
	Version = getVersionFromOpenGL();
	try {
		initFeatures();
	} catch (const std::runtime_error &refusal) {
		os::Printer::log(refusal.what(), ELL_ERROR);
		return false;
	}
	logTextureFormats();
	setUpDebugOutput();
	initQuadsIndices();
	MaxJointTransforms = static_cast<u16>(std::clamp(Limits.UniformBlockBytes / k_joint_matrix_bytes, s64(0), k_max_joint_transforms));
	CacheHandler = std::make_unique<COpenGL3CacheHandler>(this);
	StencilBuffer = stencilBuffer;
	if (GL.glPixelStorei) {
		GL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// Image rows are packed: with GL's default of 4, rows of an RGB
		// image whose width is not a multiple of 4 would be read skewed.
		GL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	}
	for (u32 state = 0; state < ETS_COUNT; ++state)
		setTransform(static_cast<E_TRANSFORMATION_STATE>(state), core::IdentityMatrix);
	if (GL.glClearDepth)
		GL.glClearDepth(1.0);
	if (GL.glFrontFace)
		GL.glFrontFace(GL_CW);
	if (!createMaterialRenderers())
		return false;
	// A context without joint slots (OpenGL ES 2 may have only 8
	// attributes) never skins, so it never sees the attributes.
	if (MaxJointTransforms)
		clearSkinningAttributes();
	setRenderStates3DMode();
	setFog(FogColor, FogType, FogStart, FogEnd, FogDensity, PixelFog, RangeFog);
	ResetRenderStates = true;
	testGLError(__FILE__, __LINE__);
	return true;
}

void COpenGL3DriverBase::initQuadsIndices(u32 maxVertexCount)
{
	// u16 indices: a quad starting past 65532 could not be addressed.
	const u32 quads = std::min(maxVertexCount, 65536u) / 4;
	std::vector<u16> indices;
	indices.reserve(size_t(quads) * 6);
	for (u32 quad = 0; quad < quads; ++quad) {
		const u16 b = static_cast<u16>(quad * 4);
		for (u16 index : {b, u16(b + 1), u16(b + 2), b, u16(b + 2), u16(b + 3)})
			indices.push_back(index);
	}
	QuadIndexBuffer.upload(indices.data(), indices.size() * sizeof(u16), 0, GL_STATIC_DRAW, true);
	testGLError(__FILE__, __LINE__);
}

void COpenGL3DriverBase::setJointTransforms(const core::array<core::matrix4> &transforms)
{
	static_assert(sizeof(core::matrix4) == k_joint_matrix_bytes, "joint matrices are sent as they lie");
	JointTransformsBuffer.upload(transforms.pointer(), size_t(transforms.size()) * sizeof(core::matrix4), 0,
			GL_DYNAMIC_DRAW, false);
	if (GL.glBindBufferBase)
		GL.glBindBufferBase(GL_UNIFORM_BUFFER, 0, JointTransformsBuffer.Id);
	testGLError(__FILE__, __LINE__);
}

void COpenGL3DriverBase::setUpDebugOutput()
{
	// Debug output costs on every call; only a debugging start keeps it.
	if (!Params.DriverDebug) {
		Caps.DebugOutput = false;
		return;
	}
	if (!Caps.DebugOutput || !GL.glDebugMessageCallback) {
		os::Printer::log("GL debug extension not available", ELL_INFORMATION);
		return;
	}
	GL.glEnable(GL_DEBUG_OUTPUT);
	GL.glDebugMessageCallback(&forwardDebugMessage, this);
}

void COpenGL3DriverBase::debugMessage(u32 source, u32 type, u32 severity, s32 length, const char *message)
{
	// Every successful compile reports itself; that is not news.
	if (source == GL_DEBUG_SOURCE_SHADER_COMPILER && severity == GL_DEBUG_SEVERITY_NOTIFICATION)
		return;
	char text[512];
	std::snprintf(text, sizeof(text), "%04x %04x %.*s", static_cast<unsigned>(source), static_cast<unsigned>(type),
			message ? std::max(length, 0) : 0, message ? message : "");
	const ELOG_LEVEL level = severity == GL_DEBUG_SEVERITY_HIGH ? ELL_ERROR
			: severity == GL_DEBUG_SEVERITY_MEDIUM              ? ELL_WARNING
																: ELL_INFORMATION;
	os::Printer::log("GL", text, level);
}

bool COpenGL3DriverBase::testGLError(const char *file, int line) const
{
	if (!Params.DriverDebug || !GL.glGetError)
		return false;
	const GLenum first = GL.glGetError();
	if (first == GL_NO_ERROR)
		return false;
	const char *name = "";
	switch (first) {
	case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
	case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
	case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
	case GL_STACK_OVERFLOW: name = "GL_STACK_OVERFLOW"; break;
	case GL_STACK_UNDERFLOW: name = "GL_STACK_UNDERFLOW"; break;
	case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
	case GL_INVALID_FRAMEBUFFER_OPERATION: name = "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
	case GL_CONTEXT_LOST: name = "GL_CONTEXT_LOST"; break;
	default: break;
	}
	// A lost context may keep answering errors: stop after a bounded drain.
	bool older = false;
	for (int drained = 0; drained < k_error_drain_limit && GL.glGetError() != GL_NO_ERROR; ++drained)
		older = true;
	const char *bare = file ? file : "";
	for (const char *at = bare; *at; ++at)
		if (*at == '/' || *at == '\\')
			bare = at + 1;
	char text[80];
	std::snprintf(text, sizeof(text), "%s %s:%d%s", name, bare, line, older ? " (older errors exist)" : "");
	os::Printer::log(text, ELL_ERROR);
	return true;
}

bool COpenGL3DriverBase::queryTextureFormat(ECOLOR_FORMAT format) const
{
	return format < ECF_UNKNOWN && TextureFormats[format].InternalFormat != 0;
}

bool COpenGL3DriverBase::getColorFormatParameters(ECOLOR_FORMAT format, SOpenGLTextureFormat &parameters) const
{
	if (format >= ECF_UNKNOWN)
		return false;
	parameters = TextureFormats[format];
	return parameters.InternalFormat != 0;
}

SDriverLimits COpenGL3DriverBase::getLimits() const
{
	SDriverLimits limits;
	limits.GLVersionMajor = Version.Major;
	limits.GLVersionMinor = Version.Minor;
	limits.MaxPrimitiveCount = k_max_primitive_count;
	limits.MaxTextureSize = Limits.TextureSize;
	limits.MaxArrayTextureLayers = Limits.ArrayTextureLayers;
	return limits;
}

bool COpenGL3DriverBase::isVersionAtLeast(int major, int minor) const
{
	if (Version.Major != major)
		return Version.Major > major;
	return Version.Minor >= minor;
}

bool COpenGL3DriverBase::queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
{
	if (!isFeatureEnabled(feature))
		return false;
	switch (static_cast<u32>(feature)) {
	case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 10: case 11:
	case 14: case 18: case 20: case 21: case 22: case 23: case 24: case 25: case 32:
	case 33: case 34: case 35: case 36:
		return true;
	case EVDF_STENCIL_BUFFER:
		return StencilBuffer;
	case EVDF_MULTISAMPLE_TEXTURES:
		return Caps.MultisampleTextures;
	case EVDF_ARRAY_TEXTURES_2D:
		return Caps.ArrayTextures2D;
	case EVDF_FLOAT_COLOR_BUFFERS:
		return Caps.FloatColorBuffers;
	default:
		return false;
	}
}

const SOpenGLTextureFormat &COpenGL3DriverBase::getTextureFormat(ECOLOR_FORMAT format) const
{
	return TextureFormats[format < ECF_UNKNOWN ? format : ECF_UNKNOWN];
}

void COpenGL3DriverBase::logTextureFormats() const
{
	if (!os::Printer::Logger || os::Printer::Logger->getLogLevel() > ELL_DEBUG)
		return;
	for (u32 format = 0; format < ECF_UNKNOWN; ++format) {
		const SOpenGLTextureFormat &entry = TextureFormats[format];
		char text[128];
		if (entry.InternalFormat == 0)
			std::snprintf(text, sizeof(text), "%s -> unsupported", ColorFormatNames[format]);
		else
			std::snprintf(text, sizeof(text), "%s -> %#06x %#06x %#06x%s", ColorFormatNames[format],
					static_cast<unsigned>(entry.InternalFormat), static_cast<unsigned>(entry.PixelFormat),
					static_cast<unsigned>(entry.PixelType), entry.Converter ? " (c)" : "");
		os::Printer::log(text, ELL_DEBUG);
	}
}

void COpenGL3DriverBase::loadShaderData(const io::path &vertexShaderName, const io::path &fragmentShaderName,
		std::unique_ptr<c8[]> &vertexShaderData, std::unique_ptr<c8[]> &fragmentShaderData)
{
	vertexShaderData.reset();
	fragmentShaderData.reset();
	const io::path vertexPath = io::path(OGLES2ShaderPath.c_str()) + vertexShaderName;
	const io::path fragmentPath = io::path(OGLES2ShaderPath.c_str()) + fragmentShaderName;
	io::IReadFile *vertexFile = FileSystem ? FileSystem->createAndOpenFile(vertexPath) : nullptr;
	if (!vertexFile) {
		os::Printer::log("Missing vertex shader file", vertexPath, ELL_ERROR);
		return;
	}
	io::IReadFile *fragmentFile = FileSystem->createAndOpenFile(fragmentPath);
	if (!fragmentFile) {
		os::Printer::log("Missing fragment shader file", fragmentPath, ELL_ERROR);
		vertexFile->drop();
		return;
	}
	auto readWhole = [](io::IReadFile *file, const char *stage, const io::path &name) -> std::unique_ptr<c8[]> {
		const long size = std::max(file->getSize(), 0L);
		std::unique_ptr<c8[]> text;
		if (size > 0) {
			text.reset(new c8[static_cast<size_t>(size) + 1]);
			file->seek(0);
			if (file->read(text.get(), static_cast<size_t>(size)) != static_cast<size_t>(size)) {
				os::Printer::log("Could not read shader file", file->getFileName(), ELL_ERROR);
				return nullptr;
			}
			text[size] = 0;
		}
		const std::string line = "Loaded " + std::to_string(size) + " bytes for " + stage + " shader " + name.c_str();
		os::Printer::log(line.c_str(), ELL_INFORMATION);
		return text;
	};
	vertexShaderData = readWhole(vertexFile, "vertex", vertexShaderName);
	fragmentShaderData = readWhole(fragmentFile, "fragment", fragmentShaderName);
	vertexFile->drop();
	fragmentFile->drop();
}

bool COpenGL3DriverBase::createMaterialRenderers()
{
	// Without a readable folder no program can be built; say which folder
	// once rather than a line per file.
	const bool folderReadable = FileSystem && !OGLES2ShaderPath.empty() &&
			FileSystem->existFile(io::path((OGLES2ShaderPath + "Solid.vsh").c_str()));
	if (!folderReadable) {
		os::Printer::log("OpenGL 3 driver: built-in shader folder missing or unreadable",
				OGLES2ShaderPath.empty() ? "(none set)" : OGLES2ShaderPath.c_str(), ELL_ERROR);
		return false;
	}
	auto refuse = [this](const char *name, const char *vertexFile, const char *fragmentFile) {
		const std::string hint = std::string(name) + " from " + OGLES2ShaderPath + vertexFile + " and " +
				OGLES2ShaderPath + fragmentFile;
		os::Printer::log("OpenGL 3 driver: could not build the built-in shader", hint.c_str(), ELL_ERROR);
		return false;
	};
	for (const SBuiltInMaterial &builtIn : k_gl3_builtin_materials) {
		const s32 expectedType = static_cast<s32>(&builtIn - k_gl3_builtin_materials);
		std::unique_ptr<c8[]> vertexText, fragmentText;
		loadShaderData(builtIn.VertexFile, builtIn.FragmentFile, vertexText, fragmentText);
		if (!vertexText || !fragmentText)
			return refuse(builtIn.Name, builtIn.VertexFile, builtIn.FragmentFile);
		IShaderConstantSetCallBack *callback = builtIn.OneTextureBlend
				? static_cast<IShaderConstantSetCallBack *>(new COpenGL3MaterialOneTextureBlendCB())
				: new COpenGL3MaterialSolidCB();
		const s32 type = addHighLevelShaderMaterial(vertexText.get(), fragmentText.get(), nullptr, builtIn.Name,
				scene::EPT_TRIANGLES, scene::EPT_TRIANGLE_STRIP, 0, callback, builtIn.BaseType, 0);
		callback->drop();
		if (type != expectedType)
			return refuse(builtIn.Name, builtIn.VertexFile, builtIn.FragmentFile);
	}
	for (bool withTexture : {true, false}) {
		const char *fragmentFile = withTexture ? "Renderer2D.fsh" : "Renderer2D_noTex.fsh";
		std::unique_ptr<c8[]> vertexText, fragmentText;
		loadShaderData("Renderer2D.vsh", fragmentFile, vertexText, fragmentText);
		auto *renderer = new COpenGL3Renderer2D(vertexText.get(), fragmentText.get(), this, withTexture);
		(withTexture ? MaterialRenderer2DTexture : MaterialRenderer2DNoTexture) = renderer;
		if (!vertexText || !fragmentText || !renderer->isUsable())
			return refuse(withTexture ? "2DTexture" : "2DNoTexture", "Renderer2D.vsh", fragmentFile);
	}
	return true;
}

s32 COpenGL3DriverBase::addHighLevelShaderMaterial(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
		const c8 *, const c8 *shaderName, scene::E_PRIMITIVE_TYPE, scene::E_PRIMITIVE_TYPE, u32,
		IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial, s32 userData)
{
	s32 type = -1;
	auto *renderer = new COpenGL3MaterialRenderer(this, type, vertexShaderProgram, pixelShaderProgram, shaderName,
			callback, baseMaterial, userData);
	// The renderer table holds it when it was added.
	renderer->drop();
	return type;
}

ITexture *COpenGL3DriverBase::createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
		const core::array<IImage *> &images)
{
	std::vector<IImage *> list;
	for (u32 i = 0; i < images.size(); ++i)
		list.push_back(images[i]);
	return new COpenGL3Texture(name, list, type, this);
}

ITexture *COpenGL3DriverBase::keepRenderTargetTexture(COpenGL3Texture *texture)
{
	if (!texture->getOpenGLTextureName()) {
		texture->drop();
		return nullptr;
	}
	addTexture(texture);
	texture->drop();
	return texture;
}

ITexture *COpenGL3DriverBase::addRenderTargetTexture(const core::dimension2d<u32> &size, const io::path &name,
		ECOLOR_FORMAT format)
{
	return keepRenderTargetTexture(new COpenGL3Texture(name, size, ETT_2D, format, this));
}

ITexture *COpenGL3DriverBase::addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa,
		const io::path &name, ECOLOR_FORMAT format)
{
	return keepRenderTargetTexture(new COpenGL3Texture(name, size, ETT_2D_MS, format, this, msaa));
}

ITexture *COpenGL3DriverBase::addRenderTargetTextureCubemap(u32 sideLen, const io::path &name, ECOLOR_FORMAT format)
{
	return keepRenderTargetTexture(
			new COpenGL3Texture(name, core::dimension2d<u32>(sideLen, sideLen), ETT_CUBEMAP, format, this));
}

void COpenGL3DriverBase::removeTexture(ITexture *texture)
{
	if (!texture)
		return;
	if (CacheHandler)
		CacheHandler->getTextureCache().remove(texture);
	CNullDriver::removeTexture(texture);
}

u32 COpenGL3DriverBase::createSamplesQuery()
{
	if (!GL.glGenQueries || !GL.glBeginQuery || !GL.glGetQueryObjectuiv)
		return 0;
	GLuint query = 0;
	GL.glGenQueries(1, &query);
	return query;
}

void COpenGL3DriverBase::deleteSamplesQuery(u32 query)
{
	if (query != 0 && GL.glDeleteQueries) {
		const GLuint name = query;
		GL.glDeleteQueries(1, &name);
	}
}

void COpenGL3DriverBase::beginSamplesQuery(u32 query)
{
	GL.glBeginQuery(GL_SAMPLES_PASSED, query);
}

void COpenGL3DriverBase::endSamplesQuery()
{
	GL.glEndQuery(GL_SAMPLES_PASSED);
}

bool COpenGL3DriverBase::samplesQueryResult(u32 query, bool wait, u32 &samples)
{
	if (!wait) {
		GLuint available = 0;
		GL.glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
		if (!available)
			return false;
	}
	GLuint count = 0;
	GL.glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
	samples = count;
	return true;
}

s32 COpenGL3DriverBase::getVertexShaderConstantID(const c8 *name)
{
	return getPixelShaderConstantID(name);
}

s32 COpenGL3DriverBase::getPixelShaderConstantID(const c8 *)
{
	os::Printer::log("Error: Please call services->getPixelShaderConstantID(), not VideoDriver->getPixelShaderConstantID().",
			ELL_INFORMATION);
	return -1;
}

namespace
{
bool refuseDriverVertexConstant()
{
	os::Printer::log("Error: Please call services->setVertexShaderConstant(), not VideoDriver->setVertexShaderConstant().",
			ELL_INFORMATION);
	return false;
}

bool refuseDriverPixelConstant()
{
	os::Printer::log("Error: Please call services->setPixelShaderConstant(), not VideoDriver->setPixelShaderConstant().",
			ELL_INFORMATION);
	return false;
}
} // namespace

bool COpenGL3DriverBase::setVertexShaderConstant(s32, const f32 *, int) { return refuseDriverVertexConstant(); }
bool COpenGL3DriverBase::setVertexShaderConstant(s32, const s32 *, int) { return refuseDriverVertexConstant(); }
bool COpenGL3DriverBase::setVertexShaderConstant(s32, const u32 *, int) { return refuseDriverVertexConstant(); }
bool COpenGL3DriverBase::setPixelShaderConstant(s32, const f32 *, int) { return refuseDriverPixelConstant(); }
bool COpenGL3DriverBase::setPixelShaderConstant(s32, const s32 *, int) { return refuseDriverPixelConstant(); }
bool COpenGL3DriverBase::setPixelShaderConstant(s32, const u32 *, int) { return refuseDriverPixelConstant(); }

IVideoDriver *createOGLES2Driver(const SEngineCreationParameters &, io::IFileSystem *, IContextManager *)
{
	os::Printer::log("No OpenGL ES 2 support compiled in.", ELL_ERROR);
	return nullptr;
}

IVideoDriver *createWebGL1Driver(const SEngineCreationParameters &, io::IFileSystem *, IContextManager *)
{
	os::Printer::log("No WebGL 1 support compiled in.", ELL_ERROR);
	return nullptr;
}

} // namespace video
} // namespace engine
